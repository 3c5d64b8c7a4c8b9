#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shared/core/app_programs.h"
#include "shared/core/logger.h"
#include "avrine_source_dir.h"

namespace avrine::L10n {

namespace {

std::mutex gMutex;
std::optional<std::filesystem::path> gResourceDirectory;
std::optional<std::string> gCurrentLocale;
// Tables stay loaded for the life of the process: bundle() hands out references to them.
std::map<std::filesystem::path, std::unique_ptr<Bundle>> gTables;  // keyed by file; null when there is none
// What a lookup resolves, kept until the resource folder or the locale is set again: the table of each
// language asked for (null: none), and the preferred table with the locale it was found for.
std::map<std::string, const Bundle*, std::less<>> gByLanguage;
const Bundle* gPreferred = nullptr;
std::string gPreferredLocale;
// The variables that name the user's locales, the language's list first.
constexpr std::array<const char*, 7> kLocaleVariables = {"LANGUAGE",   "LC_ALL",         "LC_MESSAGES", "LC_TIME",
                                                         "LC_NUMERIC", "LC_MEASUREMENT", "LANG"};
// Each kind's own variable, in the order of Category.
constexpr std::array<const char*, 4> kCategoryVariables = {"LC_MESSAGES", "LC_TIME", "LC_NUMERIC", "LC_MEASUREMENT"};
// The locales the environment names, resolved once for the variables they were read from: a variable set
// again is a new string, so a lookup only compares where the variables point.
std::array<const char*, kLocaleVariables.size()> gEnvironmentVariables{};
std::array<std::string, kCategoryVariables.size()> gEnvironmentLocales;
bool gEnvironmentRead = false;
std::atomic<std::uint64_t> gGeneration{1};

constexpr std::string_view kDevelopmentLanguage = "en";

thread_local std::optional<std::string> tLanguage;
thread_local std::optional<std::string> tLocaleOverride;

const Bundle& developmentBundle() {
  static const Bundle b;
  return b;
}

// The folder of `avrine` itself, also for the programs it runs in its place.
std::filesystem::path executableDirectory() { return appExecutable().parent_path(); }

}  // namespace

std::filesystem::path defaultResourceDirectory() {
  if (const char* env = std::getenv("AVRINE_RESOURCES"); env && *env) return env;
  if (auto exeDir = executableDirectory(); !exeDir.empty()) {
    auto installed = exeDir / ".." / "share" / "avrine" / "resources";
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
  }
  return std::filesystem::path(AVRINE_SOURCE_DIR) / "resources";
}

namespace {

// Language codes name files; anything that could leave the folder is no language of ours.
bool isLanguageCode(std::string_view code) {
  return !code.empty() && code.size() <= 32 && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::unique_ptr<Bundle> loadTable(const std::string& language, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (!j.is_object()) {
    Logger::app().error("l10n: table " + language + " is not a JSON object, ignored");
    return nullptr;
  }
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.value().is_string()) entries.emplace_back(it.key(), it.value().get<std::string>());
  return std::make_unique<Bundle>(language, std::move(entries));
}

// The table of `language`, or null when it has none. Called with gMutex held.
const Bundle* tableLocked(std::string_view language) {
  if (auto known = gByLanguage.find(language); known != gByLanguage.end()) return known->second;
  const std::string name(language);
  const Bundle* table = nullptr;
  // The development language's table only lists the keys; its texts are the keys themselves.
  if (isLanguageCode(name) && name != kDevelopmentLanguage) {
    if (!gResourceDirectory) gResourceDirectory = defaultResourceDirectory();
    const auto file = *gResourceDirectory / "l10n" / (name + ".json");
    auto it = gTables.find(file);
    if (it == gTables.end()) it = gTables.emplace(file, loadTable(name, file)).first;
    table = it->second.get();
  }
  gByLanguage.emplace(name, table);
  return table;
}

// The table of a locale: the whole locale's ("pt_BR"), else its language's ("pt"); English is always there.
// Called with gMutex held.
const Bundle* localeTableLocked(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_-"));
  if (language == kDevelopmentLanguage) return &developmentBundle();
  if (const Bundle* b = tableLocked(locale)) return b;
  return language.size() < locale.size() ? tableLocked(language) : nullptr;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX", in any codeset, -> "en_US" for the texts and
// kPosixLocale for times, numbers and measures; nothing stays empty.
std::string localeName(std::string_view value, Category category = Category::messages) {
  std::string name(value.substr(0, value.find_first_of(".@")));
  if (name == "C" || name == "POSIX") return category == Category::messages ? "en_US" : kPosixLocale;
  return name;
}

std::string environmentLocaleLocked(Category category, const std::array<const char*, kLocaleVariables.size()>& values) {
  const auto value = [&](std::string_view name) -> const char* {
    for (std::size_t i = 0; i < kLocaleVariables.size(); ++i)
      if (name == kLocaleVariables[i]) return values[i] && *values[i] ? values[i] : nullptr;
    return nullptr;
  };
  if (category == Category::messages) {
    if (const char* list = value("LANGUAGE")) {
      std::string_view rest = list;
      while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string entry = localeName(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!entry.empty() && localeTableLocked(entry)) return entry;
      }
    }
  }
  for (const char* name : {"LC_ALL", kCategoryVariables[static_cast<std::size_t>(category)], "LANG"})
    if (const char* v = value(name)) return localeName(v, category);
  return "en_US";
}

const std::string& currentLocaleLocked(Category category) {
  if (gCurrentLocale) return *gCurrentLocale;
  std::array<const char*, kLocaleVariables.size()> variables{};
  for (std::size_t i = 0; i < kLocaleVariables.size(); ++i) variables[i] = std::getenv(kLocaleVariables[i]);
  if (!gEnvironmentRead || variables != gEnvironmentVariables) {
    std::array<std::string, kCategoryVariables.size()> locales;
    for (std::size_t i = 0; i < locales.size(); ++i)
      locales[i] = environmentLocaleLocked(static_cast<Category>(i), variables);
    if (gEnvironmentRead && locales != gEnvironmentLocales) ++gGeneration;
    gEnvironmentVariables = variables;
    gEnvironmentLocales = std::move(locales);
    gEnvironmentRead = true;
  }
  return gEnvironmentLocales[static_cast<std::size_t>(category)];
}

// The user's preferred language's table, kept for the locale it was found for, so that a lookup only
// compares the locale's name.
const Bundle& preferredBundleLocked() {
  const std::string& locale = currentLocaleLocked(Category::messages);
  if (gPreferred && locale == gPreferredLocale) return *gPreferred;
  const Bundle* b = localeTableLocked(locale);
  gPreferred = b ? b : &developmentBundle();
  gPreferredLocale = locale;
  return *gPreferred;
}

bool startsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

void append(std::string& out, const Arg& arg) {
  if (const auto* i = std::get_if<std::int64_t>(&arg)) {
    out += std::to_string(*i);
  } else {
    out += std::get<std::string>(arg);
  }
}

}  // namespace

Bundle::Bundle(std::string language, std::vector<std::pair<std::string, std::string>> entries)
    : language_(std::move(language)), entries_(std::move(entries)) {
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // A key written twice keeps its first translation.
  entries_.erase(
      std::unique(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      entries_.end());
}

std::string Bundle::lookup(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& e, std::string_view k) { return std::string_view(e.first) < k; });
  if (it != entries_.end() && it->first == key) return it->second;
  return std::string(key);
}

void setResourceDirectory(std::filesystem::path dir) {
  std::lock_guard l(gMutex);
  gResourceDirectory = std::move(dir);
  gByLanguage.clear();
  gPreferred = nullptr;
  gEnvironmentRead = false;  // which entry of LANGUAGE has a table may have changed
  ++gGeneration;
}

std::filesystem::path resourceDirectory() {
  std::lock_guard l(gMutex);
  if (!gResourceDirectory) gResourceDirectory = defaultResourceDirectory();
  return *gResourceDirectory;
}

const Bundle& bundle() {
  std::lock_guard l(gMutex);
  if (tLanguage) {
    // English is the keys themselves: it always has its table, even without a file.
    if (*tLanguage == kDevelopmentLanguage) return developmentBundle();
    if (const Bundle* b = tableLocked(*tLanguage)) return *b;
  }
  return preferredBundleLocked();
}

std::string locale(Category category) {
  if (tLanguage) return *tLanguage;
  if (tLocaleOverride) return *tLocaleOverride;
  return currentLocale(category);
}

std::string currentLocale(Category category) {
  std::lock_guard l(gMutex);
  return currentLocaleLocked(category);
}

void setCurrentLocale(std::optional<std::string> localeId) {
  std::lock_guard l(gMutex);
  gCurrentLocale = std::move(localeId);
  gPreferred = nullptr;
  ++gGeneration;
}

std::uint64_t generation() {
  std::lock_guard l(gMutex);
  currentLocaleLocked(Category::messages);  // notices a changed environment
  return gGeneration;
}

ScopedOverride::ScopedOverride(std::optional<std::string> language, std::optional<std::string> localeOverride)
    : savedLanguage_(tLanguage), savedLocale_(tLocaleOverride) {
  if (language) tLanguage = std::move(language);
  if (localeOverride) tLocaleOverride = std::move(localeOverride);
  ++gGeneration;
}

ScopedOverride::~ScopedOverride() {
  tLanguage = std::move(savedLanguage_);
  tLocaleOverride = std::move(savedLocale_);
  ++gGeneration;
}

std::optional<std::string> language() { return tLanguage; }
std::optional<std::string> localeOverride() { return tLocaleOverride; }

std::string trIn(std::string_view context, std::string_view key) {
  std::string contextual(context);
  contextual += ':';
  contextual += key;
  std::string text = bundle().lookup(contextual);
  return text == contextual ? std::string(key) : text;
}

std::string tr(std::string_view key, const std::vector<Arg>& args) {
  const std::string text = bundle().lookup(key);
  std::string out;
  out.reserve(text.size());
  size_t next = 0;  // the argument the next sequential placeholder takes
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    if (startsWith(text, i, "%%")) {
      out += '%';
      i += 2;
      continue;
    }
    // An optional position "N$" (1-based), then "lld" or "@".
    size_t j = i + 1;
    size_t position = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 4)
      position = position * 10 + (text[j++] - '0');
    const bool positional = position > 0 && j < text.size() && text[j] == '$';
    if (positional) {
      ++j;
    } else {
      j = i + 1;
    }
    size_t length = 0;
    if (startsWith(text, j, "lld")) {
      length = 3;
    } else if (startsWith(text, j, "@")) {
      length = 1;
    }
    if (length == 0) {  // not a placeholder of ours: keep it as written
      out += text[i++];
      continue;
    }
    const size_t index = positional ? position - 1 : next++;
    if (index < args.size()) {
      append(out, args[index]);
    } else {
      // A missing argument leaves the placeholder visible rather than reading past the list.
      out.append(text, i, j + length - i);
    }
    i = j + length;
  }
  return bindUnits(std::move(out));
}

namespace {
// The units a figure is written with, in English and German; a longer one before its own prefix.
constexpr std::array<std::string_view, 27> kFigureUnits = {
    "U/min", "rpm", "mWh", "mAh", "mA", "Wh", "W", "V", "°C", "°F", "%", "Std.", "Min.", "T.", "min", "h", "d",
    "TB", "GB", "MB", "KB", "kB", "GHz", "MHz", "ms", "s", "B"};

bool isFigureDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnitWordByte(char c) {
  return isFigureDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

// The length of the unit that stands whole at `at` (no letter runs on after it), or 0.
std::size_t unitLengthAt(const std::string& text, std::size_t at) {
  for (std::string_view unit : kFigureUnits) {
    if (text.compare(at, unit.size(), unit) != 0) continue;
    const std::size_t end = at + unit.size();
    if (end < text.size() && isUnitWordByte(text[end]) && isUnitWordByte(unit.back())) continue;
    return unit.size();
  }
  return 0;
}

// The end of "<digits> <unit>" starting at `at` (separators inside the figure allowed), or npos.
std::size_t figureWithUnitEnd(const std::string& text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && (isFigureDigit(text[i]) || text[i] == '.' || text[i] == ',')) ++i;
  if (i == at || !isFigureDigit(text[i - 1]) || i + 1 >= text.size()) return std::string::npos;
  const std::size_t space = text[i] == ' ' ? 1 : text.compare(i, kNoBreakSpace.size(), kNoBreakSpace) == 0 ? kNoBreakSpace.size() : 0;
  if (space == 0) return std::string::npos;
  const std::size_t unit = unitLengthAt(text, i + space);
  return unit == 0 ? std::string::npos : i + space + unit;
}
// Appends a unit whole: a line may otherwise break after the slash of "U/min".
void appendWholeUnit(std::string& out, std::string_view unit) {
  for (const char c : unit) {
    out += c;
    if (c == '/') out += "\u2060";  // word joiner
  }
}
}  // namespace

std::string withUnit(std::string number, std::string_view unit) {
  number += kNoBreakSpace;
  appendWholeUnit(number, unit);
  return number;
}

std::string bindUnits(std::string text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool afterUnit = false;  // the last thing copied was a unit bound to its figure
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ' && i > 0 && isFigureDigit(text[i - 1]) && unitLengthAt(text, i + 1) > 0) {
      out += kNoBreakSpace;
      const std::size_t unit = unitLengthAt(text, i + 1);
      appendWholeUnit(out, std::string_view(text).substr(i + 1, unit));
      i += 1 + unit;
      afterUnit = true;
      continue;
    }
    // A unit a translation already joins to its figure.
    if (text.compare(i, kNoBreakSpace.size(), kNoBreakSpace) == 0 && i > 0 && isFigureDigit(text[i - 1]) &&
        unitLengthAt(text, i + kNoBreakSpace.size()) > 0) {
      const std::size_t unit = unitLengthAt(text, i + kNoBreakSpace.size());
      out += kNoBreakSpace;
      appendWholeUnit(out, std::string_view(text).substr(i + kNoBreakSpace.size(), unit));
      i += kNoBreakSpace.size() + unit;
      afterUnit = true;
      continue;
    }
    // "2 h 50 min": the second figure stays with the first.
    if (text[i] == ' ' && afterUnit && figureWithUnitEnd(text, i + 1) != std::string::npos) {
      out += kNoBreakSpace;
      ++i;
      afterUnit = false;
      continue;
    }
    afterUnit = false;
    out += text[i++];
  }
  return out;
}

}  // namespace avrine::L10n
