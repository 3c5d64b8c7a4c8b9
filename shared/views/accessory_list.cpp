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
  void setName(const std::string& name) {
    if (name == name_) return;
    name_ = name;
    update();
  }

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
  void setLevel(double fraction, bool low) {
    if (fraction == fraction_ && low == low_) return;
    fraction_ = fraction;
    low_ = low;
    update();
  }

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
  void setText(const QString& text, bool red) {
    if (text == text_ && red == red_) return;
    const bool other = text != text_;
    text_ = text;
    red_ = red;
    if (other) updateGeometry();
    update();
  }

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

// One accessory's row, read as one element, "name, percent": the symbol, name, bar and figure inside it are
// not read apart. Made once per accessory; a new level or name is set on its pieces.
class AccessoryListRowView final : public QWidget {
 public:
  AccessoryListRowView(const AccessoryBattery& accessory, bool compact) {
    const AccessoryRowStyle style = accessoryRowStyle(compact);
    const QFont font = textFont(style.textStyle);
    makeOneAccessibleElement(this);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    symbol_ = new RowSymbol(Phrases::accessorySymbol(accessory.name), style.symbolWidth, compact ? 12 : 14);
    l->addWidget(symbol_, 0, Qt::AlignVCenter);
    l->addSpacing(style.spacing);
    // A long name shrinks as far as the form allows, then is cut with an ellipsis on its one line; the
    // percent always shows.
    name_ = new FittingText(qs(accessory.name), font, style.nameMinimumScale);
    name_->setMaximumLines(style.nameLines);
    l->addWidget(name_, 1);
    l->addSpacing(style.spacing + style.minimumGap);
    if (style.levelBar) {
      bar_ = new LevelBar(static_cast<double>(accessory.percent) / 100, accessory.isLow());
      l->addWidget(bar_, 0, Qt::AlignVCenter);
      l->addSpacing(style.spacing);
    }
    percent_ = new EqualDigitsText(qs(StatusText::percentText(accessory.percent)), font, style.percentMinimumWidth,
                                   accessory.isLow());
    percent_->setObjectName(QStringLiteral("percent"));
    l->addWidget(percent_);
    setObjectName(qs(accessory.id));
    setAccessibleName(qs(Phrases::accessoryAccessibilityLabel(accessory.name, accessory.percent)));
  }

  FittingText* name() const { return name_; }

  void set(const AccessoryBattery& accessory) {
    symbol_->setName(Phrases::accessorySymbol(accessory.name));
    name_->setText(qs(accessory.name));
    if (bar_) bar_->setLevel(static_cast<double>(accessory.percent) / 100, accessory.isLow());
    percent_->setText(qs(StatusText::percentText(accessory.percent)), accessory.isLow());
    const QString label = qs(Phrases::accessoryAccessibilityLabel(accessory.name, accessory.percent));
    if (label != accessibleName()) setAccessibleName(label);
  }

 private:
  RowSymbol* symbol_ = nullptr;
  FittingText* name_ = nullptr;
  LevelBar* bar_ = nullptr;
  EqualDigitsText* percent_ = nullptr;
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
    : QWidget(parent), compact_(compact) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(accessoryRowStyle(compact).rowSpacing);
  setAccessories(accessories);
}

void AccessoryList::setAccessories(const std::vector<AccessoryBattery>& accessories) {
  if (accessories == accessories_ && rows_.size() == accessories.size()) return;
  auto* column = static_cast<QVBoxLayout*>(layout());
  std::vector<QWidget*> unused = std::move(rows_);
  rows_.clear();
  for (const AccessoryBattery& a : accessories) {
    const QString id = qs(a.id);
    const auto kept = std::find_if(unused.begin(), unused.end(), [&](QWidget* r) { return r->objectName() == id; });
    QWidget* row = nullptr;
    if (kept != unused.end()) {
      row = *kept;
      unused.erase(kept);
      static_cast<AccessoryListRowView*>(row)->set(a);
    } else {
      auto* made = new AccessoryListRowView(a, compact_);
      made->name()->installEventFilter(this);
      row = made;
    }
    const int at = static_cast<int>(rows_.size());
    if (column->indexOf(row) != at) {
      column->removeWidget(row);
      column->insertWidget(at, row);
    }
    rows_.push_back(row);
  }
  for (QWidget* gone : unused) delete gone;
  accessories_ = accessories;
  shareNameSize();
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
  for (QWidget* row : rows_) {
    const FittingText* name = static_cast<AccessoryListRowView*>(row)->name();
    const double fitting = name->fittingPixelSize(name->width());
    shared = shared == 0 ? fitting : std::min(shared, fitting);
  }
  for (QWidget* row : rows_) static_cast<AccessoryListRowView*>(row)->name()->setLargestPixelSize(shared);
}

}  // namespace avrine::views
