#include "shared/views/accessory_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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
  LevelBar(int percent, bool low) : percent_(percent), low_(low) { setFixedSize(40, 6); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(track, level(Level::quaternary, palette()));
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, std::max(6.0, 40.0 * std::clamp(percent_, 0, 100) / 100), 6), 3, 3);
    p.fillPath(fill, tint(low_ ? Tint::red : Tint::green, palette()));
  }

 private:
  int percent_;
  bool low_;
};

}  // namespace

AccessoryList::AccessoryList(const std::vector<AccessoryBattery>& accessories, bool compact, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(compact ? 4 : 6);
  const TextStyle style = compact ? TextStyle::caption : TextStyle::callout;
  const int symbolWidth = compact ? 16 : 20;
  for (const AccessoryBattery& a : accessories) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(compact ? 5 : 8);
    l->addWidget(new RowSymbol(Phrases::accessorySymbol(a.name), symbolWidth, compact ? 12 : 14), 0, Qt::AlignVCenter);
    // A long name is cut with an ellipsis; the percent always shows.
    l->addWidget(new FittingText(qs(a.name), textFont(style), 1), 1);
    if (!compact) l->addWidget(new LevelBar(a.percent, a.isLow()), 0, Qt::AlignVCenter);
    QFont f = textFont(style);
    auto* percent = new Text(qs(StatusText::percentText(a.percent)));
    percent->setFont(f);
    if (a.isLow()) {
      percent->setTint(Tint::red);
    } else {
      percent->setLevel(Level::secondary);
    }
    l->addWidget(percent);
    row->setAccessibleName(qs(Phrases::accessoryAccessibilityLabel(a.name, a.percent)));
    row->setObjectName(qs(a.id));
    column->addWidget(row);
  }
}

}  // namespace avrine::views
