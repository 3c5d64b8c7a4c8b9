/*
 * Turns measured app energies into display rows and keeps a column of row widgets in step with
 * them. Each setValues call first computes the complete content, and only content that differs
 * from what is shown goes on to updateRows, which matches existing rows to it by their app string.
 * The pointer is tracked once for the list, in hovered_: a row's enter and leave events reach
 * enterRow and leaveRow through onHover, and applyHover then refreshes the matching quit button
 * and hides the others.
 */
#include "app/ui/window/common/top_apps_view.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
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
  // Both values being above 0 also keeps the battery-mode divisions below from dividing by zero.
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
      // With 30 J of the battery's 120 J over 60 s, the share is 0.25 and the power 0.5 W. Apps
      // and battery are separate figures, so an app above the battery's total is held at 1.
      row.share = std::min(a.joules / battery->joules, 1.0);
      row.figure = StatusText::wattsText(a.joules / battery->seconds) + " · ";
    } else {
      // A list whose energies add up to 0 gives each row 0 rather than the NaN of 0/0.
      row.share = total > 0 ? a.joules / total : 0;
    }
    // Appended: in battery mode the figure already holds the watts and the separator, otherwise it
    // is still empty.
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
  // When the pointer moves from A to B and B's enter comes first, hovered is already B, so A's
  // leave returns B. An empty optional equals no string and stays empty.
  return hovered == row ? std::nullopt : hovered;
}

double TopApps::fillWidth(double width, double share) {
  // NaN has to be caught by name: it compares false with everything, so std::min and the std::max
  // below would pass it on as the width.
  const double s = std::isnan(share) || share < 0 ? 0 : std::min(share, 1.0);
  // At a width of 200, a share of 0.25 fills 50, while 0.01 would fill 2 and is raised to 4.
  return std::max(width * s, 4.0);
}

ShareBar::ShareBar(double share, int height, QWidget* parent) : QWidget(parent), share_(share) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Mouse events over the bar go to the row beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ShareBar::sizeHint() const { return {120, height()}; }

void ShareBar::setShare(double share) {
  // A share that is not a number is never equal to itself: it is drawn like 0 all the same.
  if (share == share_) return;
  share_ = share;
  update();
}

void ShareBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF all(0, 0, width(), height());
  const double r = height() / 2.0;
  p.setBrush(views::level(views::Level::quaternary, palette()));
  p.drawRoundedRect(all, r, r);
  // fillWidth returns at least 4 even for a bar narrower than that, so the fill is capped at the
  // bar's own width.
  const QRectF fill(0, 0, std::min<double>(TopApps::fillWidth(width(), share_), width()), height());
  QLinearGradient g(fill.topLeft(), fill.topRight());
  const QColor orange = views::tint(views::Tint::orange, palette());
  g.setColorAt(0, orange.lighter(115));
  g.setColorAt(1, orange);
  p.setBrush(g);
  p.drawRoundedRect(fill, r, r);
}

// Members are initialised in the order they are declared, so app_ already holds the name when the
// button is built from it. The parameter has been moved from by then; moving quit_ above app_ in
// the class would break this.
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
  // exec runs an event loop of its own until the menu closes, so new samples can reach the list in
  // the meantime.
  if (!menu.isEmpty()) menu.exec(event->globalPos());
}

TopAppsView::TopAppsView(AppQuitter* quitter, QWidget* parent)
    : QWidget(parent), quitter_(quitter), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);
  footer_ = new views::Text(QString(), views::TextStyle::caption, this);
  footer_->setLevel(views::Level::tertiary);
  footer_->setWordWrap(true);
  footer_->setObjectName(QStringLiteral("footer"));
  layout_->addWidget(footer_);
  // Puts up the footer for an empty list. shown_ is still false here, so updateRows runs whatever
  // content_ holds.
  setValues({}, std::string(), std::nullopt);
}

void TopAppsView::setValues(const std::vector<AppEnergy>& apps, const std::string& period,
                            const std::optional<BatteryEnergy>& battery) {
  auto next = TopApps::content(apps, period, battery);
  // The comparison includes the unrounded share, so a sample whose texts read the same still
  // passes when a bar has to move.
  if (shown_ && next == content_) return;
  content_ = std::move(next);
  shown_ = true;
  updateRows();
}

std::vector<QuitAppButton*> TopAppsView::quitButtons() const {
  std::vector<QuitAppButton*> out;
  for (const Row& r : rows_) out.push_back(r.widget->quitButton());
  return out;
}

std::vector<AppRowWidget*> TopAppsView::rows() const {
  std::vector<AppRowWidget*> out;
  for (const Row& r : rows_) out.push_back(r.widget);
  return out;
}

void TopAppsView::enterRow(const std::string& app) {
  hovered_ = app;
  applyHover();
}

void TopAppsView::leaveRow(const std::string& app) {
  hovered_ = TopApps::afterLeave(hovered_, app);
  applyHover();
}

// With hovered_ empty no app matches and all the buttons are hidden.
void TopAppsView::applyHover() {
  for (const Row& r : rows_) {
    QuitAppButton* b = r.widget->quitButton();
    if (b->app() == hovered_) {
      b->refresh();
    } else {
      b->hide();
    }
  }
}

TopAppsView::Row TopAppsView::makeRow(const std::string& app) {
  Row r;
  r.widget = new AppRowWidget(quitter_, app, this);
  // The name is captured by value because the reference passed in points into content_.rows, which
  // the next changed sample replaces.
  r.widget->onHover = [this, app](bool entered) { entered ? enterRow(app) : leaveRow(app); };
  r.widget->setObjectName(QStringLiteral("app"));
  auto* h = new QHBoxLayout(r.widget);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  auto* icon = new QLabel(r.widget);
  icon->setPixmap(AppIcons::shared().appIcon(app).pixmap(22, 22));
  icon->setFixedSize(22, 22);
  h->addWidget(icon);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* line = new QHBoxLayout;
  line->setSpacing(0);
  // One line, a long name cut in its middle with an ellipsis.
  r.name = new views::FittingText(QString(), views::textFont(views::TextStyle::callout), 1.0, r.widget);
  r.name->setObjectName(QStringLiteral("name"));
  r.name->setElideMode(Qt::ElideMiddle);
  r.name->setMinimumWidth(40);
  line->addWidget(r.name, 1);
  line->addSpacing(8);
  // The button was made by the row's constructor and is only given its place here, between name
  // and figure.
  line->addWidget(r.widget->quitButton());
  r.figure = new views::Text(QString(), views::TextStyle::callout, r.widget);
  r.figure->setLevel(views::Level::secondary);
  line->addWidget(r.figure);
  column->addLayout(line);
  // The bar starts at 0 and the texts empty; fill, which updateRows calls for new and reused rows
  // alike, sets them.
  r.bar = new ShareBar(0, 5, r.widget);
  r.bar->setObjectName(QStringLiteral("share"));
  column->addWidget(r.bar);
  h->addLayout(column, 1);
  return r;
}

void TopAppsView::fill(Row& row, const TopAppsRow& r) {
  row.widget->setToolTip(qs(r.tooltip));
  views::makeOneAccessibleElement(row.widget, qs(r.accessibilityValue));
  row.widget->setAccessibleName(qs(r.label));
  row.widget->setAccessibleDescription(qs(r.accessibilityValue));
  row.name->setText(qs(r.label));
  row.figure->setText(qs(r.figure));
  row.bar->setShare(r.share);
}

// Moves the rows that stay from rows_ into next, so that what is left in rows_ afterwards are the
// rows to drop. With A, B, C shown and content C, A, D, rows C and A are carried over, D is made,
// B is dropped, and the changed order is laid out again.
void TopAppsView::updateRows() {
  std::vector<const QWidget*> before;
  for (const Row& r : rows_) before.push_back(r.widget);
  std::vector<Row> next;
  for (const TopAppsRow& r : content_.rows) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.widget->app() == r.app; });
    bool made = false;
    if (it != rows_.end()) {
      next.push_back(*it);
      // Taken out once matched, so a second entry with the same app gets a row of its own instead
      // of sharing this widget.
      rows_.erase(it);
    } else {
      next.push_back(makeRow(r.app));
      made = true;
    }
    fill(next.back(), r);
    QuitAppButton* quit = next.back().widget->quitButton();
    // hovered_ may name an app whose row was dropped earlier; when that app returns, its new row
    // has its button refreshed without waiting for another enter event.
    if (made && quit->app() == hovered_) quit->refresh();
  }
  for (Row& gone : rows_) {
    // Out of the list at once, deleted once the event that may be running in it has returned.
    layout_->removeWidget(gone.widget);
    gone.widget->hide();
    // Detached, so that a search through the list's children no longer finds it while it waits for
    // deletion.
    gone.widget->setParent(nullptr);
    gone.widget->deleteLater();
  }
  // The rows in the content's order, above the footer; a sample that keeps the order leaves the layout be.
  const bool sameOrder = std::equal(before.begin(), before.end(), next.begin(), next.end(),
                                    [](const QWidget* w, const Row& r) { return w == r.widget; });
  if (!sameOrder) {
    // Once all the rows are out, the footer is the only item left, so inserting at 0, 1, 2 and so
    // on puts the rows above it. Removing a new row that was not in the layout yet does nothing.
    for (const Row& r : next) layout_->removeWidget(r.widget);
    for (std::size_t i = 0; i < next.size(); ++i) layout_->insertWidget(static_cast<int>(i), next[i].widget);
  }
  rows_ = std::move(next);
  footer_->setText(qs(content_.footer));
}

}  // namespace avrine
