#include "widget/battery_widget.h"

#include <QApplication>

#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"
#include "widget/bundle.h"
#include "widget/snapshot_reader.h"

namespace avrine::test_battery_widget {
namespace {

const Date kNow = Date::fromUnix(1773147600.0);

class BatteryWidgetTest : public test::ViewsTest {};

Estimate draining(double untilIn) {
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.5;
  e.until = kNow + untilIn;
  return e;
}

std::vector<double> offsets(const std::vector<Date>& dates) {
  std::vector<double> out;
  for (Date d : dates) out.push_back(d - kNow);
  return out;
}

TEST(BatteryWidgetTimeline, DatesRunInFiveMinutesThenMinutesTowardsTheEnd) {
  using V = std::vector<double>;
  // Five hours ahead: now and every five minutes up to the two-hour horizon.
  V far;
  for (int i = 0; i <= 24; ++i) far.push_back(i * 300.0);
  EXPECT_EQ(offsets(BatteryWidget::timelineDates(draining(5 * 3600), kNow, 7200)), far);

  // Forty minutes ahead: five-minute steps while more than half an hour remains, then minutes up to the end.
  V near = {0, 300, 600};
  for (double t = 660; t <= 2400; t += 60) near.push_back(t);
  EXPECT_EQ(offsets(BatteryWidget::timelineDates(draining(2400), kNow, 7200)), near);

  // The first step passes an end half a minute away; a time already past gives only now.
  EXPECT_EQ(offsets(BatteryWidget::timelineDates(draining(30), kNow, 7200)), V{0});
  EXPECT_EQ(offsets(BatteryWidget::timelineDates(draining(-60), kNow, 7200)), V{0});

  // Charging runs towards the charge target first, else towards full.
  Estimate charging;
  charging.state = PowerState::charging;
  charging.full = kNow + 900;
  EXPECT_EQ(BatteryWidget::timelineDates(charging, kNow, 7200).back(), kNow + 900);
  charging.to80 = kNow + 300;
  EXPECT_EQ(BatteryWidget::timelineDates(charging, kNow, 7200).back(), kNow + 300);

  Estimate hold;
  hold.state = PowerState::hold;
  EXPECT_EQ(offsets(BatteryWidget::timelineDates(hold, kNow, 7200)), V{0});
}

TEST(BatteryWidgetTimeline, FreshSnapshotsAreProjectedAndStaleOnesShownOnce) {
  struct Row {
    const char* name;
    double age;
    double untilIn;
    std::size_t entries;
    double reloadIn;
  } rows[] = {
      {"fresh, far end", 899, 5 * 3600, 25, 7200},
      {"fresh, end soon", 60, 2400, 33, 2400},
      {"fresh, end passed by the first step", 60, 30, 1, 3600},
      {"stale", 901, 5 * 3600, 1, 3600},
      {"written in the future beyond the limit", -901, 5 * 3600, 1, 3600},
  };
  for (const Row& r : rows) {
    SharedSnapshot s;
    s.written = kNow - r.age;
    s.estimate = draining(r.untilIn);
    const widgets::Timeline t = BatteryWidget::timeline(s, kNow, {});
    EXPECT_EQ(t.entries.size(), r.entries) << r.name;
    EXPECT_EQ(t.reloadAfter, kNow + r.reloadIn) << r.name;
  }

  SharedSnapshot stale;
  stale.written = kNow - 901;
  stale.estimate = draining(5 * 3600);
  const widgets::Timeline staleTimeline = BatteryWidget::timeline(stale, kNow, {});
  const auto& entry = static_cast<const BatteryWidget::Entry&>(*staleTimeline.entries[0]);
  EXPECT_TRUE(entry.estimate.stale);
  EXPECT_FALSE(entry.estimate.until);
  EXPECT_EQ(entry.snapshot.estimate, entry.estimate);

  // Each projected entry carries the estimate aged to its own date.
  SharedSnapshot fresh = stale;
  fresh.written = kNow;
  fresh.estimate = draining(2400);
  const widgets::Timeline t = BatteryWidget::timeline(fresh, kNow, {});
  const auto& last = static_cast<const BatteryWidget::Entry&>(*t.entries.back());
  EXPECT_EQ(last.date, kNow + 2400);
  EXPECT_FALSE(last.estimate.until);
}

TEST(BatteryWidgetConfiguration, DefaultsAndUnknownOptionsKeepClockFirstWithAppsAndChart) {
  EXPECT_EQ(BatteryWidget::Configuration::from(nlohmann::json::object()), BatteryWidget::Configuration{});
  EXPECT_EQ(BatteryWidget::Configuration::from({{"headline", "sundial"}, {"showApps", "yes"}}),
            BatteryWidget::Configuration{});
  const auto c =
      BatteryWidget::Configuration::from({{"headline", "timeLeft"}, {"showApps", false}, {"showChart", false}});
  EXPECT_FALSE(c.clockFirst);
  EXPECT_FALSE(c.showApps);
  EXPECT_FALSE(c.showChart);
  EXPECT_EQ(BatteryWidget::Configuration::from(c.json()), c);
}

TEST(BatteryWidgetContent, LevelColourFollowsTheChargeUnlessCharging) {
  struct Row {
    PowerState state;
    double fraction;
    BatteryWidget::LevelColor color;
  } rows[] = {
      {PowerState::discharging, 0.09, BatteryWidget::LevelColor::red},
      {PowerState::discharging, 0.1, BatteryWidget::LevelColor::orange},
      {PowerState::discharging, 0.19, BatteryWidget::LevelColor::orange},
      {PowerState::discharging, 0.2, BatteryWidget::LevelColor::green},
      {PowerState::charging, 0.05, BatteryWidget::LevelColor::green},
      {PowerState::hold, 0.05, BatteryWidget::LevelColor::green},
      {PowerState::notCharging, 0.05, BatteryWidget::LevelColor::red},
  };
  for (const Row& r : rows) {
    Estimate e;
    e.state = r.state;
    e.fraction = r.fraction;
    EXPECT_EQ(BatteryWidget::levelColor(e), r.color) << r.fraction;
  }
}

TEST_F(BatteryWidgetTest, SharesAreOfTheBatteryWhenKnownElseOfTheListedApps) {
  SharedSnapshot s;
  s.topApps = {{"Firefox", 1200}, {"Inkscape", 300}, {"Rhythmbox", 100}, {"Thunderbird", 50}};
  s.batteryJoules = 900;
  s.written = kNow;
  s.estimate = draining(3600);
  const auto e = BatteryWidget::entry(kNow, s, {});
  const auto c = BatteryWidget::content(e);
  ASSERT_EQ(c.appRows.size(), 3u);
  EXPECT_EQ(c.appRows[0].share, 1.0);
  EXPECT_EQ(c.appRows[0].accessibilityLabel, "Firefox, 100 percent of battery use");
  EXPECT_EQ(c.topApp->percent, "100%");

  s.batteryJoules = 0;
  const auto relative = BatteryWidget::content(BatteryWidget::entry(kNow, s, {}));
  EXPECT_DOUBLE_EQ(relative.appRows[1].share, 300.0 / 1650);
  EXPECT_EQ(relative.appRows[1].accessibilityLabel, "Inkscape, 18 percent of app energy");

  BatteryWidget::Configuration noApps;
  noApps.showApps = false;
  s.load = SystemLoad{};
  const auto withoutApps = BatteryWidget::content(BatteryWidget::entry(kNow, s, noApps));
  EXPECT_FALSE(withoutApps.topApp);
  EXPECT_TRUE(withoutApps.appRows.empty());
  EXPECT_TRUE(withoutApps.systemLine);

  // The user turned app tracking off: the apps of the last hours are not shown, as in the app's panel;
  // a snapshot that says it is on, or says nothing, shows them.
  struct Case {
    std::optional<bool> tracked;
    bool shown;
  } cases[] = {{false, false}, {true, true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    s.trackTopApps = c.tracked;
    const auto content = BatteryWidget::content(BatteryWidget::entry(kNow, s, {}));
    EXPECT_EQ(content.topApp.has_value(), c.shown) << c.tracked.value_or(-1);
    EXPECT_EQ(content.appRows.size(), c.shown ? 3u : 0u) << c.tracked.value_or(-1);
  }
}

TEST_F(BatteryWidgetTest, AMissingSnapshotAsksForTheAppInsteadOfClaimingNoBattery) {
  const auto t = BatteryWidget::timeline(SharedSnapshot::empty(), kNow, {});
  const auto c = BatteryWidget::content(static_cast<const BatteryWidget::Entry&>(*t.entries[0]));
  EXPECT_EQ(c.headline, "—");
  EXPECT_EQ(c.phrase, "Open Avrine to update");
  EXPECT_FALSE(c.percent);
  EXPECT_FALSE(c.levelBar);
  EXPECT_FALSE(c.chart);
  EXPECT_TRUE(c.appRows.empty());

  // A machine the app found without a battery still says so, stale or not.
  SharedSnapshot noBattery;
  noBattery.written = kNow - 5000;
  noBattery.health = BatteryHealth{};
  const auto t2 = BatteryWidget::timeline(noBattery, kNow, {});
  EXPECT_EQ(BatteryWidget::content(static_cast<const BatteryWidget::Entry&>(*t2.entries[0])).headline, "No battery");
}

TEST_F(BatteryWidgetTest, StaleAndSettlingEntriesDropTheTimeLeftBar) {
  SharedSnapshot s;
  s.written = kNow - 1000;
  s.estimate = draining(3600);
  s.estimate.watts = 7;
  s.recent = {{kNow - 600, 0.6, 7.0, true}, {kNow - 300, 0.55, 7.0, true}};
  const widgets::Timeline staleTimeline = BatteryWidget::timeline(s, kNow, {});
  const auto stale = BatteryWidget::content(static_cast<const BatteryWidget::Entry&>(*staleTimeline.entries[0]));
  EXPECT_FALSE(stale.timeLeftBar);
  EXPECT_FALSE(stale.powerDraw);
  EXPECT_EQ(stale.phrase, "Open Avrine to update");
  EXPECT_EQ(stale.percent, "50%");
  EXPECT_TRUE(stale.chart);

  s.written = kNow;
  s.estimate.settling = true;
  const auto settling = BatteryWidget::content(BatteryWidget::entry(kNow, s, {}));
  EXPECT_FALSE(settling.timeLeftBar);
  EXPECT_EQ(settling.headline, "Until about 3:00 PM") << "a first estimate, as the app's panel says it";
  s.estimate.settling = false;
  EXPECT_TRUE(BatteryWidget::content(BatteryWidget::entry(kNow, s, {})).timeLeftBar);
  // Once the end has passed, aging removed it: no bar and nothing to count down.
  const auto passed = BatteryWidget::content(BatteryWidget::entry(kNow + 3600, s, {}));
  EXPECT_FALSE(passed.timeLeftBar);
  EXPECT_EQ(passed.headline, "Estimating…");
  s.recent.pop_back();
  EXPECT_FALSE(BatteryWidget::content(BatteryWidget::entry(kNow, s, {})).chart);
}

// Every one-line text of the big widget shows whole in both languages; the longest is the footer that
// joins the power draw with the system's load and temperature.
TEST_F(BatteryWidgetTest, TheLargeFamilysOneLineTextsShowWhole) {
  for (const char* locale : {"en_US", "de_DE"}) {
    SCOPED_TRACE(locale);
    L10n::setCurrentLocale(std::string(locale));
    // The app's whole snapshot, with the temperatures that make the system line long.
    const auto snapshot = SharedSnapshot::decode(widgets::bundle().sampleSnapshot(kNow));
    ASSERT_TRUE(snapshot);
    const auto view = BatteryWidget::Widget().view(BatteryWidget::entry(kNow, *snapshot, {}), widgets::Family::large);
    view->show();
    QApplication::processEvents();
    bool footer = false;  // the sample has a system line
    for (const QWidget* child : view->findChildren<QWidget*>()) {
      const auto* line = dynamic_cast<const views::FittingText*>(child);  // no meta-object of its own
      if (!line) continue;
      footer = footer || line->text().contains("°");
      EXPECT_EQ(line->shownText().toStdString(), line->text().toStdString());
    }
    EXPECT_TRUE(footer);
  }
  L10n::setCurrentLocale("en_US");
}

}  // namespace
}  // namespace avrine::test_battery_widget
