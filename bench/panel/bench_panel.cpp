// The menu-bar item's drawing, offscreen: the panel opened on a month of seeded history until its first
// full paint (its model's reload done on the store's thread and landed), and the label redrawn for a
// new level (the glyph at twice the pixels in its three tray sizes, the text and the spoken label),
// from the cached masks and with every mask drawn afresh.
//
// Each benchmark reports, besides the average, the median and the worst single open or redraw
// (`median_ms`/`worst_ms`, `median_us`/`worst_us`).
//
// Floors, each on the wall clock (manual time, taken as the figure's is) beside its figure:
// - the panel's open (BM_BarePanelFirstOpen, BM_BarePanelReopen): the reads its model's reload makes,
//   done plainly on a connection to the same store file (opened once, as the store keeps its own): the
//   span's samples walked once in key order for the 240 points of the chart (mean level, mean draw on
//   battery, whether on battery, per bucket of the same width) and the energy drawn on battery (the same
//   trapezoids), today's traffic summed, the apps' energy over the span and today's traffic per app
//   summed and ranked by SQL; then a bare window of the panel's size shown, painting the panel's texts,
//   bars and chart by replaying the painter calls each of the panel's widgets made, each at its place
//   (recorded once: painter_calls.h), and grabbed. The first open builds that window each time; a reopen
//   shows the same one again.
// - the label's redraw (BM_BareLabelRedraw): bare QPainter calls drawing the battery symbol the label
//   shows (its outline, its terminal and the fill at the estimate's quarter) into each of the three tray
//   squares at twice the pixels, taken out as unpremultiplied pixels, and the label's text and spoken
//   label formatted plainly (snprintf, the local clock time): the floor of both the cached and the
//   uncached redraw, which draw the same icon and texts.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/app_container.h"
#include "app/shots/simulated_machine.h"
#include "app/ui/menubar/tray/battery_glyph.h"
#include "app/ui/menubar/tray/menu_bar_label.h"
#include "app/ui/menubar/panel/panel_view.h"
#include "app/ui/menubar/panel/panel_window.h"
#include "bench/support/floors.h"
#include "bench/support/painter_calls.h"
#include "bench/support/seeded_machine.h"

namespace avrine {
namespace {

using Steady = std::chrono::steady_clock;

const Date kNow = bench::kSeededNow;

// The single runs' times, for the median and the worst beside the benchmark's average.
struct Runs {
  std::vector<double> seconds;

  template <typename Work>
  void time(benchmark::State& state, Work&& work) {
    const auto t0 = Steady::now();
    work();
    const double s = std::chrono::duration<double>(Steady::now() - t0).count();
    state.SetIterationTime(s);
    seconds.push_back(s);
  }
  void report(benchmark::State& state, double scale, const char* median, const char* worst) {
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    state.counters[median] = seconds[seconds.size() / 2] * scale;
    state.counters[worst] = seconds.back() * scale;
  }
};

PanelView::Inputs panelInputs(SimulatedMachine& m) {
  AppContainer& c = *m.container;
  PanelView::Inputs in{c.monitor(), c.settings(), c.defaults(), m.loop, m.clock, c.history()};
  in.updates = &c.updates();
  in.accessories = &c.accessories();
  in.calendar = &c.calendarWatch();
  in.sleep = &c.sleep();
  in.quitter = &c.quitter();
  in.onOpenApp = [] {};
  in.onTopUp = [](bool) {};
  in.confirmQuit = [](bool) { return false; };
  in.quit = [] { return false; };
  return in;
}

// From the click to the painted panel: shown, its model reloaded from the store and landed, painted.
void openToFirstPaint(SimulatedMachine& m, PanelWindow& panel) {
  panel.toggle(std::nullopt, std::nullopt);
  QApplication::processEvents();
  m.settle();
  QApplication::processEvents();
  const QImage picture = panel.grab().toImage();
  benchmark::DoNotOptimize(picture.constBits());
}

void closePanel(QWidget& panel) {
  panel.hide();
  QApplication::processEvents();
}

// The first click of the app's life: the panel is built, then opened.
void BM_PanelFirstOpen(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachine("bench_panel");
  Runs runs;
  for (auto _ : state) {
    std::unique_ptr<PanelWindow> panel;
    runs.time(state, [&] {
      panel = std::make_unique<PanelWindow>(panelInputs(m));
      openToFirstPaint(m, *panel);
    });
    closePanel(*panel);
    panel.reset();
    QApplication::processEvents();
  }
  runs.report(state, 1e3, "median_ms", "worst_ms");
}
BENCHMARK(BM_PanelFirstOpen)->Unit(benchmark::kMillisecond)->UseManualTime();

// Every later click: the panel lives on while closed and opens again.
void BM_PanelReopen(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachine("bench_panel");
  PanelWindow panel(panelInputs(m));
  openToFirstPaint(m, panel);
  closePanel(panel);
  Runs runs;
  for (auto _ : state) {
    runs.time(state, [&] { openToFirstPaint(m, panel); });
    closePanel(panel);
  }
  runs.report(state, 1e3, "median_ms", "worst_ms");
}
BENCHMARK(BM_PanelReopen)->Unit(benchmark::kMillisecond)->UseManualTime();

// The panel's floor

// The reads of the panel's reload, plainly, on a connection of its own to the store's file.
class BareReads {
 public:
  BareReads(const std::filesystem::path& file, Date from, Date now, Date today)
      : from_(from.unixMilliseconds()), now_(now.unixMilliseconds()), today_(today.unixMilliseconds()) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("the panel's floor cannot open " + file.string());
  }
  ~BareReads() { sqlite3_close(db_); }
  BareReads(const BareReads&) = delete;
  BareReads& operator=(const BareReads&) = delete;

  // What the reload lands, summed up so that nothing is left unread.
  double read() {
    double seen = 0;
    // The span's samples once, in key order: the chart's buckets and the energy drawn on battery.
    const long long width = std::max((now_ - from_) / PanelViewModel::kPointCount, 60000LL);
    struct Bucket {
      long long key = -1;
      double pct = 0, watts = 0;
      int n = 0, drawn = 0;
      bool battery = false;
    } b;
    std::vector<HistoryPoint> points;
    points.reserve(PanelViewModel::kPointCount + 1);
    auto close = [&] {
      if (b.key < 0) return;
      points.push_back({Date::fromUnixMilliseconds(b.key), b.n ? b.pct / b.n : 0,
                        b.drawn ? std::optional<double>(b.watts / b.drawn) : std::nullopt, b.battery});
      b = {};
    };
    double joules = 0, lastTs = 0, lastWatts = 0;
    bool lastDrawing = false;
    each("SELECT ts, pct, watts, external, ma, gap FROM sample WHERE ts >= ? ORDER BY ts", {from_}, [&](sqlite3_stmt* s) {
      const long long ts = sqlite3_column_int64(s, 0);
      const bool hasWatts = sqlite3_column_type(s, 2) != SQLITE_NULL;
      const double watts = sqlite3_column_double(s, 2);
      const bool external = sqlite3_column_type(s, 3) != SQLITE_NULL && sqlite3_column_int(s, 3) != 0;
      const bool drawing = sqlite3_column_type(s, 3) != SQLITE_NULL && !external &&
                           sqlite3_column_type(s, 4) != SQLITE_NULL && sqlite3_column_double(s, 4) < 0;
      if (ts <= now_) {
        const long long key = ts / width * width;
        if (key != b.key) close(), b.key = key;
        b.pct += sqlite3_column_double(s, 1), ++b.n;
        if (drawing && hasWatts) b.watts += watts, ++b.drawn;
        b.battery = b.battery || (sqlite3_column_type(s, 3) != SQLITE_NULL && !external);
      }
      const double at = static_cast<double>(ts) / 1e3;
      if (lastDrawing && drawing && hasWatts && sqlite3_column_int(s, 5) != 1 && at - lastTs <= PanelViewModel::kEnergyMaxGap)
        joules += (lastWatts + watts) * 0.5 * (at - lastTs);
      lastTs = at, lastWatts = watts, lastDrawing = drawing && hasWatts;
    });
    close();
    seen += static_cast<double>(points.size()) + joules;
    each("SELECT SUM(wifi_rx), SUM(wifi_tx), SUM(eth_rx), SUM(eth_tx) FROM sample WHERE ts >= ?", {today_},
         [&](sqlite3_stmt* s) {
           for (int i = 0; i < 4; ++i) seen += sqlite3_column_double(s, i);
         });
    each("SELECT app, SUM(energy_j) AS j FROM app_usage WHERE ts >= ? AND app IS NOT NULL GROUP BY app "
         "ORDER BY j DESC, app LIMIT 5",
         {from_}, [&](sqlite3_stmt* s) { seen += static_cast<double>(sqlite3_column_bytes(s, 0)) + sqlite3_column_double(s, 1); });
    each("SELECT app, SUM(rx), SUM(tx) FROM app_net WHERE ts >= ? AND app IS NOT NULL GROUP BY app "
         "ORDER BY SUM(rx) + SUM(tx) DESC, app LIMIT 10",
         {today_}, [&](sqlite3_stmt* s) {
           seen += static_cast<double>(sqlite3_column_bytes(s, 0)) + sqlite3_column_double(s, 1) + sqlite3_column_double(s, 2);
         });
    return seen;
  }

 private:
  template <typename Row>
  void each(const char* sql, std::initializer_list<long long> args, Row&& row) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("the panel's floor: ") + sqlite3_errmsg(db_));
    int i = 0;
    for (long long a : args) sqlite3_bind_int64(s, ++i, a);
    while (sqlite3_step(s) == SQLITE_ROW) row(s);
    sqlite3_finalize(s);
  }

  sqlite3* db_ = nullptr;
  long long from_, now_, today_;
};

// A window that paints what it is given: the panel's own painting, replayed.
class BareWindow final : public QWidget {
 public:
  BareWindow(const bench::PaintedPieces& painting, QSize size) : painting_(painting) {
    setWindowFlags(Qt::Popup);
    resize(size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    painting_.replay(p);
  }

 private:
  const bench::PaintedPieces& painting_;
};

// The panel opened once as the figure opens it, its painting recorded, and the reads its reload makes.
struct BarePanel {
  std::unique_ptr<bench::PaintedPieces> painting;
  QSize size;
  std::unique_ptr<BareReads> reads;

  explicit BarePanel(SimulatedMachine& m) {
    PanelWindow panel(panelInputs(m));
    openToFirstPaint(m, panel);
    size = panel.size();
    painting = std::make_unique<bench::PaintedPieces>(panel);
    const Date now = m.clock.now();
    const Date today = cal::Calendar::current().startOfDay(now);
    reads = std::make_unique<BareReads>(m.folder / "avrine.sqlite", panel.view().model().span().start(now), now, today);
    closePanel(panel);
  }

  void open(QWidget& window) const {
    window.show();
    benchmark::DoNotOptimize(reads->read());
    QApplication::processEvents();
    const QImage shown = window.grab().toImage();
    benchmark::DoNotOptimize(shown.constBits());
  }
};

void BM_BarePanelFirstOpen(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachine("bench_panel");
  const BarePanel bare(m);
  Runs runs;
  for (auto _ : state) {
    std::unique_ptr<BareWindow> window;
    runs.time(state, [&] {
      window = std::make_unique<BareWindow>(*bare.painting, bare.size);
      bare.open(*window);
    });
    closePanel(*window);
    window.reset();
    QApplication::processEvents();
  }
  runs.report(state, 1e3, "median_ms", "worst_ms");
}
BENCHMARK(BM_BarePanelFirstOpen)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BarePanelReopen(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachine("bench_panel");
  const BarePanel bare(m);
  BareWindow window(*bare.painting, bare.size);
  bare.open(window);
  closePanel(window);
  Runs runs;
  for (auto _ : state) {
    runs.time(state, [&] { bare.open(window); });
    closePanel(window);
  }
  runs.report(state, 1e3, "median_ms", "worst_ms");
}
BENCHMARK(BM_BarePanelReopen)->Unit(benchmark::kMillisecond)->UseManualTime();

// A sample on battery: a level among the glyph's 21 fills, with the time left that goes with it.
Estimate onBattery(int step) {
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = step / 20.0;
  e.watts = 7.4;
  e.until = kNow + 600.0 * step;
  return e;
}

// The mask of each tray size drawn afresh at twice the pixels, as the cache does on a miss.
void drawMasks(const MenuBarLabel::Content& content) {
  for (int logical : {16, 22, 32}) {
    const double dpr = logical * 2 / BatteryGlyph::kWidth;
    QImage mask(static_cast<int>(std::ceil(BatteryGlyph::kWidth * dpr)),
                static_cast<int>(std::ceil(BatteryGlyph::kHeight * dpr)), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(dpr);
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    BatteryGlyph::draw(p, content.level, content.plugged, Qt::black);
    p.end();
    benchmark::DoNotOptimize(mask.constBits());
  }
}

// The label as it is redrawn for a new estimate: its content and text, the icon in the tray's sizes at
// twice the pixels, and the spoken label; with `freshMasks`, the masks drawn first as a level's first
// redraw does.
void redrawLabel(const Estimate& e, const QPalette& palette, bool freshMasks) {
  const auto content = MenuBarLabel::content(e, MenuBarMode::both, true, kNow, true, 0);
  if (freshMasks) drawMasks(content);
  const auto icon = labelIcon(content, palette, 2);
  const auto spoken = MenuBarLabel::accessibilityLabel(e, kNow);
  benchmark::DoNotOptimize(icon.data());
  benchmark::DoNotOptimize(spoken.data());
}

// Every redraw is for a different level than the one before; past the first cycle of levels every
// mask comes from the cache. Uncached, each redraw pays for its masks as the first redraw of a level
// does (the cache keeps every mask for the life of the process, so that happens at most 42 times per
// size).
void BM_LabelRedraw(benchmark::State& state) {
  bench::offscreenApp("bench_panel");
  const bool freshMasks = state.range(0) == 0;
  const QPalette palette = QApplication::palette();
  for (int step = 0; step <= BatteryGlyph::kSteps; ++step) redrawLabel(onBattery(step), palette, false);
  Runs runs;
  int step = 0;
  for (auto _ : state) {
    step = (step + 7) % (BatteryGlyph::kSteps + 1);
    const Estimate e = onBattery(step);
    runs.time(state, [&] { redrawLabel(e, palette, freshMasks); });
  }
  runs.report(state, 1e6, "median_us", "worst_us");
}
BENCHMARK(BM_LabelRedraw)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The label's floor: the battery symbol at the estimate's quarter (its outline, terminal and fill, in
// the 16-unit square of its drawing) drawn with bare QPainter calls into each tray square at twice the
// pixels and taken out as unpremultiplied pixels, and the label's text and spoken label formatted plainly.
void bareLabel(const Estimate& e, const QColor& ink, std::vector<QImage>& icons, std::string& text,
               std::string& spoken) {
  const int percent = static_cast<int>(std::lround(e.fraction * 100));
  const double left = *e.until - kNow;
  const long long minutes = std::llround(left / 60);
  const std::time_t end = static_cast<std::time_t>(e.until->seconds);
  std::tm local{};
  localtime_r(&end, &local);
  char clock[16], duration[32], buffer[160];
  std::snprintf(clock, sizeof clock, "%d:%02d %s", local.tm_hour % 12 ? local.tm_hour % 12 : 12, local.tm_min,
                local.tm_hour < 12 ? "AM" : "PM");
  std::snprintf(buffer, sizeof buffer, "%d%% · %lld:%02lld · %s", percent, minutes / 60, minutes % 60, clock);
  text = buffer;
  if (minutes >= 60 && minutes % 60)
    std::snprintf(duration, sizeof duration, "%lld\u00a0h\u00a0%lld\u00a0min", minutes / 60, minutes % 60);
  else if (minutes >= 60)
    std::snprintf(duration, sizeof duration, "%lld\u00a0h", minutes / 60);
  else
    std::snprintf(duration, sizeof duration, "%lld\u00a0min", minutes);
  std::snprintf(buffer, sizeof buffer, "Avrine, Battery %d percent, %s left, Until about %s", percent, duration, clock);
  spoken = buffer;
  const int quarters = left < 600 ? 0 : static_cast<int>(std::lround(e.fraction * 4));
  icons.clear();
  for (int logical : {16, 22, 32}) {
    const int side = logical * 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 16.0, side / 16.0);
    p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawRoundedRect(QRectF(1.25, 4.25, 12, 7.5), 1.75, 1.75);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(14, 6.5, 1.5, 3), 0.6, 0.6);
    if (quarters > 0) p.drawRoundedRect(QRectF(2.75, 5.75, 2.25 * quarters, 4.5), 0.8, 0.8);
    p.end();
    icons.push_back(image.convertToFormat(QImage::Format_ARGB32));
  }
}

void BM_BareLabelRedraw(benchmark::State& state) {
  bench::offscreenApp("bench_panel");
  const QColor ink = BatteryGlyph::ink(QApplication::palette());
  std::vector<QImage> icons;
  std::string text, spoken;
  Runs runs;
  int step = 0;
  for (auto _ : state) {
    step = (step + 7) % (BatteryGlyph::kSteps + 1);
    const Estimate e = onBattery(step);
    runs.time(state, [&] { bareLabel(e, ink, icons, text, spoken); });
    benchmark::DoNotOptimize(icons.data());
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(spoken.data());
  }
  runs.report(state, 1e6, "median_us", "worst_us");
}
BENCHMARK(BM_BareLabelRedraw)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  setenv("TZ", "Europe/Berlin", 1);
  using avrine::bench::Measure;
  const int status = avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_PanelFirstOpen/manual_time", "BM_BarePanelFirstOpen/manual_time", Measure::wall},
       {"BM_PanelReopen/manual_time", "BM_BarePanelReopen/manual_time", Measure::wall},
       {"BM_LabelRedraw/cached:1/manual_time", "BM_BareLabelRedraw/manual_time", Measure::wall},
       {"BM_LabelRedraw/cached:0/manual_time", "BM_BareLabelRedraw/manual_time", Measure::wall}});
  avrine::bench::removeSeededFolder("bench_panel");
  return status;
}
