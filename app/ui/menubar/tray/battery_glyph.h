#pragma once

#include <QColor>
#include <QImage>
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
  QRectF body;  // stroked, 1.5 wide, at 45 % ink
  double bodyRadius = 3.2;
  QRectF terminal;  // filled at 45 % ink
  double terminalRadius = 0.9;
  QRectF fill;  // filled with full ink; never narrower than 1.5
  double fillRadius = 1.6;
  std::vector<QPointF> bolt;  // empty unless plugged
  // Right of the fill's end the bolt stands solid with a clear margin; over the fill it is cut out.
  QRectF boltSolidArea;
};

Geometry geometry(double level, bool plugged);

// The glyph drawn in `ink` (the body and terminal at 45 % of it), into a painter whose coordinates are points.
void draw(QPainter& painter, double level, bool plugged, const QColor& ink);

// The mask for a fraction, cached for the process by level, plug state and device pixel ratio: the same
// level and state return the same image (same cacheKey). Drawn in opaque black; only its alpha counts.
const QImage& mask(double fraction, bool plugged, double dpr);

// The colour the glyph takes on a palette: the palette's text colour, so it reads on light and dark panels.
QColor ink(const QPalette& palette);

// The mask in `color`, at the mask's pixel ratio.
QImage tinted(const QImage& mask, const QColor& color);

}  // namespace avrine::BatteryGlyph
