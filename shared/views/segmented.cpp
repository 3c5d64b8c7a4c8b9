/*
 * Draws a row of exclusive choices on a shared rounded track and reports the one the user picks.
 * The row paints the track, and its child buttons paint only their own fill, focus ring and label
 * over it. A button's id in the group equals its index in the row's list, so clicks, the current
 * choice and arrow steps all speak of the same number. Arrow keys pass from the focused button up
 * to the row, which clicks the neighbour and so takes the same path as the mouse.
 */
#include "shared/views/segmented.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine::views {

namespace {
constexpr int kSymbolSize = 16;
constexpr int kInset = 2;  // the track shows around the chosen segment
constexpr double kRadius = 7;
// Left and right of a segment's text together; a tight row keeps what the elision leaves (8) and a little.
constexpr int kPadding = 20;
constexpr int kTightPadding = 10;
}  // namespace

SegmentButton::SegmentButton(const QString& text, const std::string& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), padding_(kPadding) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setFont(textFont(TextStyle::callout));
  // A non-empty symbol wins over the text; text() then stays empty, so sizing and painting go by
  // the symbol.
  if (symbol_.empty())
    setText(text);
  else
    setAccessibleName(text);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A symbol segment is 16 + 20 = 36 wide by default and 16 + 10 = 26 in a tight row.
QSize SegmentButton::sizeHint() const {
  const QFontMetrics m(font());
  const int content = symbol_.empty() ? m.horizontalAdvance(text()) : kSymbolSize;
  return {content + padding_, std::max(m.height(), kSymbolSize) + 10};
}

void SegmentButton::setPadding(int padding) {
  padding_ = padding;
  // The layout keeps the old size hint until told that it changed.
  updateGeometry();
}

QSize SegmentButton::minimumSizeHint() const { return sizeHint(); }

void SegmentButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SegmentButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void SegmentButton::keyPressEvent(QKeyEvent* event) {
  // The row moves the choice; a lone button would only move the focus.
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    // An ignored key event goes on to the parent widget, where Segmented::keyPressEvent takes the
    // step.
    event->ignore();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void SegmentButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QRectF box = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
  // A default QColor is invalid, so a segment neither chosen, hovered nor pressed gets no fill and
  // the track shows through.
  QColor fill;
  if (isChecked())
    fill = tint(Tint::blue, pal);
  else if (hovered_ || isDown())
    fill = level(Level::quaternary, pal);
  if (fill.isValid()) {
    QPainterPath path;
    path.addRoundedRect(box, kRadius - kInset, kRadius - kInset);
    p.fillPath(path, fill);
  }
  if (hasFocus()) {
    QColor ring = tint(Tint::blue, pal);
    ring.setAlphaF(0.5f);
    p.setPen(QPen(ring, 2));
    // The ring is 2 wide, so moving its path in by 1 keeps its outer edge on the fill's edge; the
    // radius shrinks along, 7 - 2 - 1 = 4.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - kInset - 1, kRadius - kInset - 1);
  }
  const QColor ink = isChecked()   ? QColor(Qt::white)
                     : isEnabled() ? level(Level::primary, pal)
                                   : level(Level::tertiary, pal);
  if (!symbol_.empty()) {
    const QPixmap symbol = symbols::pixmap(symbol_, kSymbolSize, ink, devicePixelRatioF());
    p.drawPixmap(QPointF((width() - kSymbolSize) / 2.0, (height() - kSymbolSize) / 2.0), symbol);
    return;
  }
  p.setPen(ink);
  p.setFont(font());
  // The 8 kept free here must stay below both paddings, or text would be elided at its own size
  // hint: 50 of text in a tight row gets 60, leaving 52.
  p.drawText(rect(), Qt::AlignCenter, QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width() - 8));
}

Segmented::Segmented(const QString& accessibleName, QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  setAccessibleName(accessibleName);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  group_->setExclusive(true);
  // idClicked follows clicks, not setChecked(), which keeps setCurrent() silent. Clicking the
  // segment already chosen calls onChosen again.
  QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (onChosen) onChosen(id);
  });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

SegmentButton* Segmented::addSegment(const QString& text, const std::string& symbol) {
  auto* b = new SegmentButton(text, symbol, this);
  if (tight_) b->setPadding(kTightPadding);
  // Taken before the push_back, the size is the new segment's index: 0 for the first.
  group_->addButton(b, static_cast<int>(segments_.size()));
  layout()->addWidget(b);
  segments_.push_back(b);
  return b;
}

void Segmented::setTight(bool tight) {
  tight_ = tight;
  for (QAbstractButton* b : segments_) static_cast<SegmentButton*>(b)->setPadding(tight ? kTightPadding : kPadding);
}

void Segmented::setCurrent(int index) {
  if (index < 0 || index >= static_cast<int>(segments_.size())) return;
  segments_[static_cast<std::size_t>(index)]->setChecked(true);
}

// Gives -1 while nothing is chosen, as in a new row before setCurrent() or a click.
int Segmented::current() const { return group_->checkedId(); }

void Segmented::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath track;
  // Half a pixel in, the border's 1-wide line falls within the widget instead of being cut at its
  // edge.
  track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  p.fillPath(track, level(Level::quinary, palette()));
  QColor border = separator(palette());
  p.setPen(QPen(border, 1));
  p.drawPath(track);
}

void Segmented::keyPressEvent(QKeyEvent* event) {
  // Steps from the chosen segment, even if Tab has put the focus on another. The ends don't wrap:
  // with three segments, Right at 2 gives 3, and the key goes to the base class.
  const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
  const int from = current();
  const int to = from + step;
  if (step == 0 || from < 0 || to < 0 || to >= static_cast<int>(segments_.size())) {
    QWidget::keyPressEvent(event);
    return;
  }
  QAbstractButton* next = segments_[static_cast<std::size_t>(to)];
  next->setFocus(Qt::TabFocusReason);
  next->click();
}

}  // namespace avrine::views
