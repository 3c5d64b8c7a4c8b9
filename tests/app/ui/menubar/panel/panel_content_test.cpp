/*
 * Checks the functions that decide what the panel shows, without building a widget. Estimates,
 * readings, network deltas and settings go in as plain values, and the headers, rows, chart
 * frames, buttons and links that come out are compared whole or field by field. Times are passed
 * in as kNow instead of being read from a clock, so the results are repeatable. Several tests also
 * compare with StatusText, to hold the panel to the same wording and figures as the rest of the
 * app.
 */
#include "app/ui/menubar/panel/panel_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/window/common/power_flow_label.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/history_chart.h"

namespace avrine::test_panel_content {
namespace {

using namespace PanelContent;

// A fixed instant from which the other times here are counted.
const Date kNow(7.0e8);

// Fills in just the extra field that a state's texts draw on, such as an end time 7,500 seconds
// ahead for discharging or the held percent for hold. The fraction of 0.74 is the default charge,
// which later tests see as "74%" unless they replace it.
Estimate withState(PowerState s) {
  Estimate e;
  e.state = s;
  e.fraction = 0.74;
  if (s == PowerState::discharging) e.until = kNow + 7500;
  if (s == PowerState::hold) e.holdPercent = 80;
  if (s == PowerState::full) e.displayPercent = 100;
  return e;
}

TEST(PanelContentTest, TheHeightFollowsTheContentBetweenItsBounds) {
  struct Case {
    double content;
    std::optional<double> screen;
    double height;
  };
  // The height stays at 200 or more and leaves 24 of the screen free, so 2,000 on a screen of 900
  // gives 876. On a screen of 210 the limit is 186, and that limit wins over the minimum. With no
  // screen known the result is the same as for 900.
  const std::vector<Case> cases{
      {150, 900, 200}, {640, 900, 640}, {2000, 900, 876}, {2000, std::nullopt, 876}, {150, 210, 186}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(panelHeight(c.content, c.screen), c.height) << c.content;
}

TEST(PanelContentTest, ThePercentAndTheBarShowByPowerState) {
  struct Case {
    PowerState state;
    bool percent, bar;
  };
  // A full battery keeps its percent but loses the bar; on hold, not charging and without a
  // battery both are absent, even though the estimate carries a fraction in each case.
  const std::vector<Case> cases{{PowerState::discharging, true, true}, {PowerState::acDischarging, true, true},
                                {PowerState::charging, true, true},    {PowerState::full, true, false},
                                {PowerState::hold, false, false},      {PowerState::notCharging, false, false},
                                {PowerState::noBattery, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    const Header h = header(withState(c.state), std::nullopt, kNow);
    EXPECT_EQ(h.percent.has_value(), c.percent);
    EXPECT_EQ(h.bar, c.bar);
    EXPECT_EQ(h.headline, StatusText::headline(withState(c.state), kNow));
    EXPECT_FALSE(h.toolTip.has_value()) << "no reading, no tooltip";
  }
  Reading r;
  r.mah = 3670;
  r.maxMah = 5000;
  EXPECT_TRUE(header(withState(PowerState::discharging), r, kNow).toolTip.has_value());
}

TEST(PanelContentTest, StatusRowsStandUnderTheirConditionsInOrder) {
  Estimate e = withState(PowerState::discharging);
  e.watts = 7.4;
  Reading onAdapter;
  onAdapter.external = true;
  onAdapter.adapterWatts = 65;
  Reading withoutWatts;
  withoutWatts.external = true;
  const SystemLoad load;
  // Here 2,000 bytes in and 4,000 out over 2 seconds, which is 1 KB/s down and 2 KB/s up in the
  // texts below.
  const NetworkDelta delta{2000, 4000, 0, 0, 2};
  // Reduces the rows to their kinds, so that the table checks presence and order while the texts
  // are checked separately.
  auto kinds = [](const std::vector<Row>& rows) {
    std::vector<RowKind> k;
    for (const auto& r : rows) k.push_back(r.kind);
    return k;
  };
  using K = RowKind;
  struct Case {
    const char* name;
    Estimate estimate;
    std::optional<Reading> reading;
    std::optional<SystemLoad> load;
    std::optional<NetworkDelta> live, monitor;
    bool expanded;
    std::vector<RowKind> rows;
  };
  // The two deltas in a case are the live rate and then the monitor's. The network row uses the
  // live one if there is one and the monitor's otherwise, and it disappears when the section is
  // expanded. The system row depends on a load being present at all, which is why a default
  // SystemLoad is enough.
  const std::vector<Case> cases{
      {"nothing known", Estimate::placeholder(), {}, {}, {}, {}, true, {}},
      {"everything, section collapsed",
       e,
       onAdapter,
       load,
       delta,
       {},
       false,
       {K::powerDraw, K::powerFlow, K::system, K::network, K::adapter}},
      {"the expanded section takes the rates",
       e,
       onAdapter,
       load,
       delta,
       delta,
       true,
       {K::powerDraw, K::powerFlow, K::system, K::adapter}},
      {"the monitor's delta stands in for the live rate", e, {}, {}, {}, delta, false, {K::powerDraw, K::network}},
      {"no adapter watts, no adapter row", e, withoutWatts, {}, {}, {}, true, {K::powerDraw, K::powerFlow}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kinds(statusRows(c.estimate, c.reading, c.load, c.live, c.monitor, c.expanded)), c.rows);
  }
  // With no load there is no system row, so the network row moves up to index 2 and the adapter
  // row to index 3.
  const auto rows = statusRows(e, onAdapter, std::nullopt, delta, std::nullopt, false);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].text, "↓ 1\u00a0KB/s · ↑ 2\u00a0KB/s");
  EXPECT_EQ(rows[2].accessibilityLabel, "Network: Download 1\u00a0KB/s, Upload 2\u00a0KB/s");
  EXPECT_EQ(rows[3].text, "Power adapter: 65\u00a0W");
}

// "Using" is one figure with one source: the estimate's, which the tray, the window, the widgets and
// `avrine do` name too. The flow row beside it is this one reading's split and says so.
TEST(PanelContentTest, TheDrawRowNamesTheEstimatesFigureAndTheFlowRowTheMoment) {
  // At 11,000 mV a current of −500 mA is 5.5 W out of the battery. That differs on purpose from
  // the estimate's 15 W, so a row that used the wrong source would show it.
  auto reading = [](bool external, std::optional<std::int64_t> ma) {
    Reading r;
    r.external = external;
    r.mv = 11000;
    r.ma = ma;
    return r;
  };
  struct Case {
    const char* name;
    PowerState state;
    double averaged;
    std::optional<Reading> reading;
    const char* draw;
  };
  const std::vector<Case> cases{
      {"on battery: the estimate's figure, whatever this reading says", PowerState::discharging, 15,
       reading(false, -500), "Using 15\u00a0W"},
      {"no reading", PowerState::discharging, 15, std::nullopt, "Using 15\u00a0W"},
      {"on the charger, the battery helping", PowerState::acDischarging, 15, reading(true, -500), "Using 15\u00a0W"},
      {"charging: the charging power", PowerState::charging, 38, reading(true, 3000), "Charging at 38\u00a0W"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Estimate e = withState(c.state);
    e.watts = c.averaged;
    const auto rows = statusRows(e, c.reading, std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].kind, RowKind::powerDraw);
    EXPECT_EQ(rows[0].text, c.draw);
    EXPECT_EQ(rows[0].text, *StatusText::powerDrawText(e));
  }
  EXPECT_EQ(PowerFlowLabel::text(reading(false, -500)), "Battery 5.5\u00a0W → Laptop");
  // The visible form has ordinary spaces only in its prefix and before the arrow. The line can
  // therefore break ahead of the arrow, but not between a number and its unit or between the arrow
  // and its target.
  EXPECT_EQ(PowerFlowLabel::visibleText("Battery 5.5\u00a0W → Laptop"), "Right now: Battery\u00a05.5\u00a0W →\u00a0Laptop");
}

TEST(PanelContentTest, RatesReadInDecimalUnitsAndADashWhereTheyCannotBeComputed) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double rate;
    const char* text;
  };
  // The units step by 1,000, and anything negative reads as 0. The huge rate is capped: 2e18 bytes
  // would be 2,000,000 TB/s but shows as 1,000. Infinity and NaN become a dash, since they have no
  // number to print.
  const std::vector<Case> cases{{0.5, "0\u00a0KB/s"},     {0, "0\u00a0KB/s"},        {-5, "0\u00a0KB/s"}, {12345, "12\u00a0KB/s"},
                                {1.5e6, "1.5\u00a0MB/s"}, {2e18, "1,000\u00a0TB/s"}, {inf, "—"},     {nan, "—"}};
  for (const auto& c : cases) EXPECT_EQ(rateValue(c.rate), c.text) << c.rate;
  // An interval of 0 seconds cannot be divided by, so both directions show the dash even though
  // bytes were counted.
  EXPECT_EQ(rates(NetworkDelta{5, 5, 5, 5, 0}), (Rates{"—", "—"})) << "no interval";
}

TEST(PanelContentTest, TheChargeRowNeedsChargeControlAndTheRightToTopUp) {
  ChargeSettings on;
  on.enabled = true;
  on.limit = 80;
  ChargeSettings topping = on;
  topping.topUpUntil = kNow + 3600;
  // Copied from the topping settings to keep the Top Up date, which shows that the date alone does
  // not bring the row back once charge control is off.
  ChargeSettings off = topping;
  off.enabled = false;
  // The last field is true while the button would start a top up and false while it would stop
  // one.
  EXPECT_EQ(chargeRow(on, true), (ChargeRow{"Charge limit 80%", "Top Up", true}));
  EXPECT_EQ(chargeRow(topping, true), (ChargeRow{"Topping up to 100%", "Stop Top Up", false}));
  EXPECT_EQ(chargeRow(on, false), std::nullopt) << "helper not approved or no consent";
  EXPECT_EQ(chargeRow(off, true), std::nullopt) << "off, even with a Top Up date stored";
}

TEST(PanelContentTest, TheChartFollowsTheRangeOrThePeriod) {
  const auto utc = cal::Calendar("en_US", "UTC");
  const HistorySpan eight{HistoryRange::hours8, std::nullopt};
  EXPECT_EQ(chartFrame(eight, kNow), (ChartFrame{kNow, 28800, false}));
  EXPECT_EQ(chartTitle(eight, utc), "Last 8 hours");
  const DateInterval past{kNow - 86400 * 3, kNow - 86400 * 2};
  // The range is still set to eight hours, but the period takes precedence: the chart ends two
  // days ago and spans the period's 86,400 seconds instead of 28,800.
  const HistorySpan custom{HistoryRange::hours8, past};
  EXPECT_EQ(chartFrame(custom, kNow), (ChartFrame{past.end, 86400, true})) << "a past period ends the chart";
  EXPECT_NE(chartTitle(custom, utc), "Last 8 hours");
  // A chart needs at least two points.
  EXPECT_FALSE(showsChart(1));
  EXPECT_TRUE(showsChart(2));
}

// Under "Held at 80 %" the legend said "Charge 53 %", under "Charging at 38 W" "Plugged in: No": it showed
// the last stored sample. The live reading wins wherever both are on screen.
TEST(PanelContentTest, TheChartLegendShowsTheLiveReadingOverTheLastStoredSample) {
  namespace HC = views::HistoryChart;
  // The stored sample differs from every live case in both charge and power, so a legend that fell
  // back to it would fail in each of them.
  HistoryPoint stored;
  stored.date = kNow - 600;
  stored.fraction = 0.53;
  stored.onBattery = true;
  stored.watts = 7.5;
  const std::vector<HistoryPoint> points{stored};
  auto reading = [](bool external) {
    Reading r;
    r.external = external;
    return r;
  };
  const HistorySpan eight{HistoryRange::hours8, std::nullopt};
  struct Case {
    const char* name;
    Estimate estimate;
    bool external;
    const char* charge;
    const char* power;
    const char* plugged;
  };
  Estimate held = withState(PowerState::hold);
  held.fraction = 0.8;
  Estimate charging = withState(PowerState::charging);
  charging.fraction = 0.61;
  charging.watts = 38;
  Estimate draining = withState(PowerState::discharging);
  draining.watts = 12.34;
  const std::vector<Case> cases{
      {"held at the limit", held, true, "80%", "—", "Yes"},
      {"charging: plugged in, no power on battery", charging, true, "61%", "—", "Yes"},
      {"on battery: the estimate's power", draining, false, "74%", "12.3\u00a0W", "No"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The charge and power come from the estimate, while the plugged state comes from the
    // reading's external flag.
    const auto live = livePoint(c.estimate, reading(c.external), eight, kNow);
    ASSERT_TRUE(live);
    // No pointer date is given, so the live point takes the place of the newest stored one.
    const auto shown = HC::shownPoint(points, std::nullopt, live);
    ASSERT_TRUE(shown);
    EXPECT_EQ(HC::chargeLegendValue(*shown), c.charge);
    EXPECT_EQ(HC::chargeLegendValue(*shown), StatusText::percentText(c.estimate.percent()));
    EXPECT_EQ(HC::powerLegendValue(*shown), c.power);
    EXPECT_EQ(HC::pluggedLegendValue(*shown), c.plugged);
    // The pointer is 10 seconds after the stored sample. With a pointer date the history is
    // consulted, and the live point must not cover it.
    EXPECT_EQ(HC::shownPoint(points, kNow - 590, live), stored) << "the pointer still picks a stored sample";
  }
  EXPECT_FALSE(livePoint(held, std::nullopt, eight, kNow)) << "before the first reading";
  EXPECT_FALSE(livePoint(withState(PowerState::noBattery), reading(true), eight, kNow));
  const HistorySpan past{HistoryRange::hours8, DateInterval{kNow - 86400 * 3, kNow - 86400 * 2}};
  EXPECT_FALSE(livePoint(held, reading(true), past, kNow)) << "a period that ended before now";
}

TEST(PanelContentTest, HealthNeedsCapacitiesOrACycleCount) {
  // A design capacity of 0 gives nothing to divide by, so this reading counts as having no
  // capacities, and it has no cycle count to make up for that.
  Reading designZero;
  designZero.maxMah = 4000;
  designZero.designMah = 0;
  Reading cycles;
  cycles.cycleCount = 120;
  Reading capacities;
  capacities.maxMah = 4000;
  capacities.designMah = 5000;
  EXPECT_FALSE(showsHealth(std::nullopt));
  EXPECT_FALSE(showsHealth(designZero));
  EXPECT_TRUE(showsHealth(cycles));
  EXPECT_TRUE(showsHealth(capacities));
}

TEST(PanelContentTest, TheConnectionCardGetsTheLiveRateOnlyBesideTheMonitorsAndTodayWithWhatIsPending) {
  PanelNetwork live;
  // The pending bytes are those not yet in the stored total, so today's figure is the sum, for
  // example 1,000 + 100 = 1,100 in and 500 + 50 = 550 out.
  live.rate = NetworkDelta{10, 10, 0, 0, 2};
  live.pending = NetworkDelta{100, 50, 7, 3, 0};
  live.apps = {{"curl", 900, 0}};
  const NetworkDelta stored{1000, 500, 70, 30, 0};
  const std::vector<AppNetwork> storedApps{{"firefox", 5000, 100}, {"curl", 100, 0}, {"ssh", 50, 50}, {"apt", 10, 0}};
  // The monitor's delta of 1 byte each way is there to permit a rate, not to supply it: the result
  // must be the live one.
  const auto v = connectionValues(live, NetworkDelta{1, 1, 1, 1, 60}, stored, storedApps);
  EXPECT_EQ(v.rate, live.rate);
  EXPECT_EQ(v.today, (NetworkDelta{1100, 550, 77, 33, 0}));
  // The pending curl traffic joins its stored entry, 900 + 100 = 1,000, instead of adding a second
  // one. Four apps remain, of which three are listed, and apt with 10 bytes is left out.
  ASSERT_EQ(v.apps.size(), 3u);
  EXPECT_EQ(v.apps[1].app, "curl");
  EXPECT_EQ(v.apps[1].bytesIn, 1000);
  EXPECT_EQ(connectionValues(live, std::nullopt, stored, storedApps).rate, std::nullopt)
      << "no rate without the monitor's own delta";
}

TEST(PanelContentTest, TheUpdateButtonFollowsTheChecker) {
  // The arguments are the version found, whether a check is running and whether a download is
  // running. The second field of the result is true during either activity, and the third as soon
  // as a version is known.
  EXPECT_EQ(updateButton(std::nullopt, false, false), (UpdateButton{"Check for Updates", false, false}));
  EXPECT_EQ(updateButton(std::nullopt, true, false), (UpdateButton{"Checking…", true, false}));
  EXPECT_EQ(updateButton("1.5", false, false), (UpdateButton{"Download & Install Avrine 1.5", false, true}));
  EXPECT_EQ(updateButton("1.5", false, true), (UpdateButton{"Downloading…", true, true}));
  // A message from the checker is shown as it is and wins over the time of the last check, which
  // is used only in its absence. With neither there is no status line.
  EXPECT_EQ(updateStatus("Avrine 1.4 is the latest version.", kNow), "Avrine 1.4 is the latest version.");
  EXPECT_TRUE(updateStatus(std::nullopt, kNow)->starts_with("Checked for updates at"));
  EXPECT_EQ(updateStatus(std::nullopt, std::nullopt), std::nullopt);
}

TEST(PanelContentTest, OnlyPlainHttpsPagesBecomeLinks) {
  L10n::setCurrentLocale("en_US");
  using L = std::vector<Link>;
  struct Case {
    const char* name;
    AboutPages pages;
    L expected;
  };
  const std::vector<Case> cases{
      {"both",
       {"https://a.example/", "https://a.example/privacy"},
       L{{"Website", "https://a.example/"}, {"Privacy", "https://a.example/privacy"}}},
      {"none named by the build", {"", ""}, L{}},
      {"plain http", {"http://a.example/", "https://a.example/privacy"}, L{{"Privacy", "https://a.example/privacy"}}},
      {"another scheme", {"https://a.example/", "javascript:alert(1)"}, L{{"Website", "https://a.example/"}}},
      {"a space or a control character", {"https://a.example/ x", "https://a.example/\n"}, L{}},
      {"the scheme alone", {"https://", ""}, L{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(aboutLinks(c.pages), c.expected);
  }
  // The locale outlives the test, so the override is taken back for those that run later.
  L10n::setCurrentLocale(std::nullopt);
}

}  // namespace
}  // namespace avrine::test_panel_content
