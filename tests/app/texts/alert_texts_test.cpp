/*
 * Pins the exact English and German wording of the notifications that StatusText builds for
 * charger advice, battery drain and instant alerts. Each test pairs a row of expected texts with a
 * function that builds the notification, and expectRows runs that function once under each locale.
 * The locale is global state in L10n, so it has to be set before a text is built. The values are
 * chosen so that rounding, units, clock format and left-out sentences show in the result.
 */
#include "app/texts/alert_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_alert_texts {
namespace {

// Every clock time expected below is counted from this moment, so changing it changes those texts
// too.
constexpr Date kNow = Texts::kNow;  // 14:05 in Berlin
// Dates are moved by seconds: nine of these after 14:05 give the 14:14 of the low battery row.
constexpr double kMinute = 60;
constexpr double kHour = 3600;

// The name appears only in failure messages, followed by the locale. The two texts hold title and
// body in full, including the no-break spaces between figures and units.
struct Row {
  std::string name;
  NotificationText en, de;
};

// Takes functions rather than finished notifications, because a text is worded in the locale
// current when it is built. Leaves the last locale of the list set when it returns.
void expectRows(const std::vector<std::pair<Row, std::function<NotificationText()>>>& rows) {
  for (const char* locale : Texts::locales) {
    L10n::setCurrentLocale(locale);
    // Any locale other than de_DE is held against the English text, so another language in the
    // list would need a field of its own in Row.
    const bool de = std::string(locale) == "de_DE";
    for (const auto& [row, build] : rows) EXPECT_EQ(build(), de ? row.de : row.en) << row.name << " " << locale;
  }
}

TEST_F(Texts, ChargerAdvice) {
  // Returns a function holding its own copy of the verdict, so the text is built later, inside
  // expectRows and under its locale.
  const auto advice = [](ChargerVerdict v) { return [v] { return StatusText::chargerAdvice(v); }; };
  // Without a rating the sentence speaks of the charger in general and leaves out its watts.
  // German joins a rating to its noun with hyphens, as in 30-W-Netzteil, but writes a measured 6,5
  // W with a no-break space.
  expectRows({
      {{"slow with the adapter's rating",
        {"Charging slowly",
         "The 30\u00a0W charger adds only 6.5\u00a0W to the battery. A stronger charger fills it much faster."},
        {"Lädt langsam",
         "Das 30-W-Netzteil liefert dem Akku nur 6,5\u00a0W. Ein stärkeres Netzteil lädt ihn viel schneller."}},
       advice(ChargerVerdict::slow(30, 6.5))},
      {{"slow without a rating",
        {"Charging slowly", "The charger adds only 6.5\u00a0W to the battery. A stronger charger fills it much faster."},
        {"Lädt langsam", "Das Netzteil liefert dem Akku nur 6,5\u00a0W. Ein stärkeres Netzteil lädt ihn viel schneller."}},
       advice(ChargerVerdict::slow(std::nullopt, 6.5))},
      {{"cannot keep up: 50\u00a0W needs 55, so 67\u00a0W",
        {"Your 30\u00a0W charger can’t keep up",
         "Your laptop needs about 50\u00a0W, so it’s using the battery even while plugged in. Use a 67\u00a0W or stronger "
         "charger."},
        {"Dein 30-W-Netzteil kommt nicht hinterher",
         "Dein Laptop braucht etwa 50\u00a0W und nutzt deshalb auch am Netzteil den Akku. Nimm ein Netzteil mit 67\u00a0W oder "
         "mehr."}},
       advice(ChargerVerdict::cantKeepUp(30, 50))},
  });
  // Needed because expectRows has just gone through the locales, and the sizes below are looked
  // for in English sentences.
  L10n::setCurrentLocale("en_US");
  // The advised size follows from the need plus a tenth: 27.2 becomes 29.92 and fits 30, while 61
  // becomes 67.1, just too much for 67, so 70 is named. A need of 0 still names 30. For 130 the
  // sum would be 143, yet the text names 140.
  const std::pair<double, const char*> sizes[] = {
      {27.2, "Use a 30\u00a0W"}, {50, "Use a 67\u00a0W"}, {130, "Use a 140\u00a0W"}, {0, "Use a 30\u00a0W"}, {61, "Use a 70\u00a0W"}};
  // Looks for the size alone, since the rows above already hold the full sentence. The no-break
  // space in the searched text must match the one in the body.
  for (const auto& [needs, size] : sizes)
    EXPECT_NE(StatusText::chargerAdvice(ChargerVerdict::cantKeepUp(20, needs)).body.find(size), std::string::npos)
        << needs;
}

TEST_F(Texts, DrainAlert) {
  Estimate withTime;
  // Two hours after 14:05, which the first row expects as 4:05 PM and 16:05.
  withTime.until = kNow + 2 * kHour;
  // Has no end time, so the sentence about the time left must be missing altogether.
  const Estimate noTime;
  // The window is in seconds. The draw passed to the alert stays 20 in all rows, yet the app row
  // expects 12 W, which shows that its figure comes from the cause.
  const auto drain = [](DrainAlert::Cause cause, double window, Estimate e) {
    // Captures by copy: the parameters are gone by the time expectRows calls the inner function.
    return [=] { return StatusText::drainAlertNotification(DrainAlert{cause, 20, window}, e, kNow); };
  };
  // Minutes are cut, not rounded: 899 seconds are 14.98 minutes and read as 14. The app's share is
  // rounded, 0.615 to 62%. The ratio is 20 / 6, shown as 3.3. A usual draw of 0 must give the same
  // text as an unknown one, since there is nothing to divide by.
  expectRows({
      {{"an app, with the time left",
        {"File indexing is draining your battery fast",
         "12\u00a0W, 62% of your battery use in the last 10 minutes. At this rate: 2\u00a0h left, until 4:05 PM."},
        {"Dateiindizierung entlädt deinen Akku schnell",
         "12\u00a0W, 62\u00a0% deines Akkuverbrauchs in den letzten 10 Minuten. Bei diesem Verbrauch: noch 2\u00a0Std., bis "
         "16:05."}},
       drain(DrainAlert::App{"baloo_file", 12.2, 0.615}, 600, withTime)},
      {{"the whole laptop, truncated minutes, no time left",
        {"Your laptop is draining its battery fast",
         "Using 20\u00a0W on average in the last 14 minutes. That’s 3.3× your usual 6.0\u00a0W."},
        {"Dein Laptop entlädt seinen Akku schnell",
         "Im Schnitt 20\u00a0W in den letzten 14 Minuten. Das ist das 3,3-Fache deines üblichen Verbrauchs von 6,0\u00a0W."}},
       drain(DrainAlert::Overall{20, 6}, 899, noTime)},
      {{"the whole laptop without a usual draw",
        {"Your laptop is draining its battery fast", "Using 20\u00a0W on average in the last 5 minutes."},
        {"Dein Laptop entlädt seinen Akku schnell", "Im Schnitt 20\u00a0W in den letzten 5 Minuten."}},
       drain(DrainAlert::Overall{20, std::nullopt}, 300, noTime)},
      {{"a usual draw of nothing states no ratio",
        {"Your laptop is draining its battery fast", "Using 20\u00a0W on average in the last 5 minutes."},
        {"Dein Laptop entlädt seinen Akku schnell", "Im Schnitt 20\u00a0W in den letzten 5 Minuten."}},
       drain(DrainAlert::Overall{20, 0.0}, 300, noTime)},
  });
}

TEST_F(Texts, InstantAlerts) {
  using A = InstantAlert;
  // Wraps any kind of alert value, so each row below names just its kind and its figures. The
  // moment is fixed to kNow, which keeps the expected clock times stable.
  const auto instant = [](A::Value v) { return [v] { return StatusText::instantAlertNotification(A{v}, kNow); }; };
  // Temperatures are given in Celsius and shown in Fahrenheit in English: 42.4 °C is 108.32 °F,
  // shown as 108. In the plugged-in rows 100% reads as full even with a hold at 100, and a hold at
  // 99 wins over the time given for the target. Otherwise the title takes the time of full charge
  // if known, else the time of the target, else just Charging. 70 minutes after 14:05 is 15:15,
  // and 145 minutes after is 16:30. An unknown value drops its part of the sentence.
  expectRows({
      {{"charger",
        {"Charging slowly", "The charger adds only 6.5\u00a0W to the battery. A stronger charger fills it much faster."},
        {"Lädt langsam", "Das Netzteil liefert dem Akku nur 6,5\u00a0W. Ein stärkeres Netzteil lädt ihn viel schneller."}},
       instant(A::Charger{ChargerVerdict::slow(std::nullopt, 6.5)})},
      {{"hot while charging",
        {"Battery is hot while charging",
         "It’s at 108\u00a0°F. Heat wears a battery fastest while it charges: unplug for a while or move the laptop "
         "somewhere "
         "cooler."},
        {"Akku ist beim Laden heiß",
         "Er hat 42\u00a0°C. Hitze lässt einen Akku beim Laden am schnellsten altern: Trenne ihn eine Weile vom Strom oder "
         "stell den Laptop an einen kühleren Ort."}},
       instant(A::Hot{42.4, true})},
      {{"hot",
        {"Battery is hot", "It’s at 115\u00a0°F. Give the laptop some air and ease off heavy work for a while."},
        {"Akku ist heiß", "Er hat 46\u00a0°C. Gib dem Laptop etwas Luft und mach eine Weile langsamer."}},
       instant(A::Hot{46, false})},
      {{"low battery",
        {"About 9\u00a0min of battery left", "7%, until about 2:14 PM. Plug in soon."},
        {"Noch etwa 9\u00a0Min. Akku", "7\u00a0%, bis etwa 14:14. Schließ bald das Netzteil an."}},
       instant(A::LowBattery{9, 7, kNow + 9 * kMinute})},
      {{"plugged in at 100",
        {"Plugged in: fully charged", "Your battery is full."},
        {"Angeschlossen: vollständig geladen", "Dein Akku ist voll."}},
       instant(A::PluggedIn{100, 80, std::nullopt, std::nullopt, 100})},
      {{"plugged in, held",
        {"Plugged in: held at 99%", "Your charge limit keeps the battery at 99%."},
        {"Angeschlossen: gehalten bei 99\u00a0%", "Deine Ladegrenze hält den Akku bei 99\u00a0%."}},
       instant(A::PluggedIn{99, 80, kNow + kHour, std::nullopt, 99})},
      {{"plugged in, charging to target and full",
        {"Charging: full at 4:30 PM", "23% now · 80% at 3:15 PM (1\u00a0h\u00a010\u00a0min) · full at 4:30 PM (2\u00a0h\u00a025\u00a0min)"},
        {"Lädt: voll um 16:30",
         "23\u00a0% jetzt · 80\u00a0% um 15:15 (1\u00a0Std.\u00a010\u00a0Min.) · voll um 16:30 (2\u00a0Std.\u00a025\u00a0Min.)"}},
       instant(A::PluggedIn{23, 80, kNow + 70 * kMinute, kNow + 145 * kMinute, std::nullopt})},
      {{"plugged in, charging to target",
        {"Charging: 80% at 3:15 PM", "23% now · 80% at 3:15 PM (1\u00a0h\u00a010\u00a0min)"},
        {"Lädt: 80\u00a0% um 15:15", "23\u00a0% jetzt · 80\u00a0% um 15:15 (1\u00a0Std.\u00a010\u00a0Min.)"}},
       instant(A::PluggedIn{23, 80, kNow + 70 * kMinute, std::nullopt, std::nullopt})},
      {{"plugged in, nothing known", {"Charging", "23% now"}, {"Lädt", "23\u00a0% jetzt"}},
       instant(A::PluggedIn{23, 80, std::nullopt, std::nullopt, std::nullopt})},
      {{"overheating with every part",
        {"Your laptop is overheating",
         "CPU at 208\u00a0°F, fans at 5,200\u00a0rpm. Mail is using the most energy. Give it some air or quit heavy apps."},
        {"Dein Laptop überhitzt",
         "CPU bei 98\u00a0°C, Lüfter bei 5.200\u00a0U/\u2060min. Mail verbraucht die meiste Energie. Gib ihm etwas Luft oder beende "
         "aufwendige Apps."}},
       instant(A::Overheating{97.6, 5199.5, true, "Mail"})},
      {{"overheating, nothing known",
        {"Your laptop is slowing down to cool off",
         "The system is throttling performance. Give it some air or quit heavy apps."},
        {"Dein Laptop wird zum Abkühlen verlangsamt",
         "Das System drosselt die Leistung. Gib ihm etwas Luft oder beende aufwendige Apps."}},
       instant(A::Overheating{std::nullopt, std::nullopt, false, std::nullopt})},
      {{"low percent with a time",
        {"Battery low: 15%", "About 40\u00a0min left, until 2:45 PM. Plug in soon."},
        {"Akku schwach: 15\u00a0%", "Noch etwa 40\u00a0Min., bis 14:45. Schließ bald das Netzteil an."}},
       instant(A::LowPercent{15, kNow + 40 * kMinute})},
      {{"low percent without a time",
        {"Battery low: 15%", "Plug in soon."},
        {"Akku schwach: 15\u00a0%", "Schließ bald das Netzteil an."}},
       instant(A::LowPercent{15, std::nullopt})},
      {{"charged to the limit",
        {"Charged to 80%", "Charge limit reached. You can stay plugged in."},
        {"Auf 80\u00a0% geladen", "Ladegrenze erreicht. Du kannst angeschlossen bleiben."}},
       instant(A::ChargedToLimit{80})},
      {{"component temperature",
        {"GPU is at 203\u00a0°F", "It has stayed above your 185\u00a0°F limit for a few minutes."},
        {"GPU hat 95\u00a0°C", "Die Temperatur lag einige Minuten über deinem Limit von 85\u00a0°C."}},
       instant(A::Temperature{ComponentKind::gpu, 95.2, 85})},
      {{"fully charged",
        {"Fully charged", "Your battery is full. You can unplug."},
        {"Vollständig geladen", "Dein Akku ist voll. Du kannst das Netzteil trennen."}},
       instant(A::FullyCharged{})},
  });
}

}  // namespace
}  // namespace avrine::test_alert_texts
