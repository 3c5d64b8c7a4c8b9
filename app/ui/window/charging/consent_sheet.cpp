#include "app/ui/window/charging/consent_sheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/ui/window/charging/charging_content.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

namespace {

// The rows' box: a rounded panel in the faintest fill, 8 pixels round.
class RowBox final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(views::cardFill(palette()));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

Text* wrapping(const QString& text, TextStyle style, QWidget* parent) {
  auto* t = new Text(text, style, parent);
  t->setWordWrap(true);
  return t;
}

}  // namespace

ConsentSheet::ConsentSheet(const ChargeHardware& hardware, std::function<void()> onAllow,
                           std::function<void()> onCancel, QWidget* parent, const ChargeRestore& restore)
    : QDialog(parent) {
  setObjectName(QStringLiteral("consentSheet"));
  setModal(true);
  // Made before the sheet's own: a parent that has no window on the display yet cannot be named as the sheet's.
  if (parent) {
    parent->window()->winId();
    parent->window()->installEventFilter(this);
  }
  setWindowTitle(qs(L10n::tr("Let Avrine control charging?")));
  setFixedWidth(kWidth);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);

  QFont titleFont = views::textFont(TextStyle::title2);
  titleFont.setWeight(QFont::DemiBold);
  auto* title = new views::SymbolLabel("bolt.batteryblock", qs(L10n::tr("Let Avrine control charging?")),
                                       TextStyle::title2, this);
  title->title()->setFont(titleFont);
  title->title()->setWordWrap(true);
  column->addWidget(title);

  column->addWidget(wrapping(qs(ChargingContent::consentIntro(hardware)), TextStyle::body, this));

  auto* box = new RowBox(this);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  grid->setColumnMinimumWidth(0, 160);
  grid->setColumnStretch(1, 1);
  int row = 0;
  for (const auto& r : ChargingContent::consentRows(hardware)) {
    auto* setting = wrapping(qs(r.setting), TextStyle::body, box);
    setting->setFixedWidth(160);
    // Sentences that name a kernel setting: read as prose, in the sheet's own font.
    auto* written = wrapping(views::unbrokenAtHyphens(qs(r.written)), TextStyle::callout, box);
    written->setLevel(Level::secondary);
    grid->addWidget(setting, row, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(written, row, 1, Qt::AlignTop);
    ++row;
  }
  column->addWidget(box);

  auto* note = wrapping(qs(ChargingContent::consentNote(hardware, restore)), TextStyle::callout, this);
  note->setLevel(Level::secondary);
  column->addWidget(note);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(qs(L10n::tr("Cancel")), this);
  cancel_->setAutoDefault(false);
  allow_ = new QPushButton(qs(L10n::tr("Allow")), this);
  allow_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(allow_);
  column->addLayout(buttons);

  // Escape and the window's close button reject, Return presses the default button: every way out
  // ends in exactly one of the two signals.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(allow_, &QPushButton::clicked, this, &QDialog::accept);
  connect(this, &QDialog::accepted, this, [onAllow = std::move(onAllow)] {
    if (onAllow) onAllow();
  });
  connect(this, &QDialog::rejected, this, [onCancel = std::move(onCancel)] {
    if (onCancel) onCancel();
  });
  // The height follows the wrapped texts at the fixed width; settled before the window exists.
  setFixedHeight(heightForWidth(kWidth) > 0 ? heightForWidth(kWidth) : sizeHint().height());
}

void ConsentSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
  if (host && windowHandle() && host->windowHandle() && windowHandle()->transientParent() != host->windowHandle())
    windowHandle()->setTransientParent(host->windowHandle());
}

bool ConsentSheet::eventFilter(QObject* watched, QEvent* event) {
  // The window shown or raised after the sheet (opened from the tray, say) would otherwise cover it.
  if (isVisible() && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
    QMetaObject::invokeMethod(this, [this] { bringUp(); }, Qt::QueuedConnection);
  return QDialog::eventFilter(watched, event);
}

void ConsentSheet::bringUp() {
  if (!isVisible()) return;
  raise();
  activateWindow();
}

}  // namespace avrine
