/*
 * Checks how sampled load and battery readings become the text of the thermal tiles, and how chart
 * points and axis marks are derived. The tests share a fixture that fixes the language, then call
 * static functions with hand-built inputs and compare the returned values. Tiles are looked up by
 * position, and that position depends on the input: SSD and Battery appear only when their
 * temperature is known, while CPU, GPU, Fans and Performance appear with or without data.
 */
#include "app/ui/window/thermals/thermals_content.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_thermals_content {
namespace {

using views::StatTileData;
using views::Tint;

class ThermalsContentTest : public Texts {
 protected:
  void SetUp() override {
    // The base setup runs first, so the locale set after it is the one in force when a test body
    // begins.
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
  }
};

// What is not known reads "—", never a claim: before the first sample, and on a machine that tells
// neither its fans nor its heat (no hardware-monitoring tree, no thermal zone, no throttle counter).
TEST_F(ThermalsContentTest, WhatIsNotKnownReadsAsADash) {
  const std::vector<StatTileData> unknown{
      {"CPU", "—", std::nullopt, "cpu", Tint::orange},
      {"GPU", "—", std::nullopt, "square.stack.3d.up", Tint::purple},
      {"Fans", "—", std::nullopt, "fan", Tint::teal},
      {"Performance", "—", std::nullopt, "thermometer.medium", Tint::green},
  };
  SystemLoad bare;  // what such a machine samples: thermal state 0 for want of anything to go by
  bare.cpu = 0.1;
  struct Case {
    const char* name;
    std::optional<SystemLoad> load;
    // Tells a measured thermal state of 0 from a default one: the same load reads "Full speed"
    // when true and "—" when false. Without a load it makes no difference.
    bool thermalStateKnown;
    std::string fans, performance;
    std::optional<std::string> performanceDetail;
  };
  const Case cases[] = {
      {"before the first sample", std::nullopt, true, "—", "—", std::nullopt},
      {"before the first sample, nothing known", std::nullopt, false, "—", "—", std::nullopt},
      {"no fan speed, heat not told", bare, false, "—", "—", std::nullopt},
      {"no fan speed, heat told", bare, true, "—", "Full speed", "The system isn’t throttling"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tiles = ThermalsContent::tiles(c.load, std::nullopt, c.thermalStateKnown);
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[2].value, c.fans);
    EXPECT_EQ(tiles[2].detail, std::nullopt);
    EXPECT_EQ(tiles[3].value, c.performance);
    EXPECT_EQ(tiles[3].detail, c.performanceDetail);
  }
  // Compares whole tiles, so titles, icons and tints are also pinned for the case without any
  // data.
  EXPECT_EQ(ThermalsContent::tiles(std::nullopt, std::nullopt, false), unknown);
}

TEST_F(ThermalsContentTest, TilesOfALoad) {
  SystemLoad load;
  load.cpu = 0.234;
  load.gpuTemp = 45.5;
  load.ssdTemp = 38.2;
  load.fanRPM = 2400;
  load.fanMaxRPM = 6000;
  Reading reading;
  // The battery's temperature comes from the reading, the other values from the load.
  reading.temperature = 31.4;
  // Keeps the text English but switches temperatures to Celsius; under en_US they would be shown
  // in Fahrenheit.
  const L10n::ScopedOverride celsius(std::nullopt, "en_GB");
  const auto tiles = ThermalsContent::tiles(load, reading);
  ASSERT_EQ(tiles.size(), 6u);
  EXPECT_EQ(tiles[0], (StatTileData{"CPU", "—", "23% busy", "cpu", Tint::orange})) << "busy without a temperature";
  // Temperatures are rounded to whole degrees: 45.5 becomes 46, while 38.2 becomes 38.
  EXPECT_EQ(tiles[1].value, "46\u00a0°C");
  EXPECT_EQ(tiles[2], (StatTileData{"SSD", "38\u00a0°C", std::nullopt, "internaldrive", Tint::blue}));
  EXPECT_EQ(tiles[3], (StatTileData{"Battery", "31\u00a0°C", std::nullopt, "battery.75percent", Tint::green}));
  // The share is 2400 / 6000 = 40%.
  EXPECT_EQ(tiles[4], (StatTileData{"Fans", "2,400\u00a0rpm", "40% of maximum", "fan", Tint::teal}));

  // A share needs both a speed and a maximum above zero; a maximum of 0 drops the detail instead
  // of dividing by it. A maximum without a speed still reads "—".
  const struct {
    std::optional<double> rpm, max;
    std::string value;
    std::optional<std::string> detail;
  } fans[] = {{2400, std::nullopt, "2,400\u00a0rpm", std::nullopt},
              {2400, 0, "2,400\u00a0rpm", std::nullopt},
              {std::nullopt, 6000, "—", std::nullopt}};
  for (const auto& f : fans) {
    load.fanRPM = f.rpm;
    load.fanMaxRPM = f.max;
    const auto t = ThermalsContent::tiles(load, std::nullopt);
    // The SSD temperature is still set but no reading is passed, so the Battery tile is gone and
    // Fans moves from index 4 to 3.
    EXPECT_EQ(t[3].value, f.value);
    EXPECT_EQ(t[3].detail, f.detail);
  }
}

TEST_F(ThermalsContentTest, PerformanceByThermalState) {
  // The tint turns red from state 2 on, and a state above 3, such as 7, reads like 3.
  const struct {
    int thermal;
    std::string value, detail;
    Tint tint;
  } rows[] = {
      {0, "Full speed", "The system isn’t throttling", Tint::green},
      {1, "Full speed, warm", "The system isn’t throttling", Tint::green},
      {2, "Slowed to cool", "The system is reducing performance", Tint::red},
      {3, "Heavily throttled", "The system is cutting performance hard", Tint::red},
      {7, "Heavily throttled", "The system is cutting performance hard", Tint::red},
  };
  for (const auto& r : rows) {
    SystemLoad load;
    load.thermal = r.thermal;
    // Performance is the last tile. It is copied because the returned list is gone after this
    // statement.
    const auto perf = ThermalsContent::tiles(load, std::nullopt).back();
    EXPECT_EQ(perf.value, r.value) << r.thermal;
    EXPECT_EQ(perf.detail, r.detail) << r.thermal;
    EXPECT_EQ(perf.tint, r.tint) << r.thermal;
  }
}

TEST_F(ThermalsContentTest, PointsShadingAndFahrenheit) {
  std::vector<LoadPoint> points(3);
  points[0].cpuTemp = 50;
  points[1].throttling = true;  // a throttled bucket without temperatures
  points[2].gpuTemp = 60;
  points[2].throttling = true;
  // One temperature of either kind is enough to plot a point; the middle point has none and is
  // left out, yet it still counts as throttled below.
  EXPECT_EQ(ThermalsContent::plotted(points).size(), 2u);
  EXPECT_EQ(ThermalsContent::throttledCount(points), 2);
}

// The fixed Celsius scale carries marks at 30 to 110 °C in steps of 20, and on round values in Fahrenheit,
// each where it lies on that scale.
TEST_F(ThermalsContentTest, MarksAreRoundInTheUnitShown) {
  struct Case {
    const char* locale;
    std::vector<std::string> labels;
    // Positions stay in Celsius whatever the label's unit: 100 °F lies at (100 - 32) × 5 / 9 =
    // 37.778.
    std::vector<double> celsius;
  };
  const Case cases[] = {
      {"de_DE", {"30\u00a0°C", "50\u00a0°C", "70\u00a0°C", "90\u00a0°C", "110\u00a0°C"}, {30, 50, 70, 90, 110}},
      {"en_GB", {"30\u00a0°C", "50\u00a0°C", "70\u00a0°C", "90\u00a0°C", "110\u00a0°C"}, {30, 50, 70, 90, 110}},
      {"en_US", {"100\u00a0°F", "150\u00a0°F", "200\u00a0°F"}, {37.778, 65.556, 93.333}},
  };
  for (const auto& c : cases) {
    L10n::ScopedOverride locale(std::nullopt, c.locale);
    std::vector<std::string> labels;
    std::vector<double> values;
    for (const auto& m : ThermalsContent::marks()) {
      labels.push_back(m.label);
      values.push_back(m.value);
    }
    EXPECT_EQ(labels, c.labels) << c.locale;
    ASSERT_EQ(values.size(), c.celsius.size()) << c.locale;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The expected positions are written to three decimals, hence the tolerance.
      EXPECT_NEAR(values[i], c.celsius[i], 0.001) << c.locale;
      EXPECT_GE(values[i], ThermalsContent::kLowest) << c.locale;
      EXPECT_LE(values[i], ThermalsContent::kHighest) << c.locale;
    }
  }
}

}  // namespace
}  // namespace avrine::test_thermals_content
