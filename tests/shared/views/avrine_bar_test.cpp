/*
 * Checks the timeline bar in two layers. The AvrineBar functions are compared with exact values:
 * an estimate and the present time give marks, an end and a tint, and further functions turn dates
 * into positions and hour ticks and place the labels. The view is then given an estimate and
 * tested for its height and for drawing something at all. Dates are offsets in seconds from one
 * fixed time, so no result depends on the day of the run.
 */
#include "shared/views/avrine_bar.h"

#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_avrine_bar {
namespace {

using AvrineBar::Mark;
using AvrineBar::Marks;

class AvrineBarTest : public test::ViewsTest {
 protected:
  const cal::Calendar calendar{"en_US", "Europe/Berlin"};
  // Initialised from calendar, so it has to stay declared after it.
  const Date now = *calendar.date({2026, 3, 10, 12, 20, 0});

  Estimate draining(double fraction, std::optional<double> left, std::optional<double> rangeEnd = std::nullopt) {
    Estimate e;
    e.state = PowerState::discharging;
    e.fraction = fraction;
    if (left) e.until = now + *left;
    if (rangeEnd) {
      // Reads left, so a rangeEnd may be passed only along with a left.
      e.rangeStart = now + *left - 600;
      e.rangeEnd = now + *rangeEnd;
    }
    return e;
  }
  Estimate charging(std::optional<double> to80, std::optional<double> full) {
    Estimate e;
    e.state = PowerState::charging;
    e.fraction = 0.4;
    // Differs from 80 so that the cases show the label following the target: the mark named "80"
    // has to read 75%.
    e.targetPercent = 75;
    if (to80) e.to80 = now + *to80;
    if (full) e.full = now + *full;
    return e;
  }
  Estimate inState(PowerState s) {
    // Both charging dates are set, so a result without marks comes from the state and not from
    // missing dates.
    Estimate e = charging(600, 1200);
    e.state = s;
    return e;
  }
};

TEST_F(AvrineBarTest, MarksEndAndColourFollowTheEstimate) {
  // On battery the end is the time left divided by the fraction: 7200 s at 0.5 gives 14400. At
  // 0.01 that would be 720000 s, and until is the end instead. The range end of 20000 lies beyond
  // 14400 and replaces it. The tint changes at the limit itself: 1199 s is red, 1200 s already
  // orange.
  const struct {
    const char* name;
    Estimate estimate;
    Marks expected;
  } cases[] = {
      {"on battery at half with 2\u00a0h left",
       draining(0.5, 7200),
       {{{"until", now + 7200, "empty", false}}, now + 14400, Tint::green}},
      {"almost empty: the end is until",
       draining(0.01, 7200),
       {{{"until", now + 7200, "empty", false}}, now + 7200, Tint::green}},
      {"a later range end stretches the timeline",
       draining(0.5, 7200, 20000),
       {{{"until", now + 7200, "empty", false}}, now + 20000, Tint::green}},
      {"1199\u00a0s red", draining(0.5, 1199), {{{"until", now + 1199, "empty", false}}, now + 2398, Tint::red}},
      {"1200\u00a0s orange", draining(0.5, 1200), {{{"until", now + 1200, "empty", false}}, now + 2400, Tint::orange}},
      {"3600\u00a0s green", draining(0.5, 3600), {{{"until", now + 3600, "empty", false}}, now + 7200, Tint::green}},
      {"no until", draining(0.5, std::nullopt), {{}, std::nullopt, Tint::green}},
      {"charging to the target and full",
       charging(1800, 3600),
       {{{"80", now + 1800, "75%", false}, {"full", now + 3600, "full", false}}, now + 3600, Tint::green}},
      {"charging with only full",
       charging(std::nullopt, 3600),
       {{{"full", now + 3600, "full", false}}, now + 3600, Tint::green}},
      {"charging with neither", charging(std::nullopt, std::nullopt), {{}, std::nullopt, Tint::green}},
      {"hold", inState(PowerState::hold), {{}, std::nullopt, Tint::green}},
      {"full", inState(PowerState::full), {{}, std::nullopt, Tint::green}},
      {"not charging", inState(PowerState::notCharging), {{}, std::nullopt, Tint::green}},
      {"no battery", inState(PowerState::noBattery), {{}, std::nullopt, Tint::green}},
  };
  for (const auto& c : cases) EXPECT_EQ(AvrineBar::marks(c.estimate, now), c.expected) << c.name;
}

TEST_F(AvrineBarTest, PositionsTicksAndLabels) {
  const struct {
    double date, end, width, x;
  } positions[] = {
      {7200, 14400, 400, 200},   // the dot at half the width
      {-50, 14400, 400, 0},      // clamped at the start
      {99999, 14400, 400, 400},  // and at the end
      {600, 0, 400, 400},        // an end at now puts every dot at the right end
      {600, -60, 400, 400},
  };
  for (const auto& p : positions) EXPECT_DOUBLE_EQ(AvrineBar::position(now + p.date, now, now + p.end, p.width), p.x);

  // 12:20 with the end at 16:20: the hours 13, 14, 15 and 16.
  const auto ticks = AvrineBar::hourTicks(now, now + 14400, calendar);
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_EQ(calendar.hour(ticks.front()), 13);
  for (Date t : ticks) EXPECT_EQ(calendar.minute(t), 0);
  // Forty full hours lie in this span, so the limit is what leaves 24.
  EXPECT_EQ(AvrineBar::hourTicks(now, now + 40 * 3600, calendar).size(), 24u) << "at most 24";
  EXPECT_TRUE(AvrineBar::hourTicks(now, now, calendar).empty());

  // The arguments are label width, dot position and bar width. Centring gives 200 - 30 = 170; at
  // 10 it would give -20 and is raised to 0, at 395 it would give 365 and is lowered to 400 - 60 =
  // 340. For a label wider than the bar the limit at the end wins.
  EXPECT_DOUBLE_EQ(AvrineBar::labelOffset(60, 200, 400), 170) << "centred under its dot";
  EXPECT_DOUBLE_EQ(AvrineBar::labelOffset(60, 10, 400), 0) << "never before the bar";
  EXPECT_DOUBLE_EQ(AvrineBar::labelOffset(60, 395, 400), 340) << "never past its end";
  EXPECT_DOUBLE_EQ(AvrineBar::labelOffset(500, 200, 400), -100) << "wider than the bar: W - w";
  EXPECT_EQ(AvrineBar::labelText({"until", now + 7200, "empty", false}), "empty 2:20 PM");
}

TEST_F(AvrineBarTest, DrawsTrackDotsAndLabelsOrOnlyTheTrack) {
  L10n::setCurrentLocale("de_DE");
  for (bool compact : {false, true}) {
    AvrineBarView bar(compact);
    bar.setEstimate(draining(0.5, 7200, 9000), now);
    // The height depends on the estimate, so the estimate has to be set before sizeHint is asked.
    bar.resize(400, bar.sizeHint().height());
    EXPECT_EQ(bar.sizeHint().height(), compact ? 6 : 26);
    EXPECT_GT(test::drawnPixels(test::render(bar)), 0);
  }
  AvrineBarView track;
  track.setEstimate(inState(PowerState::hold), now);
  EXPECT_EQ(track.sizeHint().height(), 8) << "no label row without an end";
  track.resize(400, 8);
  EXPECT_GT(test::drawnPixels(test::render(track)), 0);
}

}  // namespace
}  // namespace avrine::views::test_avrine_bar
