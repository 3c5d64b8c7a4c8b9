/*
 * Checks how NetworkContent turns stored traffic, live figures and the monitor's last sample into
 * the texts, tiles, chart points and app rows of the network page. The tests build these inputs by
 * hand and pass them through one helper with a fixed "now", so each expected string follows from
 * the numbers beside it. Stored totals and not yet stored traffic are added together when the
 * shown span reaches now. The expected texts depend on the current locale, so a test that switches
 * to German has to switch back before its next English check. The last test covers the value axis
 * separately.
 */
#include "app/ui/window/network/network_content.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_network_content {
namespace {

// A fixed instant in seconds. Tests place samples and periods relative to it, such as kNow - 3600
// for an hour earlier, so results do not change with the time of the run.
constexpr double kNow = 800'000'000;

class NetworkContentTest : public Texts {
 protected:
  // The base set-up runs first and the locale is set after it, so that the English strings below
  // hold whatever locale the base leaves.
  void SetUp() override {
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
  }
  // Supplies the two arguments the tests do not vary, the instant and the calendar. An absent
  // monitor stands for tracking being off, while an empty NetworkDelta{} means tracking is on with
  // nothing measured.
  NetworkPageContent content(const std::optional<NetworkDelta>& monitor, const NetworkLive& live,
                             const StoredNetwork& stored) {
    return NetworkContent::content(monitor, live, stored, Date(kNow), cal::Calendar::current());
  }
};

TEST_F(NetworkContentTest, RatesFallBackToTheLastSample) {
  NetworkLive live;
  // The last field is the seconds the bytes were counted over. With 0 seconds there is nothing to
  // divide by, so both rate tiles show a dash although bytes are present.
  const NetworkDelta sample{4000, 2000, 0, 0, 0};
  auto c = content(sample, live, {});
  ASSERT_EQ(c.tiles.size(), 2u) << "no traffic in the span: only the rate tiles";
  EXPECT_EQ(c.tiles[0], (views::StatTileData{"Download", "—", std::nullopt, "arrow.down", views::Tint::teal}));
  EXPECT_EQ(c.tiles[1].value, "—");
  EXPECT_FALSE(c.chart);
  EXPECT_TRUE(c.apps.empty());
  EXPECT_FALSE(c.trackingOff);
  // The live rate now takes the place of the sample. Both links are summed by direction and
  // divided by the 2 seconds: (3,000,000 + 1,000,000) / 2 gives 2 MB/s down, and (0 + 500,000) / 2
  // gives 250 KB/s up.
  live.rate = NetworkDelta{3'000'000, 0, 1'000'000, 500'000, 2};
  c = content(sample, live, {});
  EXPECT_EQ(c.tiles[0].value, "2\u00a0MB/s");
  EXPECT_EQ(c.tiles[1].value, "250\u00a0KB/s");

  const auto off = content(std::nullopt, {}, {});
  EXPECT_TRUE(off.trackingOff);
  EXPECT_TRUE(off.tiles.empty()) << "tracking off without stored traffic: no grid";
}

TEST_F(NetworkContentTest, LiveFiguresOnlyWhileTheSpanReachesNow) {
  StoredNetwork stored;
  // The point and the totals describe the same 2,000 Ethernet bytes, 1,000 in and 1,000 out. Wi-Fi
  // stays at zero, which is why a single link tile follows the two rate tiles.
  stored.points = {{Date(kNow - 3600), 0, 0, 1000, 1000}};
  stored.totals = {0, 0, 1000, 1000, 0};
  stored.apps = {{"firefox", 500, 0}};
  NetworkLive live;
  // 4,000 bytes not stored yet. Added to the stored 2,000 they give the 6 KB expected where the
  // span includes now; otherwise the figure stays at 2 KB.
  live.pending = {0, 0, 4000, 0, 0};
  live.apps = {{"curl", 9000, 0}};
  // The flag says whether the live figures belong to the period. What decides is its end: kNow +
  // 600 still includes now, kNow - 3600 does not.
  const struct {
    const char* what;
    std::optional<DateInterval> period;
    bool live;
  } rows[] = {
      {"no period", std::nullopt, true},
      {"a period ending later", DateInterval{Date(kNow - 7200), Date(kNow + 600)}, true},
      {"a period that ended", DateInterval{Date(kNow - 86400), Date(kNow - 3600)}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    stored.span.period = r.period;
    const auto c = content(NetworkDelta{}, live, stored);
    EXPECT_EQ(c.shownLinks, std::vector<NetworkLink>{NetworkLink::ethernet}) << "Ethernet alone";
    ASSERT_EQ(c.tiles.size(), 3u);
    // Compared with the page's own subtitle, so this check does not depend on how a period is
    // written out.
    EXPECT_EQ(c.tiles[2].title, "Ethernet · " + c.appsSubtitle);
    EXPECT_EQ(c.tiles[2].tint, views::Tint::green);
    EXPECT_EQ(c.tiles[2].value, r.live ? "6\u00a0KB" : "2\u00a0KB");
    EXPECT_EQ(c.series.size(), r.live ? 2u : 1u);
    if (r.live) {
      // Pending traffic becomes one extra point at "now", after the stored ones, so the chart adds
      // up to the same total as the tile.
      EXPECT_EQ(c.series.back(), (NetworkPoint{Date(kNow), 0, 0, 4000, 0}));
    }
    ASSERT_FALSE(c.apps.empty());
    // The busiest app leads. The live 9,000 bytes of curl beat the stored 500 of firefox, but for
    // a past period curl must not appear at the top at all.
    EXPECT_EQ(c.apps[0].app, r.live ? "curl" : "firefox");
    EXPECT_EQ(c.chartValue, r.live ? "Ethernet 6\u00a0KB" : "Ethernet 2\u00a0KB");
  }
  stored.span.period.reset();
  EXPECT_EQ(content(NetworkDelta{}, live, stored).appsSubtitle, "Last 24 hours");
}

// A link's total beside the panel's "Today" says over which span it was counted, as the apps' card does.
TEST_F(NetworkContentTest, LinkTotalsNameTheirSpan) {
  StoredNetwork stored;
  // Traffic on Wi-Fi alone, 1,000 bytes each way, gives one link tile at index 2, behind the
  // download and upload rates.
  stored.totals = {1000, 1000, 0, 0, 0};
  const auto last24 = content(NetworkDelta{}, {}, stored);
  ASSERT_EQ(last24.tiles.size(), 3u);
  EXPECT_EQ(last24.tiles[2].title, "Wi-Fi · Last 24 hours");
  EXPECT_EQ(last24.tiles[2].detail, "↓ 1\u00a0KB · ↑ 1\u00a0KB");
  stored.span.period = DateInterval{Date(kNow - 86400), Date(kNow - 3600)};
  const auto period = content(NetworkDelta{}, {}, stored);
  EXPECT_EQ(period.tiles[2].title, "Wi-Fi · " + period.appsSubtitle);
  EXPECT_NE(period.appsSubtitle, "Last 24 hours");
}

TEST_F(NetworkContentTest, TenAppsAtMostBarsRelativeToTheBusiest) {
  StoredNetwork stored;
  // Twelve apps with 1,000 to 12,000 bytes, added in rising order so that the page has to sort
  // them. The cut to ten drops app0 and app1.
  for (int i = 0; i < 12; ++i) stored.apps.push_back({"app" + std::to_string(i), (i + 1) * 1000, 0});
  const auto c = content(NetworkDelta{}, {}, stored);
  ASSERT_EQ(c.apps.size(), 10u);
  EXPECT_EQ(c.apps[0].app, "app11");
  EXPECT_EQ(c.apps[0].share, 1);
  // The tenth row is app2 with 3,000 bytes. Its bar is measured against the busiest app's 12,000,
  // not against the sum, which gives 0.25.
  EXPECT_DOUBLE_EQ(c.apps[9].share, 3000.0 / 12000);
  EXPECT_EQ(c.apps[0].detail, "↓ 12\u00a0KB · ↑ 0\u00a0KB");
  NetworkLive empty;
  empty.pending = {};
  EXPECT_EQ(content(NetworkDelta{}, empty, {}).series.size(), 0u) << "no pending traffic adds no point";
}

// An empty list of apps says "no activity" only while the links moved nothing; traffic the totals count
// without per-app figures is named as such, in both languages.
TEST_F(NetworkContentTest, AnEmptyAppListAgreesWithTheLinksTotals) {
  // The fields are the span, the points, the totals and the apps, in that order. The totals hold
  // Wi-Fi traffic while the app list is empty, the state in which "no activity" would contradict
  // the link tile.
  const StoredNetwork wifi{{}, {{Date(kNow - 3600), 15'530'000'000, 0, 0, 0}}, {15'530'000'000, 0, 0, 0, 0}, {}};
  StoredNetwork wifiAndApps = wifi;
  wifiAndApps.apps = {{"firefox", 500, 0}};
  NetworkLive pendingOnly;
  pendingOnly.pending = {0, 0, 4000, 0, 0};
  // A null English text marks a row whose app list is not empty, so there is no message to
  // compare.
  const struct {
    const char* what;
    std::optional<NetworkDelta> monitor;
    NetworkLive live;
    StoredNetwork stored;
    const char* en;
    const char* de;
  } rows[] = {
      {"tracking on, no traffic", NetworkDelta{}, {}, {}, "No network activity yet", "Noch keine Netzwerkaktivität"},
      {"tracking off, nothing stored", std::nullopt, {}, {}, "No network activity yet",
       "Noch keine Netzwerkaktivität"},
      {"Wi-Fi totals without apps", NetworkDelta{}, {}, wifi, "No per-app figures for this traffic",
       "Keine Werte pro App für diesen Datenverkehr"},
      {"stored Wi-Fi totals, tracking off now", std::nullopt, {}, wifi, "No per-app figures for this traffic",
       "Keine Werte pro App für diesen Datenverkehr"},
      {"only traffic not yet stored", NetworkDelta{}, pendingOnly, {}, "No per-app figures for this traffic",
       "Keine Werte pro App für diesen Datenverkehr"},
      {"apps listed", NetworkDelta{}, {}, wifiAndApps, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto c = content(r.monitor, r.live, r.stored);
    EXPECT_EQ(c.apps.empty(), r.en != nullptr);
    if (!r.en) continue;
    EXPECT_EQ(c.appsEmpty, r.en);
    // The same inputs are built again in German, because the text is made when the content is
    // built. English must be back before the next row compares its English text.
    L10n::setCurrentLocale("de_DE");
    EXPECT_EQ(content(r.monitor, r.live, r.stored).appsEmpty, r.de);
    L10n::setCurrentLocale("en_US");
  }
}

// Every label of the value axis has the highest value's unit and one form, in the locale's numbers.
TEST_F(NetworkContentTest, AxisLabelsShareOneUnitAndForm) {
  // The highest value alone decides both the step and the unit. A top of 1.3e6 gives steps of 0.5
  // MB up to 1.5 MB, and since one label needs a decimal they all get one, "0.0 MB" included. A
  // top of 4.2e6 gives whole steps of 2 MB and no decimals.
  struct Case {
    const char* locale;
    double top;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"en_US", 0, {"0.0\u00a0KB", "0.5\u00a0KB", "1.0\u00a0KB"}},
      {"en_US", 800e3, {"0\u00a0KB", "200\u00a0KB", "400\u00a0KB", "600\u00a0KB", "800\u00a0KB"}},
      {"en_US", 950e3, {"0.0\u00a0MB", "0.5\u00a0MB", "1.0\u00a0MB"}},  // the mark above the top is past 999 KB
      {"en_US", 1.3e6, {"0.0\u00a0MB", "0.5\u00a0MB", "1.0\u00a0MB", "1.5\u00a0MB"}},
      {"en_US", 4.2e6, {"0\u00a0MB", "2\u00a0MB", "4\u00a0MB", "6\u00a0MB"}},
      {"en_US", 2.4e9, {"0\u00a0GB", "1\u00a0GB", "2\u00a0GB", "3\u00a0GB"}},
      {"de_DE", 1.3e6, {"0,0\u00a0MB", "0,5\u00a0MB", "1,0\u00a0MB", "1,5\u00a0MB"}},
  };
  for (const auto& c : cases) {
    // Holds for one pass of the loop, so the German row cannot affect the locale of a later one.
    L10n::ScopedOverride locale(std::nullopt, c.locale);
    const auto marks = NetworkContent::axisMarks(c.top);
    std::vector<std::string> labels;
    for (const auto& m : marks) labels.push_back(m.label);
    EXPECT_EQ(labels, c.labels) << c.locale << " " << c.top;
    ASSERT_FALSE(marks.empty());
    // The axis starts at zero even when the top is 0; that case still gets marks up to 1.0 KB, so
    // an empty chart has an axis.
    EXPECT_EQ(marks.front().value, 0);
    EXPECT_GE(marks.back().value, c.top) << "no bar reaches above the last mark";
  }
}

}  // namespace
}  // namespace avrine::test_network_content
