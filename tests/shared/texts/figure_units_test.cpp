/*
 * Checks that a figure and its unit can't be parted by a line break in the texts the app formats
 * or translates. One function looks for breakable places; the first test proves that it finds
 * them, and the other two run it over formatted values and over the table's texts filled with
 * figures, in English and German.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_figure_units {
namespace {

// A figure parted from its unit by a plain space (a place to break a line), or a compound figure
// ("2 h 50 min") with a plain space inside it. Written apart from the code that binds them.
bool breaksAFigure(const std::string& text) {
  // The lookahead keeps whole words out: in "5 minutes" the "min" is followed by a letter. \xC3 is
  // the first UTF-8 byte of ä, ö and ü, which A-Za-z would miss.
  static const std::regex kUnit(
      R"((^|[^A-Za-z])[0-9][0-9.,]* (W|Wh|mAh|mA|V|rpm|U/min|°C|°F|%|h|min|d|Std\.|Min\.|T\.|KB|MB|GB|TB)(?![A-Za-z]|\xC3))");
  // Finds "2 Std. 50 Min." when both figures are bound but the space between the parts is plain.
  // The no-break space is two bytes, so it needs an alternative, not a bracket set.
  static const std::regex kCompound("(h|min|d|Std\\.|Min\\.|T\\.) [0-9]+(\u00a0| )(h|min|Std\\.|Min\\.)");
  // "U/min" may break after its slash unless a word joiner follows it.
  const bool slashBreaks = text.find("U/min") != std::string::npos;
  return slashBreaks || std::regex_search(text, kUnit) || std::regex_search(text, kCompound);
}

// The other tests expect only false, so a check that found nothing would pass them unnoticed.
TEST(FigureUnitsTest, TheCheckSeesABreak) {
  EXPECT_TRUE(breaksAFigure("Using 8.4 W"));
  EXPECT_TRUE(breaksAFigure("1.925 U/min"));
  EXPECT_TRUE(breaksAFigure("1.925\u00a0U/min")) << "the unit itself broken";
  EXPECT_FALSE(breaksAFigure("1.925\u00a0U/\u2060min"));
  EXPECT_TRUE(breaksAFigure("2\u00a0Std. 50\u00a0Min."));
  EXPECT_FALSE(breaksAFigure("Using 8.4\u00a0W"));
  EXPECT_FALSE(breaksAFigure("in 5 minutes, 3 days"));
}

TEST(FigureUnitsTest, EveryFormattedFigureKeepsItsUnit) {
  for (const char* language : {"en", "de"}) {
    L10n::ScopedOverride texts(language, std::string(language) == "de" ? "de_DE" : "en_US");
    const std::string locale = L10n::locale();
    const std::vector<std::pair<const char*, std::string>> figures = {
        {"minutes", StatusText::durationText(35 * 60)},
        {"hours", StatusText::durationText(3 * 3600)},
        {"hours and minutes", StatusText::durationText(2 * 3600 + 50 * 60)},
        {"days and hours", StatusText::durationText(3 * 86400 + 5 * 3600)},
        {"watts", StatusText::wattsText(8.4)},
        {"percent", StatusText::percentText(57)},
        {"celsius", Phrases::temperatureText(35, 0, "de_DE")},
        {"fahrenheit", Phrases::temperatureText(35, 0, "en_US")},
        {"temperature range", Phrases::temperatureRange(30, 40)},
        {"kilobytes", Phrases::byteCount(950)},
        {"gigabytes", Phrases::byteCount(1'250'000'000)},
        {"fan", L10n::tr("%@ rpm", {std::string(language) == "de" ? "1.925" : "1,925"})},
        {"fan in a sentence", L10n::tr("fans %@ rpm", {std::string("1,925")})},
        {"adapter", Phrases::adapterText(96)},
        {"joined by hand", L10n::withUnit("4,821", "mAh")},
    };
    for (const auto& [name, text] : figures) EXPECT_FALSE(breaksAFigure(text)) << language << ": " << name << " \"" << text << '"';
  }
}

// Every text of the tables with a figure in it, filled with figures, keeps them whole.
TEST(FigureUnitsTest, EveryTableTextKeepsItsFigures) {
  // The keys are the English texts, so this one table serves both languages.
  const auto table = nlohmann::json::parse(test::readFile(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources" / "l10n" / "de.json"));
  for (const char* language : {"en", "de"}) {
    L10n::ScopedOverride texts(language);
    for (const auto& [key, value] : table.items()) {
      if (key.find('%') == std::string::npos) continue;
      std::vector<L10n::Arg> filled;
      // Collects one argument per placeholder, in the key's order and of the type it takes. A
      // percent sign that starts neither form adds none. Both fillings end in a digit, so a plain
      // space before a unit shows up.
      for (std::size_t at = 0; (at = key.find('%', at)) != std::string::npos; ++at) {
        if (key.compare(at, 4, "%lld") == 0) filled.emplace_back(std::int64_t{12});
        else if (key.compare(at, 2, "%@") == 0) filled.emplace_back(std::string("1,925"));
      }
      const std::string text = L10n::tr(key, filled);
      EXPECT_FALSE(breaksAFigure(text)) << language << ": \"" << text << '"';
    }
  }
}

}  // namespace
}  // namespace avrine::test_figure_units
