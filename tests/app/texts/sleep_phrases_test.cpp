/*
 * Checks the wording for time spent asleep: charge lost, drain per hour, what woke the laptop and
 * when it slept. A helper builds the sleep periods for the loss and notification tests, which hold
 * a scoped locale for as long as they need it. The range test uses real moments instead and runs
 * once per locale.
 */
#include "app/texts/sleep_phrases.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_sleep_phrases {
namespace {

// Charge is a fraction of 1, and the period starts at an arbitrary fixed moment because only its
// length matters to these texts. Without a wake list the wakes are unknown; an empty list means
// that there were none.
SleepPeriod period(double from, double to, double seconds, std::optional<std::vector<WakeCause>> wakes) {
  return {Date(1000), Date(1000 + seconds), from, to, std::move(wakes)};
}

TEST(SleepPhrasesTest, LossLineAndSummary) {
  // The override lasts as long as this variable, so it needs a name: an unnamed temporary would
  // end on the same line.
  L10n::ScopedOverride english("en", "en_US");
  using W = WakeCause;
  struct Row {
    const char* name;
    SleepPeriod p;
    const char* line;
  };
  // From 0.8 to 0.725 is a loss of 7.5 points, shown as 8%, and 3900 seconds are 1 h 5 min.
  // Unknown wakes are not mentioned, while none gives "never woke". Two of three wakes by the lid
  // make it "mostly the lid". In the last row both causes occur once, and the one listed first is
  // named.
  const Row rows[] = {
      {"wakes while asleep unknown", period(0.8, 0.7, 7200, std::nullopt), "Lost 10% while asleep (2\u00a0h)"},
      {"none", period(0.8, 0.7, 7200, std::vector<W>{}), "Lost 10% while asleep (2\u00a0h) · never woke"},
      {"one", period(0.8, 0.725, 3900, std::vector<W>{W::lid()}),
       "Lost 8% while asleep (1\u00a0h\u00a05\u00a0min) · woke once, for the lid"},
      {"mostly the lid", period(0.8, 0.7, 7200, std::vector<W>{W::lid(), W::network(), W::lid()}),
       "Lost 10% while asleep (2\u00a0h) · woke 3 times, mostly the lid"},
      {"a process by its own name",
       period(0.8, 0.7, 7200, std::vector<W>{W::scheduled("restic-backup.service"), W::user()}),
       "Lost 10% while asleep (2\u00a0h) · woke 2 times, mostly restic-backup.service"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Phrases::sleepLossLine(row.p), row.line);
  }
  // A sleep of zero seconds has no hours to divide by, so the rate reads as 0.0%.
  EXPECT_EQ(Phrases::sleepDrainRate(period(0.8, 0.7, 0, std::nullopt)), "0.0% per hour");
  // A scheduled wake without a name gets a general wording, and a known service gets a friendly
  // one instead of its own name.
  EXPECT_EQ(Phrases::wakeCauseText(W::scheduled("")), "scheduled tasks");
  EXPECT_EQ(Phrases::wakeCauseText(W::scheduled("anacron.service")), "background tasks");
}

TEST(SleepPhrasesTest, Notification) {
  L10n::ScopedOverride english("en", "en_US");
  using W = WakeCause;
  // 10% over 2 hours is 5.0% per hour. With no wakes, the body ends after the rate.
  auto n = Phrases::sleepDrainNotification(period(0.8, 0.7, 7200, std::vector<W>{}));
  EXPECT_EQ(n.title, "Lost 10% while asleep");
  EXPECT_EQ(n.body, "Your laptop slept 2\u00a0h on battery, about 5.0% per hour.");
  // The network adapter advice comes with the network as main cause; the wake by the charger below
  // brings none.
  n = Phrases::sleepDrainNotification(period(0.8, 0.7, 7200, std::vector<W>{W::network(), W::lid()}));
  EXPECT_EQ(
      n.body,
      "Your laptop slept 2\u00a0h on battery, about 5.0% per hour. It woke 2 times while asleep, mostly for Wi\u2011Fi and "
      "Bluetooth. Turning off Wake-on-LAN for the network adapter can help.");
  n = Phrases::sleepDrainNotification(period(0.8, 0.7, 7200, std::vector<W>{W::charger()}));
  EXPECT_EQ(n.body,
            "Your laptop slept 2\u00a0h on battery, about 5.0% per hour. It woke once while asleep, for the charger.");

  // Laid over the English override, which still exists. Locals are destroyed in reverse order, so
  // the German one ends first.
  L10n::ScopedOverride german("de", "de_DE");
  EXPECT_EQ(Phrases::sleepLossLine(period(0.8, 0.7, 7200, std::vector<W>{})),
            "10\u00a0% im Ruhezustand verloren (2\u00a0Std.) · nie aufgewacht");
  EXPECT_EQ(Phrases::sleepDrainRate(period(0.8, 0.7, 7200, std::nullopt)), "5,0\u00a0% pro Stunde");
}

TEST_F(Texts, SleepPeriodRange) {
  // 2024-03-05 22:40 UTC is Tuesday 23:40 in Berlin; the sleep ends 07:15 the next morning.
  const SleepPeriod p{Date::fromUnix(1709678400), Date::fromUnix(1709705700), 0.8, 0.7, std::nullopt};
  // The sleep ends on the next day, but the day is named only for its start.
  const EnDe expected{"Tue, Mar 5, 11:40 PM \u2013 7:15 AM", "Di., 5. M\u00e4rz, 23:40 \u2013 07:15"};
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    L10n::setCurrentLocale(locale);
    // Not const, because the loop below edits it. U+202F takes three bytes in UTF-8, hence the
    // length of 3, and each pass removes one of them, so the loop ends.
    std::string text = Phrases::sleepPeriodRange(p);
    // Newer locale data puts a narrow no-break space before AM and PM.
    for (std::size_t at; (at = text.find("\u202f")) != std::string::npos;) text.replace(at, 3, " ");
    EXPECT_EQ(text, expected.in(locale));
  }
}

}  // namespace
}  // namespace avrine::test_sleep_phrases
