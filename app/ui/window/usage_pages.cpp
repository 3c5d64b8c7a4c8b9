/*
 * Builds and updates the thermals, apps and network pages, with the tile grid and the two charts
 * that they draw on. Constructors set up the lasting widgets; refresh reads the model's current
 * values, has a content helper turn them into texts and rows, and pushes those into the widgets.
 * App lists, tiles and the network legend are replaced only when a comparison with what is shown
 * calls for it. The network page also redraws between refreshes, driven by subscriptions and by a
 * live loop tied to the page's visibility. Without a model the pages work from empty data.
 */
#include "app/ui/window/usage_pages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/battery_monitor.h"
#include "app/history/main_view_model.h"
#include "app/texts/phrases.h"
#include "app/ui/window/app_icons.h"
#include "app/ui/window/apps_content.h"
#include "app/ui/window/quit_app_button.h"
#include "app/ui/window/range_picker.h"
#include "app/ui/window/thermals_content.h"
#include "app/ui/window/top_apps_view.h"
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

namespace {

constexpr int kTileColumn = 190, kGridSpacing = 12, kChartHeight = 220;

// Wraps by default, so callers that need a single line, such as table headings and figures, turn
// wrapping off afterwards.
Text* secondaryText(const std::string& text, TextStyle style, QWidget* parent) {
  auto* t = new Text(qs(text), style, parent);
  t->setLevel(Level::secondary);
  t->setWordWrap(true);
  return t;
}

views::HistoryChart::Domain domainOf(const DateInterval& d) { return {d.start, d.end}; }

// A legend row of coloured names.
QWidget* legend(const std::vector<std::pair<std::string, Tint>>& entries, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(14);
  for (const auto& [name, tint] : entries) {
    auto* label = new views::SymbolLabel("circle.fill", qs(name), TextStyle::caption, row);
    label->setSymbolTint(tint);
    h->addWidget(label);
  }
  // Takes the spare width, so the names stay together at the start of the row.
  h->addStretch(1);
  return row;
}

// The app's icon and its label on one line, cut at the end where the column is narrow.
void addAppName(QHBoxLayout* line, QWidget* owner, const std::string& app, const std::string& label) {
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* icon = new QLabel(owner);
  icon->setPixmap(AppIcons::shared().appIcon(app).pixmap(18, 18));
  icon->setFixedSize(18, 18);
  line->addWidget(icon);
  auto* name = new views::FittingText(qs(label), views::textFont(TextStyle::body), 1.0, owner);
  name->setMinimumWidth(60);
  // The name takes the width left over, so a widget added after it, such as the quit button, lands
  // at the far end of the line.
  line->addWidget(name, 1);
}

// The full picker on the window model's span; none without a model.
RangePickerView* rangePicker(MainViewModel* model, QWidget* parent) {
  return model ? new RangePickerView(model->range, model->period, false, parent) : nullptr;
}

// The body of an "Over time" card: the span's picker where there is a model, then the chart under the
// name it is spoken by. The page adds its legend and empty text to the column.
struct OverTimeBody {
  QWidget* widget;
  QVBoxLayout* column;
  RangePickerView* picker;
};

// Adding the chart to the column makes it a child of the body, so callers can create it without a
// parent. The returned picker is null without a model, and callers must check it before use.
OverTimeBody overTimeBody(MainViewModel* model, views::ChartCanvas* chart, const std::string& name) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  RangePickerView* picker = rangePicker(model, body);
  if (picker) column->addWidget(picker);
  chart->setAccessibleName(qs(name));
  column->addWidget(chart);
  return {body, column, picker};
}

}  // namespace

// TileGrid

TileGrid::TileGrid(QWidget* parent) : QWidget(parent), holder_(new QVBoxLayout(this)) {
  holder_->setContentsMargins(0, 0, 0, 0);
  hide();
}

// With an unchanged count the same tile widgets get new data, so pointers from tiles() stay good:
// 4 tiles after 4 are updated, 5 after 4 are built anew. After a rebuild, earlier pointers must
// not be used. The first call builds a grid even for an empty list, since grid_ is still null.
void TileGrid::setTiles(const std::vector<views::StatTileData>& tiles) {
  setVisible(!tiles.empty());
  if (grid_ && tiles.size() == tiles_.size()) {
    for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->setData(tiles[i]);
    return;
  }
  // The grid keeps its children to lay them out: it goes whole, with its tiles.
  if (grid_) {
    holder_->removeWidget(grid_);
    // deleteLater frees the old grid only once control is back in the event loop; until then it
    // must not show beside the new one.
    grid_->hide();
    grid_->deleteLater();
  }
  tiles_.clear();
  grid_ = new views::AdaptiveGrid(kTileColumn, kGridSpacing);
  // Laid out at the width it will have before it joins the page, so that the page's first layout with
  // it already gives it the rows it needs.
  if (const int w = parentWidget() ? parentWidget()->contentsRect().width() : 0; w > 0) grid_->resize(w, 0);
  for (const auto& t : tiles) {
    tiles_.push_back(new views::StatTile(t));
    grid_->addWidget(tiles_.back());
  }
  holder_->addWidget(grid_);
}

// TemperatureChart

TemperatureChart::TemperatureChart(QWidget* parent) : ChartCanvas(parent) {
  setFixedHeight(kChartHeight);
  setTimeLabels(true);
  // The vertical scale does not depend on the data, so spans can be compared by eye; setPoints has
  // only the time domain to set.
  setYScale(ThermalsContent::kLowest, ThermalsContent::kHighest, ThermalsContent::marks());
}

void TemperatureChart::setPoints(std::vector<LoadPoint> points, views::HistoryChart::Domain domain) {
  // Moved into the chart, which may repaint many times before the next call, for example when the
  // window is resized.
  points_ = std::move(points);
  setDomain(domain);
  update();
}

void TemperatureChart::paintMarks(QPainter& p) {
  const QPalette& pal = palette();
  // Throttled points first, beneath the lines: 6 wide, from 20 to 110 on the scale.
  QColor band = views::tint(Tint::red, pal);
  band.setAlphaF(0.15);
  for (const auto& point : points_) {
    if (!point.throttling) continue;
    const double x = xFor(point.date);
    // The higher temperature has the smaller y, so 110 is the top edge. Each band is centred on
    // its point: with x at 100 it covers 97 to 103.
    p.fillRect(QRectF(x - 3, yFor(110), 6, yFor(20) - yFor(110)), band);
  }
  // Draws one temperature as a smooth line; value picks the optional reading from a point. Points
  // lacking it add nothing, so the line runs on from the reading before a gap to the one after.
  const auto draw = [&](auto value, Tint tint) {
    std::vector<views::chart::Point> line;
    for (const auto& point : points_)
      if (const std::optional<double> v = value(point)) line.push_back({xFor(point.date), yFor(*v)});
    // line[0] below needs at least one reading, and a machine may give none of this kind.
    if (line.empty()) return;
    QPainterPath path(QPointF(line[0].x, line[0].y));
    // Each cubicTo starts where the previous one ended, so the segments must be added in order
    // from line[0].
    for (const auto& c : views::chart::monotoneCurve(line))
      path.cubicTo(QPointF(c.c1.x, c.c1.y), QPointF(c.c2.x, c.c2.y), QPointF(c.to.x, c.to.y));
    p.setPen(QPen(views::tint(tint, pal), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Keeps drawPath from filling the area under the curve with a brush set on the painter
    // earlier.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  };
  // The GPU line is drawn second and lies on top where the two cross. The tints must match the
  // legend that ThermalsPage builds.
  draw([](const LoadPoint& pt) { return pt.cpuTemp; }, Tint::orange);
  draw([](const LoadPoint& pt) { return pt.gpuTemp; }, Tint::purple);
}

// NetworkChart

NetworkChart::NetworkChart(QWidget* parent) : ChartCanvas(parent) {
  setFixedHeight(kChartHeight);
  // No vertical scale yet: it depends on the traffic, so setSeries sets it along with the data.
  setTimeLabels(true);
}

void NetworkChart::setSeries(std::vector<NetworkPoint> series, std::vector<NetworkLink> links,
                             views::HistoryChart::Domain domain) {
  series_ = std::move(series);
  links_ = std::move(links);
  // Finds the tallest stack, counting only the links that are drawn. A point with 300 in and 200
  // out on Wi-Fi and 400 and 100 on Ethernet reaches 1000 with both links, but 500 with Wi-Fi
  // alone. paintMarks must add up the same figures, or bars and scale would disagree.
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
  // The scale ends at the last mark, or at the tallest stack if that is higher, so no bar is cut
  // off. Without marks it is at least 1000, which keeps the range above zero when there is no
  // traffic: a top of 0 gives 1000, a top of 5000 gives 5000. This must come before marks is moved
  // away.
  const double upper = std::max(marks.empty() ? std::max(top, 1000.0) : marks.back().value, top);
  setYScale(0, upper, std::move(marks));
  setDomain(domain);
  update();
}

void NetworkChart::paintMarks(QPainter& p) {
  const QPalette& pal = palette();
  // An outline would widen bars that are just 3 across.
  p.setPen(Qt::NoPen);
  for (const auto& point : series_) {
    // The height already stacked at this point: 300 on the first link and 200 on the second draw
    // bars from 0 to 300 and from 300 to 500. The order of links_ decides which link is at the
    // bottom.
    double base = 0;
    const double x = xFor(point.date);
    for (NetworkLink link : links_) {
      const double bytes = link == NetworkLink::wifi
                               ? static_cast<double>(point.wifiIn) + static_cast<double>(point.wifiOut)
                               : static_cast<double>(point.ethernetIn) + static_cast<double>(point.ethernetOut);
      if (bytes <= 0) continue;
      const double y0 = yFor(base), y1 = yFor(base + bytes);
      p.setBrush(views::tint(link == NetworkLink::wifi ? Tint::blue : Tint::green, pal));
      p.drawRect(QRectF(x - 1.5, y1, 3, y0 - y1));
      base += bytes;
    }
  }
}

// ThermalsPage

ThermalsPage::ThermalsPage(UsagePageServices services, QWidget* parent) : Page(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  layout->addWidget(scroll);
  grid_ = new TileGrid;
  scroll->addWidget(grid_);

  chart_ = new TemperatureChart;
  const OverTimeBody body = overTimeBody(services_.model, chart_, L10n::tr("CPU and GPU temperature over time"));
  picker_ = body.picker;
  legend_ = legend({{L10n::tr("CPU"), Tint::orange}, {L10n::tr("GPU"), Tint::purple}}, body.widget);
  body.column->addWidget(legend_);
  // Sits in the same column as the chart and legend; refresh shows either this or those two.
  placeholder_ =
      secondaryText(L10n::tr("Temperature history appears after a few minutes."), TextStyle::body, body.widget);
  body.column->addWidget(placeholder_);
  // The subtitle starts empty and refresh fills it with the throttling summary; the card below
  // gets no subtitle.
  overTime_ = new views::Card(L10n::tr("Over time").c_str(), QString(), body.widget);
  scroll->addWidget(overTime_);

  auto* about = secondaryText(Phrases::appleSiliconHeatExplanation(), TextStyle::callout, nullptr);
  scroll->addWidget(new views::Card(qs(L10n::tr("About laptop temperatures")), std::nullopt, about));
  scroll->column()->addStretch(1);
}

void ThermalsPage::refresh(const PageData& data, Date now) {
  if (picker_) picker_->setNow(now);
  // The tiles use the page data's own load and reading, while the chart below uses the model's
  // history, so tiles can show while the chart has nothing to plot.
  grid_->setTiles(ThermalsContent::tiles(data.load, data.reading));
  std::vector<LoadPoint> load;
  HistorySpan span;
  if (services_.model) {
    load = services_.model->load.value();
    span = {services_.model->range.value(), services_.model->period.value()};
  }
  // Used to decide whether there is enough to draw and where the data begins; the chart itself is
  // given the full load.
  const auto plotted = ThermalsContent::plotted(load);
  const std::string summary = Phrases::throttlingInRangeText(ThermalsContent::throttledCount(load));
  overTime_->setSubtitle(qs(summary));
  const bool chart = plotted.size() >= 2;
  chart_->setVisible(chart);
  legend_->setVisible(chart);
  placeholder_->setVisible(!chart);
  // Everything below relies on at least two plotted points, above all plotted.front().
  if (!chart) return;
  chart_->setPoints(load, domainOf(span.chartDomain(now, plotted.front().date)));
  chart_->setAccessibleDescription(qs(summary));
  // Holds copies of the points and summary, as it may be called after refresh has returned. The
  // title is looked up at that time.
  chart_->setDescriptor(views::ChartDescriptorSource{[load, summary] {
    const std::string title = L10n::tr("CPU and GPU temperature over time");
    return views::ChartDescriptorSource::temperatures(load, title, summary);
  }});
}

// AppsPage

AppsPage::AppsPage(UsagePageServices services, QWidget* parent) : Page(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 0);
  layout->setSpacing(12);
  auto* header = new QHBoxLayout;
  if (services_.model) {
    // Bound to appsRange and appsPeriod, a span separate from the range and period that the
    // thermals and network pages read.
    picker_ = new RangePickerView(services_.model->appsRange, services_.model->appsPeriod, false, this);
    // The picker keeps its whole labels; in a narrow window the note wraps instead.
    picker_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    header->addWidget(picker_);
  }
  auto* note = secondaryText(L10n::tr("Measured on battery only"), TextStyle::callout, this);
  note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  header->addWidget(note, 1);
  layout->addLayout(header);
  content_ = new QVBoxLayout;
  layout->addLayout(content_, 1);
}

void AppsPage::refresh(const PageData& data, Date now) {
  requireGuiThread("AppsPage::refresh");
  if (picker_) picker_->setNow(now);
  std::vector<AppEnergy> apps;
  std::optional<BatteryEnergy> battery;
  if (services_.model) {
    apps = services_.model->apps.value();
    battery = services_.model->appsBattery.value();
  }
  const auto c = AppsContent::content(data.trackApps, apps, battery);
  // Rebuilt only when what it shows changed, so that a row under the pointer keeps its state.
  std::string key = c.empty ? c.empty->title : c.shareTitle;
  // The rows' order counts as well: the same apps in another order give a different key and a
  // rebuild.
  for (const auto& r : c.rows) key += "\n" + r.app + r.energy + r.averagePower + r.percent;
  // shownKey_ holds no value before the first call and then equals no key, so the first refresh
  // gets past this line and builds a body.
  if (shownKey_ == key) return;
  shownKey_ = key;
  if (body_) {
    content_->removeWidget(body_);
    body_->hide();
    // Takes the old body off the page at once, while its deletion waits for the event loop.
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  if (c.empty) {
    body_ = new views::EmptyState(c.empty->symbol, qs(c.empty->title), qs(c.empty->description), this);
    content_->addWidget(body_);
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the table follow the width of the scroll area; the column stretches set below depend on
  // it.
  scroll->setWidgetResizable(true);
  auto* table = new QWidget;
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 12);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(8);
  const std::string titles[] = {L10n::tr("App"), L10n::tr("Energy"), L10n::tr("Average power"), c.shareTitle};
  for (int col = 0; col < 4; ++col) {
    auto* t = secondaryText(titles[col], TextStyle::caption, table);
    t->setWordWrap(false);
    // The two columns of figures are aligned right, like their cells below.
    if (col == 1 || col == 2) t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(t, 0, col);
  }
  // Row 0 holds the headings.
  int row = 1;
  for (const auto& r : c.rows) {
    auto* cell = new AppRowWidget(services_.quitter, r.app, table);
    cell->setToolTip(qs(r.tooltip));
    auto* h = new QHBoxLayout(cell);
    addAppName(h, cell, r.app, r.label);
    h->addWidget(cell->quitButton());
    grid->addWidget(cell, row, 0);
    auto* energy = new Text(qs(r.energy), TextStyle::body, table);
    energy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    energy->setMinimumWidth(70);
    grid->addWidget(energy, row, 1);
    auto* power = new Text(qs(r.averagePower), TextStyle::body, table);
    power->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    power->setMinimumWidth(90);
    grid->addWidget(power, row, 2);
    auto* share = new QWidget(table);
    share->setMinimumWidth(160);
    auto* s = new QHBoxLayout(share);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(8);
    // The bar takes what the percentage leaves. That text has the same fixed width in each row, so
    // full bars are equally long and can be compared down the column.
    s->addWidget(new ShareBar(r.share, 6, share), 1);
    auto* percent = secondaryText(r.percent, TextStyle::body, share);
    percent->setWordWrap(false);
    // Wide enough for the widest share, "100 %" in some locales.
    percent->setFixedWidth(std::max(
        40, percent->fontMetrics().horizontalAdvance(qs(cal::formatPercent(1, 0, L10n::currentLocale()))) + 2));
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    s->addWidget(percent);
    grid->addWidget(share, row, 3);
    ++row;
  }
  // Energy and average power have no stretch, so the spare width goes to the app and share
  // columns, about 3 to 2.
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(3, 2);
  // row is now one past the last app: with 5 apps they fill rows 1 to 5, and the empty row 6 takes
  // the spare height, keeping the list at the top.
  grid->setRowStretch(row, 1);
  // The scroll area now owns the table, so deleting body_ later takes the rows with it.
  scroll->setWidget(table);
  body_ = scroll;
  content_->addWidget(body_);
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
  const OverTimeBody body = overTimeBody(services_.model, chart_, L10n::tr("Network usage over time"));
  picker_ = body.picker;
  // Kept because redraw inserts the legend later, once it knows which links to name.
  overTimeLayout_ = body.column;
  chartEmpty_ = secondaryText(L10n::tr("No network activity yet"), TextStyle::body, body.widget);
  overTimeLayout_->addWidget(chartEmpty_);
  scroll->addWidget(new views::Card(qs(L10n::tr("Over time")), std::nullopt, body.widget));

  auto* appsBody = new QWidget;
  appsHolder_ = new QVBoxLayout(appsBody);
  appsHolder_->setContentsMargins(0, 0, 0, 0);
  appsHolder_->setSpacing(12);
  // Stays for the life of the page; redraw puts the list of apps above it.
  appsHolder_->addWidget(secondaryText(Phrases::perAppNetworkNote(), TextStyle::caption, appsBody));
  appsCard_ = new views::Card(qs(L10n::tr("Apps using the most data")), QString(), appsBody);
  scroll->addWidget(appsCard_);
  scroll->column()->addStretch(1);

  // The live figures need all three. Otherwise live_ stays null, nothing is subscribed, and the
  // page changes only through refresh.
  if (services_.monitor && services_.mainLoop && services_.clock) {
    BatteryMonitor& monitor = *services_.monitor;
    NetworkLiveLoop::Sources sources;
    // The sources hold a reference to the monitor, so it must outlive the loop.
    sources.readNetwork = [&monitor] { return monitor.readNetwork(); };
    sources.lastCounters = [&monitor] { return monitor.lastCounters(); };
    sources.readNetworkApps = [&monitor](std::function<void(NetworkLiveLoop::Apps)> done) {
      monitor.readNetworkApps(std::move(done));
    };
    MainViewModel* model = services_.model;
    sources.reloadModel = [model](Date now, std::function<void()> done) {
      if (model) {
        model->reload(now, std::move(done));
      } else {
        // With nothing to reload the caller must still get its answer, so done runs at once.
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
        // Must come before redraw, which reads the live figures: the other way round, one pass
        // would add the traffic to stored totals that already include it.
        if (live_) live_->modelReloaded();
        redraw();
      };
      subscriptions_.push_back(services_.model->networkTotals.subscribe(reloaded));
      subscriptions_.push_back(services_.model->networkApps.subscribe(reloaded));
      subscriptions_.push_back(services_.model->network.subscribe([this](const auto&) { redraw(); }));
    }
  }
}

NetworkPage::~NetworkPage() {
  // Subscriptions and loop hold callbacks that lead to redraw, which uses content_. Left to the
  // implicit order, content_, declared after both, would be destroyed before them. Subscriptions
  // go first, as their callbacks use live_ too.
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

// The loop is told it is visible only while the page is shown and the window is visible too;
// without a window source, the page alone decides. Page events and the window's subscription all
// end here, so a change in either takes effect.
void NetworkPage::updateLoop() {
  if (live_) live_->setVisible(shown_ && (!services_.isVisible || services_.isVisible->value()));
}

void NetworkPage::refresh(const PageData&, Date now) {
  // Counts only when there is no clock; otherwise redraw replaces it.
  now_ = now;
  if (picker_) picker_->setNow(now);
  redraw();
}

void NetworkPage::redraw() {
  requireGuiThread("NetworkPage::redraw");
  // Subscriptions and the live loop can call long after the last refresh, so the time is read
  // anew.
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
  // Compared before the move below overwrites the old rows. The null check covers the first pass:
  // with no apps yet, two empty lists are equal and the empty text would not be made.
  const bool rebuildApps = !appsBody_ || next.apps != content_.apps;
  content_ = std::move(next);
  const auto& c = content_;
  notice_->setVisible(c.trackingOff);

  grid_->setTiles(c.tiles);

  chart_->setVisible(c.chart);
  chartEmpty_->setVisible(!c.chart);
  // A legend is made on the first pass even if no link is shown, so legend_ can be used without a
  // check further down.
  if (!legend_ || legendLinks_ != c.shownLinks) {
    if (legend_) {
      overTimeLayout_->removeWidget(legend_);
      legend_->hide();
      legend_->deleteLater();
    }
    legendLinks_ = c.shownLinks;
    std::vector<std::pair<std::string, Tint>> entries;
    for (NetworkLink link : legendLinks_)
      entries.emplace_back(Phrases::networkLinkLabel(link), link == NetworkLink::wifi ? Tint::blue : Tint::green);
    legend_ = legend(entries, chart_->parentWidget());
    // Placed directly below the chart; appending would put it after the empty text.
    overTimeLayout_->insertWidget(overTimeLayout_->indexOf(chart_) + 1, legend_);
  }
  legend_->setVisible(c.chart);
  if (c.chart) {
    // front() needs a point, so NetworkContent must set chart only with a non-empty series.
    chart_->setSeries(c.series, c.shownLinks, domainOf(stored.span.chartDomain(now_, c.series.front().date)));
    chart_->setAccessibleDescription(qs(c.chartValue));
    // Copies the series, since c refers to content_, which the next redraw replaces.
    chart_->setDescriptor(views::ChartDescriptorSource{[series = c.series] {
      return views::ChartDescriptorSource::network(series, L10n::tr("Network usage over time"));
    }});
  }

  appsCard_->setSubtitle(qs(c.appsSubtitle));
  // Rebuilt only when its rows changed: the live figures move every 2 s.
  if (!rebuildApps) return;
  if (appsBody_) {
    appsHolder_->removeWidget(appsBody_);
    appsBody_->hide();
    appsBody_->setParent(nullptr);
    appsBody_->deleteLater();
  }
  if (c.apps.empty()) {
    // Needs no parent here, as insertWidget at the end makes it a child of the card's body.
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
      addAppName(new QHBoxLayout(name), name, a.app, a.label);
      name->setToolTip(qs(a.tooltip));
      grid->addWidget(name, row, 0);
      grid->addWidget(new ShareBar(a.share, 6, appsBody_), row, 1);
      auto* total = new Text(qs(a.total), TextStyle::body, appsBody_);
      total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(total, row, 2);
      auto* detail = secondaryText(a.detail, TextStyle::body, appsBody_);
      detail->setWordWrap(false);
      detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(detail, row, 3);
      ++row;
    }
    // Only the bars stretch; names and figures keep their natural width, and bars in all rows
    // share one full length.
    grid->setColumnStretch(1, 1);
  }
  // Index 0 keeps the list above the note, which the constructor has already added.
  appsHolder_->insertWidget(0, appsBody_);
}

}  // namespace avrine
