/*
 * Checks the sentences Phrases builds for time left, power state, battery status, temperatures and
 * charge settings, in English and German. Estimates start from a battery at 0.87 and a row changes
 * just the fields it tests, so the expected text shows which field wins. Unknown values are left
 * out, not shown as placeholders. Times count from the fixed kNow, which is handed to the phrase,
 * so the results do not depend on the real clock.
 */
#include "shared/texts/shortcut_phrases.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_shortcut_phrases {
namespace {

constexpr Date kNow = Texts::kNow;  // 14:05 in Berlin, 2:05 PM in en_US
constexpr double kMinute = 60;
constexpr double kHour = 3600;

// A battery at 87 % in `state`.
Estimate estimate(PowerState state, const std::function<void(Estimate&)>& change = {}) {
  // A row that omits the change passes an empty std::function on to estimateAt. The 0.87 is the
  // source of the 87% in the expected texts.
  return estimateAt(0.87, state, change);
}

TEST_F(Texts, TimeLeftAnswerNamesATimeOnlyWhenTheEstimateIsFirm) {
  // seconds is set just where the sentence names a time. In the rows that answer with the headline
  // it is std::nullopt, which keeps an unknown time apart from 0 seconds left.
  struct Row {
    std::string name;
    Estimate estimate;
    EnDe text;
    std::optional<double> seconds;
  };
  // Sentence and seconds come from the same time: 14:05 plus 2 h 5 min is 16:10 and 7500 seconds.
  // A time already past counts as 0 seconds and is named as 14:06, whether it is 20 seconds or 5
  // minutes old. The beyond-day, settling and stale rows carry a time too, which proves that the
  // flag beats it. Likewise to80 beats full, giving 2100 seconds and not 7200.
  const Row rows[] = {
      {"draining with a time of empty",
       estimate(PowerState::discharging, [](Estimate& e) { e.until = kNow + 2 * kHour + 5 * kMinute; }),
       {"2\u00a0h\u00a05\u00a0min, until about 4:10 PM", "2\u00a0Std.\u00a05\u00a0Min., bis etwa 16:10"},
       2 * kHour + 5 * kMinute},
      {"plugged in but draining answers the same way",
       estimate(PowerState::acDischarging, [](Estimate& e) { e.until = kNow + 45 * kMinute; }),
       {"45\u00a0min, until about 2:50 PM", "45\u00a0Min., bis etwa 14:50"},
       45 * kMinute},
      // The estimate was made minutes ago: the answer never names a time already past.
      {"a time of empty already past is 0 seconds, until the next minute",
       estimate(PowerState::discharging, [](Estimate& e) { e.until = kNow - 5 * kMinute; }),
       {"0\u00a0min, until about 2:06 PM", "0\u00a0Min., bis etwa 14:06"},
       0},
      {"seconds past, the same",
       estimate(PowerState::discharging, [](Estimate& e) { e.until = kNow - 20; }),
       {"0\u00a0min, until about 2:06 PM", "0\u00a0Min., bis etwa 14:06"},
       0},
      {"beyond a day is the headline even with a time of empty",
       estimate(PowerState::discharging, [](Estimate& e) { e.until = kNow + 30 * kHour, e.beyondDay = true; }),
       {"More than a day left", "Noch mehr als ein Tag"},
       std::nullopt},
      {"settling is the headline",
       estimate(PowerState::charging, [](Estimate& e) { e.settling = true, e.to80 = kNow + 35 * kMinute; }),
       {"Estimating…", "Wird geschätzt …"},
       std::nullopt},
      {"stale is the headline",
       estimate(PowerState::discharging, [](Estimate& e) { e.stale = true, e.until = kNow + kHour; }),
       {"87%", "87\u00a0%"},
       std::nullopt},
      {"charging to the target wins over full",
       estimate(PowerState::charging, [](Estimate& e) { e.to80 = kNow + 35 * kMinute, e.full = kNow + 2 * kHour; }),
       {"80% in 35\u00a0min, at about 2:40 PM", "80\u00a0% in 35\u00a0Min., gegen 14:40"},
       35 * kMinute},
      {"charging with only a time of full",
       estimate(PowerState::charging, [](Estimate& e) { e.full = kNow + kHour, e.targetPercent = 90; }),
       {"Full in 1\u00a0h, at about 3:05 PM", "Voll in 1\u00a0Std., gegen 15:05"},
       kHour},
      {"charging with no time is the headline", estimate(PowerState::charging), {"Charging", "Lädt"}, std::nullopt},
      {"held is the headline", estimate(PowerState::hold), {"On hold at 87%", "Gehalten bei 87\u00a0%"}, std::nullopt},
      {"full is the headline",
       estimate(PowerState::full, [](Estimate& e) { e.until = kNow + kHour; }),
       {"Fully charged", "Vollständig geladen"},
       std::nullopt},
      {"no battery is the headline", estimate(PowerState::noBattery), {"No battery", "Kein Akku"}, std::nullopt},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Row& row : rows) {
      // Built anew for each locale: the sentence changes with it, while seconds must stay exactly
      // equal.
      const auto answer = Phrases::timeLeftAnswer(row.estimate, kNow);
      EXPECT_EQ(answer.text, row.text.in(locale)) << row.name;
      EXPECT_EQ(answer.seconds, row.seconds) << row.name;
    }
  }
}

TEST_F(Texts, PowerStateLabels) {
  // These labels carry no figure, unlike the headline, where a hold reads "On hold at 87%".
  // acDischarging has its own label, so that being plugged in is not taken for charging.
  const std::pair<PowerState, EnDe> rows[] = {
      {PowerState::discharging, {"On battery", "Im Akkubetrieb"}},
      {PowerState::acDischarging, {"Plugged in, using the battery", "Angeschlossen, nutzt den Akku"}},
      {PowerState::charging, {"Charging", "Lädt"}},
      {PowerState::hold, {"On hold", "Gehalten"}},
      {PowerState::notCharging, {"Not charging", "Lädt nicht"}},
      {PowerState::full, {"Fully charged", "Vollständig geladen"}},
      {PowerState::noBattery, {"No battery", "Kein Akku"}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [state, label] : rows) EXPECT_EQ(Phrases::powerStateLabel(state), label.in(locale));
  }
}

TEST_F(Texts, BatteryStatusSummaryJoinsWhatIsKnown) {
  BatteryHealth health;
  health.capacity = 0.92;
  health.cycles = 312;
  struct Row {
    std::string name;
    Estimate estimate;
    std::optional<BatteryHealth> health;
    EnDe text;
  };
  // The parts keep a fixed order: percent, state, watts, capacity, cycles. The same watts field
  // reads as consumption while discharging and as charging power while charging; left unset, as in
  // the first row, it adds nothing. Without a battery the other parts are dropped even when watts
  // and a health are given.
  const Row rows[] = {
      {"percent and state alone",
       estimate(PowerState::discharging),
       std::nullopt,
       {"87% · On battery", "87\u00a0% · Im Akkubetrieb"}},
      {"with the draw and the health",
       estimate(PowerState::discharging, [](Estimate& e) { e.watts = 7.4; }),
       health,
       {"87% · On battery · Using 7.4\u00a0W · 92% capacity · 312 cycles",
        "87\u00a0% · Im Akkubetrieb · Verbrauch 7,4\u00a0W · 92\u00a0% Kapazität · Ladezyklen: 312"}},
      {"a health with nothing known adds nothing",
       estimate(PowerState::charging, [](Estimate& e) { e.watts = 23; }),
       BatteryHealth{},
       {"87% · Charging · Charging at 23\u00a0W", "87\u00a0% · Lädt · Lädt mit 23\u00a0W"}},
      {"no battery says so alone",
       estimate(PowerState::noBattery, [](Estimate& e) { e.watts = 5; }),
       health,
       {"No battery", "Kein Akku"}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Row& row : rows)
      EXPECT_EQ(Phrases::batteryStatusSummary(row.estimate, row.health), row.text.in(locale)) << row.name;
  }
}

TEST_F(Texts, TemperatureSummary) {
  SystemLoad hot;
  hot.thermal = 3;
  hot.cpuTemp = 48.25;
  hot.ssdTemp = 40;
  // thermal keeps its default here, and the summary must still begin with the normal state.
  SystemLoad cool;
  cool.cpuTemp = 50;
  // A thermal state alone makes no summary: with no temperature from the load or the battery the
  // result is std::nullopt.
  SystemLoad noSensors;
  noSensors.thermal = 2;
  BatteryHealth warmBattery;
  warmBattery.temperature = 31;
  struct Row {
    std::string name;
    std::optional<SystemLoad> load;
    std::optional<BatteryHealth> health;
    std::optional<EnDe> text;
  };
  // The battery temperature comes from the health and the others from the load, so either argument
  // may be missing. Without a load no thermal state is named. A component without a reading is
  // skipped, as the GPU is in the first row, and 48.25 reads 48.
  const Row rows[] = {
      {"the thermal state first, then the components in order", hot, warmBattery,
       EnDe{"Throttled · CPU 48\u00a0°C · SSD 40\u00a0°C · Battery 31\u00a0°C", "Gedrosselt · CPU 48\u00a0°C · SSD 40\u00a0°C · Akku 31\u00a0°C"}},
      {"a normal state is named too", cool, std::nullopt, EnDe{"Normal · CPU 50\u00a0°C", "Normal · CPU 50\u00a0°C"}},
      {"only the battery, without a load", std::nullopt, warmBattery, EnDe{"Battery 31\u00a0°C", "Akku 31\u00a0°C"}},
      {"a load without any temperature is none", noSensors, BatteryHealth{}, std::nullopt},
      {"nothing at all is none", std::nullopt, std::nullopt, std::nullopt},
  };
  // The overrides in the loop name just a language, so the unit stays Celsius for the English
  // texts too.
  L10n::setCurrentLocale("de_DE");  // Celsius
  for (const char* language : {"en", "de"}) {
    L10n::ScopedOverride texts(language);
    for (const Row& row : rows) {
      const auto text = Phrases::temperatureSummary(row.load, row.health);
      if (!row.text) {
        EXPECT_FALSE(text) << row.name;
      } else {
        // value_or turns a missing text into a readable mismatch, where dereferencing an empty
        // optional would be undefined behaviour.
        EXPECT_EQ(text.value_or("<none>"), std::string(language) == "de" ? row.text->de : row.text->en) << row.name;
      }
    }
  }
  // Overrides language and unit together: 31 °C is 87.8 °F and reads 88.
  L10n::ScopedOverride american("en", "en_US");
  EXPECT_EQ(Phrases::temperatureSummary(std::nullopt, warmBattery), "Battery 88\u00a0°F") << "the locale's unit";
}

TEST_F(Texts, ChargeConfirmations) {
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    EXPECT_EQ(Phrases::chargeControlOnConfirmation(80),
              EnDe({"Charge Control is on: charging stops at 80%.", "Ladesteuerung ist an: Das Laden stoppt bei 80\u00a0%."})
                  .in(locale));
    EXPECT_EQ(Phrases::chargeLimitSetConfirmation(75, true),
              EnDe({"Charge limit set to 75%.", "Ladegrenze auf 75\u00a0% gesetzt."}).in(locale));
    // The limit is confirmed even while Charge Control is off; the false argument adds a sentence
    // saying that it must be turned on for the limit to be used.
    EXPECT_EQ(Phrases::chargeLimitSetConfirmation(75, false),
              EnDe({"Charge limit set to 75%. Turn on Charge Control to use it.",
                    "Ladegrenze auf 75\u00a0% gesetzt. Schalte die Ladesteuerung ein, um sie zu nutzen."})
                  .in(locale));
  }
}

}  // namespace
}  // namespace avrine::test_shortcut_phrases
