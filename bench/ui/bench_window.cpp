// The whole main window on the simulated machine with seeded history, offscreen: opened on the overview
// until its first full paint (the model's first load done on the store's thread and landed), and the
// history page switched to 30 days, from the click to the painted page, once on a store of about a week
// and once on one of a month, so that the switch's growth can be set against the growth of the rows. (The
// seed writes the whole weeks and a little over a day that fit in the days asked for: 9 days give about
// 8.2, 30 about 29.2.)
//
// Besides the time from start to paint, each benchmark counts the main thread's own share of it, as wall
// time (`main_ms`, the time not spent waiting for the store's thread) and as the main thread's CPU time
// (`main_cpu_ms`), and its longest single step by the main thread's CPU (`longest_step_cpu_ms`: one pass
// of the event loop, one batch of landed loads, or the paint, the longest of all iterations), the median
// of each iteration's longest step (`typical_longest_step_cpu_ms`: a step made long once by the machine,
// such as a page fault on a new picture's memory, shows in the first only), and each named step's median
// over the iterations on both clocks (`<step>_ms`, `<step>_cpu_ms`), to tell which one it is. The opening
// benchmark also gives the longest step of the process's first window (`first_open_longest_step_cpu_ms`),
// which loads the fonts, the style and the symbols for the first time. Every benchmark runs five times,
// the runs shuffled together, and after the run the figures are printed as the other benchmarks print
// theirs, each the median of its runs:
//   NAME longest main-thread step (STEP): X ms main-thread CPU (aim 16 ms main-thread CPU, ratio Z)
//   BM_HistoryRangeSwitchTo30Days growth from the week to the month, ...: X ms <clock> (floor Y ms <clock>, ratio Z)
// where the growth's floor is the week's figure times the ratio of the two stores' rows: a ratio of at
// most 1 is a switch that grows no faster than the rows.

#include <benchmark/benchmark.h>
#include <time.h>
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
#include "bench/support/floors.h"
#include "bench/support/seeded_machine.h"
#include "shared/l10n/l10n.h"

namespace avrine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStepAimMs = 16;
constexpr const char* kSwitch = "BM_HistoryRangeSwitchTo30Days";
constexpr int kWeekDays = 9;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One run of a benchmark as the summary after the run reads it.
struct RunFigures {
  double longestCpuMs = 0;  // the longest step of all iterations
  std::string longestStep;
  double typicalCpuMs = 0;  // the median of the iterations' longest
  std::string typicalStep;  // the step most often the longest of an iteration
  double mainCpuMs = 0;     // per iteration
};
std::map<std::string, std::vector<RunFigures>>& runFigures() {
  static std::map<std::string, std::vector<RunFigures>> runs;
  return runs;
}
// What each store holds, by the days it was seeded with.
std::map<int, HistoryContents>& storeContents() {
  static std::map<int, HistoryContents> contents;
  return contents;
}

HistoryContents readContents(SimulatedMachine& m) {
  HistoryContents contents;
  m.container->history().contents([&contents](std::optional<HistoryContents> c) { contents = c.value_or(contents); });
  m.settle();
  return contents;
}

// The main thread's time through one measured stretch, on the wall clock and on its own CPU clock.
struct MainThread {
  struct Times {
    double wall = 0, cpu = 0;
  };
  Times busy;
  double longest = 0;  // CPU
  const char* longestStep = "";
  // Each step's times, one per iteration (a step that runs several times in one iteration adds up).
  std::map<std::string, std::vector<Times>> steps;
  struct Longest {
    double cpu = 0;
    const char* step = "";
  };
  std::vector<Longest> longestOfEach{{}};
  int iteration = 0;

  template <typename Step>
  void step(const char* name, Step&& work) {
    const auto t0 = Clock::now();
    const double c0 = threadCpuSeconds();
    work();
    const Times t{std::chrono::duration<double>(Clock::now() - t0).count(), threadCpuSeconds() - c0};
    busy.wall += t.wall;
    busy.cpu += t.cpu;
    auto& times = steps[name];
    times.resize(static_cast<std::size_t>(iteration) + 1);
    times.back().wall += t.wall;
    times.back().cpu += t.cpu;
    if (t.cpu > longestOfEach.back().cpu) longestOfEach.back() = {t.cpu, name};
    if (t.cpu > longest) {
      longest = t.cpu;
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
    longestOfEach.push_back({});
  }
  template <class T, class Key>
  static T medianBy(std::vector<T> values, Key key) {
    std::sort(values.begin(), values.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return values[values.size() / 2];
  }
  void report(benchmark::State& state, const std::string& benchmark, int iterations) {
    state.counters["main_ms"] = benchmark::Counter(busy.wall * 1000 / iterations);
    state.counters["main_cpu_ms"] = benchmark::Counter(busy.cpu * 1000 / iterations);
    state.counters["longest_step_cpu_ms"] = benchmark::Counter(longest * 1000);
    longestOfEach.resize(static_cast<std::size_t>(iteration));
    RunFigures run{longest * 1000, longestStep, 0, "", busy.cpu * 1000 / iterations};
    if (!longestOfEach.empty()) {
      const Longest typical = medianBy(longestOfEach, [](const Longest& l) { return l.cpu; });
      state.counters["typical_longest_step_cpu_ms"] = benchmark::Counter(typical.cpu * 1000);
      run.typicalCpuMs = typical.cpu * 1000;
      run.typicalStep = typical.step;
    }
    runFigures()[benchmark].push_back(run);
    for (const auto& [name, times] : steps) {
      std::string key = name;
      std::replace(key.begin(), key.end(), ' ', '_');
      state.counters[key + "_ms"] =
          benchmark::Counter(medianBy(times, [](const Times& t) { return t.wall; }).wall * 1000);
      state.counters[key + "_cpu_ms"] =
          benchmark::Counter(medianBy(times, [](const Times& t) { return t.cpu; }).cpu * 1000);
    }
    state.SetLabel(std::string("longest: ") + longestStep);
  }
};

void BM_WindowOpenToFirstFullPaint(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachineOfDays("bench_window", bench::kSeededDays);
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
    if (firstOpenLongest < 0) firstOpenLongest = main.longestOfEach.back().cpu;
    main.nextIteration();
    state.PauseTiming();
    window->close();
    window.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  main.report(state, "BM_WindowOpenToFirstFullPaint", iterations);
  state.counters["first_open_longest_step_cpu_ms"] = benchmark::Counter(firstOpenLongest * 1000);
}
BENCHMARK(BM_WindowOpenToFirstFullPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryRangeSwitchTo30Days(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  SimulatedMachine& m = bench::seededMachineOfDays("bench_window", days);
  if (!storeContents().count(days)) storeContents()[days] = readContents(m);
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
  main.report(state, std::string(kSwitch) + "/days:" + std::to_string(days), iterations);
  window->close();
  QApplication::processEvents();
}
BENCHMARK(BM_HistoryRangeSwitchTo30Days)
    ->ArgName("days")
    ->Arg(kWeekDays)
    ->Arg(bench::kSeededDays)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void printLine(const std::string& name, const char* clock, double figureMs, const char* floorWord, double floorMs) {
  std::printf("%s: %.3f ms %s (%s %.3f ms %s, ratio %.2f)\n", name.c_str(), figureMs, clock, floorWord, floorMs, clock,
              floorMs > 0 ? figureMs / floorMs : 0.0);
}

void printSummary(const bench::FloorReporter& reporter) {
  for (const auto& [name, runs] : runFigures()) {
    const auto typical = MainThread::medianBy(runs, [](const RunFigures& r) { return r.typicalCpuMs; });
    const auto longest = MainThread::medianBy(runs, [](const RunFigures& r) { return r.longestCpuMs; });
    printLine(name + " longest main-thread step of the median iteration (" + typical.typicalStep + ")",
              "main-thread CPU", typical.typicalCpuMs, "aim", kStepAimMs);
    printLine(name + " longest main-thread step of all iterations (" + longest.longestStep + ")", "main-thread CPU",
              longest.longestCpuMs, "aim", kStepAimMs);
  }
  const std::string shortName = std::string(kSwitch) + "/days:" + std::to_string(kWeekDays),
                    longName = std::string(kSwitch) + "/days:" + std::to_string(bench::kSeededDays);
  const auto& figures = runFigures();
  auto& contents = storeContents();
  if (!contents.count(kWeekDays) || !contents.count(bench::kSeededDays) || !figures.count(shortName) ||
      !figures.count(longName))
    return;
  auto spanDays = [](const HistoryContents& c) {
    return c.firstSample && c.lastSample ? (*c.lastSample - *c.firstSample) / 86400 : 0.0;
  };
  const HistoryContents &week = contents[kWeekDays], &month = contents[bench::kSeededDays];
  const double rows = static_cast<double>(month.samples) / static_cast<double>(std::max<std::int64_t>(1, week.samples));
  std::printf("%s rows: %lld over %.1f days and %lld over %.1f days (ratio %.2f)\n", kSwitch,
              static_cast<long long>(week.samples), spanDays(week), static_cast<long long>(month.samples),
              spanDays(month), rows);
  const std::string growth =
      std::string(kSwitch) + " growth from the week to the month, floor the week's times the rows' ratio";
  const double shortWall = reporter.milliseconds(shortName + "/real_time", bench::Measure::wall),
               longWall = reporter.milliseconds(longName + "/real_time", bench::Measure::wall);
  printLine(growth + ", click to paint", "wall", longWall, "floor", shortWall * rows);
  auto mainCpu = [&](const std::string& name) {
    return MainThread::medianBy(figures.at(name), [](const RunFigures& r) { return r.mainCpuMs; }).mainCpuMs;
  };
  printLine(growth + ", main thread", "main-thread CPU", mainCpu(longName), "floor", mainCpu(shortName) * rows);
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  setenv("TZ", "Europe/Berlin", 1);
  avrine::bench::FloorReporter reporter;
  if (!avrine::bench::runShuffled(argc, argv, reporter)) return 1;
  avrine::printSummary(reporter);
  std::fflush(stdout);
  avrine::bench::removeSeededFolder("bench_window");
  return 0;
}
