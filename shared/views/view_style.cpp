#include "shared/views/view_style.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <vector>

namespace avrine::views {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

namespace {

// Each tint in light and dark, as a fill and as a text. The dark forms are lighter so that they keep
// their contrast on a dark window. Every fill form stands out from the window, the base and a card at
// 3:1, as a symbol drawn in it must; the light green, orange, yellow and teal are deeper than their
// usual shades for that. The text forms are deeper (light) or brighter (dark) where the fill's own
// colour is too faint for text: at least 4.5:1 on the window, on the text fields' base and on a card.
struct TintForms {
  QRgb light, dark, lightText, darkText;
};
constexpr TintForms kTints[] = {
    {0x259B40, 0x32D74B, 0x1B6F2E, 0x32D74B},  // green
    {0xCC7000, 0xFF9F0A, 0x945100, 0xFF9F0A},  // orange
    {0xD93025, 0xFF453A, 0xBB2920, 0xFF675E},  // red
    {0xA98200, 0xFFD60A, 0x7A5D00, 0xFFD60A},  // yellow
    {0x0A6CD6, 0x409CFF, 0x0961C0, 0x409CFF},  // blue
    {0x8E44AD, 0xBF5AF2, 0x8B43A9, 0xCA76F4},  // purple
    {0xD6336C, 0xFF6482, 0xB92559, 0xFF6482},  // pink
    {0x1995A2, 0x5AC8D8, 0x126C75, 0x5AC8D8},  // teal
};

}  // namespace

QColor tint(Tint t, const QPalette& palette) {
  const TintForms& f = kTints[static_cast<int>(t)];
  return QColor::fromRgb(isDark(palette) ? f.dark : f.light);
}

QColor textTint(Tint t, const QPalette& palette) {
  const TintForms& f = kTints[static_cast<int>(t)];
  return QColor::fromRgb(isDark(palette) ? f.darkText : f.lightText);
}

QColor level(Level l, const QPalette& palette) {
  // Text down to the tertiary level keeps 4.5:1 on the window, the base and a card, light and dark.
  static constexpr double kAlpha[] = {1.0, 0.64, 0.6, 0.18, 0.06};
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(static_cast<float>(kAlpha[static_cast<int>(l)] * c.alphaF()));
  return c;
}

QColor separator(const QPalette& palette) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(0.22f);
  return c;
}

QFont textFont(double pixelSize, QFont::Weight weight) {
  QFont f = QApplication::font();
  f.setPixelSize(static_cast<int>(pixelSize + 0.5));
  f.setWeight(weight);
  return f;
}

QFont textFont(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle: return textFont(26, QFont::Normal);
    case TextStyle::title2: return textFont(20, QFont::Normal);
    case TextStyle::title3: return textFont(17, QFont::Normal);
    case TextStyle::headline: return textFont(14, QFont::DemiBold);
    case TextStyle::body: return textFont(14, QFont::Normal);
    case TextStyle::callout: return textFont(13, QFont::Normal);
    case TextStyle::caption: return textFont(11.5, QFont::Normal);
    case TextStyle::caption2: return textFont(11, QFont::Normal);
  }
  return QApplication::font();
}

namespace {

void drawPanel(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border, double radius) {
  painter.setRenderHint(QPainter::Antialiasing);
  const double inset = metrics::borderWidth / 2;
  const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  path.addRoundedRect(inner, radius - inset, radius - inset);
  painter.fillPath(path, fill);
  painter.setPen(QPen(border, metrics::borderWidth));
  painter.drawPath(path);
}

// A panel drawn once at its smallest, `corner` pixels round each corner and one pixel between them:
// everything between the corners repeats that middle row and column, whatever the panel's size.
struct PanelSlices {
  QColor fill, border;
  double radius = 0;
  int scale = 0;
  int corner = 0;
  QImage image;
};

const PanelSlices& panelSlices(const QColor& fill, const QColor& border, double radius, int scale) {
  // Two palettes and a scale or two: a handful of entries, each a few kilobytes.
  thread_local std::vector<PanelSlices> cache;
  for (const auto& s : cache)
    if (s.fill == fill && s.border == border && s.radius == radius && s.scale == scale) return s;
  if (cache.size() >= 16) cache.erase(cache.begin());
  PanelSlices s{fill, border, radius, scale, static_cast<int>(std::ceil(radius + metrics::borderWidth)), {}};
  const int side = 2 * s.corner + 1;
  s.image = QImage(side * scale, side * scale, QImage::Format_ARGB32_Premultiplied);
  s.image.fill(Qt::transparent);
  {
    QPainter p(&s.image);
    p.scale(scale, scale);
    drawPanel(p, QRectF(0, 0, side, side), fill, border, radius);
  }
  cache.push_back(std::move(s));
  return cache.back();
}

bool isWhole(double v) { return v == std::floor(v); }

}  // namespace

namespace {
double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
}  // namespace

QColor over(const QColor& top, const QColor& under) {
  const double a = top.alphaF();
  return QColor::fromRgbF(static_cast<float>(under.redF() + (top.redF() - under.redF()) * a),
                          static_cast<float>(under.greenF() + (top.greenF() - under.greenF()) * a),
                          static_cast<float>(under.blueF() + (top.blueF() - under.blueF()) * a));
}

double contrast(const QColor& top, const QColor& under) {
  const double la = luminance(over(top, under)), lb = luminance(under);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double ratio) {
  QColor c = colour;
  const bool darkBackground = luminance(background) < 0.18;
  // A few percent at a time keeps the colour's own hue and as much of its brightness as it can.
  for (int step = 0; step < 60 && contrast(c, background) < ratio; ++step)
    c = darkBackground ? c.lighter(104) : c.darker(104);
  // Lightening stops at white's hue: what is left is mixed toward white (or black) outright.
  for (int step = 1; step <= 20 && contrast(c, background) < ratio; ++step)
    c = over(QColor(darkBackground ? 255 : 0, darkBackground ? 255 : 0, darkBackground ? 255 : 0,
                    static_cast<int>(255 * step / 20)),
             colour);
  c.setAlpha(colour.alpha());
  return c;
}

QColor selectionFill(const QPalette& palette, double ratio) {
  const QColor text = palette.color(QPalette::HighlightedText);
  // The fill moves away from the text: darker under light text, lighter under dark text.
  return readableOn(palette.color(QPalette::Highlight), text, ratio);
}

QColor cardFill(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  return isDark(palette) ? over(level(Level::quinary, palette), window) : palette.color(QPalette::Base);
}

void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius) {
  const QColor fill = cardFill(palette);
  QColor border = separator(palette);
  border.setAlphaF(static_cast<float>(border.alphaF() * metrics::borderOpacity));
  painter.save();
  // Antialiased paths are slow to fill and stroke, and every card and tile paints one on each frame.
  // On whole device pixels the panel is pieced together from a small drawing of it instead.
  const QTransform& device = painter.deviceTransform();
  const double scale = device.m11();
  const int corner = static_cast<int>(std::ceil(radius + metrics::borderWidth));
  const bool pieced = device.type() <= QTransform::TxScale && device.m22() == scale && scale >= 1 && isWhole(scale) &&
                      isWhole(device.dx()) && isWhole(device.dy()) && isWhole(rect.x()) && isWhole(rect.y()) &&
                      isWhole(rect.width()) && isWhole(rect.height()) && rect.width() > 2 * corner &&
                      rect.height() > 2 * corner;
  if (!pieced) {
    drawPanel(painter, rect, fill, border, radius);
    painter.restore();
    return;
  }
  const PanelSlices& slices = panelSlices(fill, border, radius, static_cast<int>(scale));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const int k = static_cast<int>(scale);
  const double c = corner;
  // Target and source spans of the three columns and rows: a corner, the stretched middle, a corner.
  const double xs[] = {rect.x(), rect.x() + c, rect.x() + rect.width() - c, rect.x() + rect.width()};
  const double ys[] = {rect.y(), rect.y() + c, rect.y() + rect.height() - c, rect.y() + rect.height()};
  const int source[] = {0, corner * k, (corner + 1) * k, (2 * corner + 1) * k};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      painter.drawImage(
          QRectF(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]), slices.image,
          QRectF(source[column], source[row], source[column + 1] - source[column], source[row + 1] - source[row]));
  painter.restore();
}

QPalette darkPalette() {
  QPalette p;
  const QColor window(0x24, 0x24, 0x26), base(0x1c, 0x1c, 0x1e), text(0xf2, 0xf2, 0xf7), mid(0x48, 0x48, 0x4a);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Mid, mid);
  p.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
  p.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5c));
  p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8e, 0x8e, 0x93));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8e, 0x8e, 0x93));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8e, 0x8e, 0x93));
  return p;
}

QColor controlOutline(const QPalette& palette) {
  return over(level(Level::tertiary, palette), palette.color(QPalette::Window));
}

QSize buttonSize(const QSize& contents) {
  return {std::max(contents.width() + 2 * metrics::buttonPadding, metrics::buttonMinimumWidth),
          std::max(contents.height() + 2 * metrics::grid, metrics::buttonHeight)};
}

void paintButtonPanel(QPainter& painter, const QRectF& rect, const QPalette& palette, ButtonLook look) {
  const bool enabled = look.enabled, suggested = look.suggested;
  QColor fill = suggested ? selectionFill(palette) : palette.color(QPalette::Button);
  // Toward the text colour: darker in a light palette, lighter in a dark one; the suggested button's
  // fill moves away from its own text the same way.
  const QColor toward = suggested ? palette.color(QPalette::Highlight).darker(160) : level(Level::primary, palette);
  const auto shaded = [&](double alpha) {
    QColor c = toward;
    c.setAlphaF(static_cast<float>(alpha));
    return over(c, fill);
  };
  if (enabled && look.pressed)
    fill = shaded(0.16);
  else if (enabled && look.hovered)
    fill = shaded(0.07);
  QColor edge = suggested ? fill : separator(palette);
  if (enabled && look.focused) edge = palette.color(QPalette::Highlight);
  if (!enabled) {
    fill.setAlphaF(fill.alphaF() * 0.6f);
    edge.setAlphaF(edge.alphaF() * 0.6f);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(edge, metrics::borderWidth));
  painter.setBrush(fill);
  const double half = metrics::borderWidth / 2;
  painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), metrics::buttonRadius, metrics::buttonRadius);
  painter.restore();
}

namespace {

class FusionStyle final : public QProxyStyle {
 public:
  FusionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    const QSize fusion = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type == CT_PushButton) {
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      // A flat button (a link) keeps its own size.
      if (button && !(button->features & QStyleOptionButton::Flat)) return buttonSize(contents);
    }
    if (type == CT_ComboBox || type == CT_SpinBox) return {fusion.width(), std::max(fusion.height(), metrics::buttonHeight)};
    return fusion;
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_PushButtonLabel && button && suggested(*button)) {
      QStyleOptionButton lent(*button);
      lent.palette.setColor(QPalette::ButtonText, lent.palette.color(QPalette::HighlightedText));
      QProxyStyle::drawControl(element, &lent, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelButtonCommand) {
      // Fusion draws a tool button's and a picker's box as a push button's too.
      const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
      const State state = option->state;
      paintButtonPanel(*painter, QRectF(option->rect), option->palette,
                       {.enabled = bool(state & State_Enabled),
                        .hovered = bool(state & State_MouseOver),
                        .pressed = bool(state & (State_Sunken | State_On)),
                        .suggested = button && suggested(*button),
                        .focused = (state & State_HasFocus) && (state & State_KeyboardFocusChange)});
      return;
    }
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || !isDark(option->palette)) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    // Fusion draws a check box's frame 1.4 times darker than the window, then 1.1 times lighter, and a
    // radio button's 1.5 times darker: it is lent the window colour whose shade is the readable outline.
    // Nothing else of these two reads the window colour.
    const double shade = element == PE_IndicatorCheckBox ? 1.4 / 1.1 : 1.5;
    const QColor outline = controlOutline(option->palette);
    const QColor window = QColor::fromHsvF(outline.hsvHueF(), outline.hsvSaturationF(),
                                           std::min(1.0f, static_cast<float>(outline.valueF() * shade)));
    // Fusion reads a check box's option as a button's: the copy keeps that type.
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
      QStyleOptionButton lent(*button);
      lent.palette.setColor(QPalette::Window, window);
      QProxyStyle::drawPrimitive(element, &lent, painter, widget);
      return;
    }
    QStyleOption lent(*option);
    lent.palette.setColor(QPalette::Window, window);
    QProxyStyle::drawPrimitive(element, &lent, painter, widget);
  }

 private:
  static bool suggested(const QStyleOptionButton& button) {
    return (button.features & QStyleOptionButton::DefaultButton) && (button.state & State_Enabled);
  }
};

}  // namespace

QStyle* fusionStyle() { return new FusionStyle; }

bool pictureDrawn(const QImage& image) {
  if (image.isNull() || image.width() < 8 || image.height() < 8) return false;
  const QRgb corner = image.pixel(0, 0);
  int differing = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.pixel(x, y) != corner && ++differing > 200) return true;
  return false;
}

}  // namespace avrine::views
