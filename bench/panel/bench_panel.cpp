// The menu-bar item's drawing, offscreen: the panel opened on a month of seeded history until its first
// full paint (its model's reload done on the store's thread and landed), and the label redrawn for a
// new level (the glyph at twice the pixels in its three tray sizes, the text and the spoken label),
// from the cached masks and with every mask drawn afresh.
//
// Each benchmark reports, besides the average, the median and the worst single open or redraw
// (`median_ms`/`worst_ms`, `median_us`/`worst_us`).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/core/app_container.h"
#include "app/shots/simulated_machine.h"
#include "app/ui/menubar/tray/battery_glyph.h"
#include "app/ui/menubar/tray/menu_bar_label.h"
#include "app/ui/menubar/panel/panel_view.h"
#include "app/ui/menubar/panel/panel_window.h"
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

void closePanel(PanelWindow& panel) {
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

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  setenv("TZ", "Europe/Berlin", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  avrine::bench::removeSeededFolder("bench_panel");
  return 0;
}
