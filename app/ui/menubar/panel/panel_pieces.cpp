/*
 * Draws and wires the panel's building blocks: cards, round icon buttons, collapsible sections and
 * small text helpers. A section reads its open state from the defaults instead of a member, and
 * setExpanded brings the stored value, the header's chevron and the content's visibility into
 * line. Clicks on the header get there through its toggled signal. Sections hold the defaults by
 * reference, so the defaults must outlive them.
 */
#include "app/ui/menubar/panel/panel_pieces.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/l10n/l10n.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;
using panel_pieces::kPad;

namespace panel_pieces {

QString lz(std::string_view key) { return qs(L10n::tr(key)); }

void clear(QLayout* layout) {
  // takeAt hands over ownership of the item and gives null once the layout is empty, which ends
  // the loop.
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Hidden at once, deleted later: a button may be clearing the very row it sits in.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    // A nested layout is emptied before it is deleted, as deleting it alone would leave its
    // widgets on screen.
    if (QLayout* l = item->layout()) clear(l);
    // Frees the item only: a layout item does not own its widget, which is why the widget is dealt
    // with separately above.
    delete item;
  }
}

Text* secondaryText(const std::string& text, TextStyle style) {
  auto* t = new Text(qs(text), style);
  t->setLevel(Level::secondary);
  t->setWordWrap(true);
  return t;
}

views::SymbolLabel* row(const std::string& symbol, const std::string& text) {
  auto* label = new views::SymbolLabel(symbol, qs(text), TextStyle::callout);
  label->title()->setLevel(Level::secondary);
  label->title()->setWordWrap(true);
  return label;
}

}  // namespace panel_pieces

// Card and icon button ------------------------------------------------------------------------------

PanelCard::PanelCard(QWidget* parent) : QFrame(parent) {}

void PanelCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  views::paintPanel(p, rect(), palette());
}

PanelIconButton::PanelIconButton(const std::string& title, const std::string& systemImage, std::function<void()> action,
                                 QWidget* parent)
    : QWidget(parent), systemImage_(systemImage), action_(std::move(action)) {
  setFixedSize(30, 30);
  setToolTip(qs(title));
  setAccessibleName(qs(title));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void PanelIconButton::click() {
  if (action_) action_();
}

void PanelIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = views::level(Level::quaternary, palette());
  // An idle button gets 60% of the palette colour's opacity, so 0.2 becomes 0.12. Keyboard focus
  // brightens it just as the pointer does.
  fill.setAlphaF(fill.alphaF() * (hovering_ || hasFocus() ? 1.0 : 0.6));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(rect());
  const QPixmap icon =
      views::symbols::pixmap(systemImage_, 16, views::level(Level::primary, palette()), devicePixelRatioF());
  // Centres the symbol: (30 - 16) / 2 = 7. The source rectangle is in the pixmap's own pixels, so
  // a sharper pixmap still fills the same 16 by 16 square.
  p.drawPixmap(QRectF(7, 7, 16, 16), icon, icon.rect());
}

void PanelIconButton::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}
void PanelIconButton::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}
void PanelIconButton::mouseReleaseEvent(QMouseEvent* e) {
  // A press that is dragged off the button and released outside does nothing.
  if (rect().contains(e->position().toPoint())) click();
}
// Other keys go to the base class, which ignores them so that a parent widget gets its turn.
void PanelIconButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    click();
  else
    QWidget::keyPressEvent(e);
}

// Section --------------------------------------------------------------------------------------------

namespace {

// The section's title with a chevron that points right while collapsed and down while expanded.
class DisclosureHeader : public QAbstractButton {
 public:
  explicit DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFont(views::textFont(TextStyle::headline));
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override { return {200, fontMetrics().height() + 2}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(views::level(Level::primary, palette()));
    p.setFont(font());
    // Leaves 18 for the chevron: at a width of 256 the title ends at 238 and the open chevron
    // spans 245 to 253.
    const QRect textRect = rect().adjusted(0, 0, -18, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    QPen pen(views::level(Level::secondary, palette()), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c(width() - 7, height() / 2.0);
    if (isChecked())
      p.drawPolyline(QPolygonF({c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)}));
    else
      p.drawPolyline(QPolygonF({c + QPointF(-2, -4), c + QPointF(2, 0), c + QPointF(-2, 4)}));
  }
};

}  // namespace

PanelSection::PanelSection(const std::string& title, Defaults& defaults, std::string key, bool expandedByDefault,
                           QWidget* parent)
    : PanelCard(parent), defaults_(defaults), key_(std::move(key)), default_(expandedByDefault) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPad, kPad, kPad, kPad);
  layout->setSpacing(0);
  header_ = new DisclosureHeader(this);
  header_->setText(qs(title));
  header_->setAccessibleName(qs(title));
  layout->addWidget(header_);
  content_ = new QWidget(this);
  body_ = new QVBoxLayout(content_);
  // The gap under the title belongs to the content, so it disappears with it on collapse.
  body_->setContentsMargins(0, 8, 0, 0);
  body_->setSpacing(8);
  layout->addWidget(content_);
  // Set before the signal is connected; otherwise restoring an open section would run setExpanded
  // and write its default into the defaults.
  header_->setChecked(expanded());
  content_->setVisible(expanded());
  QObject::connect(header_, &QAbstractButton::toggled, [this](bool on) { setExpanded(on); });
}

void PanelSection::setTitle(const std::string& title) {
  header_->setText(qs(title));
  header_->setAccessibleName(qs(title));
}

bool PanelSection::expanded() const { return defaults_.boolValue(key_).value_or(default_); }

void PanelSection::setExpanded(bool on) {
  // A missing key is written even when the state equals the default, so the choice holds if that
  // default later changes.
  if (expanded() != on || !defaults_.contains(key_)) defaults_.setBool(key_, on);
  // setChecked emits toggled, which enters this function again. The value is stored and the header
  // matches by then, so the nested call goes no deeper.
  if (header_->isChecked() != on) header_->setChecked(on);
  content_->setVisible(on);
  // Comes last, when the stored value, header and content agree. It runs on every call, even one
  // that changes nothing, so a handler has to bear repeats.
  if (onToggle) onToggle(on);
}

}  // namespace avrine
