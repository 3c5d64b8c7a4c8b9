/*
 * Checks the battery health card from its pure functions up to the finished widget. One set of
 * tables feeds BatteryHealth values through figures() and verdict(), another feeds plain
 * capacities through fillWidth() and barTint(), and the last test builds the view and reads the
 * same results back from its labels, bar and accessible name. One threshold runs through all of
 * it: a capacity below 0.8 turns the figure, the bar and the verdict orange.
 */
#include "app/ui/menubar/health/battery_health_view.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_battery_health_view {
namespace {

using namespace BatteryHealthSummary;
using views::Tint;
using BatteryHealthViewTest = test::ViewsTest;

// Capacity is a fraction of 1 and the temperature is in °C. Passing {} leaves a value unknown,
// which is not the same as 0, and the condition stays unset unless a case names one.
BatteryHealth health(std::optional<double> capacity, std::optional<std::int64_t> cycles,
                     std::optional<std::int64_t> design, std::optional<double> celsius,
                     std::optional<std::string> condition = std::nullopt) {
  BatteryHealth h;
  h.capacity = capacity;
  h.cycles = cycles;
  h.designCycles = design;
  h.temperature = celsius;
  h.condition = std::move(condition);
  return h;
}

TEST_F(BatteryHealthViewTest, FiguresTheirLabelsAndWhenTheyTurnOrange) {
  // Both constants have the form of a figure's tint, where no value means the ordinary primary
  // colour.
  const auto orange = std::optional(Tint::orange);
  const std::nullopt_t primary = std::nullopt;
  struct Case {
    const char* name;
    const char* locale;
    BatteryHealth health;
    std::vector<Figure> figures;
  };
  // The colour is decided before rounding: 0.795 prints as 80% yet is orange because it lies below
  // 0.8, and 39.9 °C prints as 104 °F (103.82 rounded) yet stays under the 40 °C limit. An unknown
  // design count reads as 1,000 while a reported 0 is kept. The cycle figure stays primary even at
  // 1,234 of 1,000; exceeding the design count shows in the verdict instead.
  const std::vector<Case> cases{
      {"nothing known", "en_US", health({}, {}, {}, {}),
       {{"—", "Capacity", primary}, {"—", "of 1,000 cycles", primary}, {"—", "Temperature", primary}}},
      {"0.795 rounds up, the colour follows the fraction", "en_US", health(0.795, 235, 1000, 39.9),
       {{"80%", "Capacity", orange}, {"235", "of 1,000 cycles", primary}, {"104\u00a0°F", "Temperature", primary}}},
      {"0.8 is not low; 40\u00a0°C is hot", "de_DE", health(0.8, 1234, 1000, 40.0),
       {{"80\u00a0%", "Kapazität", primary}, {"1.234", "von 1.000 Zyklen", primary}, {"40\u00a0°C", "Temperatur", orange}}},
      {"a design count of 0 stays 0", "en_US", health(1.02, 12, 0, {}),
       {{"102%", "Capacity", primary}, {"12", "of 0 cycles", primary}, {"—", "Temperature", primary}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The locale has to be set before figures() runs, since it decides the temperature unit, the
    // digit grouping and the space before the percent sign.
    L10n::setCurrentLocale(c.locale);
    EXPECT_EQ(figures(c.health), c.figures);
  }
}

TEST_F(BatteryHealthViewTest, TheVerdictLinesSymbolAndColour) {
  struct Case {
    const char* name;
    BatteryHealth health;
    std::string symbol;
    std::optional<Tint> tint;
  };
  // Each warning case has a single cause. With 0.99 capacity and 10 of 1,000 cycles, for example,
  // nothing but the reported condition can bring up the triangle.
  const std::vector<Case> cases{
      {"nothing reported", health({}, {}, {}, {}), "questionmark.circle", std::nullopt},
      {"normal", health(0.95, 200, 1000, 30), "checkmark.seal.fill", std::nullopt},
      {"low capacity", health(0.7, 200, 1000, 30), "exclamationmark.triangle.fill", Tint::orange},
      {"past its cycles", health(0.95, 1200, 1000, 30), "exclamationmark.triangle.fill", Tint::orange},
      {"an unusual condition whatever the capacity", health(0.99, 10, 1000, 30, "Service Battery"),
       "exclamationmark.triangle.fill", Tint::orange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict v = verdict(c.health);
    EXPECT_EQ(v.symbol, c.symbol);
    EXPECT_EQ(v.tint, c.tint);
    // The wording is left open here; a verdict just has to say something, even when nothing was
    // reported.
    EXPECT_FALSE(v.text.empty());
  }
}

TEST_F(BatteryHealthViewTest, TheBarFillsToTheCapacityWithAtLeastSixPixels) {
  struct Case {
    double capacity, fill;
    Tint tint;
  };
  // On a 200 pixel bar 0.9 fills 180. A capacity of 1.3 stops at the full 200, and 0.01, which
  // would give 2, is raised to the minimum of 6, as are 0 and negative values. The tint again
  // changes below 0.8, so 0.795 is orange at 159 pixels.
  const std::vector<Case> cases{{0.9, 180, Tint::green},  {0.8, 160, Tint::green}, {0.795, 159, Tint::orange},
                                {1.3, 200, Tint::green},  {0.0, 6, Tint::orange},  {-0.2, 6, Tint::orange},
                                {0.01, 6, Tint::orange}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(fillWidth(c.capacity, 200), c.fill) << c.capacity;
    EXPECT_EQ(barTint(c.capacity), c.tint) << c.capacity;
  }
  // The mark stands at the threshold, 0.8 × 200 = 160, where the fill of a capacity of exactly 0.8
  // ends.
  EXPECT_DOUBLE_EQ(markCentre(200), 160);
}

// The view: the figures in their colours, the bar only with a capacity, one spoken name.
TEST_F(BatteryHealthViewTest, TheViewShowsTheFiguresBarAndVerdict) {
  BatteryHealthView known(health(0.75, 235, 1000, 31));
  known.resize(280, known.sizeHint().height());
  known.show();
  // This is an assertion because the lines below index into the list and would read past its end
  // if a figure were missing.
  ASSERT_EQ(known.values().size(), 3u);
  EXPECT_EQ(known.values()[0]->text(), "75%");
  EXPECT_EQ(known.values()[0]->palette().color(QPalette::WindowText), views::textTint(Tint::orange, known.palette()));
  EXPECT_EQ(known.values()[1]->palette().color(QPalette::WindowText),
            views::level(views::Level::primary, known.palette()));
  ASSERT_NE(known.bar(), nullptr);
  EXPECT_GT(test::drawnPixels(test::render(*known.bar())), 0);
  EXPECT_EQ(known.verdictLine()->symbol(), "exclamationmark.triangle.fill");
  // Only the start of the spoken name is compared: the figures and labels in the order they are
  // shown. What follows may be reworded without breaking the test.
  EXPECT_TRUE(known.accessibleName().startsWith("75% Capacity, 235 of 1,000 cycles, ")) << known.accessibleName().toStdString();
  known.hide();

  // A cycle count alone is enough for the normal verdict. The question mark seal is kept for a
  // battery that reports nothing, and the bar is left out because it has no capacity to fill to.
  BatteryHealthView unknown(health({}, 12, {}, {}));
  EXPECT_EQ(unknown.bar(), nullptr) << "no capacity, no bar";
  EXPECT_EQ(unknown.verdictLine()->symbol(), "checkmark.seal.fill");
}

}  // namespace
}  // namespace avrine::test_battery_health_view
