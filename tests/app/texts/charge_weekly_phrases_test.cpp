/*
 * Checks the wording for actual charge, power flow and the weekly summary against tables of
 * expected English and German text. Each test builds its inputs with a small helper, then sets a
 * locale and runs the whole table under it. The phrase calls take no locale argument, so the
 * locale has to be set before them. An empty optional in a table means that the phrase must return
 * no text at all, which is different from an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/texts/phrases.h"
#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_charge_weekly_phrases {
namespace {

// Fills in just the two charge figures and leaves the rest of the reading at its defaults. The
// kernel's own percentage is not part of it: the test passes that to the phrases separately, as
// 74.
Reading charge(std::optional<std::int64_t> mah, std::optional<std::int64_t> maxMah) {
  Reading r;
  r.mah = mah;
  r.maxMah = maxMah;
  return r;
}

TEST_F(Texts, ActualCharge) {
  // The two texts are present or absent together in the rows below, since both need the same
  // computed percentage.
  struct Row {
    Reading reading;
    std::optional<EnDe> shows, explanation;
  };
  // 3670 of 5000 mAh is 73.4%. 5200 of 5000 would be 104% and is capped at 100.0%. A maximum of 0
  // cannot be divided by, and a missing charge leaves nothing to divide, so neither gives a text.
  const Row rows[] = {
      {charge(3670, 5000), EnDe{"73.4% (the kernel reports 74%)", "73,4\u00a0% (der Kernel meldet 74\u00a0%)"},
       EnDe{"Actual charge 73.4%. The kernel reports it rounded, as 74%.",
            "Tatsächliche Ladung 73,4\u00a0%. Der Kernel meldet sie gerundet als 74\u00a0%."}},
      {charge(5200, 5000), EnDe{"100.0% (the kernel reports 74%)", "100,0\u00a0% (der Kernel meldet 74\u00a0%)"},
       EnDe{"Actual charge 100.0%. The kernel reports it rounded, as 74%.",
            "Tatsächliche Ladung 100,0\u00a0%. Der Kernel meldet sie gerundet als 74\u00a0%."}},
      {charge(3670, 0), std::nullopt, std::nullopt},
      {charge(std::nullopt, 5000), std::nullopt, std::nullopt},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Row& row : rows) {
      const auto shows = Phrases::kernelShowsText(row.reading, 74);
      const auto explanation = Phrases::actualChargeExplanation(row.reading, 74);
      EXPECT_EQ(shows, row.shows ? std::optional(row.shows->in(locale)) : std::nullopt) << locale;
      EXPECT_EQ(explanation, row.explanation ? std::optional(row.explanation->in(locale)) : std::nullopt) << locale;
    }
    // 87.26 is rounded, not cut, to 87.3. German takes a decimal comma and a no-break space before
    // the percent sign.
    EXPECT_EQ(Phrases::percentOneDecimal(87.26), EnDe({"87.3%", "87,3\u00a0%"}).in(locale));
  }
}

TEST_F(Texts, PowerFlow) {
  // The last three arguments are watts. A positive battery figure means it is being charged, a
  // negative one that it is supplying power.
  const auto flow = [](bool external, std::optional<double> adapter, std::optional<double> system,
                       std::optional<double> battery) {
    return PowerFlow{external, adapter, system, battery};
  };
  // The sign of the battery figure picks its side of the arrow: 60 W in and 20 W used leave +40 W,
  // while 30 W in and 35 W used draw 5.0 W from the battery. Figures from 10 W up appear here
  // without decimals, the smaller ones with one. An unknown figure can leave a bare name, as in
  // "Charger → Laptop → Battery +10 W". Without external power there is a text only for the
  // discharging battery.
  const std::pair<PowerFlow, std::optional<EnDe>> rows[] = {
      {flow(true, 60, 20, 40),
       EnDe{"Charger 60\u00a0W → Laptop 20\u00a0W → Battery +40\u00a0W", "Netzteil 60\u00a0W → Laptop 20\u00a0W → Akku +40\u00a0W"}},
      {flow(true, 30, 35, -5),
       EnDe{"Charger 30\u00a0W + Battery 5.0\u00a0W → Laptop 35\u00a0W", "Netzteil 30\u00a0W + Akku 5,0\u00a0W → Laptop 35\u00a0W"}},
      {flow(true, std::nullopt, std::nullopt, 10),
       EnDe{"Charger → Laptop → Battery +10\u00a0W", "Netzteil → Laptop → Akku +10\u00a0W"}},
      {flow(true, 45, 45, 0), EnDe{"Charger 45\u00a0W → Laptop 45\u00a0W", "Netzteil 45\u00a0W → Laptop 45\u00a0W"}},
      {flow(true, std::nullopt, 12, 0), std::nullopt},
      {flow(true, std::nullopt, std::nullopt, std::nullopt), std::nullopt},
      {flow(false, std::nullopt, 8.2, -8.2), EnDe{"Battery 8.2\u00a0W → Laptop", "Akku 8,2\u00a0W → Laptop"}},
      {flow(false, std::nullopt, 0, 0), std::nullopt},
      {flow(false, std::nullopt, 0, 3), std::nullopt},
      {flow(false, std::nullopt, std::nullopt, std::nullopt), std::nullopt},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [f, text] : rows)
      EXPECT_EQ(Phrases::powerFlowLabel(f), text ? std::optional(text->in(locale)) : std::nullopt) << locale;
  }
}

TEST_F(Texts, WeeklySummary) {
  // The first argument is in seconds; change, share and health are fractions of 1.
  const auto summary = [](std::optional<double> perCharge, std::optional<double> change, std::optional<std::string> app,
                          std::optional<double> share, std::optional<double> health) {
    return avrine::WeeklySummary{perCharge, change, app, share, health};
  };
  // A change of 0.004 rounds to 0% and so reads as "same as the week before", while -0.126 becomes
  // -13%. 6 * 3600 + 300 seconds is 6 h 5 min. A change without a duration and an app without a
  // share are both left out, which leaves the bare opening with its trailing space.
  const std::pair<avrine::WeeklySummary, EnDe> rows[] = {
      {summary(5 * 3600, 0.004, std::nullopt, std::nullopt, std::nullopt),
       {"Last week: 5\u00a0h per full charge on average (same as the week before).",
        "Letzte Woche: 5\u00a0Std. pro voller Ladung im Schnitt (wie in der Woche davor)."}},
      {summary(5 * 3600, -0.126, std::nullopt, std::nullopt, std::nullopt),
       {"Last week: 5\u00a0h per full charge on average (-13% vs the week before).",
        "Letzte Woche: 5\u00a0Std. pro voller Ladung im Schnitt (-13\u00a0% gegenüber der Woche davor)."}},
      {summary(6 * 3600 + 300, 0.126, "baloo_file", 0.214, 0.915),
       {"Last week: 6\u00a0h\u00a05\u00a0min per full charge on average (+13% vs the week before). File indexing used 21% of "
        "your battery. Health 92%.",
        "Letzte Woche: 6\u00a0Std.\u00a05\u00a0Min. pro voller Ladung im Schnitt (+13\u00a0% gegenüber der Woche davor). 21\u00a0% "
        "deines "
        "Akkus hat Dateiindizierung verbraucht. Zustand 92\u00a0%."}},
      {summary(std::nullopt, 0.2, "Safari", std::nullopt, std::nullopt), {"Last week: ", "Letzte Woche: "}},
      {summary(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       {"Last week: ", "Letzte Woche: "}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [s, body] : rows) {
      const NotificationText text = Phrases::weeklySummaryNotification(s);
      EXPECT_EQ(text.title, EnDe({"Your week on battery", "Deine Woche mit Akku"}).in(locale));
      EXPECT_EQ(text.body, body.in(locale)) << locale;
    }
    EXPECT_EQ(Phrases::weekComparison(6.14, 7.4),
              EnDe({"This week 6.1\u00a0W, last week 7.4\u00a0W", "Diese Woche 6,1\u00a0W, letzte Woche 7,4\u00a0W"}).in(locale));
    // The comparison needs both weeks; with either one missing there is no text.
    EXPECT_FALSE(Phrases::weekComparison(6.1, std::nullopt));
    EXPECT_FALSE(Phrases::weekComparison(std::nullopt, 7.4));
  }
}

}  // namespace
}  // namespace avrine::test_charge_weekly_phrases
