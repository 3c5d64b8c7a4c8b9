#include "app/ui/menubar/panel/panel_view.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/alerts/calendar_watch.h"
#include "app/core/app_delegate.h"
#include "app/core/battery_monitor.h"
#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
#include "app/sensors/accessory_service.h"
#include "app/sensors/sleep_watch.h"
#include "app/ui/menubar/about/panel_about_section.h"
#include "app/ui/menubar/accessories/panel_accessories_section.h"
#include "app/ui/menubar/apps/panel_apps_section.h"
#include "app/ui/menubar/chart/panel_chart_section.h"
#include "app/ui/menubar/connection/panel_connection_section.h"
#include "app/ui/menubar/footer/panel_footer.h"
#include "app/ui/menubar/header/panel_header.h"
#include "app/ui/menubar/health/panel_health_section.h"
#include "app/ui/menubar/hint/panel_widget_hint.h"
#include "app/ui/menubar/notices/panel_notices.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/status/panel_status_card.h"
#include "app/ui/updates/update_banner.h"
#include "app/ui/window/common/charger_banner.h"
#include "app/ui/window/common/window_visibility_reader.h"
#include "platform/runloop/gui_thread.h"

namespace avrine {

using panel_pieces::kPad;

// The panel's parts, in the order they stand.
struct PanelView::Parts {
  PanelHeader* header = nullptr;
  PanelNotices* notices = nullptr;
  ChargerBanner* charger = nullptr;
  PanelStatusCard* status = nullptr;
  // The two columns of sections.
  PanelChartSection* chart = nullptr;
  PanelConnectionSection* connection = nullptr;
  PanelAppsSection* apps = nullptr;
  PanelHealthSection* health = nullptr;
  PanelAccessoriesSection* accessories = nullptr;
  PanelWidgetHint* hint = nullptr;
  PanelAboutSection* about = nullptr;
};

PanelView::PanelView(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      in_(std::move(inputs)),
      model_(in_.history, in_.defaults, in_.loop, in_.clock),
      activity_(PanelActivity::Inputs{in_.monitor, model_, in_.accessories, in_.loop, in_.clock,
                                      [this] { return sectionSetting(kShowConnection, true); }}),
      parts_(std::make_unique<Parts>()) {
  setFixedWidth(PanelContent::kWidth);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);
  // The scroll area shows and hides the bar's holder, not the bar itself.
  scroll_->verticalScrollBar()->parentWidget()->installEventFilter(this);
  // A reader at the foot stays at the foot when a part above grows or shrinks (a notice, a longer list):
  // the range changes before the value is bound to it, so `atFoot_` still says where the reader was.
  QScrollBar* bar = scroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    atFoot_ = isVisible_.value() && bar->maximum() > 0 && value == bar->maximum();
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (atFoot_ && maximum > 0 && isVisible_.value()) bar->setValue(maximum);
    atFoot_ = isVisible_.value() && maximum > 0 && bar->value() == maximum;
  });
  content_ = new QWidget;
  scroll_->setWidget(content_);
  content_->installEventFilter(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(kPad, kPad, kPad, kPad);
  column->setSpacing(kPad);
  column->setSizeConstraint(QLayout::SetMinAndMaxSize);

  Parts& p = *parts_;
  p.header = new PanelHeader;
  column->addWidget(p.header);

  // The update banner, the calendar warning and the sleep line; each takes no space when it says nothing.
  if (in_.updates) column->addWidget(new UpdateBannerView(*in_.updates, content_));
  p.notices = new PanelNotices;
  column->addWidget(p.notices);
  p.charger = new ChargerBanner;
  column->addWidget(p.charger);

  p.status = new PanelStatusCard;
  column->addWidget(p.status);

  // Two columns of sections.
  auto* columns = new QHBoxLayout;
  columns->setSpacing(kPad);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  for (auto* c : {left, right}) {
    c->setSpacing(kPad);
    c->setContentsMargins(0, 0, 0, 0);
  }
  auto placed = [this](auto* section) {
    section->setFixedWidth(PanelContent::kColumnWidth);
    section->onToggle = [this](bool) { refresh(); };
    return section;
  };
  Defaults& d = in_.defaults;
  p.chart = placed(new PanelChartSection(model_, d, kShowChart, true));
  p.connection = placed(new PanelConnectionSection(d, kShowConnection, true));
  p.apps = placed(new PanelAppsSection(in_.quitter, d, kShowApps, true));
  p.health = placed(new PanelHealthSection(d, kShowHealth, true));
  p.accessories = placed(new PanelAccessoriesSection(d, kShowAccessories, true));
  p.about = placed(new PanelAboutSection({in_.updates, in_.settings, in_.loop, in_.pages, in_.openURL}, d, kShowAbout,
                                         false));
  left->addWidget(p.chart);
  left->addWidget(p.connection);
  left->addStretch();
  right->addWidget(p.apps);
  right->addWidget(p.health);
  right->addWidget(p.accessories);
  p.hint = new PanelWidgetHint(in_.settings.dismissedWidgetHint);
  right->addWidget(p.hint);
  right->addWidget(p.about);
  right->addStretch();
  columns->addLayout(left);
  columns->addLayout(right);
  column->addLayout(columns);

  column->addLayout(panelFooter(
      [this] {
        if (in_.onOpenApp) in_.onOpenApp();
      },
      [this] {
        if (in_.onOpenSettings) in_.onOpenSettings();
      },
      [this] { quitFromPanel(); }));

  // Everything the panel shows redraws when it changes.
  // A closed panel draws nothing: what changes meanwhile is drawn once, when it opens again.
  auto redraw = [this](const auto&) {
    requireGuiThread("PanelView: a change to redraw");
    if (isVisible_.value())
      refresh();
    else
      stale_ = true;
  };
  BatteryMonitor& m = in_.monitor;
  subscriptions_.push_back(m.estimate.subscribe(redraw));
  subscriptions_.push_back(m.reading.subscribe(redraw));
  subscriptions_.push_back(m.load.subscribe(redraw));
  subscriptions_.push_back(m.network.subscribe(redraw));
  subscriptions_.push_back(in_.settings.charge.subscribe(redraw));
  subscriptions_.push_back(in_.settings.trackTopApps.subscribe(redraw));
  subscriptions_.push_back(in_.settings.dismissedWidgetHint.subscribe(redraw));
  subscriptions_.push_back(in_.settings.autoCheckUpdates.subscribe(redraw));
  subscriptions_.push_back(in_.settings.autoInstallUpdates.subscribe(redraw));
  subscriptions_.push_back(model_.points.subscribe(redraw));
  subscriptions_.push_back(model_.topApps.subscribe(redraw));
  subscriptions_.push_back(model_.battery.subscribe(redraw));
  subscriptions_.push_back(model_.networkToday.subscribe(redraw));
  subscriptions_.push_back(model_.networkApps.subscribe(redraw));
  subscriptions_.push_back(model_.range.subscribe(redraw));
  subscriptions_.push_back(model_.period.subscribe(redraw));
  subscriptions_.push_back(activity_.network.subscribe(redraw));
  subscriptions_.push_back(activity_.now.subscribe(redraw));
  if (in_.accessories) subscriptions_.push_back(in_.accessories->accessories.subscribe(redraw));
  if (in_.sleep) subscriptions_.push_back(in_.sleep->periods.subscribe(redraw));
  if (in_.calendar) subscriptions_.push_back(in_.calendar->warning.subscribe(redraw));
  if (in_.updates) {
    subscriptions_.push_back(in_.updates->available.subscribe(redraw));
    subscriptions_.push_back(in_.updates->message.subscribe(redraw));
    subscriptions_.push_back(in_.updates->checking.subscribe(redraw));
    subscriptions_.push_back(in_.updates->downloading.subscribe(redraw));
    subscriptions_.push_back(in_.updates->lastChecked.subscribe(redraw));
  }
  subscriptions_.push_back(isVisible_.subscribe([this](bool on) {
    // Staying at the foot is for a reader who is there: a panel opened again is where it was left.
    if (!on) atFoot_ = false;
    activity_.setVisible(on);
    if (on && stale_) refresh();
  }));
  visibility_ = std::make_unique<WindowVisibilityReader>(this, isVisible_);
  activity_.setVisible(isVisible_.value());
  refresh();
}

PanelView::~PanelView() {
  visibility_.reset();
  subscriptions_.clear();
}

void PanelView::setTopUp(std::function<void(bool)> onTopUp) {
  requireGuiThread("PanelView::setTopUp");
  in_.onTopUp = std::move(onTopUp);
  refresh();
}

bool PanelView::sectionSetting(const char* key, bool fallback) const {
  return in_.defaults.boolValue(key).value_or(fallback);
}

void PanelView::refresh() {
  requireGuiThread("PanelView::refresh");
  stale_ = false;
  // While open the texts follow the minute clock; while closed each rebuild reads the time.
  const Date now = activity_.visible() ? activity_.now.value() : in_.clock.now();
  Parts& p = *parts_;
  BatteryMonitor& m = in_.monitor;
  const Estimate& e = m.estimate.value();
  const auto& reading = m.reading.value();
  p.header->refresh(e, reading, now);
  p.notices->refresh(in_.calendar, in_.sleep, now);
  p.charger->refresh(reading, e);
  p.status->refresh({in_.settings.charge.value(), e, reading, m.load.value(), activity_.network->rate, m.network.value(),
                     sectionSetting(kShowConnection, true)},
                    in_.onTopUp);
  p.chart->refresh(now, PanelContent::livePoint(e, reading, model_.span(), now));
  p.connection->refresh(activity_.network.value(), m.network.value(), model_.networkToday.value(),
                        model_.networkApps.value());
  p.apps->refresh(in_.settings.trackTopApps.value(), model_.topApps.value(), model_.span().phrase(),
                  model_.battery.value());
  p.health->refresh(reading);
  p.accessories->refresh(in_.accessories ? in_.accessories->accessories.value() : std::vector<AccessoryBattery>{});
  p.hint->refresh();
  p.about->refresh();
  // The parts change in place; one whose rows really changed must not take the reader back to the top.
  QScrollBar* bar = scroll_->verticalScrollBar();
  const bool atFoot = atFoot_;
  const int at = bar->value();
  contentResized();
  const int keep = atFoot ? bar->maximum() : at;
  if (bar->value() != keep) bar->setValue(keep);
}

void PanelView::contentResized() {
  requireGuiThread("PanelView::contentResized");
  if (measuring_) return;
  measuring_ = true;
  // A hidden panel lays nothing out on its own: each part's layout is brought up to date, innermost
  // first, so that a section whose rows were just rebuilt reports its new height before the panel opens.
  content_->ensurePolished();
  const auto parts = content_->findChildren<QWidget*>();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    if (QLayout* own = (*it)->layout()) own->activate();
  // Measured at the panel's width: wrapped texts are taller there than their own size hints say.
  QLayout* layout = content_->layout();
  layout->activate();
  const int atWidth = layout->hasHeightForWidth() ? layout->totalHeightForWidth(PanelContent::kWidth) : 0;
  contentHeight_ = std::max(atWidth, content_->sizeHint().height());
  setFixedHeight(panelHeight());
  measuring_ = false;
}

bool PanelView::eventFilter(QObject* watched, QEvent* event) {
  // A part that grows or shrinks on its own (a list laid out once it has a width, a late icon) asks its
  // parents to lay out again: the panel follows, so its footer never ends up below the screen's edge.
  if (watched == content_ && event->type() == QEvent::LayoutRequest) contentResized();
  // The scroll bar stands beside the columns rather than over the right one's edge: while it shows, the
  // panel is wider by it.
  const QScrollBar* bar = scroll_->verticalScrollBar();
  const bool shows = event->type() == QEvent::ShowToParent;
  if (watched == bar->parentWidget() && (shows || event->type() == QEvent::HideToParent))
    setFixedWidth(PanelContent::kWidth + (shows ? bar->sizeHint().width() : 0));
  return QWidget::eventFilter(watched, event);
}

int PanelView::panelHeight() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  std::optional<double> visible;
  if (screen) visible = screen->availableGeometry().height();
  return static_cast<int>(PanelContent::panelHeight(contentHeight_, visible));
}

void PanelView::quitFromPanel() {
  const ChargeSettings& charge = in_.settings.charge.value();
  const bool chargeControlOn = charge.enabled && in_.settings.chargeConsent.value();
  if (in_.confirmQuit && !in_.confirmQuit(chargeControlOn)) return;
  quitConfirmed = true;
  // A quit that does not go ahead must not leave the next one unasked.
  if (!in_.quit || !in_.quit()) quitConfirmed = false;
}

}  // namespace avrine
