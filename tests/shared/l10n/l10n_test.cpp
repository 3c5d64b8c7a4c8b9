/*
 * Checks how the language of texts and the locale of formats are chosen and how texts are then
 * built. Environment variables name the user's choice, setCurrentLocale replaces it for the whole
 * process, and ScopedOverride binds a language or locale on one thread until its scope ends. tr
 * looks its key up in the bundle this selects, answers with the key where there is no entry, and
 * fills in the placeholders. Locale and resource folder are shared by all tests in the process, so
 * a test that changes them puts them back.
 */
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::L10n::test_l10n {
namespace {

// Pins the user's locale and the tables to the source tree's, and puts both back afterwards.
struct L10nTest : ::testing::Test {
  void SetUp() override {
    setResourceDirectory(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources");
    setCurrentLocale("en_US");
  }
  void TearDown() override {
    // nullopt hands the choice back to the environment.
    setCurrentLocale(std::nullopt);
    setResourceDirectory(defaultResourceDirectory());
  }
};

TEST_F(L10nTest, WithoutBindingTheUsersLanguageAndLocaleApply) {
  // An empty language stands for the English texts, which are the keys themselves.
  EXPECT_EQ(bundle().language(), "");
  EXPECT_EQ(locale(), "en_US");
  EXPECT_FALSE(language());
  EXPECT_FALSE(localeOverride());
  // The key has plain spaces, but the result joins the figures and units with no-break spaces. The
  // expected texts therefore spell them as escapes.
  EXPECT_EQ(tr("%lld h %lld min", {2, 5}), "2\u00a0h\u00a05\u00a0min");
  EXPECT_EQ(tr("A text nobody translated"), "A text nobody translated");

  setCurrentLocale("de_DE");  // a German user: the German table by its language
  EXPECT_EQ(bundle().language(), "de");
  EXPECT_EQ(locale(), "de_DE");
  EXPECT_EQ(tr("%lld h %lld min", {2, 5}), "2\u00a0Std.\u00a05\u00a0Min.");
  EXPECT_EQ(tr("A text nobody translated"), "A text nobody translated");
}

TEST_F(L10nTest, BoundLanguageAppliesInsideTheScopeOnlyAndNests) {
  {
    ScopedOverride german("de");
    EXPECT_EQ(language(), "de");
    EXPECT_EQ(bundle().language(), "de");
    EXPECT_EQ(locale(), "de");
    // The argument goes in as given, and only the text around it is translated. That is why the
    // caller passes "Std." here and "h" under English.
    EXPECT_EQ(tr("%@ left", {std::string("3\u00a0Std.")}), "Noch 3\u00a0Std.");
    {
      // No table of its own: the texts of the user's language, the locale of the code.
      ScopedOverride japanese("ja");
      EXPECT_EQ(bundle().language(), "");
      EXPECT_EQ(locale(), "ja");
      EXPECT_EQ(tr("%@ left", {std::string("3\u00a0h")}), "3\u00a0h left");
    }
    EXPECT_EQ(locale(), "de");
    EXPECT_EQ(tr("%@ left", {std::string("1\u00a0Std.")}), "Noch 1\u00a0Std.");
  }
  EXPECT_FALSE(language());
  EXPECT_EQ(locale(), "en_US");
  EXPECT_EQ(tr("%@ left", {std::string("1\u00a0h")}), "1\u00a0h left");
}

TEST_F(L10nTest, LanguageWithoutTableFollowsTheUsersLanguage) {
  // With a German user the fallback becomes visible: an unknown code must lead to "de", not to
  // English.
  setCurrentLocale("de_AT");
  {
    ScopedOverride unknown("xx");
    EXPECT_EQ(bundle().language(), "de");
    EXPECT_EQ(locale(), "xx");
  }
  // English needs no file of its own: it is the keys.
  ScopedOverride english("en");
  // Were English treated as a language without a table, this would fall back to the user's German.
  EXPECT_EQ(tr("%@ left", {std::string("1\u00a0h")}), "1\u00a0h left");
  EXPECT_EQ(locale(), "en");
}

TEST_F(L10nTest, LocaleOverrideChangesTheLocaleNotTheTexts) {
  {
    ScopedOverride formats(std::nullopt, "de_DE");
    EXPECT_EQ(localeOverride(), "de_DE");
    EXPECT_FALSE(language());
    EXPECT_EQ(locale(), "de_DE");
    EXPECT_EQ(bundle().language(), "");
    {
      ScopedOverride french("fr");  // a bound language wins over the locale override, which stays bound
      EXPECT_EQ(locale(), "fr");
      EXPECT_EQ(localeOverride(), "de_DE");
    }
    EXPECT_EQ(locale(), "de_DE");
  }
  EXPECT_FALSE(localeOverride());
  EXPECT_EQ(locale(), "en_US");
}

TEST_F(L10nTest, BindingsBelongToTheirThread) {
  ScopedOverride german("de", "de_DE");
  // Starts with a text, so the nullopt expected below proves that the thread wrote it.
  std::optional<std::string> otherLanguage = "unset";
  std::string otherLocale, otherText;
  // The join comes before the checks, so the thread has finished writing the three variables when
  // they are read.
  std::thread([&] {
    otherLanguage = language();
    otherLocale = locale();
    otherText = tr("%@ left", {std::string("1\u00a0h")});
  }).join();
  EXPECT_FALSE(otherLanguage);
  EXPECT_EQ(otherLocale, "en_US");
  EXPECT_EQ(otherText, "1\u00a0h left");
  EXPECT_EQ(tr("%@ left", {std::string("1\u00a0Std.")}), "Noch 1\u00a0Std.");
}

TEST_F(L10nTest, LanguageCodesNeverLeaveTheTableFolder) {
  test::TempDir dir;
  // Lies one folder above the tables, exactly where l10n/../secret.json would lead.
  test::writeFile(dir / "secret.json", R"({"%@ left": "leaked"})");
  // Creates the l10n folder. Without it the path through ".." could not be resolved, and the test
  // would pass even if codes were used unchecked.
  test::writeFile(dir / "l10n" / "en.json", "{}");
  setResourceDirectory(dir.path());
  ScopedOverride escape("../secret");
  EXPECT_EQ(tr("%@ left", {std::string("1\u00a0h")}), "1\u00a0h left");
}

TEST_F(L10nTest, BrokenTablesFallBackWithoutFailing) {
  test::TempDir dir;
  // A file that does not parse and one whose top level is not an object both count as an empty
  // table: the texts stay English while the locale still follows the bound code.
  test::writeFile(dir / "l10n" / "fr.json", "{ not json");
  test::writeFile(dir / "l10n" / "it.json", R"(["an", "array"])");
  test::writeFile(dir / "l10n" / "nl.json", R"({"%@ left": 7, "%lld min": "%lld minuten"})");
  setResourceDirectory(dir.path());
  for (const char* code : {"fr", "it"}) {
    ScopedOverride bound(code);
    EXPECT_EQ(tr("%@ left", {std::string("1\u00a0h")}), "1\u00a0h left") << code;
    EXPECT_EQ(locale(), code);
  }
  ScopedOverride dutch("nl");  // entries that are not texts are skipped, the rest are used
  EXPECT_EQ(tr("%@ left", {std::string("1\u00a0h")}), "1\u00a0h left");
  EXPECT_EQ(tr("%lld min", {3}), "3 minuten");
}

TEST(BundleTest, LooksUpKeysAndAnswersUnknownOnesWithTheKey) {
  // The entries come unsorted and with "b" twice. Lookup must find them all the same, and the
  // first of two equal keys wins, hence B1.
  Bundle b("de", {{"b", "B1"}, {"a", "A"}, {"b", "B2"}});
  EXPECT_EQ(b.language(), "de");
  EXPECT_EQ(b.lookup("a"), "A");
  EXPECT_EQ(b.lookup("b"), "B1");
  EXPECT_EQ(b.lookup("c"), "c");
  EXPECT_TRUE(Bundle().empty());
  EXPECT_EQ(Bundle().lookup("anything"), "anything");
}

TEST(SubstitutionTest, PlaceholdersTakeTheirArguments) {
  struct Case {
    std::string key;
    std::vector<Arg> args;
    std::string expected;
  };
  // A percent sign that starts no known placeholder stays as it is, so "%lld% now" with 57 gives
  // "57% now", while "%%" gives one sign. Numbered placeholders count from 1 and may repeat. The
  // kind of argument need not match the placeholder. The smallest 64-bit value is written as a
  // subtraction because its digits alone do not fit a signed literal.
  const Case cases[] = {
      {"%lld% now", {57}, "57% now"},
      {"%@, %lld% of your battery use in the last %lld minutes.",
       {std::string("Mail"), 12, 30},
       "Mail, 12% of your battery use in the last 30 minutes."},
      {"%2$@ before %1$@", {std::string("one"), std::string("two")}, "two before one"},
      {"%1$lld and %1$lld again", {4}, "4 and 4 again"},
      {"100%% sure", {}, "100% sure"},
      {"%lld", {std::int64_t{-9223372036854775807LL - 1}}, "-9223372036854775808"},
      {"%@ and %@", {std::string("only one")}, "only one and %@"},  // a missing argument stays visible
      {"%3$@", {std::string("a")}, "%3$@"},
      {"%d and %s are not ours", {1, std::string("x")}, "%d and %s are not ours"},
      {"%lld items", {std::string("some")}, "some items"},
      {"trailing %", {}, "trailing %"},
      {"%@", {std::string("%lld")}, "%lld"},  // arguments are never read as placeholders
  };
  // This test does not use the fixture, so it pins English itself. Under another locale a table
  // could translate some of these keys.
  L10n::setCurrentLocale("en_US");
  for (const auto& c : cases) EXPECT_EQ(tr(c.key, c.args), c.expected) << c.key;
  L10n::setCurrentLocale(std::nullopt);
}

TEST_F(L10nTest, TranslationsMayReorderArguments) {
  ScopedOverride german("de");
  // The arguments keep the order of the key, app first and figure second, while the German text
  // shows the figure first.
  EXPECT_EQ(tr("%@ used %lld% of your battery.", {std::string("Safari"), 12}),
            "12\u00a0% deines Akkus hat Safari verbraucht.");
}

TEST(LocaleTest, CurrentLocaleComesFromTheEnvironment) {
  // LANGUAGE comes before the other variables for the language of texts, so a value from the
  // machine running the test would spoil the expectations.
  test::ScopedEnvironment noLanguageList({{"LANGUAGE", std::nullopt}});
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  // LC_ALL wins over LC_MESSAGES, and that over LANG; an empty value counts as unset. The encoding
  // after the dot and the modifier after the @ are cut off, so "fr_FR.UTF-8@euro" gives "fr_FR".
  // For texts, C, POSIX and no value at all lead to "en_US".
  const Case cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8", "de_DE"},
      {nullptr, "fr_FR.UTF-8@euro", "en_GB.UTF-8", "fr_FR"},
      {nullptr, nullptr, "en_GB.UTF-8", "en_GB"},
      {"", "", "pt_BR", "pt_BR"},
      {nullptr, nullptr, "C.UTF-8", "en_US"},
      {nullptr, nullptr, "POSIX", "en_US"},
      {nullptr, nullptr, nullptr, "en_US"},
  };
  // nullptr removes the variable while "" sets it to an empty text, two states the rows tell
  // apart.
  auto put = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  // Copied into strings because a later setenv or unsetenv may invalidate the pointers getenv
  // returned.
  const std::string saved[3] = {getenv("LC_ALL") ? getenv("LC_ALL") : "",
                                getenv("LC_MESSAGES") ? getenv("LC_MESSAGES") : "",
                                getenv("LANG") ? getenv("LANG") : ""};
  // A locale set explicitly would hide the environment, so it has to go first.
  setCurrentLocale(std::nullopt);
  for (const auto& c : cases) {
    put("LC_ALL", c.lcAll);
    put("LC_MESSAGES", c.lcMessages);
    put("LANG", c.lang);
    EXPECT_EQ(currentLocale(), c.expected);
    EXPECT_EQ(locale(), c.expected);
  }
  // LANG and the others are unset by now, so the answer can only come from this call.
  setCurrentLocale("it_IT");
  EXPECT_EQ(currentLocale(), "it_IT");
  setCurrentLocale(std::nullopt);
  put("LC_ALL", saved[0].c_str());
  put("LC_MESSAGES", saved[1].c_str());
  put("LANG", saved[2].c_str());
}

// Whoever keeps translated texts learns from the generation when to make them again: it moves with every
// change of what lookups resolve, the environment's locale included, and stays while nothing changed.
TEST(LocaleTest, TheGenerationMovesWhenWhatLookupsResolveChanges) {
  test::ScopedEnvironment noLanguageList({{"LANGUAGE", std::nullopt}});
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved;
  // An optional keeps an unset variable apart from an empty one, so the end of the test can
  // restore either.
  for (const char* name : names)
    saved.push_back(getenv(name) ? std::optional<std::string>(getenv(name)) : std::nullopt);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "en_GB.UTF-8", 1);
  setCurrentLocale(std::nullopt);
  std::uint64_t seen = generation();
  // Tells whether the generation differs from the one last seen and remembers the new one. Each
  // call thus compares with the call before it, so adding or moving one changes what the next one
  // measures.
  const auto moved = [&seen] {
    const std::uint64_t now = generation();
    return std::exchange(seen, now) != now;
  };
  EXPECT_FALSE(moved()) << "nothing changed";
  EXPECT_EQ(currentLocale(), "en_GB");
  EXPECT_FALSE(moved()) << "a lookup changes nothing";
  // No function of the library is told about this change; generation has to notice it by looking
  // at the environment again.
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_TRUE(moved()) << "the environment names another locale";
  EXPECT_EQ(tr("Battery %lld percent", {74}), "Akku 74 Prozent");
  setenv("LANG", "de_DE.UTF-8@euro", 1);
  // Without its modifier the value is still de_DE, so kept texts remain valid.
  EXPECT_FALSE(moved()) << "another spelling of the same locale";
  setCurrentLocale("en_US");
  EXPECT_TRUE(moved());
  {
    ScopedOverride german("de");
    // A binding on the thread counts as a change too, and leaving its scope counts as another,
    // checked just below. Otherwise German texts could be kept on after the scope.
    EXPECT_TRUE(moved());
  }
  EXPECT_TRUE(moved());
  setCurrentLocale(std::nullopt);
  EXPECT_TRUE(moved());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

// Each kind of output takes its locale from its own variable in POSIX order (LC_ALL, the kind's own,
// LANG); the language of the texts from LANGUAGE first, its first entry with a table.
TEST(LocaleTest, EachKindOfOutputFollowsItsOwnVariable) {
  struct Case {
    const char* name;
    test::ScopedEnvironment::Values environment;
    const char* messages;
    const char* time;
    const char* numeric;
    const char* measurement;
    const char* table;  // the language of the texts' table; empty: English
  };
  using V = std::optional<std::string>;
  // LANGUAGE affects only the texts. In "fr:de_AT" the entry fr has no table and is passed over,
  // de_AT uses the table "de", and times still follow LANG with fr_FR. If no entry has a table, as
  // in "fr:it", the list is ignored and LC_MESSAGES decides. C and POSIX give "en_US" for messages
  // but kPosixLocale for the other kinds.
  const Case cases[] = {
      {"times and measures of their own",
       {{"LANG", V("en_US.UTF-8")}, {"LC_TIME", V("en_GB.UTF-8")}, {"LC_MEASUREMENT", V("en_GB.UTF-8")}},
       "en_US",
       "en_GB",
       "en_US",
       "en_GB",
       ""},
      {"C beside more specific variables",
       {{"LANG", V("C.UTF-8")}, {"LC_TIME", V("de_DE.UTF-8")}, {"LC_NUMERIC", V("de_DE.UTF-8")}},
       "en_US",
       "de_DE",
       "de_DE",
       kPosixLocale,
       ""},
      {"C for every kind: English texts, the C locale's own times, numbers and measures",
       {{"LC_ALL", V("C")}, {"LANG", V("de_DE.UTF-8")}},
       "en_US",
       kPosixLocale,
       kPosixLocale,
       kPosixLocale,
       ""},
      {"POSIX times beside German texts",
       {{"LANG", V("de_DE.UTF-8")}, {"LC_TIME", V("POSIX")}},
       "de_DE",
       kPosixLocale,
       "de_DE",
       "de_DE",
       "de"},
      {"LC_ALL over every kind's own",
       {{"LC_ALL", V("de_AT.UTF-8")}, {"LC_TIME", V("en_GB.UTF-8")}, {"LANG", V("en_US")}},
       "de_AT",
       "de_AT",
       "de_AT",
       "de_AT",
       "de"},
      {"messages of their own",
       {{"LC_MESSAGES", V("de_DE.UTF-8")}, {"LANG", V("en_GB.UTF-8")}},
       "de_DE",
       "en_GB",
       "en_GB",
       "en_GB",
       "de"},
      {"a language list",
       {{"LANGUAGE", V("de:en")}, {"LANG", V("en_US.UTF-8")}},
       "de",
       "en_US",
       "en_US",
       "en_US",
       "de"},
      {"the list's first entry with a table",
       {{"LANGUAGE", V("fr:de_AT")}, {"LANG", V("fr_FR.UTF-8")}},
       "de_AT",
       "fr_FR",
       "fr_FR",
       "fr_FR",
       "de"},
      {"English always has its table",
       {{"LANGUAGE", V("en_GB:de")}, {"LANG", V("de_DE.UTF-8")}},
       "en_GB",
       "de_DE",
       "de_DE",
       "de_DE",
       ""},
      {"a list without a table of ours",
       {{"LANGUAGE", V("fr:it")}, {"LC_MESSAGES", V("de_DE")}, {"LANG", V("fr_FR")}},
       "de_DE",
       "fr_FR",
       "fr_FR",
       "fr_FR",
       "de"},
      {"empty variables count as unset",
       {{"LANGUAGE", V("")}, {"LC_ALL", V("")}, {"LANG", V("pt_BR")}},
       "pt_BR",
       "pt_BR",
       "pt_BR",
       "pt_BR",
       ""},
      {"nothing set", {}, "en_US", "en_US", "en_US", "en_US", ""},
  };
  // Which entry of a LANGUAGE list is taken depends on the tables that exist, so the rows need the
  // source tree's folder.
  setResourceDirectory(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources");
  setCurrentLocale(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Begins with all seven variables unset and then lays the row's own values over them, so
    // nothing from the machine's environment reaches a case.
    test::ScopedEnvironment::Values environment;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "LC_MEASUREMENT", "LANG"})
      environment.emplace_back(name, std::nullopt);
    // A row may name only variables from the list above, because the result of the search is used
    // without comparing it with the end.
    for (const auto& [name, value] : c.environment)
      std::find_if(environment.begin(), environment.end(), [&name = name](const auto& e) { return e.first == name; })
          ->second = value;
    test::ScopedEnvironment scoped(environment);
    // Without a category the answer is the one for messages.
    EXPECT_EQ(currentLocale(), c.messages);
    EXPECT_EQ(currentLocale(Category::messages), c.messages);
    EXPECT_EQ(currentLocale(Category::time), c.time);
    EXPECT_EQ(currentLocale(Category::numeric), c.numeric);
    EXPECT_EQ(currentLocale(Category::measurement), c.measurement);
    EXPECT_EQ(locale(Category::time), c.time);
    // The table can be coarser than the locale: de_AT reads "de", and a locale without a table,
    // such as pt_BR, gives the empty name of English.
    EXPECT_EQ(bundle().language(), c.table);
  }
  // A locale set explicitly, and one bound on the thread, stand for every kind.
  test::ScopedEnvironment scoped({{"LANG", V("en_US.UTF-8")}, {"LC_TIME", V("en_GB.UTF-8")}});
  setCurrentLocale("de_DE");
  EXPECT_EQ(currentLocale(Category::time), "de_DE");
  setCurrentLocale(std::nullopt);
  {
    ScopedOverride bound(std::nullopt, "fr_FR");
    EXPECT_EQ(locale(Category::time), "fr_FR");
    EXPECT_EQ(locale(Category::measurement), "fr_FR");
  }
  // With the explicit locale and the binding both gone, LC_TIME decides again.
  EXPECT_EQ(locale(Category::time), "en_GB");
  setResourceDirectory(defaultResourceDirectory());
}

TEST(ResourceTest, DefaultFolderHonoursTheEnvironment) {
  setenv("AVRINE_RESOURCES", "/opt/somewhere/resources", 1);
  EXPECT_EQ(defaultResourceDirectory(), "/opt/somewhere/resources");
  // From here on the function has to find the folder without help from the environment.
  unsetenv("AVRINE_RESOURCES");
  // A build tree has no installed share folder beside its executables.
  EXPECT_EQ(defaultResourceDirectory(), std::filesystem::path(AVRINE_SOURCE_DIR) / "resources");
  // Replaces the folder in use, whatever the default would be, so the next test needs the reset
  // below.
  setResourceDirectory("/elsewhere");
  EXPECT_EQ(resourceDirectory(), "/elsewhere");
  setResourceDirectory(defaultResourceDirectory());
}

TEST_F(L10nTest, BindsFiguresToTheirUnits) {
  struct Case {
    const char* name;
    std::string text;
    std::string bound;
  };
  // Only a unit right after a figure is bound, and only if the word ends there: "5 minutes" begins
  // like "5 min" but stays. "2 Std. 50 Min. left" gets three joins, the one between its two parts
  // included, while the space before "left" may still break. After a slash a word joiner keeps
  // "U/min" on one line. Text that is already bound comes back unchanged, so binding twice does no
  // harm.
  const std::vector<Case> cases = {
      {"watts", "Using 8.4 W now", "Using 8.4\u00a0W now"},
      {"grouped figure, unit with a slash", "Lüfter 1.925 U/min", "Lüfter 1.925\u00a0U/\u2060min"},
      {"compound duration", "2 Std. 50 Min. left", "2\u00a0Std.\u00a050\u00a0Min. left"},
      {"percent and degrees", "57 % at 35 °C", "57\u00a0% at 35\u00a0°C"},
      {"a unit's letters running on are a word", "in 5 minutes, 3 days, 2 Watt", "in 5 minutes, 3 days, 2 Watt"},
      {"no figure before", "W h min", "W h min"},
      {"a figure then a word", "3 apps", "3 apps"},
      {"a translation's own joins", "2\u00a0Std. 50\u00a0Min.", "2\u00a0Std.\u00a050\u00a0Min."},
      {"already bound", "8.4\u00a0W", "8.4\u00a0W"},
      {"a slash unit already bound", "1.925\u00a0U/\u2060min", "1.925\u00a0U/\u2060min"},
  };
  for (const auto& c : cases) EXPECT_EQ(bindUnits(c.text), c.bound) << c.name;
  // The figure is already formatted text, so its grouping comma stays untouched.
  EXPECT_EQ(withUnit("4,821", "mAh"), "4,821\u00a0mAh");
}

}  // namespace
}  // namespace avrine::L10n::test_l10n
