/*
 * Pins the exact English and German wording that StatusText gives for an estimate, a charge
 * control status, a system load or a battery's health. Table rows pair an input with both
 * wordings; a loop over the fixture's locales sets the current locale, builds the text and
 * compares it with the wording for that locale. The locale has to be set before the call, because
 * the StatusText functions are handed none. Clock times and remaining times hang on one fixed
 * moment, which is also passed in as the present where a function needs it. The last test has no
 * table: it changes the temperature unit under one unchanged estimate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_estimate_texts {
namespace {

using S = ChargeControlStatus;
using Text = std::optional<EnDe>;

// The clock times in the expected texts count from here: 35 minutes on is 2:40 PM or 14:40, and 2
// h 5 min on is 4:10 PM or 16:10. Another start would move them all.
constexpr Date kNow = Texts::kNow;  // 14:05 in Berlin
// Offsets to a Date are in seconds, so kNow + 35 * kMinute lies 2100 seconds ahead.
constexpr double kMinute = 60;
constexpr double kHour = 3600;

// A battery at 57 % in `state`.
Estimate estimate(PowerState state, const std::function<void(Estimate&)>& change = {}) {
  // The 57 in the expected texts comes from this fraction. `change` sets just the fields a case
  // turns on; the rest stay as estimateAt leaves them, such as the target that reads 80% in rows
  // without a targetPercent.
  return estimateAt(0.57, state, change);
}

// Compares a text that may be absent. No expected value means the function must return nothing at
// all: an empty string would fail, since it is still a value. `row` and `locale` only label the
// failure, as many rows share these two checks.
void expectText(const std::optional<std::string>& actual, const Text& expected, const char* locale,
                const std::string& row) {
  if (!expected) {
    EXPECT_FALSE(actual) << row << " " << locale << ": " << actual.value_or("");
  } else {
    EXPECT_EQ(actual.value_or("<none>"), expected->in(locale)) << row << " " << locale;
  }
}

// The rows fill this by position, so the order of the fields is part of how the table reads. A new
// field belongs at the end, or each row has to change.
struct StatusRow {
  std::string name;
  Estimate estimate;
  // A headline is required for each state, which is why this is a plain EnDe and not an optional
  // one.
  EnDe headline;
  // std::nullopt demands that there is no second line, as for a full battery or a discharge
  // without a time.
  Text subline;
};

// The first rows show which rule wins. A stale estimate shows just its percent, even with a target
// time and watts set. Then a control status can take over: held in the hold state and heat-paused
// in notCharging bring their own headline, but while charging the held status gives only the
// subline and the target time keeps the headline. While discharging, Top Up changes neither line.
// The rows after that go through the states with no control status set.
TEST_F(Texts, HeadlineAndSublineOfEveryState) {
  // Some numbers traced: 41.5 °C is 106.7 °F, shown as 107, and rounds to 42 in Celsius. A hold
  // shows its holdPercent, 80, if there is one, else the battery's own 57. An `until` three
  // minutes back, 14:02, gives 0 minutes left and reads 14:06, one minute after now. Thirty hours
  // on is 20:05 the next day, yet the subline gives the bare clock time. Settling puts "About"
  // before a discharge time, but while charging it hides a known target behind "Estimating…".
  const StatusRow rows[] = {
      {"stale shows the percent whatever the state",
       estimate(PowerState::charging, [](Estimate& e) { e.stale = true, e.to80 = kNow + 35 * kMinute, e.watts = 20; }),
       {"57%", "57\u00a0%"},
       EnDe{"Open Avrine to update", "Öffne Avrine zum Aktualisieren"}},
      {"held at the limit",
       estimate(PowerState::hold, [](Estimate& e) { e.control = S::held(80, 75); }),
       {"Held at 57%", "Gehalten bei 57\u00a0%"},
       EnDe{"Charge limit 80% · charging resumes below 75%", "Ladegrenze 80\u00a0% · lädt wieder unter 75\u00a0%"}},
      {"paused while hot",
       estimate(PowerState::notCharging, [](Estimate& e) { e.control = S::heatPaused(41.5); }),
       {"Charging paused at 57%", "Laden pausiert bei 57\u00a0%"},
       EnDe{"The battery is at 107\u00a0°F. Charging resumes when it cools.",
            "Der Akku hat 42\u00a0°C. Das Laden geht weiter, sobald er abkühlt."}},
      {"charging with a held status follows the charging rules",
       estimate(PowerState::charging, [](Estimate& e) { e.control = S::held(80, 75), e.to80 = kNow + 35 * kMinute; }),
       {"80% in 35\u00a0min", "80\u00a0% in 35\u00a0Min."},
       EnDe{"Charge limit 80% · charging resumes below 75%", "Ladegrenze 80\u00a0% · lädt wieder unter 75\u00a0%"}},
      {"hold with a control status that says nothing",
       estimate(PowerState::hold, [](Estimate& e) { e.control = S::charging(80), e.holdPercent = 80; }),
       {"On hold at 80%", "Gehalten bei 80\u00a0%"},
       EnDe{"Charging paused by the system or a charge limit", "Laden vom System oder einer Ladegrenze pausiert"}},
      {"hold without a hold percent",
       estimate(PowerState::hold),
       {"On hold at 57%", "Gehalten bei 57\u00a0%"},
       EnDe{"Charging paused by the system or a charge limit", "Laden vom System oder einer Ladegrenze pausiert"}},
      {"discharging with Top Up shows no control line",
       estimate(PowerState::discharging,
                [](Estimate& e) { e.control = S::topUp(std::nullopt), e.until = kNow + 2 * kHour + 5 * kMinute; }),
       {"2\u00a0h\u00a05\u00a0min left", "Noch 2\u00a0Std.\u00a05\u00a0Min."},
       EnDe{"Until about 4:10 PM", "Bis etwa 16:10"}},
      {"settling with a time of empty",
       estimate(PowerState::discharging,
                [](Estimate& e) { e.settling = true, e.until = kNow + 2 * kHour + 5 * kMinute; }),
       {"About 2\u00a0h\u00a05\u00a0min left", "Noch etwa 2\u00a0Std.\u00a05\u00a0Min."},
       EnDe{"A first estimate. It gets more precise over the next few minutes.",
            "Eine erste Schätzung. In den nächsten Minuten wird sie genauer."}},
      {"settling while charging estimates even with a target time",
       estimate(PowerState::charging, [](Estimate& e) { e.settling = true, e.to80 = kNow + 35 * kMinute; }),
       {"Estimating…", "Wird geschätzt …"},
       EnDe{"Avrine learns how you use your laptop", "Avrine lernt, wie du deinen Laptop nutzt"}},
      {"more than a day",
       estimate(PowerState::discharging, [](Estimate& e) { e.beyondDay = true, e.until = kNow + 30 * kHour; }),
       {"More than a day left", "Noch mehr als ein Tag"},
       EnDe{"Until about 8:05 PM", "Bis etwa 20:05"}},
      {"a time of empty the clock has passed names no past time",
       estimate(PowerState::discharging, [](Estimate& e) { e.until = kNow - 3 * kMinute; }),
       {"0\u00a0min left", "Noch 0\u00a0Min."},
       EnDe{"Until about 2:06 PM", "Bis etwa 14:06"}},
      {"discharging without a time",
       estimate(PowerState::discharging),
       {"Estimating…", "Wird geschätzt …"},
       std::nullopt},
      {"on the adapter but draining",
       estimate(PowerState::acDischarging, [](Estimate& e) { e.until = kNow + 3 * kHour; }),
       {"3\u00a0h left", "Noch 3\u00a0Std."},
       EnDe{"Plugged in, but using more power than the adapter gives",
            "Angeschlossen, braucht aber mehr Strom, als das Netzteil liefert"}},
      {"charging to the target and to full",
       estimate(PowerState::charging,
                [](Estimate& e) { e.to80 = kNow + 35 * kMinute, e.full = kNow + 2 * kHour + 5 * kMinute; }),
       {"80% in 35\u00a0min", "80\u00a0% in 35\u00a0Min."},
       EnDe{"80% at 2:40 PM · Full in 2\u00a0h\u00a05\u00a0min (4:10 PM)", "80\u00a0% um 14:40 · Voll in 2\u00a0Std.\u00a05\u00a0Min. (16:10)"}},
      {"charging to the target, full unknown",
       estimate(PowerState::charging, [](Estimate& e) { e.targetPercent = 90, e.to80 = kNow + 35 * kMinute; }),
       {"90% in 35\u00a0min", "90\u00a0% in 35\u00a0Min."},
       EnDe{"90% at 2:40 PM · Full: estimating…", "90\u00a0% um 14:40 · Voll: wird geschätzt …"}},
      {"charging to full only",
       estimate(PowerState::charging, [](Estimate& e) { e.full = kNow + 45 * kMinute; }),
       {"Full in 45\u00a0min", "Voll in 45\u00a0Min."},
       EnDe{"Full at 2:50 PM", "Voll um 14:50"}},
      {"charging, nothing known", estimate(PowerState::charging), {"Charging", "Lädt"}, std::nullopt},
      {"not charging",
       estimate(PowerState::notCharging),
       {"Not charging", "Lädt nicht"},
       EnDe{"Check the power adapter", "Prüfe das Netzteil"}},
      {"full", estimate(PowerState::full), {"Fully charged", "Vollständig geladen"}, std::nullopt},
      {"no battery",
       estimate(PowerState::noBattery),
       {"No battery", "Kein Akku"},
       EnDe{"This system has no battery, so Avrine has nothing to measure.",
            "Dieses System hat keinen Akku, daher kann Avrine nichts messen."}},
  };
  for (const char* locale : locales) {
    // Has to come before the texts are built. The rows themselves hold both languages, so they are
    // made once, outside the loop.
    L10n::setCurrentLocale(locale);
    for (const StatusRow& row : rows) {
      EXPECT_EQ(StatusText::headline(row.estimate, kNow), row.headline.in(locale)) << row.name << " " << locale;
      // Goes through expectText because a subline may be absent, whereas the headline above is
      // compared directly.
      expectText(StatusText::subline(row.estimate, kNow), row.subline, locale, row.name);
    }
  }
}

// The line depends on the status alone: no battery state and no present time go in. That off and
// charging yield nothing is what lets a hold with S::charging(80) fall back to the general hold
// texts in the table above.
TEST_F(Texts, ChargeControlLineOfEveryStatus) {
  // 36.5 °C is 97.7 °F, shown as 98, and rounds to 37 in Celsius. Top Up names its latest end only
  // when it has one: kNow + kHour gives 3:05 PM, and without a time the sentence stops after the
  // 100%.
  const std::pair<S, Text> rows[] = {
      {S::off(), std::nullopt},
      {S::charging(80), std::nullopt},
      {S::held(80, 75),
       EnDe{"Charge limit 80% · charging resumes below 75%", "Ladegrenze 80\u00a0% · lädt wieder unter 75\u00a0%"}},
      {S::heatPaused(36.5), EnDe{"The battery is at 98\u00a0°F. Charging resumes when it cools.",
                                 "Der Akku hat 37\u00a0°C. Das Laden geht weiter, sobald er abkühlt."}},
      {S::dischargingToLimit(60),
       EnDe{"Running on battery down to your 60% limit", "Läuft vom Akku bis zu deinem Limit von 60\u00a0%"}},
      {S::topUp(kNow + kHour),
       EnDe{"Top Up to 100%, until 3:05 PM at the latest", "Einmal voll laden (100\u00a0%), spätestens bis 15:05"}},
      {S::topUp(std::nullopt), EnDe{"Top Up to 100%", "Einmal voll laden (100\u00a0%)"}},
      {S::calibrating(CalibrationStep::discharge),
       EnDe{"Calibrating: running down to 15%", "Kalibrierung: entlädt auf 15\u00a0%"}},
      {S::calibrating(CalibrationStep::charge), EnDe{"Calibrating: charging to 100%", "Kalibrierung: lädt auf 100\u00a0%"}},
      {S::calibrating(CalibrationStep::hold),
       EnDe{"Calibrating: holding at 100% for an hour", "Kalibrierung: hält eine Stunde bei 100\u00a0%"}},
      {S::asleep(), EnDe{"Not charging while the laptop sleeps", "Lädt nicht, während der Laptop schläft"}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    // These rows have no name of their own, so the kind of the status labels a failure. The two
    // Top Up rows share a kind, as do the three calibration rows; the compared texts tell them
    // apart.
    for (const auto& [status, text] : rows)
      expectText(StatusText::chargeControlLine(status), text, locale, std::string(caseName(status.kind())));
  }
}

TEST_F(Texts, LikelyRangeAndPowerDraw) {
  // The same two ends, 15:05 and 16:05, for whichever state is asked, so that a difference between
  // the rows can come only from the state.
  const auto ranged = [](PowerState state) {
    return estimate(state, [](Estimate& e) { e.rangeStart = kNow + kHour, e.rangeEnd = kNow + 2 * kHour; });
  };
  // A range is shown for the two draining states and not while charging, even with both ends set.
  // The last row has a start but no end: half a range gives no text.
  const std::pair<Estimate, Text> ranges[] = {
      {ranged(PowerState::discharging),
       EnDe{"Likely between 3:05 PM and 4:05 PM", "Wahrscheinlich zwischen 15:05 und 16:05"}},
      {ranged(PowerState::acDischarging),
       EnDe{"Likely between 3:05 PM and 4:05 PM", "Wahrscheinlich zwischen 15:05 und 16:05"}},
      {ranged(PowerState::charging), std::nullopt},
      {estimate(PowerState::discharging, [](Estimate& e) { e.rangeStart = kNow; }), std::nullopt},
  };
  // 7.44 keeps one decimal and reads 7.4, while 23.4 reads 23. Zero watts is a reading and shows
  // as 0.0, unlike the last row, where no watts are set and the text is absent. A stale estimate
  // shows no draw even though it has a value.
  const std::pair<Estimate, Text> draws[] = {
      {estimate(PowerState::discharging, [](Estimate& e) { e.watts = 7.44; }), EnDe{"Using 7.4\u00a0W", "Verbrauch 7,4\u00a0W"}},
      {estimate(PowerState::charging, [](Estimate& e) { e.watts = 23.4; }), EnDe{"Charging at 23\u00a0W", "Lädt mit 23\u00a0W"}},
      {estimate(PowerState::hold, [](Estimate& e) { e.watts = 0; }), EnDe{"Using 0.0\u00a0W", "Verbrauch 0,0\u00a0W"}},
      {estimate(PowerState::discharging, [](Estimate& e) { e.watts = 7.4, e.stale = true; }), std::nullopt},
      {estimate(PowerState::discharging), std::nullopt},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [e, text] : ranges) expectText(StatusText::likelyRange(e), text, locale, "range");
    for (const auto& [e, text] : draws) expectText(StatusText::powerDrawText(e), text, locale, "draw");
  }
}

TEST_F(Texts, SystemLineAndHealthSummary) {
  // An argument of std::nullopt leaves that reading unknown, which the line treats differently
  // from a zero.
  const auto load = [](std::optional<double> cpu, std::optional<double> temp, int thermal, bool lowPower) {
    SystemLoad l;
    l.cpu = cpu, l.cpuTemp = temp, l.thermal = thermal, l.lowPower = lowPower;
    return l;
  };
  // The load is a fraction: 0.234 reads 23%, and 0.005, half a percent, rounds up to 1%. An
  // unknown load keeps its place as a dash, but an unknown temperature drops out with its "at". 61
  // °C is 141.8 °F, shown as 142. Thermal 0 reads normal, 1 warm, and both 2 and 3 slowed to cool;
  // Power Saver is added at the end only when it is on.
  const std::pair<SystemLoad, EnDe> lines[] = {
      {load(0.234, 61, 1, true),
       {"CPU 23% at 142\u00a0°F · warm · Power Saver", "CPU 23\u00a0% bei 61\u00a0°C · warm · Energiesparmodus"}},
      {load(std::nullopt, std::nullopt, 0, false), {"CPU — · temperature normal", "CPU — · Temperatur normal"}},
      {load(0.5, std::nullopt, 2, false), {"CPU 50% · slowed to cool", "CPU 50\u00a0% · gedrosselt"}},
      {load(0.005, std::nullopt, 3, false), {"CPU 1% · slowed to cool", "CPU 1\u00a0% · gedrosselt"}},
  };
  // All three parts at once: 0.915 is 91.5% and shows as 92%, and 31.4 °C is 88.52 °F, shown as
  // 89, or 31 in Celsius.
  BatteryHealth full;
  full.capacity = 0.915, full.cycles = 312, full.temperature = 31.4;
  // With only the cycles known, the other parts and their separators have to vanish. A health with
  // nothing known gives no text instead of an empty one.
  BatteryHealth cyclesOnly;
  cyclesOnly.cycles = 1;
  const std::pair<BatteryHealth, Text> summaries[] = {
      {full, EnDe{"92% capacity · 312 cycles · 89\u00a0°F", "92\u00a0% Kapazität · Ladezyklen: 312 · 31\u00a0°C"}},
      {cyclesOnly, EnDe{"1 cycles", "Ladezyklen: 1"}},
      {BatteryHealth{}, std::nullopt},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [l, text] : lines) EXPECT_EQ(StatusText::systemLine(l), text.in(locale)) << locale;
    for (const auto& [h, text] : summaries) expectText(StatusText::healthSummary(h), text, locale, "health");
  }
}

// accessibilitySummary joins the percent in words, the headline and the subline with commas, in
// each row. The panel header has more cases: plain discharging and charging get a shorter form,
// other rows take headline and subline as they are, and a likely range goes last when the state
// shows one.
TEST_F(Texts, SpokenSummaries) {
  struct Row {
    std::string name;
    Estimate estimate;
    EnDe summary;
    EnDe panelHeader;
  };
  // The second and third rows differ only in S::charging(80). Their summaries agree, but the
  // header shrinks to "full at 4:05 PM" only without a control status. The stale header leaves out
  // the headline, which would just repeat the 57%. The held header leaves out the battery part,
  // since "Held at 57%" already has the figure.
  const Row rows[] = {
      {"discharging with a time and a range",
       estimate(PowerState::discharging,
                [](Estimate& e) {
                  // The range runs from 15:05 to 17:05 around the 16:10 estimate. Only the panel
                  // header speaks it; the summary ends with the subline.
                  e.until = kNow + 2 * kHour + 5 * kMinute, e.rangeStart = kNow + kHour, e.rangeEnd = kNow + 3 * kHour;
                }),
       {"Battery 57 percent, 2\u00a0h\u00a05\u00a0min left, Until about 4:10 PM",
        "Akku 57 Prozent, Noch 2\u00a0Std.\u00a05\u00a0Min., Bis etwa 16:10"},
       {"Battery 57%, 2\u00a0h\u00a05\u00a0min left, until 4:10 PM, Likely between 3:05 PM and 5:05 PM",
        "Akku 57\u00a0%, noch 2\u00a0Std.\u00a05\u00a0Min., bis 16:10, Wahrscheinlich zwischen 15:05 und 17:05"}},
      {"charging to the target and to full",
       estimate(PowerState::charging, [](Estimate& e) { e.to80 = kNow + 35 * kMinute, e.full = kNow + 2 * kHour; }),
       {"Battery 57 percent, 80% in 35\u00a0min, 80% at 2:40 PM · Full in 2\u00a0h (4:05 PM)",
        "Akku 57 Prozent, 80\u00a0% in 35\u00a0Min., 80\u00a0% um 14:40 · Voll in 2\u00a0Std. (16:05)"},
       {"Battery 57%, 80% in 35\u00a0min, full at 4:05 PM", "Akku 57\u00a0%, 80\u00a0% in 35\u00a0Min., voll um 16:05"}},
      {"charging under charge control takes the general rule",
       estimate(
           PowerState::charging,
           [](Estimate& e) { e.control = S::charging(80), e.to80 = kNow + 35 * kMinute, e.full = kNow + 2 * kHour; }),
       {"Battery 57 percent, 80% in 35\u00a0min, 80% at 2:40 PM · Full in 2\u00a0h (4:05 PM)",
        "Akku 57 Prozent, 80\u00a0% in 35\u00a0Min., 80\u00a0% um 14:40 · Voll in 2\u00a0Std. (16:05)"},
       {"Battery 57%, 80% in 35\u00a0min, 80% at 2:40 PM · Full in 2\u00a0h (4:05 PM)",
        "Akku 57\u00a0%, 80\u00a0% in 35\u00a0Min., 80\u00a0% um 14:40 · Voll in 2\u00a0Std. (16:05)"}},
      {"on the adapter but draining",
       estimate(
           PowerState::acDischarging,
           [](Estimate& e) { e.until = kNow + kHour, e.rangeStart = kNow + kHour, e.rangeEnd = kNow + 2 * kHour; }),
       {"Battery 57 percent, 1\u00a0h left, Plugged in, but using more power than the adapter gives",
        "Akku 57 Prozent, Noch 1\u00a0Std., Angeschlossen, braucht aber mehr Strom, als das Netzteil liefert"},
       {"Battery 57%, 1\u00a0h left, Plugged in, but using more power than the adapter gives, Likely between 3:05 PM and "
        "4:05 PM",
        "Akku 57\u00a0%, Noch 1\u00a0Std., Angeschlossen, braucht aber mehr Strom, als das Netzteil liefert, Wahrscheinlich "
        "zwischen 15:05 und 16:05"}},
      {"stale leaves the headline out of the panel header",
       estimate(PowerState::discharging, [](Estimate& e) { e.stale = true, e.until = kNow + kHour; }),
       {"Battery 57 percent, 57%, Open Avrine to update", "Akku 57 Prozent, 57\u00a0%, Öffne Avrine zum Aktualisieren"},
       {"Battery 57%, Open Avrine to update", "Akku 57\u00a0%, Öffne Avrine zum Aktualisieren"}},
      {"held: no percent part in the panel header",
       estimate(PowerState::hold, [](Estimate& e) { e.control = S::held(80, 75); }),
       {"Battery 57 percent, Held at 57%, Charge limit 80% · charging resumes below 75%",
        "Akku 57 Prozent, Gehalten bei 57\u00a0%, Ladegrenze 80\u00a0% · lädt wieder unter 75\u00a0%"},
       {"Held at 57%, Charge limit 80% · charging resumes below 75%",
        "Gehalten bei 57\u00a0%, Ladegrenze 80\u00a0% · lädt wieder unter 75\u00a0%"}},
      {"no battery",
       estimate(PowerState::noBattery),
       {"Battery 57 percent, No battery, This system has no battery, so Avrine has nothing to measure.",
        "Akku 57 Prozent, Kein Akku, Dieses System hat keinen Akku, daher kann Avrine nichts messen."},
       {"No battery, This system has no battery, so Avrine has nothing to measure.",
        "Kein Akku, Dieses System hat keinen Akku, daher kann Avrine nichts messen."}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Row& row : rows) {
      EXPECT_EQ(StatusText::accessibilitySummary(row.estimate, kNow), row.summary.in(locale)) << row.name << locale;
      EXPECT_EQ(StatusText::panelHeaderAccessibilityLabel(row.estimate, kNow), row.panelHeader.in(locale))
          << row.name << " " << locale;
    }
  }
}

// A bound locale override picks the temperature unit of the texts; the clock times stay the user's.
TEST_F(Texts, TemperaturesFollowTheBoundLocaleOverride) {
  // Fixes the starting point at Fahrenheit: 40 °C times 1.8 plus 32 is 104.
  L10n::setCurrentLocale("en_US");
  // Built once and used under both locales: the unit is chosen when the text is made, not when the
  // estimate is.
  const Estimate paused = estimate(PowerState::hold, [](Estimate& e) { e.control = S::heatPaused(40); });
  EXPECT_EQ(StatusText::subline(paused, kNow), "The battery is at 104\u00a0°F. Charging resumes when it cools.");
  // No language is given, only a locale, so the sentence stays English while the unit turns to
  // Celsius. The object needs a name: a temporary would be gone before the next line makes its
  // text.
  L10n::ScopedOverride metric(std::nullopt, "en_GB");
  EXPECT_EQ(StatusText::subline(paused, kNow), "The battery is at 40\u00a0°C. Charging resumes when it cools.");
}

}  // namespace
}  // namespace avrine::test_estimate_texts
