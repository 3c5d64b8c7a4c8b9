/*
 * Turns a battery reading and an estimate into a charger verdict and shows it as a tinted notice.
 * A call to refresh() makes the verdict, hides the widget when there is none, and otherwise fills
 * title, body and symbol before showing it. The verdict is kept because paintEvent() draws the
 * wash from it later, apart from the child widgets. Wash and symbol take their hue from the same
 * helper, so they change together.
 */
#include "app/ui/window/common/charger_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/texts/alert_texts.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

namespace {

views::Tint chargerBannerTint(bool cantKeepUp) { return cantKeepUp ? views::Tint::orange : views::Tint::yellow; }

// The banner's own wash of its tint, laid over the window it stands on.
QColor chargerBannerWash(bool cantKeepUp, const QPalette& palette) {
  QColor wash = views::tint(chargerBannerTint(cantKeepUp), palette);
  wash.setAlphaF(0.12f);
  return wash;
}

}  // namespace

QColor ChargerBanner::symbolColour(bool cantKeepUp, const QPalette& palette) {
  // The wash is of the symbol's own hue and takes some of its contrast: the symbol is deepened (or
  // brightened) just as far as it needs to stand out from it.
  const QColor under = views::over(chargerBannerWash(cantKeepUp, palette), palette.color(QPalette::Window));
  // The wash is translucent, so contrast is measured against its blend with the window colour, not
  // against the wash alone.
  return views::readableOn(views::tint(chargerBannerTint(cantKeepUp), palette), under, 3.0);
}

ChargerBanner::ChargerBanner(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      title_(new views::Text(QString(), views::TextStyle::headline, this)),
      body_(new views::Text(QString(), views::TextStyle::callout, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  row->addWidget(icon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_->setWordWrap(true);
  body_->setWordWrap(true);
  body_->setLevel(views::Level::secondary);
  texts->addWidget(title_);
  texts->addWidget(body_);
  row->addLayout(texts, 1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  // Takes no space in its parent's layout until refresh() has a verdict to show.
  hide();
}

QString ChargerBanner::title() const { return title_->text(); }
QString ChargerBanner::body() const { return body_->text(); }

void ChargerBanner::refresh(const std::optional<Reading>& reading, const Estimate& estimate) {
  // No verdict has two sources: a missing reading, or a reading from which make() returns none.
  verdict_ = reading ? ChargerVerdict::make(*reading, estimate) : std::nullopt;
  if (!verdict_) {
    hide();
    return;
  }
  const bool cantKeepUp = verdict_->isCantKeepUp();
  const auto advice = StatusText::chargerAdvice(*verdict_);
  title_->setText(qs(advice.title));
  body_->setText(qs(advice.body));
  // The symbol is as tall as a line of title3 text; the pixmap is made again on each refresh that
  // has a verdict, for the current palette and pixel ratio.
  const int size = QFontMetrics(views::textFont(views::TextStyle::title3)).height();
  icon_->setPixmap(views::symbols::pixmap(
      cantKeepUp ? "powerplug.fill" : "tortoise.fill", size, symbolColour(cantKeepUp, palette()), devicePixelRatioF()));
  icon_->setFixedSize(size, size);
  // Title and body are read together.
  setAccessibleName(qs(advice.title) + ", " + qs(advice.body));
  show();
  // The wash is painted by this widget itself, so a changed verdict needs a repaint of its own.
  update();
}

void ChargerBanner::paintEvent(QPaintEvent*) {
  if (!verdict_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(path, chargerBannerWash(verdict_->isCantKeepUp(), palette()));
}

}  // namespace avrine
