#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Localised text. The lookup key is the English source text, with "%lld" for integers and "%@" for
// texts, exactly as the product's sentences are written; English is the keys themselves. Tables for
// other languages are JSON objects (key -> translation) in resources/l10n/<language>.json.
namespace avrine::L10n {

// The string table of one language. An empty bundle answers every key with the key itself.
class Bundle {
 public:
  Bundle() = default;
  Bundle(std::string language, std::vector<std::pair<std::string, std::string>> entries);
  const std::string& language() const { return language_; }  // empty for the development language
  std::string lookup(std::string_view key) const;
  bool empty() const { return entries_.empty(); }

 private:
  std::string language_;
  std::vector<std::pair<std::string, std::string>> entries_;  // sorted by key
};

// The folder holding the tables (default: the installed resources, else the source tree's).
void setResourceDirectory(std::filesystem::path dir);
std::filesystem::path resourceDirectory();
// Where the resources are when nobody set them: $AVRINE_RESOURCES, else <exe dir>/../share/avrine/resources
// when it exists, else the source tree's resources folder.
std::filesystem::path defaultResourceDirectory();

// The bundle for every lookup: the bound language's table when it has one, else the user's
// preferred language's table, else the development language.
const Bundle& bundle();

// The kinds of output a locale decides, each named by a variable of its own in the environment: the
// language of the texts, times and dates with their names, numbers, and units of measure.
enum class Category { messages, time, numeric, measurement };

// The C and POSIX locales (glibc's C.UTF-8 among them) for times, numbers and measures: English names
// and numbers, but a 24-hour clock and metric units, as those locales have them.
inline constexpr const char* kPosixLocale = "en_US_POSIX";

// The locale identifier of one kind of output ("en_US", "de_DE"): the bound language when set, else the
// bound locale override, else the user's current locale of that kind.
std::string locale(Category category = Category::messages);

// The user's current locale of one kind, from the environment in POSIX order: LC_ALL, then the kind's
// own variable (LC_MESSAGES, LC_TIME, LC_NUMERIC, LC_MEASUREMENT), then LANG; "C" and "POSIX" read as
// en_US for the texts and as kPosixLocale for the other kinds. The language of the texts looks at LANGUAGE first, as gettext does: its first entry ("de_AT:de:en")
// that has a table, English included.
std::string currentLocale(Category category = Category::messages);
// Sets the current locale of every kind explicitly (tests, the settings window's language choice).
void setCurrentLocale(std::optional<std::string> localeId);

// Changes whenever what lookups give may have changed: the resource folder, the current locale, a
// language or locale bound on any thread, or the locale the environment names. Whoever keeps translated
// texts compares it to know when to make them again.
std::uint64_t generation();

// Binds a language and/or a locale for the calling thread until destroyed; bindings nest.
class ScopedOverride {
 public:
  ScopedOverride(std::optional<std::string> language, std::optional<std::string> localeOverride = std::nullopt);
  ~ScopedOverride();
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  std::optional<std::string> savedLanguage_;
  std::optional<std::string> savedLocale_;
};

std::optional<std::string> language();        // the bound language, if any
std::optional<std::string> localeOverride();  // the bound locale, if any

using Arg = std::variant<std::int64_t, std::string>;

// Looks up `key` and substitutes the arguments in order: "%lld" takes an integer, "%@" a text.
// Positional forms "%1$lld" and "%2$@" are honoured in translations.
std::string tr(std::string_view key, const std::vector<Arg>& args = {});
// A short text that translates differently where it stands ("Charging" as a section title and as a
// battery state): the tables hold it under "<context>:<key>", and a table without that entry gives the
// English key.
std::string trIn(std::string_view context, std::string_view key);

}  // namespace avrine::L10n
