/*
 * Checks the rows, notes and chart range of the battery details, which are plain values computed
 * from a reading, an estimate or a list of daily statistics. Daily statistics feed the health
 * chart, the projection and the charging habits; a single reading feeds the health, service and
 * current rows. Missing figures are a case of their own throughout: some drop a row, others keep
 * the row without a value. Expected texts depend on the locale, which the fixture sets before each
 * test.
 */
#include "app/ui/window/battery/battery_details.h"

#include <gtest/gtest.h>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_battery_details {
namespace {

using BatteryDetails::Row;

// Berlin time and the source tree's tables, restored after each test, in en_US.
class BatteryDetailsTest : public Texts {
 protected:
  void SetUp() override {
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
  }

  // Fixed, so the ages of the days do not depend on when the tests run.
  const Date now = Date(800000000);

  // Days count back from now in steps of 86400 seconds. The lowest charge is set to a half, well
  // clear of the 20% that counts as a deep discharge.
  DailyStat day(double daysAgo, std::optional<std::int64_t> maxMah, std::optional<std::int64_t> designMah = 5000) {
    DailyStat d;
    d.day = now - daysAgo * 86400;
    d.maxMah = maxMah;
    d.designMah = designMah;
    d.minFraction = 0.5;
    return d;
  }
};

TEST_F(BatteryDetailsTest, HealthPointsDomainAndProjection) {
  const std::vector<DailyStat> daily{day(5, 4350), day(4, std::nullopt), day(3, 4300, 0), day(2, 4400, std::nullopt),
                                     day(1, 4360)};
  const auto points = BatteryDetails::healthPoints(daily);
  // The three days in the middle lack the full capacity, have a design capacity of 0 or lack one.
  // The first point left is 4350 / 5000 = 0.87.
  ASSERT_EQ(points.size(), 2u) << "days without both capacities are not plotted";
  EXPECT_DOUBLE_EQ(points[0].health, 0.87);

  using D = BatteryDetails::HealthDomain;
  auto domain = [](std::vector<double> healths) {
    std::vector<BatteryDetails::HealthPoint> pts;
    for (double h : healths) pts.push_back({Date(), h});
    return BatteryDetails::healthDomain(pts);
  };
  // The range starts five points below the lowest health, 87 - 5 = 82.
  EXPECT_EQ(domain({0.87, 0.95}), (D{82, 100}));
  // 52 - 5 would be 47, but the lower end does not go below 50.
  EXPECT_EQ(domain({0.52}), (D{50, 100}));
  EXPECT_EQ(domain({0.40}), (D{50, 100}));
  // Every point above design capacity: the domain stays a real range above them all.
  EXPECT_EQ(domain({1.05, 1.08}), (D{100, 113}));
  // Above design capacity both ends move along: 120 - 5 and 120 + 5.
  EXPECT_EQ(domain({1.2}), (D{115, 125}));
  // Just under the point where the lower end reaches 100: the range must not collapse or turn
  // round.
  EXPECT_LT(domain({1.049}).lower, domain({1.049}).upper);

  EXPECT_EQ(BatteryDetails::projectionText({}), "A projection needs about a month of history.");
  std::vector<DailyStat> falling;
  // Sixty days losing 8 mAh each, from 4600 down to 4128 yesterday. That is 82.6% of 5000, so 80%
  // still lies ahead, about 16 days on at this pace.
  for (int i = 0; i < 60; ++i) falling.push_back(day(60 - i, 4600 - i * 8));
  const auto reaches = BatteryDetails::projectionText(falling);
  // rfind from position 0 asks whether the text starts this way; the date that follows is left
  // open.
  EXPECT_EQ(reaches.rfind("At this rate, health reaches 80% around ", 0), 0u) << reaches;
  // 3900 of 5000 is 78%. A health already below 80% is reported from a single day, without the
  // month of history.
  EXPECT_EQ(BatteryDetails::projectionText({day(1, 3900)}),
            "Health is below 80%. Makers commonly consider that the point to think about replacing the battery.");
}

TEST_F(BatteryDetailsTest, HabitsOverTheLastThirtyDays) {
  EXPECT_FALSE(BatteryDetails::habits({}, now));
  EXPECT_FALSE(BatteryDetails::habits({day(30, 4000), day(45, 4000)}, now)) << "exactly 30 days back is outside";

  std::vector<DailyStat> days;
  for (int i = 0; i < 12; ++i) {
    DailyStat d = day(12 - i, 4500);
    // Four of the twelve days fall below 20%, which still counts as rare.
    d.minFraction = i < 4 ? 0.1 : 0.4;
    d.above90Minutes = 240;
    d.hotMinutes = i == 0 ? 0.5 : 0;
    d.chargingHotMinutes = 0;
    days.push_back(d);
  }
  auto h = BatteryDetails::habits(days, now);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->header, "Charging habits, last 12 days");
  using H = BatteryDetails::Habit;
  EXPECT_EQ(h->rows[0], (H{"Average charge level", "0%", "Good: batteries last longest in the middle of their range."}))
      << "no day with an average";
  EXPECT_EQ(h->rows[1], (H{"Time above 90%", "4\u00a0h a day", "Low, which is easy on the battery."})) << "240 is not above";
  EXPECT_EQ(h->rows[2], (H{"Deep discharges", "4 days below 20%", "Rare, which is good."}));
  EXPECT_EQ(h->rows[3].value, "None") << "half a minute hot";
  EXPECT_EQ(h->rows[3].note, "Mostly cool, which is good.");

  // A fifth deep day out of twelve is enough to turn the note from rare to frequent.
  days[4].minFraction = 0.1;
  // The only day with an average, and the note turns to high: days without one are left out, as
  // counting them as zero would pull the mean down to about 7%.
  days[0].averageFraction = 0.86;
  // The mean becomes (11 × 240 + 300) / 12 = 245 minutes, just past the 240 that still counted as
  // low.
  days[0].above90Minutes = 300;
  days[0].hotMinutes = 90;
  days[0].chargingHotMinutes = 61;
  h = BatteryDetails::habits(days, now);
  EXPECT_EQ(h->rows[0].note, "High. Batteries age fastest kept near full; a charge limit around 80% helps.");
  EXPECT_EQ(h->rows[1].note, "Many hours near full each day. A charge limit would cut this.");
  EXPECT_EQ(h->rows[2].note, "Frequent. Plugging in a little earlier is gentler on the battery.");
  EXPECT_EQ(h->rows[3].value, "1\u00a0h\u00a030\u00a0min");
  EXPECT_EQ(h->rows[3].note, "1\u00a0h\u00a01\u00a0min of it while charging, the hardest combination on a battery.");
}

TEST_F(BatteryDetailsTest, HealthRowsAndServiceVerdict) {
  auto values = [](const std::vector<Row>& rows) {
    std::vector<std::optional<std::string>> out;
    for (const auto& r : rows) out.push_back(r.value);
    return out;
  };
  // Without a reading the five rows stay, with no values; the condition makes a sixth row once it
  // is known.
  EXPECT_EQ(values(BatteryDetails::healthRows(std::nullopt)),
            (std::vector<std::optional<std::string>>(5, std::nullopt)));
  EXPECT_FALSE(BatteryDetails::serviceRow(std::nullopt));

  Reading r;
  r.maxMah = 5200;
  r.designMah = 5000;
  r.mv = 11400;
  r.cycleCount = 312;
  r.condition = "Normal";
  const auto rows = BatteryDetails::healthRows(r);
  ASSERT_EQ(rows.size(), 6u);
  // Health may exceed 100%: 5200 / 5000 is 104%. The energy is full capacity times voltage, 5200
  // mAh × 11400 mV, or 59.28 Wh.
  EXPECT_EQ(values(rows), (std::vector<std::optional<std::string>>{"104%", "5,200\u00a0mAh", "5,000\u00a0mAh", "312 of 1,000",
                                                                   "59.3\u00a0Wh", "Normal"}));
  {
    // In German: the count with its group separator, the usual condition words in German too.
    L10n::setCurrentLocale("de_DE");
    Reading worn = r;
    worn.cycleCount = 1234;
    worn.condition = "Good";
    const auto de = BatteryDetails::healthRows(worn);
    EXPECT_EQ(de[3].value, "1.234 von 1.000");
    EXPECT_EQ(de[5].value, "Gut");
    worn.condition = "Service Recommended";
    EXPECT_EQ(BatteryDetails::healthRows(worn)[5].value, "Service Recommended") << "any other text as given";
    L10n::setCurrentLocale("en_US");
  }
  EXPECT_EQ(rows[3].help, "Laptop batteries are commonly rated for 500 to 1000 cycles.");
  EXPECT_EQ(BatteryDetails::serviceRow(r)->symbol, "checkmark.seal.fill");
  EXPECT_FALSE(BatteryDetails::serviceRow(r)->tint);

  Reading zero;
  zero.designMah = 0;
  zero.maxMah = 4000;
  // A design capacity of 0 gives no health instead of a division by zero, while the capacity
  // itself is still shown as 0.
  EXPECT_EQ(BatteryDetails::healthRows(zero)[0].value, std::nullopt) << "design capacity 0";
  EXPECT_EQ(BatteryDetails::healthRows(zero)[2].value, "0\u00a0mAh");
  // A reading without a condition gets an open verdict, whereas no reading at all gives no service
  // row.
  EXPECT_EQ(BatteryDetails::serviceRow(Reading{})->symbol, "questionmark.circle");
  Reading worn = r;
  worn.condition = "Service Recommended";
  EXPECT_EQ(BatteryDetails::serviceRow(worn)->tint, views::Tint::orange);
  EXPECT_EQ(BatteryDetails::wattHoursText(5000, 11400), "57.0\u00a0Wh");
  EXPECT_FALSE(BatteryDetails::wattHoursText(5000, std::nullopt));
}

// A laptop with two batteries: the other sections read them as one, this one lists each.
TEST_F(BatteryDetailsTest, EachBatteryOfSeveralWithItsOwnFigures) {
  // The second battery has a percentage but no raw capacities or cycles, so its text ends after
  // the percentage instead of showing gaps.
  const std::vector<PropertyMap> two{
      {{"Name", "BAT0"},
       {"Current Capacity", 40},
       {"RawCurrentCapacity", 1600},
       {"RawMaxCapacity", 4000},
       {"CycleCount", 120}},
      {{"Name", "BAT1"}, {"Current Capacity", 95}},
  };
  using Row = BatteryDetails::Row;
  EXPECT_EQ(BatteryDetails::batteryRows(two),
            (std::vector<Row>{{"BAT0", "40% · 1,600 of 4,000\u00a0mAh · 120 cycles", ""}, {"BAT1", "95%", ""}}));
  EXPECT_TRUE(BatteryDetails::batteryRows({}).empty());
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(BatteryDetails::batteryRows({two.front()}).front().value, "40\u00a0% · 1.600 von 4.000\u00a0mAh · Ladezyklen: 120");
}

TEST_F(BatteryDetailsTest, RightNowEstimatesAndSystem) {
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.734;
  const auto none = BatteryDetails::rightNowRows(std::nullopt, Estimate::placeholder());
  // A reading adds the actual charge at index 1 and moves the later rows down by one: State is at
  // 2 here and at 3 below.
  ASSERT_EQ(none.size(), 8u) << "no actual charge without a reading";
  EXPECT_EQ(none[2], (Row{"State", std::string("No battery"), ""}));

  Reading r;
  r.mah = 3820;
  r.maxMah = 5200;
  r.mv = 12400;
  r.ma = -1250;
  r.temperature = 30.5;
  const auto rows = BatteryDetails::rightNowRows(r, e);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].value, "73% · 3,820\u00a0mAh");
  // The actual charge is 3820 / 5200 = 73.46%. The 73% beside it comes from the estimate's
  // fraction of 0.734, as this reading sets no osPercent.
  EXPECT_EQ(rows[1].value, "73.5% (the kernel reports 73%)");
  EXPECT_EQ(rows[3].value, "On battery");
  // 12.4 V × 1.25 A; the power is shown without the sign, which the current in the next row keeps.
  EXPECT_EQ(rows[4].value, "15.50\u00a0W");
  EXPECT_EQ(rows[5].value, "−1,250\u00a0mA");
  EXPECT_EQ(rows[6].value, "12.40\u00a0V");
  EXPECT_EQ(rows[8].value, "Battery");
  r.external = true;
  EXPECT_EQ(BatteryDetails::rightNowRows(r, e)[8].value, "Power adapter");
  r.adapterWatts = 96;
  EXPECT_EQ(BatteryDetails::rightNowRows(r, e)[8].value, "Power adapter (96\u00a0W)");
  Reading noMah;
  noMah.osPercent = 40;
  // The reading's own 40% goes before the estimate's 73%, and the missing charge shows as a dash.
  EXPECT_EQ(BatteryDetails::rightNowRows(noMah, e)[0].value, "40% · —");

  Reading system;
  // Zero minutes is a value, not a missing one, so it is shown in preference to the time to full.
  // Only after the reset does the 45 minutes appear.
  system.osMinutesToEmpty = 0;
  system.osMinutesToFull = 45;
  EXPECT_EQ(BatteryDetails::estimateRows(e, system, Date())[1].value, "0\u00a0min left");
  system.osMinutesToEmpty.reset();
  EXPECT_EQ(BatteryDetails::estimateRows(e, system, Date())[1].value, "Full in 45\u00a0min");
  EXPECT_EQ(BatteryDetails::estimateRows(e, std::nullopt, Date())[1].value, std::nullopt);

  EXPECT_FALSE(BatteryDetails::systemRows(std::nullopt));
  // The CPU share is left unset: its row stays in the list without a value.
  SystemLoad load;
  load.load1 = 2.5;
  load.lowPower = true;
  EXPECT_EQ(*BatteryDetails::systemRows(load),
            (std::vector<Row>{{"CPU", std::nullopt, ""},
                              {"Load average", std::string("2.50"), ""},
                              {"Thermal state", std::string("Temperature normal"), ""},
                              {"Power Saver", std::string("On"), ""}}));
}

}  // namespace
}  // namespace avrine::test_battery_details
