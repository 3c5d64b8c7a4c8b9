// The main window's drawing, offscreen: the history chart's paint at 200 points (again, from its kept
// marks, as the pointer or a window passing over repaints it; and anew, as after new points), and the
// overview page built and painted for the first time from a month of statistics and eight hours of points.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>

#include "app/ui/window/overview/overview_page.h"
#include "bench/support/offscreen_app.h"
#include "shared/views/history_chart.h"

namespace avrine {
namespace {

const Date kNow = Date::fromUnix(1773152400.0);

// Eight hours at 200 points: on battery with a varying draw, then plugged in.
std::vector<HistoryPoint> points(int n) {
  std::vector<HistoryPoint> out;
  for (int i = 0; i < n; ++i) {
    const bool battery = i < n * 2 / 3;
    out.push_back({kNow - 28800 + i * (28800.0 / n), battery ? 0.95 - i * 0.003 : 0.55 + (i - n * 2 / 3) * 0.004,
                   battery ? std::optional<double>(5 + (i * 7919 % 13)) : std::nullopt, battery});
  }
  return out;
}

void paintHistoryChart(benchmark::State& state, bool anew) {
  bench::offscreenApp("bench_ui");
  views::HistoryChartView chart({});
  chart.setPoints(points(200), kNow);
  chart.resize(760, chart.sizeHint().height());
  chart.ensurePolished();
  QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    if (anew) {
      chart.chargeChart()->marksChanged();
      chart.powerChart()->marksChanged();
    }
    chart.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
void BM_HistoryChartPaint200(benchmark::State& state) { paintHistoryChart(state, false); }
BENCHMARK(BM_HistoryChartPaint200)->Unit(benchmark::kMillisecond);
void BM_HistoryChartPaint200Anew(benchmark::State& state) { paintHistoryChart(state, true); }
BENCHMARK(BM_HistoryChartPaint200Anew)->Unit(benchmark::kMillisecond);

void BM_OverviewFirstPaint(benchmark::State& state) {
  bench::offscreenApp("bench_ui");
  PageData data;
  data.estimate.state = PowerState::discharging;
  data.estimate.fraction = 0.62;
  data.estimate.watts = 7.4;
  data.estimate.until = kNow + 14000;
  data.estimate.rangeStart = kNow + 12000;
  data.estimate.rangeEnd = kNow + 16000;
  Reading r;
  r.mah = 2900;
  r.maxMah = 4720;
  r.designMah = 5103;
  r.mv = 11800;
  r.ma = -620;
  r.temperature = 31;
  r.cycleCount = 212;
  data.reading = r;
  data.load = SystemLoad{0.23, 1.8, 0, false, 52.0, 45.0, 2400.0, 5800.0, 40.0};
  data.model.todayPoints = points(200);
  data.model.stats.onBatteryToday = 5 * 3600;
  data.model.stats.usedToday = 0.46;
  data.model.stats.fullChargeLife = 36000;
  data.model.stats.averageDraw = 6.2;
  data.model.stats.chargesThisWeek = 4;
  for (auto _ : state) {
    OverviewPage page;
    page.resize(810, 720);
    page.refresh(data, kNow);
    page.ensurePolished();
    page.show();
    QApplication::processEvents();
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    page.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_OverviewFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace avrine

BENCHMARK_MAIN();
