/*
 * Checks the functions that choose the overview page's texts, colours and visible parts from an
 * estimate, a reading, the battery statistics and the system load. They are called without any
 * widget, and their results are compared with complete expected values, including the rounding and
 * the dash for a missing figure. The tile test works through one sequence of inputs and changes
 * some of them on the way, so later expectations depend on statistics set earlier. Texts are
 * English until its last part, which switches to German.
 */
#include "app/ui/window/overview/overview_content.h"

#include <gtest/gtest.h>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_overview_content {
namespace {

using views::StatTileData;
using views::Tint;

// Berlin time and the source tree's tables, restored after each test, in en_US.
class OverviewContentTest : public Texts {
 protected:
  void SetUp() override {
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
  }

  // Sets the power source and, if given, the adapter's watts. The other fields stay as a new
  // Reading has them, so a test sees facts just for what it adds.
  static Reading reading(bool external, std::optional<std::int64_t> adapter = std::nullopt) {
    Reading r;
    r.external = external;
    r.adapterWatts = adapter;
    return r;
  }
};

TEST_F(OverviewContentTest, FactsFromTheReading) {
  // Energy left is charge times voltage: 3820 mAh at 12.4 V is 47.368 Wh, shown as 47.4. Both
  // kernel estimates are set, and the time to empty wins over the time to full.
  Reading full = reading(true, 96);
  full.mah = 3820;
  full.mv = 12400;
  full.maxMah = 4720;
  full.osMinutesToEmpty = 125;
  full.osMinutesToFull = 30;
  using F = OverviewContent::Fact;
  EXPECT_EQ(OverviewContent::facts(full), (std::vector<F>{{"Energy left", "47.4\u00a0Wh"},
                                                          {"Holds when full", "4,720\u00a0mAh"},
                                                          {"Kernel estimate", "2\u00a0h\u00a05\u00a0min left"},
                                                          {"Power source", "96\u00a0W adapter"}}));
  // Without charge, voltage or capacity those facts are left out, not shown as dashes. With no
  // time to empty, the time to full is used.
  Reading toFull = reading(true);
  toFull.osMinutesToFull = 45;
  EXPECT_EQ(OverviewContent::facts(toFull),
            (std::vector<F>{{"Kernel estimate", "full in 45\u00a0min"}, {"Power source", "Adapter"}}));
  EXPECT_EQ(OverviewContent::facts(reading(false, 96)), (std::vector<F>{{"Power source", "Battery"}}))
      << "on battery even with adapter watts";
}

TEST_F(OverviewContentTest, TodaySubtitleRingAndWhatIsShown) {
  BatteryStats stats;
  // One minute on battery still counts as plugged in all day, with an adapter or with no reading
  // at all. Once the reading says the laptop is on battery, the same minute is reported.
  stats.onBatteryToday = 60;
  EXPECT_EQ(OverviewContent::todaySubtitle(stats, reading(true, 96)), "Plugged in all day so far");
  EXPECT_EQ(OverviewContent::todaySubtitle(stats, std::nullopt), "Plugged in all day so far");
  EXPECT_EQ(OverviewContent::todaySubtitle(stats, reading(false, 96)), "Today: 1\u00a0min on battery, 0% used")
      << "beside \"Power source: Battery\", never \"plugged in all day\"";
  // 7,261 seconds: the odd second is dropped, leaving 2 h 1 min. The used share of 23.5% rounds up
  // to 24%.
  stats.onBatteryToday = 61 + 7200;
  stats.usedToday = 0.235;
  EXPECT_EQ(OverviewContent::todaySubtitle(stats, reading(true, 96)), "Today: 2\u00a0h\u00a01\u00a0min on battery, 24% used");

  // While not charging, 0.2 is already green, 0.15 is orange, and 0.0999 is red even though it
  // would round to 10%. Charging makes the ring green at any of the tested levels, even 0.05.
  const struct {
    double fraction;
    bool charging;
    Tint tint;
  } rings[] = {{0.15, false, Tint::orange},
               {0.05, false, Tint::red},
               {0.2, false, Tint::green},
               {0.05, true, Tint::green},
               {0.0999, false, Tint::red}};
  for (const auto& r : rings) EXPECT_EQ(OverviewContent::ringColor(r.fraction, r.charging), r.tint) << r.fraction;
  // A battery held at its level counts as charging for the ring, but one that drains while on the
  // adapter does not.
  EXPECT_TRUE(OverviewContent::ringCharging(PowerState::hold));
  EXPECT_FALSE(OverviewContent::ringCharging(PowerState::acDischarging));
  Estimate e;
  e.fraction = 0.57;
  EXPECT_EQ(OverviewContent::ringAccessibilityLabel(e, false), "Battery 57 percent");
  EXPECT_EQ(OverviewContent::ringAccessibilityLabel(e, true), "Battery 57 percent, charging");

  Estimate held;
  held.state = PowerState::hold;
  // A date is set on purpose, so that the state alone is the reason for hiding the bar.
  held.until = Date(5);
  EXPECT_FALSE(OverviewContent::showsBar(held)) << "hold never shows the bar";
  Estimate draining;
  draining.state = PowerState::discharging;
  EXPECT_FALSE(OverviewContent::showsBar(draining)) << "no date";
  draining.until = Date(5);
  EXPECT_TRUE(OverviewContent::showsBar(draining));
  // One point makes no line, so the chart needs at least two.
  EXPECT_FALSE(OverviewContent::showsChart({HistoryPoint{}}));
  EXPECT_TRUE(OverviewContent::showsChart({HistoryPoint{}, HistoryPoint{Date(60), 0, std::nullopt, false}}));
  EXPECT_FALSE(OverviewContent::showsTopApps(false, {{"firefox", 5}}));
  EXPECT_FALSE(OverviewContent::showsTopApps(true, {}));
  EXPECT_TRUE(OverviewContent::showsTopApps(true, {{"firefox", 5}}));
}

TEST_F(OverviewContentTest, TilesTable) {
  // Used to build the start of the longest session in Berlin time, which the tile below must print
  // as Tuesday 9:05 AM.
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  BatteryStats none;
  // No reading, no load and empty statistics: all eight tiles are still present and in their usual
  // order. Missing figures become dashes, while the number of charges is a true 0.
  auto tiles = OverviewContent::tiles(Estimate::placeholder(), std::nullopt, std::nullopt, none);
  ASSERT_EQ(tiles.size(), 8u);
  const std::vector<StatTileData> empty{
      {"Using now", "—", std::nullopt, "bolt.fill", Tint::orange},
      {"On battery today", "—", std::string("Plugged in so far"), "clock.fill", Tint::green},
      {"A full charge lasts", "—", std::string("Needs some time on battery"), "hourglass", Tint::blue},
      {"Charges in 7 days", "0", std::nullopt, "powerplug.fill", Tint::yellow},
      {"Longest on battery", "—", std::string("Last 7 days"), "trophy.fill", Tint::purple},
      {"CPU", "—", std::nullopt, "cpu", Tint::teal},
      {"Battery health", "—", std::nullopt, "heart.fill", Tint::pink},
      {"Battery temperature", "—", std::nullopt, "thermometer.medium", Tint::red},
  };
  EXPECT_EQ(tiles, empty) << "before the first sample and reload";

  Estimate charging;
  charging.state = PowerState::charging;
  charging.watts = 23.44;
  BatteryStats stats;
  stats.peakDraw = 17.5;
  stats.onBatteryToday = 3 * 3600;
  stats.usedToday = 0.42;
  // The life is rounded to the nearest 5 minutes. 29,550 s lies exactly between 29,400 and 29,700
  // and goes up, giving 8 h 15 min.
  stats.fullChargeLife = 29550;
  stats.averageDraw = 6.84;
  // Large enough to show that this number has no thousands separator, unlike the fan speed of
  // 2,400 in the same table.
  stats.chargesThisWeek = 1234;
  stats.batteryShareThisWeek = 0.305;
  const Date start = *calendar.date({2026, 3, 10, 9, 5, 0});
  // Four hours from 9:05, with the charge going from 0.9 to 0.5, which the tile reports as 40%
  // used.
  stats.longestOnBattery = BatterySession{BatterySession::Kind::battery, start, start + 4 * 3600, 0.9, 0.5, 7.0};
  SystemLoad load;
  load.cpu = 0.234;
  load.fanRPM = 2400;
  // At this level the CPU tile says "slowed to cool" and turns from teal to red.
  load.thermal = 2;
  Reading r = reading(true, 96);
  // Health is the present capacity against the design capacity: 4300 / 5000 = 86%.
  r.maxMah = 4300;
  r.designMah = 5000;
  r.cycleCount = 212;
  // Given in Celsius. The en_US text converts it: 31.26 × 1.8 + 32 = 88.268, shown as 88.3 °F.
  r.temperature = 31.26;
  tiles = OverviewContent::tiles(charging, r, load, stats);
  const std::vector<StatTileData> full{
      {"Charging at", "23.4\u00a0W", std::string("Peak draw 18\u00a0W in the last 8 hours"), "bolt.fill", Tint::orange},
      {"On battery today", "3\u00a0h", std::string("42% of the battery used"), "clock.fill", Tint::green},
      {"A full charge lasts", "~8\u00a0h\u00a015\u00a0min", std::string("At your 7-day average of 6.8\u00a0W"), "hourglass", Tint::blue},
      {"Charges in 7 days", "1234", std::string("On battery 31% of the time"), "powerplug.fill", Tint::yellow},
      {"Longest on battery", "4\u00a0h", std::string("Tuesday 9:05 AM, 40% used"), "trophy.fill", Tint::purple},
      {"CPU", "23%", std::string("CPU 23% busy · fans 2,400\u00a0rpm · slowed to cool"), "cpu", Tint::red},
      {"Battery health", "86%", std::string("212 charge cycles"), "heart.fill", Tint::pink},
      {"Battery temperature", "88.3\u00a0°F", std::string("96\u00a0W adapter connected"), "thermometer.medium", Tint::red},
  };
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_EQ(tiles[i], full[i]) << i;

  // Edges: 29,549 s rounds down to 29,400 s; a plain load with nothing gives an empty detail line.
  stats.fullChargeLife = 29549;
  // A load that was measured but has nothing to report gives an empty detail, while an absent load
  // gives none, as in the first table.
  SystemLoad quiet;
  Reading onBattery = reading(false);
  // A design capacity of zero cannot be divided by, so the health tile falls back to a dash
  // although the present capacity is known.
  onBattery.designMah = 0;
  onBattery.maxMah = 4000;
  Estimate held;
  held.state = PowerState::hold;
  tiles = OverviewContent::tiles(held, onBattery, quiet, stats);
  EXPECT_EQ(tiles[0].title, "Using now");
  EXPECT_EQ(tiles[0].value, "—") << "no watts, not on an adapter";
  EXPECT_EQ(tiles[2].value, "~8\u00a0h\u00a010\u00a0min");
  EXPECT_EQ(tiles[5].detail, std::string()) << "empty, not absent";
  EXPECT_EQ(tiles[5].tint, Tint::teal);
  EXPECT_EQ(tiles[6].value, "—") << "design capacity 0";
  EXPECT_EQ(tiles[7].value, "—");
  EXPECT_EQ(tiles[7].detail, std::string("On battery"));
  // The held estimate has no watts either, but with the adapter connected the first tile can say
  // so in place of a dash.
  Reading adapter = reading(true);
  tiles = OverviewContent::tiles(held, adapter, std::nullopt, stats);
  EXPECT_EQ(tiles[0].value, "On adapter");
  EXPECT_EQ(tiles[7].detail, std::string("Adapter connected"));

  // First start on battery: the history holds a little of the morning, the live draw is above all of it,
  // and no minute on battery is stored yet.
  Estimate draining;
  draining.state = PowerState::discharging;
  draining.watts = 5.5;
  BatteryStats firstStart;
  // Lower than the live draw of 5.5 W. The tile takes the larger of the two for the peak, and 5.5
  // rounds to the 6 W shown.
  firstStart.peakDraw = 5;
  tiles = OverviewContent::tiles(draining, onBattery, std::nullopt, firstStart);
  EXPECT_EQ(tiles[0].value, "5.5\u00a0W");
  EXPECT_EQ(tiles[0].detail, std::string("Peak 6\u00a0W in the last 8 hours")) << "never a peak below the draw shown";
  EXPECT_EQ(tiles[1].detail, std::nullopt) << "not \"Plugged in so far\" beside a laptop on its battery";
  // Here the 23.44 W flow into the battery, so they must not raise the peak, which stays at the
  // stored 5 W.
  tiles = OverviewContent::tiles(charging, r, std::nullopt, firstStart);
  EXPECT_EQ(tiles[0].detail, std::string("Peak draw 5\u00a0W in the last 8 hours"))
      << "charging power is no draw, and the peak beside it says so";
  EXPECT_EQ(tiles[1].detail, std::string("Plugged in so far"));

  // The same inputs again: the decimal sign becomes a comma and the temperature stays in Celsius,
  // 31.26 shown as 31,3.
  L10n::setCurrentLocale("de_DE");
  tiles = OverviewContent::tiles(charging, r, load, stats);
  EXPECT_EQ(tiles[0].value, "23,4\u00a0W");
  EXPECT_EQ(tiles[3].value, "1234") << "no grouping in any locale";
  EXPECT_EQ(tiles[7].value, "31,3\u00a0°C");
}

}  // namespace
}  // namespace avrine::test_overview_content
