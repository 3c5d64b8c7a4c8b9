#include "shared/views/accessory_list.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"

namespace avrine::views {

namespace {

// The symbol in the text's secondary level, centred in a fixed width.
class RowSymbol final : public QWidget {
 public:
  RowSymbol(std::string name, int width, int size) : name_(std::move(name)), size_(size) { setFixedSize(width, size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPixmap pm = symbols::pixmap(name_, size_, level(Level::secondary, palette()), devicePixelRatioF());
    if (!pm.isNull()) p.drawPixmap((width() - size_) / 2, 0, pm);
  }

 private:
  std::string name_;
  int size_;
};

class LevelBar final : public QWidget {
 public:
  LevelBar(double fraction, bool low) : fraction_(fraction), low_(low) { setFixedSize(40, 6); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(track, level(Level::quaternary, palette()));
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, levelBarFillWidth(width(), fraction_), height()), radius, radius);
    p.fillPath(fill, tint(low_ ? Tint::red : Tint::green, palette()));
  }

 private:
  double fraction_;
  bool low_;
};

// A text whose digits all take the width of the widest digit, so that percents in a column line up
// and a changing value does not jitter. Drawn at the trailing edge of at least `minimumWidth`.
class EqualDigitsText final : public QWidget {
 public:
  EqualDigitsText(QString text, QFont font, int minimumWidth, bool red)
      : text_(std::move(text)), minimumWidth_(minimumWidth), red_(red) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  }
  QString text() const { return text_; }

  QSize sizeHint() const override {
    const QFontMetricsF m(font());
    double width = 0;
    for (const QChar c : text_) width += advance(m, c);
    return QSize(std::max(minimumWidth_, static_cast<int>(std::ceil(width))), static_cast<int>(std::ceil(m.height())));
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(red_ ? tint(Tint::red, palette()) : level(Level::secondary, palette()));
    const QFontMetricsF m(font());
    double width = 0;
    for (const QChar c : text_) width += advance(m, c);
    double x = layoutDirection() == Qt::RightToLeft ? 0 : this->width() - width;
    const double baseline = (height() - m.height()) / 2 + m.ascent();
    for (const QChar c : text_) {
      const double cell = advance(m, c);
      p.drawText(QPointF(x + (cell - m.horizontalAdvance(c)) / 2, baseline), QString(c));
      x += cell;
    }
  }

 private:
  static double digitWidth(const QFontMetricsF& m) {
    double widest = 0;
    for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, m.horizontalAdvance(QChar(d)));
    return widest;
  }
  static double advance(const QFontMetricsF& m, QChar c) { return c.isDigit() ? digitWidth(m) : m.horizontalAdvance(c); }

  QString text_;
  int minimumWidth_;
  bool red_;
};

}  // namespace

AccessoryRowStyle accessoryRowStyle(bool compact) {
  // The small widget's rows: the callout size and room between them, so that four rows fill the widget
  // under its header and fewer do not crowd its top.
  if (compact) return {10, 5, TextStyle::callout, 16, 0.75, 4, false, 0, 1};
  return {6, 8, TextStyle::callout, 20, 1, 8, true, 36};
}

double levelBarFillWidth(double barWidth, double fraction) {
  if (std::isnan(fraction)) fraction = 0;
  return std::max(3.0, barWidth * std::clamp(fraction, 0.0, 1.0));
}

AccessoryList::AccessoryList(const std::vector<AccessoryBattery>& accessories, bool compact, QWidget* parent)
    : QWidget(parent) {
  const AccessoryRowStyle style = accessoryRowStyle(compact);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(style.rowSpacing);
  const QFont font = textFont(style.textStyle);
  for (const AccessoryBattery& a : accessories) {
    auto* row = new QWidget;
    // Read as one element, "name, percent": the symbol, name, bar and figure inside it are not read apart.
    makeOneAccessibleElement(row);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new RowSymbol(Phrases::accessorySymbol(a.name), style.symbolWidth, compact ? 12 : 14), 0,
                 Qt::AlignVCenter);
    l->addSpacing(style.spacing);
    // A long name shrinks as far as the form allows, then is cut with an ellipsis on its one line; the
    // percent always shows.
    auto* name = new FittingText(qs(a.name), font, style.nameMinimumScale);
    name->setMaximumLines(style.nameLines);
    names_.push_back(name);
    name->installEventFilter(this);
    l->addWidget(name, 1);
    l->addSpacing(style.spacing + style.minimumGap);
    if (style.levelBar) {
      l->addWidget(new LevelBar(static_cast<double>(a.percent) / 100, a.isLow()), 0, Qt::AlignVCenter);
      l->addSpacing(style.spacing);
    }
    auto* percent =
        new EqualDigitsText(qs(StatusText::percentText(a.percent)), font, style.percentMinimumWidth, a.isLow());
    percent->setObjectName(QStringLiteral("percent"));
    l->addWidget(percent);
    row->setAccessibleName(qs(Phrases::accessoryAccessibilityLabel(a.name, a.percent)));
    row->setObjectName(qs(a.id));
    column->addWidget(row);
  }
}

bool AccessoryList::eventFilter(QObject* watched, QEvent* event) {
  // A name's width is known once the layout has given it one.
  if (event->type() == QEvent::Resize) shareNameSize();
  return QWidget::eventFilter(watched, event);
}

void AccessoryList::shareNameSize() {
  // Every name at one size, the one the longest fits at: rows in sizes of their own read as a list of
  // unrelated lines.
  double shared = 0;
  for (const FittingText* name : names_) {
    const double fitting = name->fittingPixelSize(name->width());
    shared = shared == 0 ? fitting : std::min(shared, fitting);
  }
  for (FittingText* name : names_) name->setLargestPixelSize(shared);
}

}  // namespace avrine::views
