/*
 * Works out what the tray item shows and keeps it up to date. The MenuBarLabel functions decide
 * symbol or glyph, fill and text from plain values; labelIcon turns that into pixels;
 * MenuBarLabelView gathers the inputs and passes the result to the StatusItem. Changes of the
 * estimate or the two settings and the animation's steps lead into update(), which does nothing
 * between hide() and the next refresh().
 */
#include "app/ui/menubar/menu_bar_label.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "app/core/battery_monitor.h"
#include "app/ui/menubar/battery_glyph.h"
#include "platform/runloop/gui_thread.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/symbols.h"

namespace avrine {

namespace MenuBarLabel {

namespace {

bool isPlugged(PowerState s) {
  return s == PowerState::charging || s == PowerState::hold || s == PowerState::full || s == PowerState::notCharging;
}

std::string percentSign(const Estimate& e) { return std::to_string(e.percent()) + "%"; }

}  // namespace

bool animates(const Estimate& estimate, bool reduceMotion) {
  return estimate.state == PowerState::charging && !reduceMotion;
}

// With 74 percent and a menu-bar text of "2:05", showPercent gives "74% · 2:05" and without it
// just "2:05". A text already ending in % is returned alone, so two percentages don't stand side
// by side; with no text the percentage stands in, whatever showPercent says.
std::string labelText(const Estimate& estimate, MenuBarMode mode, bool showPercent, Date now) {
  const auto t = StatusText::menuBarText(estimate, mode, now);
  if (!t) return percentSign(estimate);
  if (showPercent && !t->ends_with("%")) return percentSign(estimate) + " · " + *t;
  return *t;
}

// The cases are tried in order: no battery gives a symbol without text, charging gives the plugged
// glyph with text even in icon-only mode, and after that the mode chooses between glyph and
// symbol.
Content content(const Estimate& estimate, MenuBarMode mode, bool showPercent, Date now, bool reduceMotion, int frame) {
  Content c;
  if (estimate.state == PowerState::noBattery) {
    c.symbol = StatusText::batterySymbol(estimate, now);
    return c;
  }
  const bool charging = estimate.state == PowerState::charging;
  if (charging) {
    c.icon = Content::Icon::glyph;
    // Step 3 fills 0.3 and step 10 the whole battery; with reduced motion the real fraction shows
    // instead.
    c.level = animates(estimate, reduceMotion) ? frame / 10.0 : estimate.fraction;
    c.plugged = true;
    c.text = labelText(estimate, mode, showPercent, now);
    return c;
  }
  if (mode == MenuBarMode::iconOnly) {
    c.icon = Content::Icon::glyph;
    c.level = estimate.fraction;
    c.plugged = isPlugged(estimate.state);
    if (showPercent) c.text = percentSign(estimate);
    return c;
  }
  c.symbol = StatusText::batterySymbol(estimate, now);
  c.text = labelText(estimate, mode, showPercent, now);
  return c;
}

std::string accessibilityLabel(const Estimate& estimate, Date now) {
  return L10n::tr("Avrine, %@", {StatusText::accessibilitySummary(estimate, now)});
}

}  // namespace MenuBarLabel

namespace {

// Gives unpremultiplied ARGB, although squareIcon paints premultiplied, packed row after row
// without gaps.
IconPixels pixelsOf(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  IconPixels px;
  px.width = image.width();
  px.height = image.height();
  px.argb.reserve(static_cast<std::size_t>(px.width) * static_cast<std::size_t>(px.height));
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    px.argb.insert(px.argb.end(), row, row + image.width());
  }
  return px;
}

// One square size of the icon: the glyph across the width, centred; a symbol filling the square.
QImage squareIcon(const MenuBarLabel::Content& c, const QColor& ink, int logical, double dpr) {
  // Rounded to whole pixels: 22 at a ratio of 1.25 is 27.5 and becomes 28.
  const int side = static_cast<int>(std::lround(logical * dpr));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (c.icon == MenuBarLabel::Content::Icon::glyph) {
    const QImage glyph = BatteryGlyph::tinted(BatteryGlyph::mask(c.level, c.plugged, side / BatteryGlyph::kWidth), ink);
    const double h = side * BatteryGlyph::kHeight / BatteryGlyph::kWidth;
    p.drawImage(QRectF(0, (side - h) / 2, side, h), glyph);
  } else {
    const QPixmap symbol = views::symbols::pixmap(c.symbol, logical, ink, dpr);
    p.drawPixmap(QRect(0, 0, side, side), symbol);
  }
  return image;
}

}  // namespace

std::vector<IconPixels> labelIcon(const MenuBarLabel::Content& content, const QPalette& palette, double dpr) {
  const QColor ink = BatteryGlyph::ink(palette);
  std::vector<IconPixels> out;
  for (int logical : {16, 22, 32}) out.push_back(pixelsOf(squareIcon(content, ink, logical, dpr)));
  return out;
}

// The callbacks hold `this`, so the view must stay at one address while subscribed.
MenuBarLabelView::MenuBarLabelView(Inputs inputs, StatusItem& item) : in_(std::move(inputs)), item_(item) {
  estimateSub_ = in_.monitor.estimate.subscribe([this](const Estimate&) { update(); });
  modeSub_ = in_.settings.menuBarMode.subscribe([this](MenuBarMode) { update(); });
  percentSub_ = in_.settings.showPercentInMenuBar.subscribe([this](bool) { update(); });
  refresh();
}

void MenuBarLabelView::refresh() {
  shown_ = true;
  update();
}

void MenuBarLabelView::update() {
  requireGuiThread("MenuBarLabelView::update");
  if (!shown_) return;
  const Estimate& e = in_.monitor.estimate.value();
  const bool reduce = in_.reduceMotion && in_.reduceMotion();
  // Must run before content(): starting or stopping resets frame_, and the content would otherwise
  // be made with the old step.
  followAnimation(MenuBarLabel::animates(e, reduce));
  const Date now = in_.clock.now();
  content_ = MenuBarLabel::content(e, in_.settings.menuBarMode.value(), in_.settings.showPercentInMenuBar.value(), now,
                                   reduce, frame_);
  StatusItemLook look;
  look.icon = labelIcon(content_, QGuiApplication::palette(), in_.devicePixelRatio ? in_.devicePixelRatio() : 1.0);
  look.accessibleName = MenuBarLabel::accessibilityLabel(e, now);
  const std::string body = in_.toolTipBody ? in_.toolTipBody() : std::string();
  if (item_.showsLabel()) {
    look.label = content_.text.value_or("");
    look.toolTipTitle = "Avrine";
    look.toolTipBody = body;
  } else {
    // No room beside the icon: the text the label would show leads the tooltip.
    look.toolTipTitle = content_.text.value_or(body);
    // Without a text the body has already become the title, so it is not repeated here.
    if (content_.text) look.toolTipBody = body;
  }
  look_ = look;
  item_.show(look_);
}

void MenuBarLabelView::hide() {
  // Makes update() ignore the subscriptions, which stay in place.
  shown_ = false;
  animation_.cancel();
  frame_ = 0;
  item_.hide();
}

void MenuBarLabelView::followAnimation(bool animate) {
  // Each step comes back here through update(); without this return it would set frame_ to 0 and
  // restart the timer, and the fill would never advance.
  if (animate == animation_.isActive()) return;
  // Each start runs from the empty battery; each stop leaves the step at 0.
  frame_ = 0;
  if (animate)
    animation_ = in_.loop.repeating(MenuBarLabel::kFrameInterval, 0, [this] { step(); });
  else
    animation_.cancel();
}

void MenuBarLabelView::step() {
  // Wraps from 10 to 0, so a full cycle takes 11 steps of 0.3 s, or 3.3 s.
  frame_ = (frame_ + 1) % MenuBarLabel::kFrames;
  update();
}

}  // namespace avrine
