/*
 * Checks the general phrases: byte counts and rates, notifications, calendar warnings, network
 * labels and date ranges. Most tests hold a table of inputs with English and German text and run
 * it once per locale, setting the locale before any phrase is made. Many rows sit on either side
 * of a limit, so a changed threshold or rounding rule shows up as a failed row. The clock times
 * all derive from one fixed moment and hold only with Berlin as the time zone.
 */
#include "app/texts/phrases.h"

#include <gtest/gtest.h>

#include <limits>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_phrases {
namespace {

constexpr Date kNow = Texts::kNow;  // 14:05 in Berlin

// Units KB to TB only, zero as a number, a negative count as zero.
TEST_F(Texts, ByteCount) {
  // Units step by 1000, not 1024. 499 bytes round down to 0 KB and 500 round up to 1 KB. 999'600
  // bytes would round to 1000 KB, so they move up to 1 MB. KB shows no decimals, MB one here and
  // GB up to two, with trailing zeros dropped: 2'100'000'000 is 2.1 GB, not 2.10 GB. With no unit
  // above TB, large counts get a thousands separator, which is a comma in English and a point in
  // German.
  const std::pair<std::int64_t, EnDe> rows[] = {
      {0, {"0\u00a0KB", "0\u00a0KB"}},
      {-5'000, {"0\u00a0KB", "0\u00a0KB"}},
      {1, {"0\u00a0KB", "0\u00a0KB"}},
      {499, {"0\u00a0KB", "0\u00a0KB"}},
      {500, {"1\u00a0KB", "1\u00a0KB"}},
      {999, {"1\u00a0KB", "1\u00a0KB"}},
      {12'345, {"12\u00a0KB", "12\u00a0KB"}},
      {999'600, {"1\u00a0MB", "1\u00a0MB"}},
      {1'500'000, {"1.5\u00a0MB", "1,5\u00a0MB"}},
      {2'000'000'000, {"2\u00a0GB", "2\u00a0GB"}},
      {2'100'000'000, {"2.1\u00a0GB", "2,1\u00a0GB"}},
      {1'234'567'890, {"1.23\u00a0GB", "1,23\u00a0GB"}},
      {3'500'000'000'000, {"3.5\u00a0TB", "3,5\u00a0TB"}},
      {2'500'000'000'000'000, {"2,500\u00a0TB", "2.500\u00a0TB"}},  // no PB
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [bytes, text] : rows) EXPECT_EQ(Phrases::byteCount(bytes), text.in(locale)) << bytes;
  }
}

// A rate that cannot be computed is a dash; the figure is cut to whole bytes and clamped.
TEST(RateText, Rows) {
  // This test has no fixture, so it sets its locale itself and clears it in its last line.
  L10n::setCurrentLocale("en_US");
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // 3'000'000 bytes in 2 seconds are 1.5 MB/s. A duration that is zero, negative or not a number
  // gives the dash, as does a byte figure that is infinite or not a number. A negative but finite
  // figure counts as zero instead. 1e20 would not fit a 64-bit integer, so it has to be clamped
  // before it is converted; the text shows the ceiling, 1,000 TB/s.
  const struct {
    double bytes, seconds;
    const char* text;
  } rows[] = {
      {3'000'000, 2, "1.5\u00a0MB/s"}, {0, 2, "0\u00a0KB/s"}, {-4'000, 2, "0\u00a0KB/s"}, {1'000, 0, "—"},
      {1'000, -1, "—"},           {inf, 2, "—"},    {nan, 2, "—"},         {1e20, 1, "1,000\u00a0TB/s"},
      {1'000, nan, "—"},
  };
  for (const auto& r : rows) EXPECT_EQ(Phrases::rateText(r.bytes, r.seconds), r.text) << r.bytes << " " << r.seconds;
  // Without this the English locale would stay set for whichever test runs next in the same
  // process.
  L10n::setCurrentLocale(std::nullopt);
}

TEST_F(Texts, DataLimitAndAccessoryNotifications) {
  // English comes first and German second in both pairs. The limit passed below is -1, which reads
  // as 0 KB because a negative byte count is shown as zero.
  const std::pair<NotificationText, NotificationText> dataLimit = {
      {"Data limit reached", "You’ve used 1.23\u00a0GB on metered connections today. Your limit is 0\u00a0KB."},
      {"Datenlimit erreicht",
       "Du hast heute 1,23\u00a0GB über getaktete Verbindungen verbraucht. Dein Limit liegt bei 0\u00a0KB."}};
  const std::pair<NotificationText, NotificationText> accessory = {
      {"Wireless Mouse battery is low", "12% left. Charge it soon so it doesn’t run out on you."},
      {"Akku von Wireless Mouse ist fast leer", "Noch 12\u00a0%. Lade es bald auf, damit es nicht leer wird."}};
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    const bool de = std::string(locale) == "de_DE";
    EXPECT_EQ(Phrases::dataLimitNotification(1'234'567'890, -1), de ? dataLimit.second : dataLimit.first);
    EXPECT_EQ(Phrases::accessoryLowNotification("Wireless Mouse", 12), de ? accessory.second : accessory.first);
  }
}

// Builds a warning in which the battery runs out 30 minutes before the event ends. In the event
// itself only the title is set, so the times in the texts have to come from the warning's own
// fields.
CalendarWarning::Warning meeting(std::string title) {
  CalendarWarning::Warning w;
  w.event.title = std::move(title);
  w.runsOut = kNow + 3600;  // 15:05
  w.end = kNow + 5400;      // 15:35
  return w;
}

TEST_F(Texts, CalendarWarning) {
  // The one-line text differs from the notification in both languages, so each row carries the
  // line and a whole notification per language.
  struct Row {
    std::string title;
    EnDe line;
    NotificationText en, de;
  };
  // White space around a title is trimmed before it is quoted, with the quotation marks of the
  // language. A title of nothing but white space falls back to "your event" or "dein Termin",
  // without quotation marks, so that no empty pair of them appears.
  const Row rows[] = {
      {"  Standup \n",
       {"Runs out around 3:05 PM, before “Standup” ends at 3:35 PM",
        "Leer gegen 15:05, bevor „Standup“ um 15:35 endet"},
       {"Battery may not last through “Standup”",
        "Your battery runs out around 3:05 PM, before “Standup” ends at 3:35 PM. Plug in or turn on Power Saver."},
       {"Akku hält eventuell nicht bis zum Ende: „Standup“",
        "Dein Akku ist gegen 15:05 leer, bevor „Standup“ um 15:35 endet. Schließ das Netzteil an oder schalte den "
        "Energiesparmodus ein."}},
      {" \t\n ",
       {"Runs out around 3:05 PM, before your event ends at 3:35 PM",
        "Leer gegen 15:05, bevor dein Termin um 15:35 endet"},
       {"Battery may not last through your event",
        "Your battery runs out around 3:05 PM, before your event ends at 3:35 PM. Plug in or turn on Power Saver."},
       {"Akku hält eventuell nicht bis zum Ende: dein Termin",
        "Dein Akku ist gegen 15:05 leer, bevor dein Termin um 15:35 endet. Schließ das Netzteil an oder schalte den "
        "Energiesparmodus ein."}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    const bool de = std::string(locale) == "de_DE";
    for (const Row& row : rows) {
      EXPECT_EQ(Phrases::calendarWarningLine(meeting(row.title)), row.line.in(locale));
      EXPECT_EQ(Phrases::calendarWarningNotification(meeting(row.title)), de ? row.de : row.en);
    }
  }

  // Titles from calendar files carry Unicode white space at their ends as well; the inside is kept.
  L10n::setCurrentLocale("en_US");
  // Each of these characters takes two or three bytes in UTF-8, so a trim that looks at single
  // bytes for ASCII white space would miss them. The no-break space inside "Stand up" has to
  // survive, and a title made only of such characters counts as empty.
  const std::pair<std::string, std::string> quoted[] = {
      {"\u00a0Standup\u3000", "“Standup”"},
      {"\u2003Stand\u00a0up\u2028", "“Stand\u00a0up”"},
      {"\u00a0\u2029\u202f", "your event"},
  };
  for (const auto& [title, expected] : quoted) EXPECT_EQ(Phrases::quotedEventTitle(meeting(title)), expected) << title;
}

TEST_F(Texts, ServiceNotificationVersionAndQuit) {
  // Nearing the cycle count has a milder title than the other two verdicts, which share one. A
  // condition is quoted as the kernel words it, without translation.
  const std::pair<ServiceVerdict, NotificationText> en[] = {
      {ServiceVerdict::makeNearingCycles(870, 1000),
       {"Your battery is nearing replacement",
        "Nearing replacement: 870 of 1000 cycles. Open Avrine’s Battery section for details."}},
      {ServiceVerdict::makeLowCapacity(),
       {"Your battery may need replacing",
        "Replacement recommended: capacity below 80%. Open Avrine’s Battery section for details."}},
      {ServiceVerdict::makeCondition("Replace Soon"),
       {"Your battery may need replacing",
        "The kernel reports: Replace Soon. Open Avrine’s Battery section for details."}},
  };
  L10n::setCurrentLocale("en_US");
  for (const auto& [verdict, text] : en) EXPECT_EQ(Phrases::serviceNotification(verdict), text);
  // The parentheses depend on whether a second value is given, not on whether it has any
  // characters: an empty string still yields "()".
  EXPECT_EQ(Phrases::versionText("1.4", std::nullopt), "Version 1.4");
  EXPECT_EQ(Phrases::versionText("1.4", "57"), "Version 1.4 (57)");
  EXPECT_EQ(Phrases::versionText("1.4", ""), "Version 1.4 ()");
  EXPECT_EQ(Phrases::quitAppTitle("Safari"), "Quit Safari");
  EXPECT_EQ(Phrases::lastUpdateCheckText(kNow), "Checked for updates at 2:05 PM");

  // The same calls again in German, where word order can differ too: the app's name comes first in
  // "Safari beenden".
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(Phrases::serviceNotification(ServiceVerdict::makeNearingCycles(870, 1000)),
            (NotificationText{"Dein Akku muss bald ausgetauscht werden",
                              "Austausch bald fällig: 870 von 1000 Ladezyklen. Details findest du in Avrine im Bereich "
                              "„Akku“."}));
  EXPECT_EQ(Phrases::quitAppTitle("Safari"), "Safari beenden");
  EXPECT_EQ(Phrases::lastUpdateCheckText(kNow), "Nach Updates gesucht um 14:05");
}

TEST_F(Texts, NetworkPhrases) {
  // The rows sit on both sides of each limit, and each limit belongs to the better grade: -55 is
  // still excellent, -67 still good and -75 still fair.
  const std::pair<int, EnDe> signals[] = {
      {-40, {"Excellent signal", "Ausgezeichnetes Signal"}},
      {-55, {"Excellent signal", "Ausgezeichnetes Signal"}},
      {-56, {"Good signal", "Gutes Signal"}},
      {-67, {"Good signal", "Gutes Signal"}},
      {-68, {"Fair signal", "Mäßiges Signal"}},
      {-75, {"Fair signal", "Mäßiges Signal"}},
      {-76, {"Weak signal", "Schwaches Signal"}},
  };
  using K = NetworkConnection::Kind;
  const std::pair<K, EnDe> kinds[] = {
      {K::none, {"No internet connection", "Keine Internetverbindung"}},
      {K::wifi, {"Wi-Fi", "WLAN"}},
      {K::ethernet, {"Ethernet", "Ethernet"}},
      {K::other, {"Connected", "Verbunden"}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const auto& [rssi, text] : signals) EXPECT_EQ(Phrases::wifiSignalText(rssi), text.in(locale)) << rssi;
    for (const auto& [kind, text] : kinds) EXPECT_EQ(Phrases::connectionKindLabel(kind), text.in(locale));
    // 866.7 rounds to 867, and 0.5 rounds up to 1 rather than vanishing. A rate of zero or less
    // has no text.
    EXPECT_EQ(Phrases::linkRateText(866.7), "867 Mbps") << "in every language";
    EXPECT_EQ(Phrases::linkRateText(0.5), "1 Mbps");
    EXPECT_FALSE(Phrases::linkRateText(0));
    EXPECT_FALSE(Phrases::linkRateText(-3));
    // The detail joins the signal and the link rate with a dot. A part without a text also drops
    // the separator, so -80 with a rate of 0 reads just "Weak signal", and with neither part there
    // is no detail at all.
    EXPECT_EQ(Phrases::connectionDetail(-60, 866.7),
              EnDe({"Good signal · 867 Mbps", "Gutes Signal · 867 Mbps"}).in(locale));
    EXPECT_EQ(Phrases::connectionDetail(std::nullopt, 400), "400 Mbps");
    EXPECT_EQ(Phrases::connectionDetail(-80, 0), EnDe({"Weak signal", "Schwaches Signal"}).in(locale));
    EXPECT_FALSE(Phrases::connectionDetail(std::nullopt, std::nullopt));
    EXPECT_FALSE(Phrases::connectionDetail(std::nullopt, 0));
    EXPECT_EQ(
        Phrases::perAppNetworkNote(),
        EnDe({"Per-app figures are live while the Network section is open and sampled every 5 minutes otherwise, "
              "so short-lived processes can be missed. Traffic within this laptop and through a VPN is counted here "
              "but not in the Wi-Fi total.",
              "Die Werte pro App sind live, solange der Bereich „Netzwerk“ offen ist, und werden sonst alle 5 Minuten "
              "erfasst, daher können kurzlebige Prozesse fehlen. Verkehr innerhalb dieses Laptops und über ein VPN "
              "wird hier "
              "mitgezählt, aber nicht in der WLAN-Summe."})
            .in(locale));
  }
}

TEST_F(Texts, PeriodLabel) {
  // The calendar decides where days begin. Its own en_US does not decide the language: the same
  // calendar is used for the German labels, which follow the current locale.
  const cal::Calendar berlin("en_US", "Europe/Berlin");
  const Date monday = *berlin.date({2024, 3, 4, 0, 0, 0});
  // A fixed day length works here because Berlin has no clock change between the end of December
  // and early March. A row reaching into late March would need calendar arithmetic.
  const double day = 86400;
  struct Row {
    std::string name;
    Date start, end;
    EnDe label;
  };
  // The end is exclusive, so a period ending at Wednesday's midnight is labelled up to Tuesday. An
  // empty period would then end on the day before it starts, hence its rule of showing the start.
  // 65 days before March 4, 2024 is December 30, 2023, counting 29 days in February. The year is
  // written once unless the two days fall in different years.
  const Row rows[] = {
      {"midnight to midnight is one day", monday, monday + day, {"Mar 4, 2024", "4. März 2024"}},
      {"Monday to Wednesday midnight ends on Tuesday",
       monday,
       monday + 2 * day,
       {"Mar 4 – Mar 5, 2024", "4. März – 5. März 2024"}},
      {"across the year",
       monday - 65 * day,
       monday + day,
       {"Dec 30, 2023 – Mar 4, 2024", "30. Dez. 2023 – 4. März 2024"}},
      {"an empty period shows its start", monday, monday, {"Mar 4, 2024", "4. März 2024"}},
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Row& row : rows)
      EXPECT_EQ(Phrases::periodLabel(row.start, row.end, berlin), row.label.in(locale)) << row.name;
  }
}

}  // namespace
}  // namespace avrine::test_phrases
