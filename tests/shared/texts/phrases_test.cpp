/*
 * Checks the phrases for temperatures, heat, battery health, adapters and accessories in English
 * and German. Language and temperature unit are tested as separate choices: L10n::setCurrentLocale
 * decides both, and an L10n::ScopedOverride replaces one of them for the length of its block.
 * Tables hold inputs with their expected texts, and the locale or override must be in place before
 * a phrase that depends on it is built. The expected strings also fix the spacing, such as the
 * no-break space before a unit.
 */
#include "shared/texts/phrases.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_phrases {
namespace {

TEST_F(Texts, TemperatureTextByTheLocalesUnit) {
  struct Row {
    double celsius;
    int digits;
    const char* us;  // en_US prefers Fahrenheit
    const char* de;
  };
  // Rounding comes after conversion and takes halves away from zero: 36.5 °C is 97.7 °F and reads
  // 98, in Celsius it reads 37, and -0.5 reads -1. A negative digit count acts like 0: 37.8 with
  // -1 gives 38, not 40.
  const Row rows[] = {
      {35, 0, "95\u00a0°F", "35\u00a0°C"},          {0, 0, "32\u00a0°F", "0\u00a0°C"},         {-40, 0, "-40\u00a0°F", "-40\u00a0°C"},
      {36.5, 0, "98\u00a0°F", "37\u00a0°C"},        {36.5, 1, "97.7\u00a0°F", "36,5\u00a0°C"}, {-0.5, 0, "31\u00a0°F", "-1\u00a0°C"},
      {100, 2, "212.00\u00a0°F", "100,00\u00a0°C"}, {37.8, -1, "100\u00a0°F", "38\u00a0°C"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Phrases::temperatureText(row.celsius, row.digits, "en_US"), row.us) << row.celsius;
    EXPECT_EQ(Phrases::temperatureText(row.celsius, row.digits, "de_DE"), row.de) << row.celsius;
  }
  EXPECT_EQ(Phrases::temperatureNumber(36.5, 1, "de_DE"), "36,5");
  EXPECT_EQ(Phrases::temperatureText(1000, 1, "en_US"), "1,832.0\u00a0°F") << "the locale's number format, grouping too";
}

// Texts without a locale argument use the bound locale override, else the user's current locale.
TEST_F(Texts, ThermalSentencesInTheTemperatureLocale) {
  // A plain function pointer, so a phrase that needs an argument goes in through a lambda without
  // captures.
  struct Row {
    std::string (*build)();
    EnDe us;      // the user's locale en_US: Fahrenheit
    EnDe metric;  // overridden to a Celsius locale
  };
  // The figures inside the sentences must be converted, not just given another unit: 35, 40, 45
  // and 95 °C read 95, 104, 113 and 203 °F.
  const Row rows[] = {
      {Phrases::timeHotTitle,
       {"Time hot (over 95\u00a0°F)", "Zeit heiß (über 95\u00a0°F)"},
       {"Time hot (over 35\u00a0°C)", "Zeit heiß (über 35\u00a0°C)"}},
      {Phrases::batteryHeatThresholdsText,
       {"104\u00a0°F while charging, 113\u00a0°F otherwise", "104\u00a0°F beim Laden, sonst 113\u00a0°F"},
       {"40\u00a0°C while charging, 45\u00a0°C otherwise", "40\u00a0°C beim Laden, sonst 45\u00a0°C"}},
      // The note names the threshold the user set, here 95 °C.
      {[] { return Phrases::temperatureAlertNote(95); },
       {"When the CPU or GPU stays above 203\u00a0°F for a few minutes. Off by default: laptop CPUs run at 194–212\u00a0°F "
        "under load by design.",
        "Wenn CPU oder GPU einige Minuten über 203\u00a0°F bleiben. Standardmäßig aus: Laptop-CPUs laufen unter Last "
        "planmäßig bei 194–212\u00a0°F."},
       {"When the CPU or GPU stays above 95\u00a0°C for a few minutes. Off by default: laptop CPUs run at 90–100\u00a0°C "
        "under load by design.",
        "Wenn CPU oder GPU einige Minuten über 95\u00a0°C bleiben. Standardmäßig aus: Laptop-CPUs laufen unter Last "
        "planmäßig bei 90–100\u00a0°C."}},
  };
  L10n::setCurrentLocale("en_US");
  for (const char* language : {"en", "de"}) {
    const bool de = std::string(language) == "de";
    // Overrides the language alone, so the unit still follows en_US and the German sentences speak
    // of °F.
    L10n::ScopedOverride texts(language);
    for (const Row& row : rows) {
      EXPECT_EQ(row.build(), de ? row.us.de : row.us.en) << language;
      // std::nullopt keeps the language of the outer override; just the unit changes to Celsius.
      // This has to come after the first expectation and end with the loop body, or the next row's
      // first expectation would see Celsius too.
      L10n::ScopedOverride metric(std::nullopt, "de_DE");
      EXPECT_EQ(row.build(), de ? row.metric.de : row.metric.en) << language;
    }
  }
  // The overrides of the loop have ended, so language and unit both come from the current locale
  // again.
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(Phrases::temperatureRange(90, 100), "90–100\u00a0°C");
  EXPECT_NE(Phrases::heatExplanation().find("unter hoher Last bei 90–100\u00a0°C zu laufen"), std::string::npos);
  L10n::ScopedOverride american(std::nullopt, "en_US");
  EXPECT_EQ(Phrases::temperatureRange(90, 100), "194–212\u00a0°F");
}

TEST_F(Texts, ThermalAndComponentLabels) {
  // States outside 0 to 3 still get a label: -1 reads as normal and 5 as throttled.
  const std::pair<int, EnDe> states[] = {
      {-1, {"Normal", "Normal"}},
      {0, {"Normal", "Normal"}},
      {1, {"Warm", "Warm"}},
      {2, {"Slowed to cool", "Zum Kühlen verlangsamt"}},
      {3, {"Throttled", "Gedrosselt"}},
      {5, {"Throttled", "Gedrosselt"}},
  };
  const std::pair<ComponentKind, EnDe> components[] = {
      {ComponentKind::cpu, {"CPU", "CPU"}},
      {ComponentKind::gpu, {"GPU", "GPU"}},
      {ComponentKind::ssd, {"SSD", "SSD"}},
      {ComponentKind::battery, {"Battery", "Akku"}},
  };
  // A single point has its own wording in both languages. A negative count reads like 0, as no
  // throttling.
  const std::pair<std::int64_t, EnDe> throttling[] = {
      {-2, {"No throttling in this range", "Keine Drosselung in diesem Zeitraum"}},
      {0, {"No throttling in this range", "Keine Drosselung in diesem Zeitraum"}},
      {1, {"Throttled at 1 point in this range (shaded)", "An einem Punkt in diesem Zeitraum gedrosselt (rot hinterlegt)"}},
      {12,
       {"Throttled at 12 points in this range (shaded)", "An 12 Punkten in diesem Zeitraum gedrosselt (rot hinterlegt)"}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [state, text] : states) EXPECT_EQ(Phrases::thermalStateLabel(state), text.in(locale)) << state;
    for (const auto& [kind, text] : components) EXPECT_EQ(Phrases::componentLabel(kind), text.in(locale));
    for (const auto& [count, text] : throttling) EXPECT_EQ(Phrases::throttlingInRangeText(count), text.in(locale));
  }
}

TEST_F(Texts, HealthAndAdapterPhrases) {
  const double threshold = 0.8;
  // The threshold enters just the normal and low-capacity sentences, as a percent: 0.8 gives 80%.
  // The text of a condition stays untranslated inside the German sentence, and cycle counts carry
  // no thousands separator, unlike the temperatures.
  const std::pair<ServiceVerdict, EnDe> verdicts[] = {
      {ServiceVerdict::makePastCycles(1200, 1000),
       {"Replacement recommended: 1200 of 1000 cycles", "Austausch empfohlen: 1200 von 1000 Ladezyklen"}},
      {ServiceVerdict::makeNearingCycles(870, 1000),
       {"Nearing replacement: 870 of 1000 cycles", "Austausch bald fällig: 870 von 1000 Ladezyklen"}},
      {ServiceVerdict::makeNormal(),
       {"Normal. A replacement is worth considering below 80% capacity.",
        "Normal. Unter 80\u00a0% Kapazität lohnt sich ein Austausch."}},
      {ServiceVerdict::makeLowCapacity(),
       {"Replacement recommended: capacity below 80%", "Austausch empfohlen: Kapazität unter 80\u00a0%"}},
      {ServiceVerdict::makeUnknown(),
       {"Capacity isn’t reported by this laptop.", "Dieser Laptop meldet keine Kapazität."}},
      {ServiceVerdict::makeCondition("Service Battery"),
       {"The kernel reports: Service Battery", "Der Kernel meldet: Service Battery"}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [verdict, text] : verdicts)
      EXPECT_EQ(Phrases::serviceVerdictText(verdict, threshold), text.in(locale)) << locale;
    // 0.845 is 84.5 percent, where rounding halves to even would give 84.
    EXPECT_EQ(
        Phrases::serviceVerdictText(ServiceVerdict::makeLowCapacity(), 0.845),
        EnDe({"Replacement recommended: capacity below 85%", "Austausch empfohlen: Kapazität unter 85\u00a0%"}).in(locale))
        << "halves away from zero";
    EXPECT_EQ(Phrases::cyclesText(1200), EnDe({"1200 cycles", "Ladezyklen: 1200"}).in(locale));
    // German joins figure and unit into one hyphenated compound, so the no-break space of the
    // English text must not appear there.
    EXPECT_EQ(Phrases::adapterText(96), EnDe({"96\u00a0W adapter", "96-W-Netzteil"}).in(locale));
    EXPECT_EQ(Phrases::networkLinkLabel(NetworkLink::wifi), EnDe({"Wi-Fi", "WLAN"}).in(locale));
    EXPECT_EQ(Phrases::networkLinkLabel(NetworkLink::ethernet), EnDe({"Ethernet", "Ethernet"}).in(locale));
  }
}

TEST_F(Texts, AccessoryRows) {
  // Matching looks for words within the name and ignores case. Touchpad and trackpad share one
  // symbol, and a name that matches nothing, such as Pencil, falls back to battery.75percent.
  const std::pair<const char*, const char*> symbols[] = {
      {"Magic Keyboard with Touch ID", "keyboard"},
      {"Beats Studio", "headphones"},
      {"Magic Trackpad", "rectangle.and.hand.point.up.left"},
      {"Synaptics Touchpad", "rectangle.and.hand.point.up.left"},
      {"AirPods Pro", "airpods"},
      {"MOUSE and Keyboard", "magicmouse"},  // the earlier test wins, whatever the case
      {"Xbox Wireless Controller", "gamecontroller"},
      {"WH-1000XM4 Headphones", "headphones"},
      {"Pencil", "battery.75percent"},
      {"", "battery.75percent"},
  };
  for (const auto& [name, symbol] : symbols) EXPECT_EQ(Phrases::accessorySymbol(name), symbol) << name;
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    // The device name stays as it is in both languages, and the percent is written as a word
    // instead of a sign.
    EXPECT_EQ(Phrases::accessoryAccessibilityLabel("Wireless Mouse", 57),
              EnDe({"Wireless Mouse, 57 percent", "Wireless Mouse, 57 Prozent"}).in(locale));
  }
}

}  // namespace
}  // namespace avrine::test_phrases
