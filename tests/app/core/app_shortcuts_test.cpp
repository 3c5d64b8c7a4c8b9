/*
 * Compares the app's shortcuts with a table written out here: their order, titles, phrases,
 * symbols and commands. Each shortcut's action also goes through the argument check and must come
 * back unchanged, and the listing is read in German to show its layout. The other tests parse
 * former action names and search names, titles and phrases in both languages for another
 * platform's words. The locale is set through static calls, so the first test resets it at its
 * end.
 */
#include "app/core/app_shortcuts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/core/intent_declarations.h"
#include "shared/l10n/l10n.h"
#include "tests/support/other_platform_words.h"
#include "avrine_source_dir.h"

namespace avrine::test_app_shortcuts {
namespace {

TEST(AppShortcutsTest, TheListInOrderWithItsPhrasesTitlesSymbolsAndCommands) {
  L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
  L10n::setCurrentLocale("en_US");
  struct Row {
    std::string title;
    std::vector<std::string> phrases;
    std::string symbol;
    std::string command;
  };
  const Row rows[] = {
      {"Battery Time Left",
       {"How long will my battery last with Avrine", "Battery time left in Avrine",
        "How much battery is left in Avrine"},
       "battery.75percent",
       "avrine do get-battery-time-left"},
      {"Battery Status",
       {"Battery status in Avrine", "Check my battery with Avrine"},
       "info.circle",
       "avrine do get-battery-status"},
      {"Laptop Temperature",
       {"Laptop temperature in Avrine", "How hot is my laptop with Avrine"},
       "thermometer.medium",
       "avrine do get-temperature"},
      {"Top Up",
       {"Top up my laptop with Avrine", "Charge my laptop to full with Avrine"},
       "bolt.fill",
       "avrine do start-top-up"},
      {"Stop Top Up", {"Stop topping up with Avrine"}, "bolt.slash", "avrine do stop-top-up"},
      {"Set Charge Limit",
       {"Set the charge limit in Avrine"},
       "battery.100percent.bolt",
       "avrine do set-charge-limit limit=80"},
      {"Charge Control On",
       {"Turn on Charge Control in Avrine"},
       "bolt.batteryblock",
       "avrine do set-charge-control on=true"},
      {"Charge Control Off",
       {"Turn off Charge Control in Avrine"},
       "powerplug",
       "avrine do set-charge-control on=false"},
  };
  const auto shortcuts = appShortcuts();
  // Stops the test when the counts differ, because the loop reads both lists with one index.
  ASSERT_EQ(shortcuts.size(), std::size(rows));
  std::size_t phrases = 0;
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    const AppShortcut& s = shortcuts[i];
    const Row& row = rows[i];
    SCOPED_TRACE(row.title);
    EXPECT_EQ(L10n::tr(s.shortTitle), row.title);
    EXPECT_EQ(s.symbol, row.symbol);
    EXPECT_EQ(shortcutCommand(s), row.command);
    std::vector<std::string> spoken;
    for (const auto& fixed : s.phrases) {
      // The app's name follows the fixed text directly, once, at the end.
      EXPECT_EQ(fixed.back(), ' ') << fixed;
      EXPECT_EQ(fixed.find("Avrine"), std::string::npos) << fixed;
      // Adds the app's name to the fixed text, which gives the whole sentence as the table spells
      // it out.
      spoken.push_back(spokenPhrase(fixed));
    }
    EXPECT_EQ(spoken, row.phrases);
    phrases += s.phrases.size();
    // Every command runs a declared action with arguments its checks accept.
    EXPECT_EQ(checkRequest(appIntentDeclarations(), s.action), (std::variant<IntentRequest, std::string>(s.action)));
  }
  // 3 + 2 + 2 + 2 phrases for the first four shortcuts and one for each of the last four.
  EXPECT_EQ(phrases, 13u);
  EXPECT_EQ(appShortcuts(), shortcuts) << "built anew, the same every time";

  L10n::setCurrentLocale("de_DE");
  // As a Linux user runs them: the command, not a phrase to speak.
  const auto listing = shortcutsListing();
  // rfind with position 0 looks only at the start, so this tests that the listing begins with the
  // line. Titles are padded to one width: Akkulaufzeit has 12 letters and 10 spaces, Ladegrenze
  // festlegen 20 characters and 2 spaces, so both commands start after 22.
  EXPECT_EQ(listing.rfind("Akkulaufzeit          avrine do get-battery-time-left\n", 0), 0u) << listing;
  EXPECT_NE(listing.find("\nLadegrenze festlegen  avrine do set-charge-limit limit=80\n"), std::string::npos)
      << listing;
  // No command is listed as a phrase to speak, in quotes.
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.find("avrine do") != std::string::npos) {
      EXPECT_EQ(line.find("“"), std::string::npos) << line;
    }
  L10n::setCurrentLocale(std::nullopt);
}

// A script written for an action's former name runs the action under its present one.
TEST(AppShortcutsTest, FormerActionNamesStillRun) {
  // Both spellings of the old name have to work, with hyphens and in capitals, and give today's
  // action without arguments.
  for (const char* former : {"get-mac-temperature", "GetMacTemperature"})
    EXPECT_EQ(parseIntentCommand(appIntentDeclarations(), {former}),
              (std::variant<IntentRequest, std::string>(IntentRequest{intents::kGetTemperature, {}})))
        << former;
}

// What scripts and the desktop call the actions, and how the shortcuts read, in either language.
TEST(AppShortcutsTest, ActionsAndShortcutsNameNoOtherPlatform) {
  std::vector<std::string> texts;
  for (const char* language : {"en", "de"}) {
    // Holds for one round of the loop, so titles and phrases are collected once in each language.
    L10n::ScopedOverride bound(language);
    for (const auto& d : appIntentDeclarations()) {
      texts.insert(texts.end(), {d.method, d.command(), L10n::tr(d.title)});
      for (const auto& p : d.parameters) texts.insert(texts.end(), {p.name, L10n::tr(p.title)});
    }
    for (const auto& s : appShortcuts()) {
      texts.push_back(L10n::tr(s.shortTitle));
      for (const auto& fixed : s.phrases) texts.push_back(spokenPhrase(fixed));
    }
  }
  // ADD_FAILURE lets the loop go on, so one run names every offending text.
  for (const auto& text : texts)
    if (auto word = test::otherPlatformWord(text)) ADD_FAILURE() << "names " << *word << ": " << text;
}

}  // namespace
}  // namespace avrine::test_app_shortcuts
