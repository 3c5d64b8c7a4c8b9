/*
 * Mirrors the update checker's four observable values into one card. A change to any of them runs
 * the same refresh, which builds a new banner value from all four and copies it into the widgets.
 * That value stays in banner_, which painting reads too, so with nothing on offer the card is
 * hidden and draws nothing. The icon takes a separate path because it depends on the palette, not
 * on the checker.
 */
#include "app/ui/updates/update_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/runloop/gui_thread.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"

namespace avrine {

using views::qs;

std::optional<UpdateBanner> UpdateBanner::make(const std::optional<UpdateInfo>& available, bool downloading,
                                               const std::optional<std::string>& message,
                                               std::optional<double> progress) {
  // The offer decides alone: a message or a running download without an available update still
  // gives no banner.
  if (!available) return std::nullopt;
  UpdateBanner b;
  b.title = L10n::tr("Avrine %@ is available", {available->version});
  b.notes = available->notes;
  b.button = downloading ? L10n::tr("Downloading…") : L10n::tr("Download & Install");
  b.buttonEnabled = !downloading;
  // Clamping comes before scaling, so the result fits the bar's range of 0 to 100: 0.426 gives 43
  // and 1.2 gives 100. Left unset, percent hides the bar.
  if (downloading && progress) b.percent = static_cast<int>(std::lround(std::clamp(*progress, 0.0, 1.0) * 100));
  b.message = message;
  return b;
}

UpdateBannerView::UpdateBannerView(UpdateChecker& updates, QWidget* parent)
    : QWidget(parent),
      updates_(updates),
      icon_(new QLabel(this)),
      title_(new views::Text(QString(), views::TextStyle::headline, this)),
      notes_(new views::Text(QString(), views::TextStyle::callout, this)),
      message_(new views::Text(QString(), views::TextStyle::caption, this)),
      button_(new QPushButton(this)),
      progress_(new QProgressBar(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(icon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_->setWordWrap(true);
  notes_->setWordWrap(true);
  notes_->setLevel(views::Level::secondary);
  // Plain text keeps the notes verbatim: a "<b>" in them shows as typed characters instead of
  // turning into formatting.
  notes_->setTextFormat(Qt::PlainText);
  texts->addWidget(title_);
  texts->addWidget(notes_);
  row->addLayout(texts, 1);
  row->addWidget(button_, 0, Qt::AlignTop);
  column->addLayout(row);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(6);
  column->addWidget(progress_);
  message_->setWordWrap(true);
  message_->setLevel(views::Level::secondary);
  message_->setTextFormat(Qt::PlainText);
  column->addWidget(message_);
  // With Maximum as the vertical policy the size hint is the greatest height, so a tall window
  // doesn't stretch the card.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

  // A second press while a download runs finds the checker downloading and starts nothing.
  connect(button_, &QPushButton::clicked, this, [this] { updates_.downloadAndInstall(false); });
  // The callbacks ignore the value they are handed, because refresh reads all four back from the
  // checker.
  availableSub_ = updates_.available.subscribe([this](const auto&) { refresh(); });
  downloadingSub_ = updates_.downloading.subscribe([this](const auto&) { refresh(); });
  messageSub_ = updates_.message.subscribe([this](const auto&) { refresh(); });
  progressSub_ = updates_.progress.subscribe([this](const auto&) { refresh(); });
  refreshIcon();
  refresh();
}

// Touches widgets, so the checker's callbacks have to arrive on the GUI thread as well.
void UpdateBannerView::refresh() {
  requireGuiThread("UpdateBannerView::refresh");
  banner_ = UpdateBanner::make(updates_.available.value(), updates_.downloading.value(), updates_.message.value(),
                               updates_.progress.value());
  // The labels keep their old texts while hidden; the next offer overwrites them before show().
  if (!banner_) {
    hide();
    return;
  }
  title_->setText(qs(banner_->title));
  notes_->setText(qs(banner_->notes.value_or("")));
  notes_->setVisible(banner_->notes.has_value());
  // "&" would mark a keyboard shortcut in a button's text.
  button_->setText(qs(banner_->button).replace(QLatin1Char('&'), QLatin1String("&&")));
  button_->setEnabled(banner_->buttonEnabled);
  // Screen readers get the text without the doubled "&", which is meant for the button's drawn
  // label.
  button_->setAccessibleName(qs(banner_->button));
  progress_->setValue(banner_->percent.value_or(0));
  progress_->setVisible(banner_->percent.has_value());
  progress_->setAccessibleName(qs(banner_->button));
  message_->setText(qs(banner_->message.value_or("")));
  message_->setVisible(banner_->message.has_value());
  setAccessibleName(qs(banner_->title));
  show();
  update();
}

// The tint is baked into the pixmap, so a palette change needs a new one. The size follows the
// title3 font's height.
void UpdateBannerView::refreshIcon() {
  const int size = QFontMetrics(views::textFont(views::TextStyle::title3)).height();
  // The cast holds because the constructor makes icon_ a QLabel; change both together.
  static_cast<QLabel*>(icon_)->setPixmap(views::symbols::pixmap(
      "arrow.down.circle.fill", size, views::tint(views::Tint::blue, palette()), devicePixelRatioF()));
  icon_->setFixedSize(size, size);
}

void UpdateBannerView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) refreshIcon();
  QWidget::changeEvent(event);
}

void UpdateBannerView::paintEvent(QPaintEvent*) {
  if (!banner_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = views::tint(views::Tint::blue, palette());
  // At a tenth of full opacity the window's own background shows through, in light and dark
  // palettes alike.
  fill.setAlphaF(0.1f);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(path, fill);
}

}  // namespace avrine
