#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "shared/texts/process_labels.h"
#include "tests/support/other_platform_words.h"
#include "tests/support/test_support.h"

namespace avrine::test_l10n_tables {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = AVRINE_SOURCE_DIR;

nlohmann::json table(const std::string& language) {
  return nlohmann::json::parse(test::readFile(kSource / "resources" / "l10n" / (language + ".json")));
}

// The text of a C++ string literal's body: the escapes the sources use.
std::string unescape(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char c = body[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// Every key the sources look up: the literal (adjacent literals joined) handed to L10n's tr(), and the
// localized labels of the process table.
std::set<std::string> keysInUse() {
  static const std::regex call(R"re(\btr\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+))re");
  static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
  std::set<std::string> keys;
  for (const char* folder : {"app", "shared", "platform", "widget"}) {
    if (!fs::exists(kSource / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string text = test::readFile(entry.path());
      for (auto m = std::sregex_iterator(text.begin(), text.end(), call); m != std::sregex_iterator(); ++m) {
        const std::string literals = (*m)[1];
        std::string key;
        for (auto l = std::sregex_iterator(literals.begin(), literals.end(), literal); l != std::sregex_iterator(); ++l)
          key += unescape((*l)[1]);
        keys.insert(key);
      }
    }
  }
  for (const auto& label : ProcessLabelTable::load(kSource / "resources" / "process_labels.json").labels())
    if (label.localized) keys.insert(label.text);
  return keys;
}

TEST(L10nTables, EveryKeyInUseIsInTheEnglishTable) {
  const auto english = table("en");
  std::string missing;
  for (const auto& key : keysInUse())
    if (!english.contains(key)) missing += "\n  " + key;
  EXPECT_TRUE(missing.empty()) << "keys missing from resources/l10n/en.json:" << missing;
  for (const auto& [key, text] : english.items()) EXPECT_EQ(text, key) << "English is the keys themselves";
}

TEST(L10nTables, TheGermanTableIsComplete) {
  const auto english = table("en");
  const auto german = table("de");
  std::string missing;
  for (const auto& [key, text] : english.items())
    if (!german.contains(key) || !german[key].is_string() || german[key].get<std::string>().empty())
      missing += "\n  " + key;
  EXPECT_TRUE(missing.empty()) << "keys missing from resources/l10n/de.json:" << missing;
}

// A translation takes the same values as its key: as many "%@" and "%lld" (positions may reorder them).
TEST(L10nTables, TranslationsKeepTheirPlaceholders) {
  static const std::regex placeholder(R"(%(?:(\d+)\$)?(lld|@))");
  const auto kinds = [](const std::string& text) {
    std::multiset<std::string> out;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), placeholder); m != std::sregex_iterator(); ++m)
      out.insert((*m)[2]);
    return out;
  };
  const auto german = table("de");
  for (const auto& [key, text] : german.items())
    if (text.is_string()) {
      EXPECT_EQ(kinds(text.get<std::string>()), kinds(key)) << key;
    }
}

// A word of another platform is found as a word of its own, never inside a longer one.
TEST(OtherPlatformWords, FoundAsWholeWords) {
  const std::pair<const char*, std::optional<std::string_view>> rows[] = {
      {"Battery 3.5 W → Mac", "Mac"},
      {"Mac’s chip", "Mac"},
      {"current MacBook batteries", "Mac"},
      {"Menu bar shows", "menu bar"},
      {"In der Menüleiste zeigen", "Menüleiste"},
      {"macOS estimate", "macOS"},
      {"Magic Mouse, 45%", "Magic Mouse"},
      {"AirPods Pro", "AirPods"},
      {"Machine learning", std::nullopt},
      {"an Applet", std::nullopt},
      {"Pathfinder", std::nullopt},
      {"MAC address", std::nullopt},
      {"Battery 3.5 W → Laptop", std::nullopt},
  };
  for (const auto& [text, word] : rows) EXPECT_EQ(test::otherPlatformWord(text), word) << text;
}

// Texts, translations and process labels speak of this system: its laptop, kernel, tray and desktop.
TEST(L10nTables, NoTextNamesAnotherPlatform) {
  for (const char* language : {"en", "de"}) {
    const auto texts = table(language);
    for (const auto& [key, text] : texts.items()) {
      if (auto word = test::otherPlatformWord(key)) ADD_FAILURE() << language << " key names " << *word << ": " << key;
      if (auto word = text.is_string() ? test::otherPlatformWord(text.get<std::string>()) : std::nullopt)
        ADD_FAILURE() << language << " text names " << *word << ": " << text;
    }
  }
  for (const auto& label : ProcessLabelTable::load(kSource / "resources" / "process_labels.json").labels())
    if (auto word = test::otherPlatformWord(label.text))
      ADD_FAILURE() << "process label names " << *word << ": " << label.text;
}

}  // namespace
}  // namespace avrine::test_l10n_tables
