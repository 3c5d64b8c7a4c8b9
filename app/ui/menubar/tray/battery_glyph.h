#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <vector>

class QPainter;
class QPalette;

// The battery the menu-bar item draws: an outline with a terminal, filled in twentieths, with a bolt
// while on external power. The picture is 27 × 14 points; its shapes are decided here as plain
// geometry (in a top-left origin), drawn with QPainter and cached as one-colour masks per level, plug
// state and pixel ratio, then tinted with the palette's text colour. Main thread only.
namespace avrine::BatteryGlyph {

inline constexpr double kWidth = 27;
inline constexpr double kHeight = 14;
inline constexpr int kSteps = 20;

// The fill level in twentieths: a fraction clamped to 0…1 (not a number counts as 0), halves away from zero.
int steps(double fraction);
// The cache key of a level and plug state: steps × 2, plus 1 when plugged.
int key(int steps, bool plugged);

struct Geometry {
  QRectF body;  // stroked, 1.5 wide
  double bodyRadius = 3.2;
  QRectF terminal;
  double terminalRadius = 0.9;
  // The body's and the terminal's share of the ink: full while on external power, so that a charging
  // battery reads as active; 45 % on battery.
  double frameOpacity = 0.45;
  QRectF fill;  // filled with full ink; never narrower than 1.5
  double fillRadius = 1.6;
  std::vector<QPointF> bolt;  // empty unless plugged
  // The bolt stands whole and solid, set apart from the fill and the outline by a clear margin this wide.
  double boltMargin = 1.25;
};

Geometry geometry(double level, bool plugged);
// The bolt's outline, and the bolt grown by its margin: what is cleared around it. Both empty unplugged.
QPainterPath boltPath(const Geometry& geometry);
QPainterPath boltClearance(const Geometry& geometry);

// The glyph drawn in `ink` (the body and terminal at their share of it), into a painter whose coordinates
// are points.
void draw(QPainter& painter, double level, bool plugged, const QColor& ink);

// The mask for a fraction, cached for the process by level, plug state and device pixel ratio: the same
// level and state return the same image (same cacheKey). Drawn in opaque black; only its alpha counts.
const QImage& mask(double fraction, bool plugged, double dpr);

// The colour the glyph takes on a palette: the palette's text colour, so it reads on light and dark panels.
QColor ink(const QPalette& palette);

// The mask in `color`, at the mask's pixel ratio.
QImage tinted(const QImage& mask, const QColor& color);

}  // namespace avrine::BatteryGlyph
