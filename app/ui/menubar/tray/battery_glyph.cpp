/*
 * Draws the battery glyph in two stages: geometry() turns a level and plug state into shapes, and
 * draw() paints them. mask() rounds a fraction to a step and keeps one black picture for each
 * step, plug state and pixel ratio; tinted() then colours a copy. Code that needs outlines instead
 * of pixels can use the same geometry and bolt paths.
 */
#include "app/ui/menubar/tray/battery_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace avrine::BatteryGlyph {

namespace {

constexpr double kFillX = 2.75;
constexpr double kFillWidth = 18.5;
constexpr double kMinimumFill = 1.5;

// The drawing is specified from the lower left corner; Qt counts from the upper left.
QRectF fromBottom(double x, double y, double w, double h) { return {x, kHeight - y - h, w, h}; }
QPointF pointFromBottom(double x, double y) { return {x, kHeight - y}; }

}  // namespace

// For example, 0.125 gives 2.5 and so step 3, and 1.7 is cut to 1 and gives step 20.
int steps(double fraction) {
  const double x = fraction >= 0 ? std::min(fraction, 1.0) * kSteps : 0;  // NaN fails the comparison
  return static_cast<int>(std::round(x));
}

// Doubling leaves the lowest bit for the plug: step 10 gives 20 on battery and 21 when plugged.
int key(int steps, bool plugged) { return steps * 2 + (plugged ? 1 : 0); }

Geometry geometry(double level, bool plugged) {
  Geometry g;
  g.body = fromBottom(0.75, 1.25, 22.5, 11.5);
  g.terminal = fromBottom(24.25, 5, 1.75, 4);
  // At level 0.05 the width would be 0.925, so it is raised to 1.5 and a sliver stays visible even
  // at 0. The level is not clamped here; above 1 the fill would run past its place.
  const double width = std::max(kFillWidth * level, kMinimumFill);
  g.fill = fromBottom(kFillX, 3.25, width, 7.5);
  if (plugged) {
    const double cx = 12, cy = 7;
    // Six corners around the body's centre (12, 7), in three pairs that mirror each other through
    // it.
    g.bolt = {pointFromBottom(cx + 1.4, cy + 6.2), pointFromBottom(cx - 3.6, cy - 0.6),
              pointFromBottom(cx - 0.2, cy - 0.6), pointFromBottom(cx - 1.4, cy - 6.2),
              pointFromBottom(cx + 3.6, cy + 0.6), pointFromBottom(cx + 0.2, cy + 0.6)};
    g.frameOpacity = 1;
  }
  return g;
}

QPainterPath boltPath(const Geometry& g) {
  QPainterPath bolt;
  if (g.bolt.empty()) return bolt;
  bolt.addPolygon(QPolygonF(QList<QPointF>(g.bolt.begin(), g.bolt.end())));
  bolt.closeSubpath();
  return bolt;
}

QPainterPath boltClearance(const Geometry& g) {
  const QPainterPath bolt = boltPath(g);
  if (bolt.isEmpty()) return bolt;
  QPainterPathStroker stroker;
  // A stroke lies half on each side of the outline, so a pen of 2 × 1.25 reaches 1.25 outwards. It
  // covers only a band along the edge, which is why the bolt itself is united with it.
  stroker.setWidth(2 * g.boltMargin);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(bolt).united(bolt).simplified();
}

void draw(QPainter& p, double level, bool plugged, const QColor& ink) {
  const Geometry g = geometry(level, plugged);
  QColor frame = ink;
  frame.setAlphaF(static_cast<float>(ink.alphaF() * g.frameOpacity));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(frame, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(g.body, g.bodyRadius, g.bodyRadius);
  p.setPen(Qt::NoPen);
  p.setBrush(frame);
  p.drawRoundedRect(g.terminal, g.terminalRadius, g.terminalRadius);
  p.setBrush(ink);
  p.drawRoundedRect(g.fill, g.fillRadius, g.fillRadius);
  if (!g.bolt.empty()) {
    // Whatever lies under and around the bolt is cleared, so that the bolt stands whole at every level of
    // the fill, never cut by it, and apart from it and the outline.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode ignores the colour and erases to transparent, including what the target held
    // before, so the target needs an alpha channel.
    p.fillPath(boltClearance(g), Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillPath(boltPath(g), ink);
  }
  p.restore();
}

const QImage& mask(double fraction, bool plugged, double dpr) {
  static std::map<std::pair<int, double>, QImage> cache;
  // The step stands in for the fraction in both key and drawing, so 0.5 and 0.51 share one image.
  // References stay valid because map entries don't move and none is removed.
  const int s = steps(fraction);
  const auto k = std::make_pair(key(s, plugged), dpr);
  if (auto it = cache.find(k); it != cache.end()) return it->second;
  // Rounded up so that a part pixel at the edge isn't cut off: at ratio 1.25 the size 33.75 × 17.5
  // becomes 34 × 18.
  QImage image(static_cast<int>(std::ceil(kWidth * dpr)), static_cast<int>(std::ceil(kHeight * dpr)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    // The block ends the painter before the image is moved into the cache.
    QPainter p(&image);
    draw(p, static_cast<double>(s) / kSteps, plugged, Qt::black);
  }
  return cache.emplace(k, std::move(image)).first->second;
}

QColor ink(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::WindowText); }

QImage tinted(const QImage& mask, const QColor& color) {
  // The mask belongs to the cache, so the colour goes into a copy. SourceIn takes the colour from
  // the fill and keeps the mask's alpha.
  QImage out = mask.copy();
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(out.rect(), color);
  return out;
}

}  // namespace avrine::BatteryGlyph
