#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shared/texts/process_labels.h"
#include "tests/support/other_platform_words.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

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

// Every key the sources look up: the literal (adjacent literals joined) handed to L10n's tr() (or to a
// page's ltr(), which hands it on), and the localized labels of the process table.
std::set<std::string> keysInUse() {
  static const std::regex call(R"re(\bl?tr\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+))re");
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

// Adds every string literal of a C++ source to `found`: each on its own, and adjacent ones joined (where a
// key looked up by context or from a table of the code is written). Comments and character literals are
// skipped; a raw string counts as written.
void addLiterals(const std::string& text, std::set<std::string>& found) {
  const std::size_t n = text.size();
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      i = text.find('\n', i);
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      i = text.find("*/", i + 2);
      if (i != std::string::npos) i += 2;
    } else if (c == '\'' && (i == 0 || !isWordChar(text[i - 1]))) {
      for (++i; i < n && text[i] != '\'' && text[i] != '\n'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !isWordChar(text[i - 1]))) {
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open + 1);
      if (end == std::string::npos) break;
      found.insert(text.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (c == '"') {
      std::string joined;
      while (i < n && text[i] == '"') {
        std::string body;
        for (++i; i < n && text[i] != '"' && text[i] != '\n'; ++i) {
          if (text[i] == '\\' && i + 1 < n) body += text[i++];
          body += text[i];
        }
        ++i;
        found.insert(unescape(body));
        joined += unescape(body);
        std::size_t next = i;
        while (next < n && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
        if (next < n && text[next] == '"') i = next;
      }
      found.insert(joined);
    } else {
      ++i;
    }
    if (i == std::string::npos) break;
  }
}

std::set<std::string> literalsInSources() {
  std::set<std::string> found;
  for (const char* folder : {"app", "shared", "platform", "widget", "helper"}) {
    if (!fs::exists(kSource / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
      const auto ext = entry.path().extension();
      if (ext == ".cpp" || ext == ".h") addLiterals(test::readFile(entry.path()), found);
    }
  }
  for (const auto& label : ProcessLabelTable::load(kSource / "resources" / "process_labels.json").labels())
    found.insert(label.text);
  return found;
}

// A table holds only texts that some code shows: an entry whose text no source writes any more goes.
TEST(L10nTables, EveryEntryIsUsed) {
  const auto used = literalsInSources();
  std::string unused;
  const auto english = table("en");
  for (const auto& [key, text] : english.items())
    if (!used.count(key)) unused += "\n  " + key;
  EXPECT_TRUE(unused.empty()) << "entries of resources/l10n/en.json and de.json no code uses:" << unused;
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
      {"Battery 3.5\u00a0W → Mac", "Mac"},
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
      {"Battery 3.5\u00a0W → Laptop", std::nullopt},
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

// One row of resources/l10n/GLOSSARY.md: a concept's words, and the words no text may use for it.
struct GlossaryRow {
  std::string meaning, english, german;
  std::vector<std::string> notEnglish, notGerman;
};

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = line.find('|');
  while (start != std::string::npos) {
    const std::size_t end = line.find('|', start + 1);
    if (end == std::string::npos) break;
    std::string cell = line.substr(start + 1, end - start - 1);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    out.push_back(cell);
    start = end;
  }
  return out;
}

std::vector<std::string> words(const std::string& cell) {
  std::vector<std::string> out;
  std::istringstream in(cell);
  for (std::string w; std::getline(in, w, ';');) {
    w.erase(0, w.find_first_not_of(' '));
    w.erase(w.find_last_not_of(' ') + 1);
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

std::vector<GlossaryRow> glossary() {
  std::vector<GlossaryRow> rows;
  std::istringstream in(test::readFile(kSource / "resources" / "l10n" / "GLOSSARY.md"));
  for (std::string line; std::getline(in, line);) {
    const auto c = cells(line);
    if (c.size() != 5 || c[0] == "Concept" || c[0].starts_with("---")) continue;
    rows.push_back({c[0], c[1], c[2], words(c[3]), words(c[4])});
  }
  return rows;
}

// The glossary's rows are read as written: a concept, its two words, what they replace.
TEST(Glossary, RowsAreRead) {
  const auto rows = glossary();
  ASSERT_GE(rows.size(), 10u);
  const auto saver = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.english == "Power Saver"; });
  ASSERT_NE(saver, rows.end());
  EXPECT_EQ(saver->german, "Energiesparmodus");
  EXPECT_EQ(saver->notEnglish, std::vector<std::string>{"Low Power Mode"});
  EXPECT_EQ(saver->notGerman, std::vector<std::string>{"Stromsparmodus"});
  for (const auto& row : rows) EXPECT_FALSE(row.english.empty() || row.german.empty()) << row.meaning;
}

// Every English key and every German text holds to the glossary: none uses a word it replaces.
TEST(Glossary, EveryTextHoldsToIt) {
  const auto rows = glossary();
  const auto english = table("en");
  const auto german = table("de");
  for (const auto& [key, text] : english.items())
    for (const auto& row : rows)
      for (const auto& word : row.notEnglish)
        if (test::holdsWord(key, word))
  ADD_FAILURE() << "“" << word << "” for " << row.meaning << " (say “" << row.english << "”): " << key;
  for (const auto& [key, text] : german.items())
    for (const auto& row : rows)
      for (const auto& word : row.notGerman)
        if (text.is_string() && test::holdsWord(text.get<std::string>(), word))
  ADD_FAILURE() << "„" << word << "“ for " << row.meaning << " (say „" << row.german << "“): " << text;
}

// The typography the glossary asks for: English writes its apostrophes curly (’), German a space between a
// figure and its percent sign and before the dots of a label ("Öffnen …").
TEST(Glossary, TypographyHolds) {
  static const std::regex figurePercent(R"([0-9]%)");
  // A range of placeholders ("%lld…%lld") is no label.
  static const std::regex wordThenDots("[A-Za-zäöüß]…(?![%0-9])");
  const auto english = table("en");
  const auto german = table("de");
  for (const auto& [key, text] : english.items())
    EXPECT_EQ(key.find('\''), std::string::npos) << "a straight apostrophe: " << key;
  for (const auto& [key, text] : german.items()) {
    if (!text.is_string()) continue;
    const std::string german = text.get<std::string>();
    EXPECT_FALSE(std::regex_search(german, figurePercent)) << german;
    EXPECT_FALSE(std::regex_search(german, wordThenDots)) << german;
  }
}

// A text that quotes a control names it as the control is labelled: the quoted words are a label of the
// same table. Quotes of a value filled in at run time (a placeholder) or of a command are not labels.
TEST(L10nTables, QuotedLabelsAreLabels) {
  const auto english = table("en");
  const auto german = table("de");
  std::set<std::string> germanLabels;
  for (const auto& [key, text] : german.items())
    if (text.is_string()) germanLabels.insert(text.get<std::string>());
  const auto quoted = [](const std::string& text, const std::string& open, const std::string& close) {
    std::vector<std::string> out;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      const std::size_t end = text.find(close, at + open.size());
      if (end == std::string::npos) break;
      const std::string inner = text.substr(at + open.size(), end - at - open.size());
      if (inner.find('%') == std::string::npos && !inner.starts_with("avrine")) out.push_back(inner);
    }
    return out;
  };
  for (const auto& [key, text] : english.items())
    for (const auto& label : quoted(key, "“", "”"))
      EXPECT_TRUE(english.contains(label)) << "“" << label << "” is no label: " << key;
  for (const auto& [key, text] : german.items()) {
    if (!text.is_string()) continue;
    for (const auto& label : quoted(text.get<std::string>(), "„", "“"))
      EXPECT_TRUE(germanLabels.count(label)) << "„" << label << "“ is no label: " << text.get<std::string>();
  }
}

}  // namespace
}  // namespace avrine::test_l10n_tables
