/*
 * Makes the pieces that widget views are assembled from: layouts without margins, texts, symbols,
 * bars, a bare chart and the rounded surface around them. The functions return new objects without
 * a parent, which Qt owns once they are placed in a layout set on a widget; surface() is the last
 * step and returns the root to its caller. Surface, Symbol and CapsuleBar look their colours up in
 * the palette at each painting.
 */
#include "widget/widget_views.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shared/views/symbols.h"

namespace avrine::widgets::views {

using avrine::views::level;
using avrine::views::qs;
using avrine::views::textFont;

// Uses the same table the host places widgets by, so the view and its window agree in size.
QSize familySize(Family family) {
  const auto size = widgets::pixelSize(family);
  return {size.width, size.height};
}

// Leaves the corners outside the rounded path see-through.
Surface::Surface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void Surface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The inset of half a pixel puts the 1-pixel border on whole pixels: at a width of 170 the path
  // runs from 0.5 to 169.5, and the stroke covers 0 to 1 and 169 to 170.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  p.fillPath(path, palette().color(QPalette::Window));
  p.fillPath(path, level(Level::quinary, palette()));
  QColor border = avrine::views::separator(palette());
  border.setAlphaF(border.alphaF() * 0.5f);
  p.setPen(QPen(border, 1));
  p.drawPath(path);
}

// Takes over `content` and replaces its margins, so margins set on it earlier are lost while its
// spacing stays. A small widget leaves 170 - 2 * 16 = 138 pixels each way. An empty name sets no
// accessible name.
std::unique_ptr<QWidget> surface(Family family, QLayout* content, const std::string& accessibleName) {
  auto s = std::make_unique<Surface>();
  s->setFixedSize(familySize(family));
  content->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  s->setLayout(content);
  if (!accessibleName.empty()) s->setAccessibleName(qs(accessibleName));
  return s;
}

QVBoxLayout* column(int spacing) {
  auto* l = new QVBoxLayout;
  l->setSpacing(spacing);
  // Qt gives a layout the style's margins unless told otherwise, which would indent each nested
  // row or column once more.
  l->setContentsMargins(0, 0, 0, 0);
  return l;
}

QHBoxLayout* row(int spacing) {
  auto* l = new QHBoxLayout;
  l->setSpacing(spacing);
  l->setContentsMargins(0, 0, 0, 0);
  return l;
}

void addSpacer(QBoxLayout* layout) { layout->addStretch(1); }

QFont weighted(TextStyle style, QFont::Weight weight) {
  QFont f = textFont(style);
  f.setWeight(weight);
  return f;
}

QFont figureFont(double pixelSize) {
  QFont f = textFont(pixelSize, QFont::DemiBold);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// The number of lines picks the kind of widget: up to one gives a FittingText that can shrink,
// more give a wrapping Text, for which minimumScale has no effect.
QWidget* text(const std::string& text, QFont font, Level lvl, double minimumScale, int lines,
              std::optional<Tint> tint) {
  if (lines <= 1) {
    auto* t = new avrine::views::FittingText(qs(text), font, std::min(1.0, minimumScale));
    t->setTint(tint);
    // Without a tint the level's colour is worked out once, here, and stored in the text's own
    // palette.
    if (!tint) {
      QPalette pal = t->palette();
      pal.setColor(QPalette::WindowText, level(lvl, pal));
      t->setPalette(pal);
    }
    t->setAccessibleName(qs(text));
    return t;
  }
  auto* t = new avrine::views::Text(qs(text));
  t->setFont(font);
  t->setLevel(lvl);
  t->setTint(tint);
  t->setWordWrap(true);
  // Caps the height at the allowed lines: with a line spacing of 17, two lines may take 36 pixels.
  t->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 2);
  // With its width hint ignored and no minimum width, a long text wraps in the room it gets
  // instead of pushing the layout wider.
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  t->setMinimumWidth(0);
  return t;
}

QWidget* footnote(const std::string& s, Level lvl) {
  auto* t = new avrine::views::Text(qs(s));
  t->setFont(avrine::views::textFont(TextStyle::caption2));
  t->setLevel(lvl);
  return t;
}

QWidget* trailingText(const std::string& s, QFont font, Level lvl, double minimumScale) {
  // The cast holds because `lines` is left at 1, for which text() makes a FittingText; it must
  // change along with that branch.
  auto* t = static_cast<avrine::views::FittingText*>(text(s, std::move(font), lvl, minimumScale));
  t->setAlignment(Qt::AlignRight);
  return t;
}

// `trailing` may be null; a stretch then fills the row, so the symbol stays at the leading edge
// either way.
QHBoxLayout* headerRow(const std::string& symbol, QWidget* trailing) {
  auto* l = row(6);
  l->addWidget(new Symbol(symbol, TextStyle::title3), 0, Qt::AlignVCenter);
  if (trailing) {
    l->addWidget(trailing, 1, Qt::AlignVCenter);
  } else {
    l->addStretch(1);
  }
  return l;
}

QWidget* text(const std::string& s, TextStyle style, Level lvl, double minimumScale, int lines,
              std::optional<Tint> tint) {
  return text(s, textFont(style), lvl, minimumScale, lines, tint);
}

namespace {
// The side of the square symbol in logical pixels; a style not listed gets 16, like body.
int symbolSize(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle: return 28;
    case TextStyle::title2: return 22;
    case TextStyle::title3: return 20;
    case TextStyle::headline:
    case TextStyle::body: return 16;
    case TextStyle::callout: return 14;
    case TextStyle::caption:
    case TextStyle::caption2: return 12;
  }
  return 16;
}
}  // namespace

Symbol::Symbol(std::string name, TextStyle style, Level lvl, std::optional<Tint> tint, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(symbolSize(style)), level_(lvl), tint_(tint) {
  setFixedSize(size_, size_);
}

QSize Symbol::sizeHint() const { return {size_, size_}; }

void Symbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A tint wins over the level.
  const QColor color = tint_ ? avrine::views::tint(*tint_, palette()) : level(level_, palette());
  // Passing the device pixel ratio lets the pixmap suit a scaled display. If none comes back,
  // nothing is drawn but the symbol keeps its square.
  const QPixmap pm = avrine::views::symbols::pixmap(name_, size_, color, devicePixelRatioF());
  if (!pm.isNull()) p.drawPixmap(0, 0, pm);
}

QWidget* label(const std::string& symbol, const std::string& s, TextStyle style, Level lvl, double minimumScale) {
  auto* w = new QWidget;
  auto* l = row(4);
  l->addWidget(new Symbol(symbol, style, lvl), 0, Qt::AlignVCenter);
  l->addWidget(text(s, style, lvl, minimumScale), 1);
  w->setLayout(l);
  // Names the row as a whole after its text, as the symbol carries no name of its own.
  speak(w, s);
  return w;
}

CapsuleBar::CapsuleBar(double fraction, int height, double minimumFill, std::optional<Tint> tint, Level fillLevel,
                       QWidget* parent)
    : QWidget(parent),
      fraction_(fraction),
      height_(height),
      minimumFill_(minimumFill),
      tint_(tint),
      fillLevel_(fillLevel) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double CapsuleBar::fillWidth(double fraction, double width, double minimumFill) {
  // Anything not finite counts as 0, infinity included; NaN would pass through the clamp
  // unchanged.
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  // The minimum lifts small fills, but the bar's width has the last word: with a minimum of 4, a
  // fraction of 0.02 in 100 pixels gives 4 rather than 2, and a bar 3 wide gives 3.
  return std::min(width, std::max(width * f, minimumFill));
}

void CapsuleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double h = height_, r = h / 2;
  // Centres the track, should the widget be taller than the bar.
  const QRectF track(0, (height() - h) / 2, width(), h);
  QPainterPath trackPath;
  trackPath.addRoundedRect(track, r, r);
  p.fillPath(trackPath, level(Level::quaternary, palette()));
  const double w = fillWidth(fraction_, width(), minimumFill_);
  QPainterPath fill;
  fill.addRoundedRect(QRectF(track.left(), track.top(), w, h), r, r);
  if (tint_) {
    const QColor c = avrine::views::tint(*tint_, palette());
    // Runs from top to bottom, so the shading is the same at any fill width.
    QLinearGradient g(track.topLeft(), track.bottomLeft());
    g.setColorAt(0, c.lighter(115));
    g.setColorAt(1, c);
    p.fillPath(fill, g);
  } else {
    p.fillPath(fill, level(fillLevel_, palette()));
  }
}

BareChart::BareChart(QWidget* parent) : ChartCanvas(parent) {
  setGridLines(false);
  setTimeLabels(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Keeps some height for the chart when its neighbours squeeze it.
  setMinimumHeight(24);
}

void speak(QWidget* widget, const std::string& s) { widget->setAccessibleName(qs(s)); }

}  // namespace avrine::widgets::views
