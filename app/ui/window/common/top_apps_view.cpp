#include "app/ui/window/common/top_apps_view.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/window/common/app_icons.h"
#include "app/ui/window/common/quit_app_button.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

TopAppsContent TopApps::content(const std::vector<AppEnergy>& apps, const std::string& period,
                                const std::optional<BatteryEnergy>& battery) {
  TopAppsContent c;
  c.batteryMode = battery && battery->joules > 0 && battery->seconds > 0;
  double total = 0;
  for (const auto& a : apps) total += a.joules;
  for (const auto& a : apps) {
    TopAppsRow row;
    row.app = a.app;
    const AppLabel label = appLabel(a.app);
    row.label = label.label;
    row.tooltip = label.tooltip;
    if (c.batteryMode) {
      row.share = std::min(a.joules / battery->joules, 1.0);
      row.figure = StatusText::wattsText(a.joules / battery->seconds) + " · ";
    } else {
      row.share = total > 0 ? a.joules / total : 0;
    }
    row.figure += cal::formatPercent(row.share, 0, L10n::currentLocale(L10n::Category::numeric));
    const std::int64_t n = cal::roundToInteger(row.share * 100);
    row.accessibilityValue =
        L10n::tr(c.batteryMode ? "%lld percent of battery use" : "%lld percent of app energy", {n});
    c.rows.push_back(std::move(row));
  }
  c.footer = c.batteryMode ? L10n::tr("Average power and share of all battery use in %@, on battery.", {period})
                           : L10n::tr("Share of the energy your apps used in %@.", {period});
  return c;
}

std::optional<std::string> TopApps::afterLeave(const std::optional<std::string>& hovered, const std::string& row) {
  return hovered == row ? std::nullopt : hovered;
}

double TopApps::fillWidth(double width, double share) {
  const double s = std::isnan(share) || share < 0 ? 0 : std::min(share, 1.0);
  return std::max(width * s, 4.0);
}

ShareBar::ShareBar(double share, int height, QWidget* parent) : QWidget(parent), share_(share) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ShareBar::sizeHint() const { return {120, height()}; }

void ShareBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF all(0, 0, width(), height());
  const double r = height() / 2.0;
  p.setBrush(views::level(views::Level::quaternary, palette()));
  p.drawRoundedRect(all, r, r);
  const QRectF fill(0, 0, std::min<double>(TopApps::fillWidth(width(), share_), width()), height());
  QLinearGradient g(fill.topLeft(), fill.topRight());
  const QColor orange = views::tint(views::Tint::orange, palette());
  g.setColorAt(0, orange.lighter(115));
  g.setColorAt(1, orange);
  p.setBrush(g);
  p.drawRoundedRect(fill, r, r);
}

AppRowWidget::AppRowWidget(AppQuitter* quitter, std::string app, QWidget* parent)
    : QWidget(parent),
      quitter_(quitter),
      app_(std::move(app)),
      quit_(new QuitAppButton(quitter, app_, true, this, /*lookUpNow=*/false)) {}

void AppRowWidget::enterEvent(QEnterEvent*) {
  if (onHover) {
    onHover(true);
  } else {
    quit_->refresh();
  }
}

void AppRowWidget::leaveEvent(QEvent*) {
  if (onHover) {
    onHover(false);
  } else {
    quit_->hide();
  }
}

void AppRowWidget::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu;
  QuitAppButton::addToMenu(menu, quitter_, app_);
  if (!menu.isEmpty()) menu.exec(event->globalPos());
}

TopAppsView::TopAppsView(AppQuitter* quitter, QWidget* parent)
    : QWidget(parent), quitter_(quitter), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  setValues({}, std::string(), std::nullopt);
}

void TopAppsView::setValues(const std::vector<AppEnergy>& apps, const std::string& period,
                            const std::optional<BatteryEnergy>& battery) {
  auto next = TopApps::content(apps, period, battery);
  if (body_ && next == content_) return;
  content_ = std::move(next);
  rebuild();
}

void TopAppsView::enterRow(const std::string& app) {
  hovered_ = app;
  applyHover();
}

void TopAppsView::leaveRow(const std::string& app) {
  hovered_ = TopApps::afterLeave(hovered_, app);
  applyHover();
}

void TopAppsView::applyHover() {
  for (QuitAppButton* b : buttons_) {
    if (b->app() == hovered_) {
      b->refresh();
    } else {
      b->hide();
    }
  }
}

void TopAppsView::rebuild() {
  if (body_) {
    // Out of the tree at once, deleted once the event that may be running in it has returned.
    layout_->removeWidget(body_);
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  buttons_.clear();
  body_ = new QWidget(this);
  layout_->addWidget(body_);
  auto* v = new QVBoxLayout(body_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(10);
  for (const auto& r : content_.rows) {
    auto* row = new AppRowWidget(quitter_, r.app, body_);
    row->onHover = [this, app = r.app](bool entered) { entered ? enterRow(app) : leaveRow(app); };
    row->setObjectName(QStringLiteral("app"));
    row->setToolTip(qs(r.tooltip));
    views::makeOneAccessibleElement(row, qs(r.accessibilityValue));
    row->setAccessibleName(qs(r.label));
    row->setAccessibleDescription(qs(r.accessibilityValue));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setPixmap(AppIcons::shared().appIcon(r.app).pixmap(22, 22));
    icon->setFixedSize(22, 22);
    h->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    // One line, a long name cut in its middle with an ellipsis.
    auto* name = new views::FittingText(qs(r.label), views::textFont(views::TextStyle::callout), 1.0, row);
    name->setObjectName(QStringLiteral("name"));
    name->setElideMode(Qt::ElideMiddle);
    name->setMinimumWidth(40);
    line->addWidget(name, 1);
    line->addSpacing(8);
    buttons_.push_back(row->quitButton());
    line->addWidget(row->quitButton());
    auto* figure = new views::Text(qs(r.figure), views::TextStyle::callout, row);
    figure->setLevel(views::Level::secondary);
    line->addWidget(figure);
    column->addLayout(line);
    column->addWidget(new ShareBar(r.share, 5, row));
    h->addLayout(column, 1);
    v->addWidget(row);
  }
  auto* footer = new views::Text(qs(content_.footer), views::TextStyle::caption, body_);
  footer->setLevel(views::Level::tertiary);
  footer->setWordWrap(true);
  footer->setObjectName(QStringLiteral("footer"));
  v->addWidget(footer);
  applyHover();
}

}  // namespace avrine
