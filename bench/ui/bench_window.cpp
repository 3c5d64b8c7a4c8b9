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
//
// The open and the switch themselves, click to paint on the wall clock, are printed beside their floors
// in the shared form (`NAME: X ms wall (floor Y ms wall, ratio Z)`). A floor is the least code doing the
// same work on the same store: it reads the rows the window's reload (for the open) or the History
// page's switch to 30 days reads, with plain SQL on a connection of its own (statements prepared once,
// each row's columns taken into a plain vector; a set of rows the models read twice is read once), and
// then paints a bare window of the same size (the whole window for the open, the page for the switch)
// with the same texts (each where the window painted it, in its font: recorded from the window itself
// once before the timing), grabbed as the figure grabs its picture: shown and grabbed for the open,
// grabbed again for the switch.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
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

// The main window of the benchmarks' size, shown on the History page with its lists landed.
std::pair<std::unique_ptr<QWidget>, MainWindowView*> showHistoryPage(SimulatedMachine& m) {
  auto window = makeMainWindow(*m.container, true);
  window->resize(1000, 720);
  window->show();
  MainWindowView* view = mainWindowView(*window);
  view->select(SidebarItem::history);
  QApplication::processEvents();
  m.settle();
  return {std::move(window), view};
}

void BM_HistoryRangeSwitchTo30Days(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  SimulatedMachine& m = bench::seededMachineOfDays("bench_window", days);
  if (!storeContents().count(days)) storeContents()[days] = readContents(m);
  auto [window, shown] = showHistoryPage(m);
  MainWindowView& view = *shown;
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

// ---- The floors ----

// One text as the window painted it: where (in the window's coordinates), in which font, what.
struct PaintedText {
  QPointF at;
  QFont font;
  QString text;
};

// A paint engine that paints nothing and keeps every text drawn through it.
class TextRecorder final : public QPaintEngine {
 public:
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  std::vector<PaintedText> texts;
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    texts.push_back({painter()->combinedTransform().map(p), item.font(), item.text()});
  }
  Type type() const override { return QPaintEngine::User; }
};

// A device of a widget's size and resolution that records what is painted on it.
class TextRecordingDevice final : public QPaintDevice {
 public:
  explicit TextRecordingDevice(const QWidget& like) : like_(like) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  std::vector<PaintedText> texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return like_.width();
      case PdmHeight: return like_.height();
      case PdmWidthMM: return like_.widthMM();
      case PdmHeightMM: return like_.heightMM();
      case PdmNumColors: return INT_MAX;
      case PdmDepth: return 32;
      case PdmDpiX: return like_.logicalDpiX();
      case PdmDpiY: return like_.logicalDpiY();
      case PdmPhysicalDpiX: return like_.physicalDpiX();
      case PdmPhysicalDpiY: return like_.physicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  const QWidget& like_;
  mutable TextRecorder engine_;
};

std::vector<PaintedText> textsPainted(QWidget& widget) {
  TextRecordingDevice device(widget);
  widget.render(&device);
  return device.texts();
}

// A bare window that paints the recorded texts, each where and as the window did.
class TextsWindow final : public QWidget {
 public:
  explicit TextsWindow(std::vector<PaintedText> texts) : texts_(std::move(texts)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (const auto& t : texts_) {
      painter.setFont(t.font);
      painter.drawText(t.at, t.text);
    }
  }

 private:
  std::vector<PaintedText> texts_;
};

// One read of the models: its statement and the values bound to it.
struct RowRead {
  const char* sql;
  std::vector<std::variant<long long, std::string>> bounds;
};

// The reads of the window's reload on the overview, and of the History page's switch to 30 days, at the
// machine's now, as the models make them (each set of rows once).
std::vector<RowRead> modelReads(const SimulatedMachine& m, bool switchTo30Days) {
  const long long now = m.clock.now().unixMilliseconds(), day = 86400LL * 1000, month = 30 * day,
                  future = Date::distantFuture().unixMilliseconds();
  // The daily rows of the last year, by local day key.
  const time_t yearAgo = static_cast<time_t>(now / 1000);
  tm local{};
  ::tzset();
  ::localtime_r(&yearAgo, &local);
  local.tm_year -= 1;
  char dayKey[16];
  std::strftime(dayKey, sizeof dayKey, "%Y-%m-%d", &local);
  const char* kSpan = "SELECT (SELECT MIN(ts) FROM app_net), (SELECT MAX(ts) FROM app_net)";
  const char* kCharge = "SELECT ts, pct, watts, external, ma, charging, gap FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts";
  const char* kTopApps = "SELECT app, energy_j FROM app_usage WHERE ts >= ? AND ts <= ?";
  const char* kLoad =
      "SELECT ts, cpu_pct, temp_c, cpu_temp, gpu_temp, fan_rpm, thermal, wifi_rx, wifi_tx, eth_rx, eth_tx FROM sample "
      "WHERE ts >= ? AND ts <= ? ORDER BY ts";
  const char* kDaily =
      "SELECT day, max_mah, design_mah, cycles, min_pct, max_pct, pct_minutes, minutes, battery_minutes, "
      "above90_minutes, hot_minutes, charging_hot_minutes, max_temp FROM daily WHERE day >= ? ORDER BY day";
  if (!switchTo30Days)
    return {{kLoad, {now - day, future}},
            {kSpan, {}},
            {"SELECT app, rx, tx FROM app_net WHERE ts >= ? AND ts <= ?", {now - day, future}},
            {kTopApps, {now - day, future}},
            {kCharge, {now - month, LLONG_MAX}},
            {kDaily, {std::string(dayKey)}}};
  return {{kSpan, {}},
          {kCharge, {now - month, LLONG_MAX}},
          {"SELECT app, rx, tx FROM app_net NOT INDEXED WHERE ts >= ? AND ts <= ?", {now - month, future}},
          {kTopApps, {now - day, future}},
          {kLoad, {now - month, future}},
          {kDaily, {std::string(dayKey)}}};
}

// The reads on a connection of their own to the store, prepared and bound once.
class PlainReads {
 public:
  PlainReads(const std::filesystem::path& store, const std::vector<RowRead>& reads) {
    if (sqlite3_open_v2(store.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return;
    for (const auto& read : reads) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db_, read.sql, -1, &s, nullptr) != SQLITE_OK) return;
      statements_.push_back(s);
      int i = 0;
      for (const auto& bound : read.bounds) {
        if (const auto* n = std::get_if<long long>(&bound)) sqlite3_bind_int64(s, ++i, *n);
        else sqlite3_bind_text(s, ++i, std::get<std::string>(bound).c_str(), -1, SQLITE_TRANSIENT);
      }
    }
    ok_ = true;
  }
  ~PlainReads() {
    for (auto* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  PlainReads(const PlainReads&) = delete;
  PlainReads& operator=(const PlainReads&) = delete;
  bool ok() const { return ok_; }

  // Every row of every read, each column taken as its type: a number, or a text's bytes. The rows read.
  long long read() {
    long long rows = 0;
    values_.clear();
    for (auto* s : statements_) {
      const int columns = sqlite3_column_count(s);
      for (; sqlite3_step(s) == SQLITE_ROW; ++rows)
        for (int c = 0; c < columns; ++c) {
          if (sqlite3_column_type(s, c) == SQLITE_TEXT) {
            const auto* text = sqlite3_column_text(s, c);
            values_.push_back(static_cast<double>(sqlite3_column_bytes(s, c) + (text ? text[0] : 0)));
          } else {
            values_.push_back(sqlite3_column_double(s, c));
          }
        }
      sqlite3_reset(s);
    }
    benchmark::DoNotOptimize(values_.data());
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  std::vector<double> values_;
  bool ok_ = false;
};

void BM_WindowOpenFloor(benchmark::State& state) {
  SimulatedMachine& m = bench::seededMachineOfDays("bench_window", bench::kSeededDays);
  // What the window paints once its first reload has landed.
  std::vector<PaintedText> texts;
  {
    auto window = makeMainWindow(*m.container, true);
    window->resize(1000, 720);
    window->show();
    QApplication::processEvents();
    m.settle();
    QApplication::processEvents();
    texts = textsPainted(*window);
    window->close();
    QApplication::processEvents();
  }
  PlainReads reads(m.container->history().url(), modelReads(m, false));
  if (!reads.ok()) return state.SkipWithError("the store's reads");
  long long rows = 0;
  for (auto _ : state) {
    rows = reads.read();
    auto window = std::make_unique<TextsWindow>(texts);
    window->resize(1000, 720);
    window->show();
    QApplication::processEvents();
    QImage picture = window->grab().toImage();
    benchmark::DoNotOptimize(picture.bits());
    state.PauseTiming();
    window->close();
    window.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["texts"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_WindowOpenFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryRangeSwitchFloor(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  SimulatedMachine& m = bench::seededMachineOfDays("bench_window", days);
  // What the History page paints once switched to 30 days.
  std::vector<PaintedText> texts;
  QSize size;
  {
    auto [window, shown] = showHistoryPage(m);
    MainWindowView& view = *shown;
    auto* page = dynamic_cast<HistoryPage*>(view.page());
    if (!page || !page->picker()) return state.SkipWithError("no history page");
    page->picker()->segments()[static_cast<std::size_t>(HistoryRange::days30)]->click();
    m.settle();
    QApplication::processEvents();
    texts = textsPainted(*view.page());
    size = view.page()->size();
    window->close();
    QApplication::processEvents();
  }
  PlainReads reads(m.container->history().url(), modelReads(m, true));
  if (!reads.ok()) return state.SkipWithError("the store's reads");
  TextsWindow window(texts);
  window.resize(size);
  window.show();
  QApplication::processEvents();
  long long rows = 0;
  for (auto _ : state) {
    rows = reads.read();
    window.update();
    QApplication::processEvents();
    QImage picture = window.grab().toImage();
    benchmark::DoNotOptimize(picture.bits());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["texts"] = static_cast<double>(texts.size());
  window.close();
  QApplication::processEvents();
}
BENCHMARK(BM_HistoryRangeSwitchFloor)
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
  // The open and the switch, click to paint, beside their floors.
  const auto beside = [&](const std::string& figure, const std::string& floor) {
    const double f = reporter.milliseconds(figure, bench::Measure::wall),
                 base = reporter.milliseconds(floor, bench::Measure::wall);
    if (f >= 0 && base >= 0) bench::printPair(figure, bench::Measure::wall, f, base);
  };
  beside("BM_WindowOpenToFirstFullPaint/real_time", "BM_WindowOpenFloor/real_time");
  for (const int days : {kWeekDays, bench::kSeededDays})
    beside(std::string(kSwitch) + "/days:" + std::to_string(days) + "/real_time",
           "BM_HistoryRangeSwitchFloor/days:" + std::to_string(days) + "/real_time");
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
