/*
 * Provides small controls for forms, in two kinds. The switch and the day button paint themselves
 * from the checked, enabled and focus state that QAbstractButton keeps, so they hold no state of
 * their own. The stepper and the time field are built from two tool buttons set up by one shared
 * helper. The stepper owns its number and reports it through a handler, while the time field
 * leaves value and stepping to its QTimeEdit. A row joins a title, an optional second line and a
 * switch, and passes both texts on to accessibility.
 */
#include "app/ui/window/common/form_controls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/l10n/l10n.h"
#include "shared/views/view_style.h"

namespace avrine {

namespace {
// The knob's diameter follows from these: 20 - 2 * 2 = 16.
constexpr int kSwitchWidth = 36, kSwitchHeight = 20, kSwitchInset = 2;
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// One pixel more on each side than the track, which is drawn at (1, 1); the focus outline reaches
// into that margin.
QSize ToggleSwitch::sizeHint() const { return {kSwitchWidth + 2, kSwitchHeight + 2}; }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(1, 1, kSwitchWidth, kSwitchHeight);
  const QPalette& pal = palette();
  QColor fill = isChecked() ? pal.color(QPalette::Highlight) : views::level(views::Level::tertiary, pal);
  // Multiplies the colour's own alpha instead of replacing it, so a level that is already
  // translucent dims in proportion.
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.4);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, kSwitchHeight / 2.0, kSwitchHeight / 2.0);
  const double d = kSwitchHeight - 2 * kSwitchInset;
  // The track runs from 1 to 37, so the knob's left edge is at 37 - 2 - 16 = 19 while on and at 1
  // + 2 = 3 while off.
  const double x = isChecked() ? track.right() - kSwitchInset - d : track.left() + kSwitchInset;
  QColor knob(Qt::white);
  if (!isEnabled()) knob.setAlphaF(0.7);
  p.setBrush(knob);
  p.drawEllipse(QRectF(x, track.top() + kSwitchInset, d, d));
  if (hasFocus()) {
    QPen focus(pal.color(QPalette::Highlight), 1.5);
    p.setPen(focus);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), kSwitchHeight / 2.0 + 0.5, kSwitchHeight / 2.0 + 0.5);
  }
}

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, views::TextStyle titleStyle, QWidget* parent)
    : QWidget(parent), title_(new views::Text(title, titleStyle, this)), toggle_(new ToggleSwitch(this)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_->setWordWrap(true);
  title_->setBuddy(toggle_);
  texts->addWidget(title_);
  // Without a subtitle no label is made, so the title stands alone without the spacing of a second
  // line.
  if (!subtitle.isEmpty()) {
    auto* sub = new views::Text(subtitle, views::TextStyle::caption, this);
    sub->setLevel(views::Level::secondary);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    toggle_->setAccessibleDescription(subtitle);
  }
  toggle_->setAccessibleName(title);
  line->addLayout(texts, 1);
  line->addWidget(toggle_, 0, Qt::AlignVCenter);
}

void SwitchRow::setSwitchEnabled(bool enabled) {
  toggle_->setEnabled(enabled);
  // Dimmed, not faded: a row that cannot be changed still reads.
  title_->setLevel(enabled ? views::Level::primary : views::Level::tertiary);
}

DayToggle::DayToggle(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DayToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // The half-pixel inset puts the one-pixel outline on whole pixels, inside the widget, so that it
  // is drawn sharp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // One factor dims letter, fill and outline alike, each on top of its own alpha.
  const double alpha = isEnabled() ? 1.0 : 0.4;
  QColor text = isChecked() ? pal.color(QPalette::HighlightedText) : views::level(views::Level::primary, pal);
  text.setAlphaF(text.alphaF() * alpha);
  if (isChecked()) {
    QColor fill = pal.color(QPalette::Highlight);
    fill.setAlphaF(fill.alphaF() * alpha);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
  } else {
    QColor edge = views::level(views::Level::tertiary, pal);
    edge.setAlphaF(edge.alphaF() * alpha);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
  }
  p.drawRoundedRect(box, 6, 6);
  if (hasFocus()) {
    p.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(-0.25, -0.25, 0.25, 0.25), 6, 6);
  }
  QFont font = p.font();
  // The weight marks a chosen day too, so the choice does not rest on colour alone.
  font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
  p.setFont(font);
  p.setPen(text);
  p.drawText(rect(), Qt::AlignCenter, this->text());
}

namespace {

// A stepper's minus and plus, added to `row`: the one look of every stepped value.
void addStepButtons(QHBoxLayout* row, QToolButton* minus, QToolButton* plus) {
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(views::metrics::grid);
  minus->setText(QStringLiteral("−"));
  plus->setText(QStringLiteral("+"));
  minus->setAccessibleName(views::qs(L10n::tr("Decrease")));
  plus->setAccessibleName(views::qs(L10n::tr("Increase")));
  for (QToolButton* b : {minus, plus}) {
    b->setFixedSize(views::metrics::buttonHeight, views::metrics::buttonHeight);
    // Holding a button down repeats its clicked signal, so a long press runs through the values.
    b->setAutoRepeat(true);
    row->addWidget(b);
  }
}

}  // namespace

Stepper::Stepper(int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(maximum),
      step_(step),
      value_(minimum),
      minus_(new QToolButton(this)),
      plus_(new QToolButton(this)) {
  addStepButtons(new QHBoxLayout(this), minus_, plus_);
  connect(minus_, &QToolButton::clicked, this, [this] { stepBy(-1); });
  connect(plus_, &QToolButton::clicked, this, [this] { stepBy(1); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refreshButtons();
}

// Stores the value as given; the range is applied only when the user steps. The buttons must be
// refreshed here too, since they depend on the value.
void Stepper::setValue(int value) {
  value_ = value;
  refreshButtons();
}

void Stepper::stepBy(int direction) {
  // The last step is cut short at an end of the range: with 0 to 100 by 10, 95 goes up to 100, and
  // from there down to 90. The minimum must not exceed the maximum, which std::clamp requires.
  const int next = std::clamp(value_ + direction * step_, minimum_, maximum_);
  if (next == value_) return;
  value_ = next;
  refreshButtons();
  // Called last, when value and buttons already agree, so the handler may read value() or call
  // setValue(). An unchanged value returns above and is not reported.
  if (handler_) handler_(value_);
}

void Stepper::refreshButtons() {
  minus_->setEnabled(value_ > minimum_);
  plus_->setEnabled(value_ < maximum_);
}

TimeField::TimeField(QWidget* parent)
    : QWidget(parent), edit_(new QTimeEdit(this)), minus_(new QToolButton(this)), plus_(new QToolButton(this)) {
  auto* row = new QHBoxLayout(this);
  // The spin box's own arrows are removed because the two buttons beside the field take their
  // place.
  edit_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  edit_->setWrapping(true);
  edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Set as the other stepped values are, on the card itself, without a box of its own.
  edit_->setFrame(false);
  // Removing the frame alone would leave the field filled with the palette's Base colour, so that
  // is made transparent as well.
  QPalette open = edit_->palette();
  open.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(open);
  row->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  addStepButtons(buttons, minus_, plus_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(views::metrics::grid * 2);
  row->addLayout(buttons);
  // The field does the stepping, so its wrapping and its current section apply to the buttons as
  // they do to the keys.
  connect(minus_, &QToolButton::clicked, edit_, [this] { edit_->stepBy(-1); });
  connect(plus_, &QToolButton::clicked, edit_, [this] { edit_->stepBy(1); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace avrine
