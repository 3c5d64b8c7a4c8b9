/*
 * Checks the short texts made from an estimate at a fixed moment. The last argument of
 * compactEstimateText and compactTimePhrase chooses the order: true puts the clock time in the
 * headline, false the time left, and the phrase is expected to fit beside that headline. Most
 * cases are in English; the last test switches to German.
 */
#include "widget/compact_texts.h"

#include "tests/shared/views/views_test_support.h"

namespace avrine::test_compact_texts {
namespace {

// Tuesday 10 March 2026, 14:00 in Berlin.
const Date kNow = Date::fromUnix(1773147600.0);

class CompactTexts : public test::ViewsTest {};

// Without a value, `until` stays unset, which is how an estimate with no known end looks.
Estimate draining(std::optional<double> untilIn) {
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.5;
  if (untilIn) e.until = kNow + *untilIn;
  return e;
}

// Either time may be missing; the target stays at 80 percent even when `to80` is unset.
Estimate charging(std::optional<double> to80In, std::optional<double> fullIn) {
  Estimate e;
  e.state = PowerState::charging;
  e.fraction = 0.5;
  e.targetPercent = 80;
  if (to80In) e.to80 = kNow + *to80In;
  if (fullIn) e.full = kNow + *fullIn;
  return e;
}

// The rows sit at the rounding edges. 89 seconds is 1.48 minutes and gives 1, while 90 seconds
// gives 2. Beyond half an hour the step is five minutes: 2 h 2 min 40 s is nearer to 2 h 5 min,
// and eleven seconds less falls back to 2 h, where the zero minutes are dropped. A time already
// past reads as 0 min, not as a negative number.
TEST_F(CompactTexts, TimesRoundToTheMinuteWithinHalfAnHourAndToFiveMinutesBeyond) {
  struct Row {
    double seconds;
    const char* text;
  } rows[] = {
      {29 * 60 + 40, "30\u00a0min"},        {1800, "30\u00a0min"}, {1829, "30\u00a0min"}, {2 * 3600 + 2 * 60 + 40, "2\u00a0h\u00a05\u00a0min"},
      {2 * 3600 + 2 * 60 + 29, "2\u00a0h"}, {-120, "0\u00a0min"},  {89, "1\u00a0min"},    {90, "2\u00a0min"},
  };
  for (const Row& r : rows) EXPECT_EQ(roundedTimeText(kNow + r.seconds, kNow), r.text) << r.seconds;
}

// With now at 14:00, 3 h 40 min ahead is 5:40 PM. When both charge times are known, the headline
// takes the 80 percent one and the phrase the full one, in either order. Without a time there is
// no phrase.
TEST_F(CompactTexts, HeadlineAndPhraseComplementEachOtherInBothOrders) {
  struct Row {
    const char* name;
    Estimate estimate;
    const char* clockHeadline;
    std::optional<std::string> clockPhrase;
    const char* timeHeadline;
    std::optional<std::string> timePhrase;
  } rows[] = {
      {"discharging", draining(3 * 3600 + 40 * 60), "Until 5:40 PM", "about 3\u00a0h\u00a040\u00a0min left", "3\u00a0h\u00a040\u00a0min left",
       "until 5:40 PM"},
      {"charging to 80 and full", charging(1800, 5400), "80% at 2:30 PM", "full at 3:30 PM", "80% in 30\u00a0min",
       "full at 3:30 PM"},
      {"charging to full only", charging(std::nullopt, 5400), "Full at 3:30 PM", "in about 1\u00a0h\u00a030\u00a0min",
       "Full in 1\u00a0h\u00a030\u00a0min", "at 3:30 PM"},
      {"charging without a time", charging(std::nullopt, std::nullopt), "Charging", std::nullopt, "Charging",
       std::nullopt},
      {"draining without a time", draining(std::nullopt), "Estimating…", std::nullopt, "Estimating…", std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(compactEstimateText(r.estimate, kNow, true), r.clockHeadline) << r.name;
    EXPECT_EQ(compactTimePhrase(r.estimate, kNow, true), r.clockPhrase) << r.name;
    EXPECT_EQ(compactEstimateText(r.estimate, kNow, false), r.timeHeadline) << r.name;
    EXPECT_EQ(compactTimePhrase(r.estimate, kNow, false), r.timePhrase) << r.name;
  }
}

TEST_F(CompactTexts, SettlingBeyondADayAndStaleHaveTheirOwnWords) {
  Estimate beyond = draining(std::nullopt);
  beyond.beyondDay = true;
  EXPECT_EQ(compactEstimateText(beyond, kNow, true), "More than a day");
  EXPECT_EQ(compactTimePhrase(beyond, kNow, true), std::nullopt);

  // A first estimate says its time left as rough, as the app does; without one, or while charging, the
  // estimate is still being made.
  struct Settling {
    // In the first row the clock time keeps its minute, 5:22 PM, while the 202 minutes left round
    // to 200, which is 3 h 20 min. The charging row has both times set and must still show
    // neither.
    const char* name;
    Estimate estimate;
    const char* clockHeadline;
    const char* timeHeadline;
  } settling[] = {
      {"draining with a first time", draining(3 * 3600 + 22 * 60), "Until about 5:22 PM",
       "About 3\u00a0h\u00a020\u00a0min left"},
      {"draining without a time", draining(std::nullopt), "Estimating…", "Estimating…"},
      {"charging", charging(600, 3600), "Estimating…", "Estimating…"},
  };
  for (Settling& r : settling) {
    // The helpers leave this flag off, so it is set here, which is why the rows are not const.
    r.estimate.settling = true;
    EXPECT_EQ(compactEstimateText(r.estimate, kNow, true), r.clockHeadline) << r.name;
    EXPECT_EQ(compactEstimateText(r.estimate, kNow, false), r.timeHeadline) << r.name;
    EXPECT_EQ(compactTimePhrase(r.estimate, kNow, false), std::nullopt) << r.name;
  }

  // A stale estimate falls back to the charge level, and the phrase asks for the app to be opened.
  Estimate stale = draining(std::nullopt);
  stale.stale = true;
  stale.fraction = 0.57;
  EXPECT_EQ(compactEstimateText(stale, kNow, true), "57%");
  EXPECT_EQ(compactTimePhrase(stale, kNow, true), "Open Avrine to update");

  // A full battery has nothing to count down to, so it has no phrase.
  Estimate full;
  full.state = PowerState::full;
  full.fraction = 1;
  EXPECT_EQ(compactTimePhrase(full, kNow, true), std::nullopt);
}

// The percentage is speed over maximum, 2400 / 6000 = 40%. A missing maximum and one of 0 both
// drop it, so nothing is divided by zero. The German text also changes the thousands separator and
// puts a no-break space before the percent sign.
TEST_F(CompactTexts, FansLineAndUpdatedFollowTheLocale) {
  EXPECT_EQ(fansLine(2400, 6000), "Fans 2,400\u00a0rpm · 40%");
  EXPECT_EQ(fansLine(2400.4, std::nullopt), "Fans 2,400\u00a0rpm");
  EXPECT_EQ(fansLine(2400, 0), "Fans 2,400\u00a0rpm");
  EXPECT_EQ(updatedText(kNow), "Updated 2:00 PM");
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(fansLine(2400, 6000), "Lüfter 2.400\u00a0U/\u2060min · 40\u00a0%");
  EXPECT_EQ(compactEstimateText(draining(3 * 3600 + 40 * 60), kNow, true), "Bis 17:40");
}

}  // namespace
}  // namespace avrine::test_compact_texts
