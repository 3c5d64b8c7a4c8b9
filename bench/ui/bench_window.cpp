// The whole main window on the simulated machine with a month of seeded history, offscreen: opened on
// the overview until its first full paint (the model's first load done on the store's thread and
// landed), and the history page switched to 30 days, from the click to the painted page.
//
// Besides the time from start to paint, each benchmark counts the main thread's own share of it
// (`main_ms`, the time not spent waiting for the store's thread) and its longest single step
// (`longest_step_ms`: one pass of the event loop, one batch of landed loads, or the paint, the longest of
// all iterations), the median of each iteration's longest step (`typical_longest_step_ms`: a step made
// long once by the machine, such as a page fault on a new picture's memory, shows in the first only), and
// each named step's median over the iterations (`<step>_ms`), to tell which one it is. The opening
// benchmark also gives the longest step of the process's first window (`first_open_longest_step_ms`),
// which loads the fonts, the style and the symbols for the first time. After the run each benchmark's
// longest step is printed on a line of its own beside the aim (no main-thread step over 16 ms):
//   NAME longest main-thread step: X ms (STEP; median of the iterations' longest Y ms; aim 16 ms)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shots/simulated_machine.h"
#include "app/ui/window/history/history_page.h"
#include "app/ui/window/frame/main_window.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/common/range_picker.h"
#include "bench/support/seeded_machine.h"
#include "shared/l10n/l10n.h"

namespace avrine {
namespace {

using Clock = std::chrono::steady_clock;


// Each benchmark's longest main-thread step, printed after the run beside the aim of 16 ms.
struct LongestStep {
  double ms = 0;
  std::string name;
  double typicalMs = 0;
};
std::map<std::string, LongestStep>& longestSteps() {
  static std::map<std::string, LongestStep> steps;
  return steps;
}
constexpr double kStepAimMs = 16;

// The main thread's time through one measured stretch.
struct MainThread {
  double busy = 0;
  double longest = 0;
  const char* longestStep = "";
  // Each step's times, one per iteration (a step that runs several times in one iteration adds up).
  std::map<std::string, std::vector<double>> steps;
  std::vector<double> longestOfEach{0};
  int iteration = 0;

  template <typename Step>
  void step(const char* name, Step&& work) {
    const auto t0 = Clock::now();
    work();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    busy += s;
    auto& times = steps[name];
    times.resize(static_cast<std::size_t>(iteration) + 1);
    times.back() += s;
    longestOfEach.back() = std::max(longestOfEach.back(), s);
    if (s > longest) {
      longest = s;
      longestStep = name;
    }
  }
  void events(const char* name) {
    step(name, [] { QApplication::processEvents(); });
  }
  // The store and the main loop take turns until both are idle; waiting for the store is not the main
  // thread's work (a real window keeps drawing meanwhile).
  void settle(SimulatedMachine& m) {
    int ran = 0;
    do {
      m.container->history().waitIdle();
      step("landing loads", [&] { ran = m.loop.runPending(); });
    } while (ran > 0);
  }
  void nextIteration() {
    ++iteration;
    longestOfEach.push_back(0);
  }
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  void report(benchmark::State& state, const char* benchmark, int iterations) {
    state.counters["main_ms"] = benchmark::Counter(busy * 1000 / iterations);
    state.counters["longest_step_ms"] = benchmark::Counter(longest * 1000);
    longestOfEach.resize(static_cast<std::size_t>(iteration));
    const double typical = longestOfEach.empty() ? 0 : median(longestOfEach);
    if (!longestOfEach.empty()) state.counters["typical_longest_step_ms"] = benchmark::Counter(typical * 1000);
    longestSteps()[benchmark] = {longest * 1000, longestStep, typical * 1000};
    for (const auto& [name, times] : steps) {
      std::string key = name + "_ms";
      std::replace(key.begin(), key.end(), ' ', '_');
      state.counters[key] = benchmark::Counter(median(times) * 1000);
    }
    state.SetLabel(std::string("longest: ") + longestStep);
  }
};

void BM_WindowOpenToFirstFullPaint(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachine("bench_window");
  static double firstOpenLongest = -1;
  MainThread main;
  int iterations = 0;
  for (auto _ : state) {
    std::unique_ptr<QWidget> window;
    main.step("building the window", [&] {
      window = makeMainWindow(*m.container, true);
      window->resize(1000, 720);
      window->show();
    });
    // Shown: the first reload starts; its lists land and the page is evaluated once with them.
    main.events("showing it");
    main.settle(m);
    main.events("laying out the landed lists");
    QImage picture;
    main.step("painting", [&] { picture = window->grab().toImage(); });
    benchmark::DoNotOptimize(picture.bits());
    ++iterations;
    if (firstOpenLongest < 0) firstOpenLongest = main.longestOfEach.back();
    main.nextIteration();
    state.PauseTiming();
    window->close();
    window.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  main.report(state, "BM_WindowOpenToFirstFullPaint", iterations);
  state.counters["first_open_longest_step_ms"] = benchmark::Counter(firstOpenLongest * 1000);
}
BENCHMARK(BM_WindowOpenToFirstFullPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryRangeSwitchTo30Days(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachine("bench_window");
  auto window = makeMainWindow(*m.container, true);
  window->resize(1000, 720);
  window->show();
  MainWindowView& view = *mainWindowView(*window);
  view.select(SidebarItem::history);
  QApplication::processEvents();
  m.settle();
  auto* page = dynamic_cast<HistoryPage*>(view.page());
  if (!page || !page->picker()) {
    state.SkipWithError("no history page");
    return;
  }
  const auto& segments = page->picker()->segments();
  QAbstractButton* day = segments[static_cast<std::size_t>(HistoryRange::hours24)];
  QAbstractButton* month = segments[static_cast<std::size_t>(HistoryRange::days30)];
  MainThread main;
  int iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    day->click();
    m.settle();
    QApplication::processEvents();
    state.ResumeTiming();
    main.step("the click", [&] { month->click(); });
    main.settle(m);
    main.events("laying out the landed lists");
    QImage picture;
    main.step("painting", [&] { picture = view.page()->grab().toImage(); });
    benchmark::DoNotOptimize(picture.bits());
    ++iterations;
    main.nextIteration();
  }
  main.report(state, "BM_HistoryRangeSwitchTo30Days", iterations);
  window->close();
  QApplication::processEvents();
}
BENCHMARK(BM_HistoryRangeSwitchTo30Days)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  setenv("TZ", "Europe/Berlin", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, step] : avrine::longestSteps())
    std::printf("%s longest main-thread step: %.3f ms (%s; median of the iterations' longest %.3f ms; aim %.0f ms)\n",
                name.c_str(), step.ms, step.name.c_str(), step.typicalMs, avrine::kStepAimMs);
  std::fflush(stdout);
  avrine::bench::removeSeededFolder("bench_window");
  return 0;
}
