#include "app/ui/menubar/tray/battery_glyph.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPalette>
#include <cmath>
#include <limits>

#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_battery_glyph {
namespace {

TEST(BatteryGlyphTest, TheFillHasTwentyOneLevelsAndClampsWhatLiesOutside) {
  struct Case {
    double fraction;
    int steps;
    double fillWidth;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {0, 0, 1.5},                       // an empty battery still shows a sliver
      {0.024, 0, 1.5}, {0.025, 1, 1.5},  // one twentieth is narrower than the sliver
      {0.5, 10, 9.25}, {0.97, 19, 17.575}, {0.98, 20, 18.5}, {1.2, 20, 18.5}, {-0.3, 0, 1.5}, {nan, 0, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    const int s = BatteryGlyph::steps(c.fraction);
    EXPECT_EQ(s, c.steps);
    const auto g = BatteryGlyph::geometry(s / 20.0, false);
    EXPECT_NEAR(g.fill.width(), c.fillWidth, 1e-9);
    EXPECT_DOUBLE_EQ(g.fill.left(), 2.75);
    EXPECT_TRUE(g.bolt.empty());
  }
}

TEST(BatteryGlyphTest, ShapesStandWhereTheDrawingPutsThemCountedFromTheTop) {
  const auto g = BatteryGlyph::geometry(1.0, true);
  EXPECT_EQ(g.body, QRectF(0.75, 1.25, 22.5, 11.5));
  EXPECT_EQ(g.terminal, QRectF(24.25, 5, 1.75, 4));
  EXPECT_EQ(g.fill, QRectF(2.75, 3.25, 18.5, 7.5));
  // The bolt's top point (13.4, 13.2 from the bottom) is near the top edge.
  ASSERT_EQ(g.bolt.size(), 6u);
  EXPECT_NEAR(g.bolt[0].x(), 13.4, 1e-9);
  EXPECT_NEAR(g.bolt[0].y(), 0.8, 1e-9);
  EXPECT_NEAR(g.bolt[3].y(), 13.2, 1e-9);
  // Solid only right of the fill.
  EXPECT_DOUBLE_EQ(g.boltSolidArea.left(), 2.75 + 18.5);
  EXPECT_DOUBLE_EQ(BatteryGlyph::geometry(0, true).boltSolidArea.left(), 2.75 + 1.5);
}

TEST(BatteryGlyphTest, KeysTellLevelAndPlugApart) {
  EXPECT_EQ(BatteryGlyph::key(0, false), 0);
  EXPECT_EQ(BatteryGlyph::key(0, true), 1);
  EXPECT_EQ(BatteryGlyph::key(20, true), 41);
}

TEST(BatteryGlyphTest, TheSameLevelAndStateGiveTheSameCachedImage) {
  test::qtApp();
  const QImage& a = BatteryGlyph::mask(0.51, true, 2);
  const QImage& b = BatteryGlyph::mask(0.52, true, 2);  // both ten twentieths
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  EXPECT_NE(&a, &BatteryGlyph::mask(0.51, false, 2));
  EXPECT_NE(&a, &BatteryGlyph::mask(0.6, true, 2));
  EXPECT_EQ(a.size(), QSize(54, 28));
}

// Alpha at a point of the drawing (in points) at pixel ratio 4.
int alphaAt(const QImage& mask, double x, double y) { return qAlpha(mask.pixel(int(x * 4), int(y * 4))); }

TEST(BatteryGlyphTest, TheBoltIsCutOutOfTheFillAndStandsSolidOverAnEmptyBattery) {
  test::qtApp();
  const QImage& full = BatteryGlyph::mask(1, true, 4);
  const QImage& empty = BatteryGlyph::mask(0, true, 4);
  const QImage& fullBare = BatteryGlyph::mask(1, false, 4);
  // The bolt's middle (12, 7).
  EXPECT_EQ(alphaAt(full, 12, 7), 0) << "cut out of the fill";
  EXPECT_EQ(alphaAt(fullBare, 12, 7), 255) << "filled without the bolt";
  EXPECT_EQ(alphaAt(empty, 12, 7), 255) << "solid where the battery is empty";
  // Away from the bolt the full fill is opaque, the empty one clear.
  EXPECT_EQ(alphaAt(full, 5, 7), 255);
  EXPECT_EQ(alphaAt(empty, 8, 4), 0);
  // The outline is dimmed to 45 %.
  EXPECT_NEAR(alphaAt(empty, 0.75 + 0.1, 7), 0.45 * 255, 20);
}

TEST(BatteryGlyphTest, InkFollowsThePaletteAndTheTintKeepsTheShape) {
  test::qtApp();
  QPalette light, dark;
  light.setColor(QPalette::WindowText, QColor(20, 20, 20));
  dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
  EXPECT_EQ(BatteryGlyph::ink(light), QColor(20, 20, 20));
  EXPECT_EQ(BatteryGlyph::ink(dark), QColor(240, 240, 240));
  const QImage& mask = BatteryGlyph::mask(0.5, false, 4);
  const QImage tinted = BatteryGlyph::tinted(mask, QColor(240, 240, 240));
  EXPECT_EQ(tinted.size(), mask.size());
  const QColor fill = QColor::fromRgba(tinted.pixel(5 * 4, 7 * 4));
  EXPECT_EQ(fill.alpha(), 255);
  EXPECT_EQ(fill.red(), 240);
  EXPECT_EQ(qAlpha(tinted.pixel(20 * 4, 7 * 4)), 0) << "the unfilled half stays clear";
}

}  // namespace
}  // namespace avrine::test_battery_glyph
