#include "app/ui/menubar/tray/battery_glyph.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <memory>
#include <cmath>
#include <limits>

#include "shared/views/view_style.h"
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
  // On external power the outline is drawn at full ink; on battery at 45 %.
  EXPECT_DOUBLE_EQ(g.frameOpacity, 1);
  EXPECT_DOUBLE_EQ(BatteryGlyph::geometry(1.0, false).frameOpacity, 0.45);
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

// Whether a point lies at least `by` inside (or, negative, outside) a path, in all eight directions.
bool deepIn(const QPainterPath& path, const QPointF& at, double by) {
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (path.contains(at + QPointF(dx * std::abs(by), dy * std::abs(by))) != (by > 0)) return false;
  return true;
}

// While charging, the bolt is drawn whole and solid at every level of the fill (never cut by it), a clear
// margin sets it apart from the fill and the outline, and the outline is at full ink so that the icon
// reads as active. Tinted on a light and a dark panel, the bolt stands out from that margin at 3:1 or more.
TEST(BatteryGlyphTest, TheChargingBoltStandsWholeAndApartAtEveryLevel) {
  test::qtApp();
  constexpr double kScale = 4;
  for (int steps = 0; steps <= BatteryGlyph::kSteps; ++steps) {
    SCOPED_TRACE(steps);
    const auto g = BatteryGlyph::geometry(steps / 20.0, true);
    const QPainterPath bolt = BatteryGlyph::boltPath(g), clearance = BatteryGlyph::boltClearance(g);
    const QImage& mask = BatteryGlyph::mask(steps / 20.0, true, kScale);
    int inside = 0, margin = 0;
    for (int y = 0; y < mask.height(); ++y)
      for (int x = 0; x < mask.width(); ++x) {
        const QPointF at((x + 0.5) / kScale, (y + 0.5) / kScale);
        const int alpha = qAlpha(mask.pixel(x, y));
        if (deepIn(bolt, at, 0.3)) {
          ++inside;
          EXPECT_EQ(alpha, 255) << "bolt cut at " << at.x() << ", " << at.y();
        } else if (deepIn(bolt, at, -0.3) && deepIn(clearance, at, 0.3)) {
          ++margin;
          EXPECT_EQ(alpha, 0) << "margin filled at " << at.x() << ", " << at.y();
        }
      }
    EXPECT_GT(inside, 100);
    EXPECT_GT(margin, 100);
  }
  // Away from the bolt the fill and the outline are drawn at full ink.
  const QImage& full = BatteryGlyph::mask(1, true, kScale);
  EXPECT_EQ(alphaAt(full, 5, 7), 255);
  EXPECT_GT(alphaAt(full, 0.75 + 0.1, 7), 240) << "the outline is not faded while charging";
  EXPECT_NEAR(alphaAt(BatteryGlyph::mask(0, false, kScale), 0.75 + 0.1, 7), 0.45 * 255, 20) << "on battery it is";
  EXPECT_EQ(alphaAt(BatteryGlyph::mask(1, false, kScale), 12, 7), 255) << "no bolt unplugged";

  const std::unique_ptr<QStyle> style(views::fusionStyle());
  for (const QPalette& palette : {style->standardPalette(), views::darkPalette()}) {
    const QColor ink = BatteryGlyph::ink(palette), panel = palette.color(QPalette::Window);
    QImage shown(full.size(), QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(kScale);
    shown.fill(panel);
    {
      QPainter p(&shown);
      p.drawImage(0, 0, BatteryGlyph::tinted(BatteryGlyph::mask(0.5, true, kScale), ink));
    }
    // The bolt's middle against the margin just left of its left corner, both over the fill.
    const QColor boltColour(shown.pixel(int(12 * kScale), int(7 * kScale)));
    const QColor marginColour(shown.pixel(int(7.7 * kScale), int(7.6 * kScale)));
    EXPECT_GE(views::contrast(boltColour, marginColour), 3.0);
  }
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
