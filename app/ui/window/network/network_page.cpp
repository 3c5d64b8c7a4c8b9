/*
 * Draws link traffic as stacked bars and merges the stored history with the live figures into one
 * page. Changes in the model, the monitor and the live loop end in redraw(), which builds a fresh
 * NetworkPageContent, compares it with the one shown and then updates the widgets. The loop runs
 * only while the page is shown and the window, where the services report this, is visible. The
 * legend and the app rows are replaced only when their data differ, since redraws come with each
 * live pass.
 */
#include "app/ui/window/network/network_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/core/battery_monitor.h"
#include "app/history/main_view_model.h"
#include "app/texts/phrases.h"
#include "app/ui/window/common/range_picker.h"
#include "app/ui/window/common/top_apps_view.h"
#include "platform/runloop/gui_thread.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/views/chart_descriptors.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;
using views::Tint;
using usage_page::secondaryText;

namespace {

// The share bar of an app row gives way first: the names keep the width they need, and the bar takes
// what the figures and names leave, down to a short stub.
class NetworkShareBar final : public ShareBar {
 public:
  // The width hint equals the minimum width, so the bar asks for no more than 32 and grows only
  // through the stretch of its grid column.
  static constexpr int kStub = 32;
  NetworkShareBar(double share, QWidget* parent) : ShareBar(share, 6, parent) { setMinimumWidth(kStub); }
  QSize sizeHint() const override { return {kStub, height()}; }
};

}  // namespace

// NetworkChart

NetworkChart::NetworkChart(QWidget* parent) : ChartCanvas(parent) {
  setFixedHeight(usage_page::kChartHeight);
  setTimeLabels(true);
}

// Scales the axis to the tallest stack, not to the largest single link: a point with 3 MB over
// Wi-Fi and 2 MB over Ethernet needs 5 MB. Only the links passed in count, the same ones that
// paintMarks() stacks.
void NetworkChart::setSeries(std::vector<NetworkPoint> series, std::vector<NetworkLink> links,
                             views::HistoryChart::Domain domain) {
  series_ = std::move(series);
  links_ = std::move(links);
  double top = 0;
  for (const auto& point : series_) {
    double stacked = 0;
    for (NetworkLink link : links_)
      stacked += link == NetworkLink::wifi
                     ? static_cast<double>(point.wifiIn) + static_cast<double>(point.wifiOut)
                     : static_cast<double>(point.ethernetIn) + static_cast<double>(point.ethernetOut);
    top = std::max(top, stacked);
  }
  auto marks = NetworkContent::axisMarks(top);
  // The larger of the last mark and the tallest stack wins, so no bar passes the top of the scale.
  // Without marks the axis still reaches at least 1000, which keeps its range from being empty
  // when there was no traffic.
  const double upper = std::max(marks.empty() ? std::max(top, 1000.0) : marks.back().value, top);
  setYScale(0, upper, std::move(marks));
  setDomain(domain);
  update();
}

// Stacks each point in the order of links_, so that order decides which link lies at the bottom.
// The base is kept in bytes and converted only for drawing: with 3000 bytes below and 2000 on top,
// the second bar spans 3000 to 5000.
void NetworkChart::paintMarks(QPainter& p) {
  const QPalette& pal = palette();
  p.setPen(Qt::NoPen);
  for (const auto& point : series_) {
    double base = 0;
    const double x = xFor(point.date);
    for (NetworkLink link : links_) {
      const double bytes = link == NetworkLink::wifi
                               ? static_cast<double>(point.wifiIn) + static_cast<double>(point.wifiOut)
                               : static_cast<double>(point.ethernetIn) + static_cast<double>(point.ethernetOut);
      // A link without traffic leaves the base where it is, so the next one starts right on the
      // bar below.
      if (bytes <= 0) continue;
      const double y0 = yFor(base), y1 = yFor(base + bytes);
      p.setBrush(views::tint(link == NetworkLink::wifi ? Tint::blue : Tint::green, pal));
      // The bar is 3 wide and centred on the point's date; y grows downwards, so y1, the upper
      // end, is the rectangle's top.
      p.drawRect(QRectF(x - 1.5, y1, 3, y0 - y1));
      base += bytes;
    }
  }
}
// NetworkPage

NetworkPage::NetworkPage(UsagePageServices services, QWidget* parent) : Page(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  layout->addWidget(scroll);

  notice_ = new views::SymbolLabel("network.slash", qs(L10n::tr("Network tracking is off")), TextStyle::callout);
  notice_->title()->setLevel(Level::secondary);
  scroll->addWidget(notice_);
  grid_ = new TileGrid;
  scroll->addWidget(grid_);

  chart_ = new NetworkChart;
  const usage_page::OverTimeBody body = usage_page::overTimeBody(services_.model, chart_, L10n::tr("Network usage over time"));
  picker_ = body.picker;
  overTimeLayout_ = body.column;
  chartEmpty_ = secondaryText(L10n::tr("No network activity yet"), TextStyle::body, body.widget);
  overTimeLayout_->addWidget(chartEmpty_);
  scroll->addWidget(new views::Card(qs(L10n::tr("Over time")), std::nullopt, body.widget));

  auto* appsBody = new QWidget;
  appsHolder_ = new QVBoxLayout(appsBody);
  appsHolder_->setContentsMargins(0, 0, 0, 0);
  appsHolder_->setSpacing(12);
  appsHolder_->addWidget(secondaryText(Phrases::perAppNetworkNote(), TextStyle::caption, appsBody));
  appsCard_ = new views::Card(qs(L10n::tr("Apps using the most data")), QString(), appsBody);
  scroll->addWidget(appsCard_);
  scroll->column()->addStretch(1);

  // The live loop needs all three services. Without them live_ stays null and redraw() goes on
  // with an empty NetworkLive.
  if (services_.monitor && services_.mainLoop && services_.clock) {
    BatteryMonitor& monitor = *services_.monitor;
    NetworkLiveLoop::Sources sources;
    sources.readNetwork = [&monitor] { return monitor.readNetwork(); };
    sources.lastCounters = [&monitor] { return monitor.lastCounters(); };
    sources.readNetworkApps = [&monitor](std::function<void(NetworkLiveLoop::Apps)> done) {
      monitor.readNetworkApps(std::move(done));
    };
    MainViewModel* model = services_.model;
    // The loop arms its next pass only after done has run, so done has to be called even when
    // there is no model to reload.
    sources.reloadModel = [model](Date now, std::function<void()> done) {
      if (model) {
        model->reload(now, std::move(done));
      } else {
        done();
      }
    };
    live_ = std::make_unique<NetworkLiveLoop>(std::move(sources), *services_.mainLoop, *services_.clock,
                                              [this] { redraw(); });
    subscriptions_.push_back(monitor.network.subscribe([this](const auto&) { redraw(); }));
    if (services_.isVisible) subscriptions_.push_back(services_.isVisible->subscribe([this](bool) { updateLoop(); }));
    if (services_.model) {
      // Traffic a reload brought into the stored figures leaves the live ones at once, whoever asked
      // for the reload, so that none is counted twice.
      const auto reloaded = [this](const auto&) {
        // modelReloaded() returns early while the loop is stopped and then notifies nobody, so the
        // redraw after it is needed for a page that is not live.
        if (live_) live_->modelReloaded();
        redraw();
      };
      // One reload may change both values and so call modelReloaded() twice. That method measures
      // the pending traffic afresh instead of subtracting from it, so the repeat takes nothing off
      // a second time.
      subscriptions_.push_back(services_.model->networkTotals.subscribe(reloaded));
      subscriptions_.push_back(services_.model->networkApps.subscribe(reloaded));
      subscriptions_.push_back(services_.model->network.subscribe([this](const auto&) { redraw(); }));
    }
  }
}

NetworkPage::~NetworkPage() {
  // The subscribed callbacks use live_ and the widgets, so they are cut off before the loop goes.
  subscriptions_.clear();
  live_.reset();
}

void NetworkPage::showEvent(QShowEvent* event) {
  Page::showEvent(event);
  shown_ = true;
  updateLoop();
}

void NetworkPage::hideEvent(QHideEvent* event) {
  Page::hideEvent(event);
  shown_ = false;
  updateLoop();
}

// Both the page and the window have to be visible; without a window signal the page's own state
// decides. Repeated calls with the same result do not restart the run, as setVisible() ignores
// them.
void NetworkPage::updateLoop() {
  if (live_) live_->setVisible(shown_ && (!services_.isVisible || services_.isVisible->value()));
}

// The time given here lasts only without a clock service; otherwise redraw() replaces it with the
// clock's.
void NetworkPage::refresh(const PageData&, Date now) {
  now_ = now;
  if (picker_) picker_->setNow(now);
  redraw();
}

// Takes every input anew on each call, so any source may trigger it in any order. It has to run on
// the GUI thread because it changes widgets directly.
void NetworkPage::redraw() {
  requireGuiThread("NetworkPage::redraw");
  if (services_.clock) now_ = services_.clock->now();
  StoredNetwork stored;
  if (services_.model) {
    stored.span = {services_.model->range.value(), services_.model->period.value()};
    stored.points = services_.model->network.value();
    stored.totals = services_.model->networkTotals.value();
    stored.apps = services_.model->networkApps.value();
  }
  const std::optional<NetworkDelta> sample = services_.monitor ? services_.monitor->network.value() : std::nullopt;
  NetworkPageContent next =
      NetworkContent::content(sample, live_ ? live_->live() : NetworkLive{}, stored, now_, cal::Calendar::current());
  // Compared before the move below, while content_ still describes the rows on screen.
  const bool rebuildApps = !appsBody_ || next.apps != content_.apps;
  content_ = std::move(next);
  const auto& c = content_;
  notice_->setVisible(c.trackingOff);

  grid_->setTiles(c.tiles);

  chart_->setVisible(c.chart);
  chartEmpty_->setVisible(!c.chart);
  // Another set of links gets a new legend widget. The first redraw has none yet and so makes one,
  // which lets the code after this block use legend_ without a check.
  if (!legend_ || legendLinks_ != c.shownLinks) {
    if (legend_) {
      overTimeLayout_->removeWidget(legend_);
      legend_->hide();
      // Deletion waits for the event loop, so the old legend is taken out of the layout and hidden
      // first.
      legend_->deleteLater();
    }
    legendLinks_ = c.shownLinks;
    std::vector<std::pair<std::string, Tint>> entries;
    for (NetworkLink link : legendLinks_)
      entries.emplace_back(Phrases::networkLinkLabel(link), link == NetworkLink::wifi ? Tint::blue : Tint::green);
    legend_ = usage_page::legend(entries, chart_->parentWidget());
    overTimeLayout_->insertWidget(overTimeLayout_->indexOf(chart_) + 1, legend_);
  }
  legend_->setVisible(c.chart);
  if (c.chart) {
    // front() needs at least one point, so c.chart must not be true for an empty series.
    chart_->setSeries(c.series, c.shownLinks, usage_page::domainOf(stored.span.chartDomain(now_, c.series.front().date)));
    chart_->setAccessibleDescription(qs(c.chartValue));
    // The descriptor holds its own copy of the series, because the next redraw replaces content_.
    chart_->setDescriptor(views::ChartDescriptorSource{[series = c.series] {
      return views::ChartDescriptorSource::network(series, L10n::tr("Network usage over time"));
    }});
  }

  appsCard_->setSubtitle(qs(c.appsSubtitle));
  // Rebuilt only when its rows changed: the live figures move every 2 s.
  if (!rebuildApps) return;
  // The old rows leave the layout and the page at once, though they are deleted later, so they
  // never stand beside the new ones.
  if (appsBody_) {
    appsHolder_->removeWidget(appsBody_);
    appsBody_->hide();
    appsBody_->setParent(nullptr);
    appsBody_->deleteLater();
  }
  if (c.apps.empty()) {
    appsBody_ = secondaryText(c.appsEmpty, TextStyle::body, nullptr);
  } else {
    appsBody_ = new QWidget;
    auto* grid = new QGridLayout(appsBody_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (const auto& a : c.apps) {
      auto* name = new QWidget(appsBody_);
      name->setObjectName(QStringLiteral("app"));
      name->setAccessibleName(qs(a.label));
      // Where the window is too narrow for a name, it is cut at its end and shown whole in its tooltip.
      usage_page::tooltipFollowsCut(name, usage_page::addAppName(new QHBoxLayout(name), name, a.app, a.label),
                                    AppLabel{a.label, a.tooltip});
      grid->addWidget(name, row, 0);
      grid->addWidget(new NetworkShareBar(a.share, appsBody_), row, 1);
      auto* total = new Text(qs(a.total), TextStyle::body, appsBody_);
      total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(total, row, 2);
      auto* detail = secondaryText(a.detail, TextStyle::body, appsBody_);
      detail->setWordWrap(false);
      detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(detail, row, 3);
      ++row;
    }
    // The share bars take the spare width; the columns for name, total and detail get no stretch.
    grid->setColumnStretch(1, 1);
  }
  // Index 0 keeps the rows above the note on per-app traffic, which the constructor has already
  // put into this layout.
  appsHolder_->insertWidget(0, appsBody_);
}

}  // namespace avrine
