/*
 * Turns the battery estimate into the tray item's icon, label, tooltip and accessible name.
 * content() chooses the picture and text, and the icon is then made twice from that choice: as
 * pixels in several sizes and as an SVG that trays can recolour. In the view, estimate and setting
 * changes, refresh() and animation steps all pass through update(), which reuses cached texts and
 * icons and sends the look only when something differs or nothing was sent yet. After hide(),
 * updates do nothing until refresh() is called.
 */
#include "app/ui/menubar/tray/menu_bar_label.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/core/battery_monitor.h"
#include "app/ui/menubar/tray/battery_glyph.h"
#include "platform/runloop/gui_thread.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/symbols.h"

namespace avrine {

namespace MenuBarLabel {

namespace {

// Hold, full and not charging count as plugged too, so the bolt stands for external power and not
// for a running charge.
bool isPlugged(PowerState s) {
  return s == PowerState::charging || s == PowerState::hold || s == PowerState::full || s == PowerState::notCharging;
}

std::string percentSign(const Estimate& e) { return StatusText::percentText(e.percent()); }

}  // namespace

// Used by both content() and the view, so that the level and the frame timer agree on when the
// icon moves.
bool animates(const Estimate& estimate, bool reduceMotion) {
  return estimate.state == PowerState::charging && !reduceMotion;
}

// Falls back to the percentage when the mode gives no text. A text that already ends in "%" gets
// no second percentage in front, while one such as "2:10" becomes "80% · 2:10" if the percentage
// is to be shown.
std::string labelText(const Estimate& estimate, MenuBarMode mode, bool showPercent, Date now) {
  const auto t = StatusText::menuBarText(estimate, mode, now);
  if (!t) return percentSign(estimate);
  if (showPercent && !t->ends_with("%")) return percentSign(estimate) + " · " + *t;
  return *t;
}

Content content(const Estimate& estimate, MenuBarMode mode, bool showPercent, Date now, bool reduceMotion, int frame) {
  Content c;
  // Tested first, since without a battery there is no level or percentage to show; the text stays
  // unset.
  if (estimate.state == PowerState::noBattery) {
    c.symbol = StatusText::batterySymbol(estimate, now);
    return c;
  }
  const bool charging = estimate.state == PowerState::charging;
  // Charging comes before the mode, so the glyph with its bolt replaces the symbol in the text
  // modes as well.
  if (charging) {
    c.icon = Content::Icon::glyph;
    // Frame 5 draws a half-filled battery whatever the real charge is; with reduced motion the
    // real level is drawn.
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

// Gives the pixels row by row from the top without padding. The conversion undoes the
// premultiplied alpha of the drawn icons, so half-transparent edges carry their full colour.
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
  // Rounded to whole pixels: 22 at ratio 1.25 is 27.5 and becomes 28. The image gets no pixel
  // ratio of its own, so the painter below counts in pixels.
  const int side = static_cast<int>(std::lround(logical * dpr));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (c.icon == MenuBarLabel::Content::Icon::glyph) {
    const QImage glyph = BatteryGlyph::tinted(BatteryGlyph::mask(c.level, c.plugged, side / BatteryGlyph::kWidth), ink);
    // Keeps the glyph's 27 × 14 proportions: in a square of 32 it is about 16.6 high and starts
    // about 7.7 from the top.
    const double h = side * BatteryGlyph::kHeight / BatteryGlyph::kWidth;
    p.drawImage(QRectF(0, (side - h) / 2, side, h), glyph);
  } else {
    const QPixmap symbol = views::symbols::pixmap(c.symbol, logical, ink, dpr);
    p.drawPixmap(QRect(0, 0, side, side), symbol);
  }
  return image;
}

// Numbers in the drawing: two decimals at most, no trailing zeros.
std::string num(double v) {
  std::ostringstream out;
  // The classic locale writes a decimal point and no grouping whatever the global locale is; a
  // decimal comma would change the meaning of the path data.
  out.imbue(std::locale::classic());
  out << std::round(v * 100) / 100;
  return out.str();
}

// The one colour every shape takes: trays that recolour replace it, the others draw it as it is.
constexpr const char* kColourStyle = "<style id=\"current-color-scheme\">.ColorScheme-Text{color:#bebebe;}</style>";

std::string svgHead(const std::string& viewBox) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"" + viewBox + "\">" +
         kColourStyle;
}

std::string shape(const std::string& path, double opacity, bool evenOdd) {
  std::string out = "<path class=\"ColorScheme-Text\" fill=\"currentColor\"";
  if (evenOdd) out += " fill-rule=\"evenodd\"";
  if (opacity < 1) out += " opacity=\"" + num(opacity) + "\"";
  return out + " d=\"" + path + "\"/>";
}

// A path as SVG path data.
std::string svgPath(const QPainterPath& path) {
  // Qt stores a cubic curve as one CurveTo element followed by two data elements. Only the first
  // writes the "C"; the others add their pairs, as in "C1 2 3 4 5 6". No closing command is
  // needed, because filling closes each subpath.
  std::string d;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!d.empty()) d += ' ';
    switch (e.type) {
      case QPainterPath::MoveToElement: d += "M" + num(e.x) + " " + num(e.y); break;
      case QPainterPath::LineToElement: d += "L" + num(e.x) + " " + num(e.y); break;
      case QPainterPath::CurveToElement: d += "C" + num(e.x) + " " + num(e.y); break;
      case QPainterPath::CurveToDataElement: d += num(e.x) + " " + num(e.y); break;
    }
  }
  return d;
}

std::string shapeOf(const QPainterPath& path, double opacity) {
  // SVG fills by the nonzero rule unless told otherwise, so an odd-even path has to say so or its
  // holes could be filled.
  return shape(svgPath(path), opacity, path.fillRule() == Qt::OddEvenFill);
}

// The glyph in filled shapes only (trays that recolour fill every shape): the outline as a ring, and
// while plugged the bolt whole and solid with a clear margin cut out of everything around it.
SymbolicIcon glyphIcon(double fraction, bool plugged) {
  // Rounded first so that the drawing and the name agree: 0.52 gives step 10, the level 0.5 and
  // the name "avrine-battery-50-symbolic".
  const int steps = BatteryGlyph::steps(fraction);
  const BatteryGlyph::Geometry g = BatteryGlyph::geometry(static_cast<double>(steps) / BatteryGlyph::kSteps, plugged);
  constexpr double kLine = 1.5;
  // A square view around the wide glyph: (27 - 14) / 2 is 6.5, so the box is "0 -6.5 27 27" and
  // the glyph sits in the middle.
  std::string svg = svgHead("0 " + num(-(BatteryGlyph::kWidth - BatteryGlyph::kHeight) / 2) + " " +
                            num(BatteryGlyph::kWidth) + " " + num(BatteryGlyph::kWidth));
  auto rounded = [](const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
  };
  const QPainterPath clearance = BatteryGlyph::boltClearance(g);
  // Cuts the bolt's margin out of a shape. On battery the clearance is empty and the shape stays
  // as it is.
  auto cleared = [&clearance](const QPainterPath& path) {
    return clearance.isEmpty() ? path : path.subtracted(clearance);
  };
  // The 1.5 stroke as a filled ring: the body grown by 0.75 with radius 3.95, minus the body
  // shrunk by 0.75 with radius 2.45.
  const QPainterPath ring =
      rounded(g.body.adjusted(-kLine / 2, -kLine / 2, kLine / 2, kLine / 2), g.bodyRadius + kLine / 2)
          .subtracted(rounded(g.body.adjusted(kLine / 2, kLine / 2, -kLine / 2, -kLine / 2), g.bodyRadius - kLine / 2));
  svg += shapeOf(cleared(ring), g.frameOpacity);
  svg += shapeOf(cleared(rounded(g.terminal, g.terminalRadius)), g.frameOpacity);
  svg += shapeOf(cleared(rounded(g.fill, g.fillRadius)), 1);
  if (!g.bolt.empty()) svg += shapeOf(BatteryGlyph::boltPath(g), 1);
  svg += "</svg>";
  return {"avrine-battery-" + std::to_string(steps * 100 / BatteryGlyph::kSteps) + (plugged ? "-charging" : "") +
              "-symbolic",
          svg};
}

}  // namespace

SymbolicIcon symbolicIcon(const MenuBarLabel::Content& content) {
  if (content.icon == MenuBarLabel::Content::Icon::glyph) return glyphIcon(content.level, content.plugged);
  // The battery symbols are the glyph at their level, so that the icon keeps one look.
  if (content.symbol == "battery.100percent.bolt") return glyphIcon(1, true);
  // Takes what stands between the 8 characters of "battery." and the 7 of "percent":
  // "battery.75percent" leaves "75", so level 0.75. Names with anything but digits there fall
  // through to the drawing's own file.
  if (content.symbol.starts_with("battery.") && content.symbol.ends_with("percent")) {
    const std::string digits = content.symbol.substr(8, content.symbol.size() - 8 - 7);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
      return glyphIcon(std::stoi(digits) / 100.0, false);
  }
  // Any other symbol from its own drawing, in one colour: every shape of it filled in "#000".
  const auto entry = views::symbols::entry(content.symbol);
  if (!entry) return {};
  std::ifstream in(L10n::resourceDirectory() / "symbols" / entry->svg, std::ios::binary);
  std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto open = svg.find("<svg");
  const auto body = open == std::string::npos ? std::string::npos : svg.find('>', open);
  // A file that can't be read leaves the text empty and ends here too. Drawings with strokes are
  // refused because only fills are recoloured below; the empty result leaves the pixel icon to
  // show.
  if (body == std::string::npos || svg.find("stroke") != std::string::npos) return {};
  std::string out = svg.substr(0, body + 1) + kColourStyle + svg.substr(body + 1);
  const std::string black = "fill=\"#000\"", colour = "class=\"ColorScheme-Text\" fill=\"currentColor\"";
  // Continues behind each replacement, so inserted text isn't searched again.
  for (std::size_t at = 0; (at = out.find(black, at)) != std::string::npos; at += colour.size())
    out.replace(at, black.size(), colour);
  // Drops the last four characters, the ".svg" of the file name, so the entry's name must end that
  // way.
  std::string name = entry->svg.substr(0, entry->svg.size() - 4);
  return {"avrine-" + name + "-symbolic", out};
}

std::vector<IconPixels> labelIcon(const MenuBarLabel::Content& content, const QPalette& palette, double dpr) {
  const QColor ink = BatteryGlyph::ink(palette);
  std::vector<IconPixels> out;
  // At ratio 2 these become 32, 44 and 64 pixels wide.
  for (int logical : {16, 22, 32}) out.push_back(pixelsOf(squareIcon(content, ink, logical, dpr)));
  return out;
}

LabelIcon composeLabelIcon(const MenuBarLabel::Content& content, const QPalette& palette, double dpr) {
  return {std::make_shared<const std::vector<IconPixels>>(labelIcon(content, palette, dpr)), symbolicIcon(content)};
}

// Tells how long texts made now stay right, as the earliest minute change among the estimate's
// dates. With a date 150 seconds away, two whole minutes are left and the result is 30 seconds
// from now. Dates that are unset or past don't count; if none remains, the texts don't expire by
// time.
Date textsChangeAfter(const Estimate& estimate, Date now) {
  Date until = Date::distantFuture();
  for (const auto& date : {estimate.until, estimate.rangeStart, estimate.rangeEnd, estimate.to80, estimate.full}) {
    if (!date) continue;
    // The whole minutes to it stay until it is less than that many minutes away; none are counted below 0.
    const double left = *date - now;
    if (!(left > 0)) continue;
    until = std::min(until, *date - std::floor(left / 60) * 60);
  }
  return until;
}

MenuBarLabelView::MenuBarLabelView(Inputs inputs, StatusItem& item) : in_(std::move(inputs)), item_(item) {
  // Set before anything can reach update(), because icon() calls it without a test.
  if (!in_.composeIcon) in_.composeIcon = composeLabelIcon;
  estimateSub_ = in_.monitor.estimate.subscribe([this](const Estimate&) { update(); });
  modeSub_ = in_.settings.menuBarMode.subscribe([this](MenuBarMode) { update(); });
  percentSub_ = in_.settings.showPercentInMenuBar.subscribe([this](bool) { update(); });
  refresh();
}

void MenuBarLabelView::refresh() {
  shown_ = true;
  update();
}

bool MenuBarLabelView::updateTexts(const Estimate& e, bool reduce, Date now, bool& changed) {
  const MenuBarMode mode = in_.settings.menuBarMode.value();
  const bool percent = in_.settings.showPercentInMenuBar.value();
  const std::uint64_t language = L10n::generation();
  // The texts hold only for the inputs and the time span they were made for. The lower bound
  // catches a clock that was set back, and the language generation catches a change of language.
  if (texts_ && texts_->estimate == e && texts_->mode == mode && texts_->showPercent == percent &&
      texts_->reduceMotion == reduce && texts_->language == language && now >= texts_->from && now <= texts_->until)
    return false;
  texts_ = Texts{e,
                 mode,
                 percent,
                 reduce,
                 language,
                 now,
                 textsChangeAfter(e, now),
                 MenuBarLabel::content(e, mode, percent, now, reduce, 0)};
  // Only ever raises `changed`, so differences found in several fields add up for the one send in
  // update().
  const auto set = [&changed](std::string& field, std::string value) {
    if (field == value) return;
    field = std::move(value);
    changed = true;
  };
  set(look_.accessibleName, MenuBarLabel::accessibilityLabel(e, now));
  // Read only when the texts are made again, not at each animation step.
  const std::string body = in_.toolTipBody ? in_.toolTipBody() : std::string();
  const auto& text = texts_->content.text;
  if (item_.showsLabel()) {
    set(look_.label, text.value_or(""));
    set(look_.toolTipTitle, "Avrine");
    set(look_.toolTipBody, body);
  } else {
    // No room beside the icon: the text the label would show leads the tooltip.
    set(look_.toolTipTitle, text.value_or(body));
    set(look_.toolTipBody, text ? body : std::string());
  }
  return true;
}

void MenuBarLabelView::update() {
  requireGuiThread("MenuBarLabelView::update");
  if (!shown_) return;
  const Estimate& e = in_.monitor.estimate.value();
  const bool reduce = in_.reduceMotion && in_.reduceMotion();
  const bool animate = MenuBarLabel::animates(e, reduce);
  // Comes before the level is taken from `frame_`, since a start or stop sets the frame back to 0.
  followAnimation(animate);
  bool changed = false;
  // State and reduced motion are part of the texts' key, so the end of an animation brings new
  // content and the last frame's level doesn't linger.
  if (updateTexts(e, reduce, in_.clock.now(), changed)) content_ = texts_->content;
  // Only the fill moves from step to step.
  if (animate) content_.level = frame_ / 10.0;
  const LabelIcon& drawn = icon(QGuiApplication::palette(), in_.devicePixelRatio ? in_.devicePixelRatio() : 1.0);
  // The pixels are shared with the icon cache, so a cached icon compares equal without looking at
  // its pixels.
  if (look_.icon != drawn.pixels) {
    look_.icon = drawn.pixels;
    changed = true;
  }
  if (look_.iconName != drawn.symbolic.name || look_.iconSvg != drawn.symbolic.svg) {
    look_.iconName = drawn.symbolic.name;
    look_.iconSvg = drawn.symbolic.svg;
    changed = true;
  }
  // The first look after construction or hide() goes out even if nothing in it changed.
  if (changed || !sent_) item_.show(look_);
  sent_ = true;
}

const LabelIcon& MenuBarLabelView::icon(const QPalette& palette, double dpr) {
  // Every picture the glyph has (21 levels, with and without the bolt) and the symbols, in a palette or
  // two; should more come (pixel ratios, palettes), the cache starts anew.
  constexpr std::size_t kKeptIcons = 128;
  const bool glyph = content_.icon == MenuBarLabel::Content::Icon::glyph;
  // Holds only what alters the picture: the step instead of the exact level, the symbol's name
  // only for symbols, and the ink instead of the whole palette.
  const IconKey key{static_cast<int>(content_.icon),
                    glyph ? std::string() : content_.symbol,
                    glyph ? BatteryGlyph::steps(content_.level) : 0,
                    glyph && content_.plugged,
                    BatteryGlyph::ink(palette).rgba(),
                    dpr};
  if (const auto it = icons_.find(key); it != icons_.end()) return it->second;
  // Ends every reference handed out before, so callers must copy what they need at once, as
  // update() does. Pixels already in the look live on through their shared pointer.
  if (icons_.size() >= kKeptIcons) icons_.clear();
  return icons_.emplace(key, in_.composeIcon(content_, palette, dpr)).first->second;
}

void MenuBarLabelView::hide() {
  // Cleared first so that a later change of estimate or settings can't bring the item back; only
  // refresh() does. Clearing `sent_` makes that refresh send the whole look again.
  shown_ = false;
  sent_ = false;
  animation_.cancel();
  item_.setStepping(false);
  frame_ = 0;
  item_.hide();
}

void MenuBarLabelView::followAnimation(bool animate) {
  // update() calls this each time, including from the steps themselves, so a running animation
  // must not be started over.
  if (animate == animation_.isActive()) return;
  // Each start runs from the empty battery; each stop leaves the step at 0.
  frame_ = 0;
  if (animate)
    animation_ = in_.loop.repeating(MenuBarLabel::kFrameInterval, 0, [this] { step(); });
  else
    animation_.cancel();
  // Each step changes the icon: the tray's reads of one step can wait for the next.
  item_.setStepping(animate);
}

void MenuBarLabelView::step() {
  // Wraps from the last frame to the empty battery. Reduced motion is asked for in update(), so
  // switching it on takes effect at the next step at the latest, which then cancels the timer that
  // called it.
  frame_ = (frame_ + 1) % MenuBarLabel::kFrames;
  update();
}

}  // namespace avrine
