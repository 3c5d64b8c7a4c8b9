// The read path on a full database: 30 days of one-a-minute samples, three years of daily rows and a
// month of per-app rows (ten apps every five minutes). Measures each chart series for 24 hours, 7 days
// and 30 days at 200 points, a whole main window reload and the CSV export, each from the call to the
// result landing on the (manual) main loop, each series beside its floor, a plain pass over the same rows.
// Also the battery model's daily fit as the app runs it: the query of 30 days of samples, then the fit in a
// thread of its own, made for it. Aims: a series within 1.3 times its floor, a reload within 50 ms, the
// fit with its query within 50 ms, the export within 1 s.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/core/estimator.h"
#include "app/history/history_store.h"
#include "app/history/main_view_model.h"
#include "bench/support/floors.h"
#include "shared/calendar/calendar.h"
#include "shared/core/manual_run_loop.h"

namespace avrine {
namespace {

const Date kNow = Date::fromUnix(1741262400);  // 2025-03-06 12:00 UTC
constexpr int kMinutes = 30 * 24 * 60;
constexpr int kDays = 3 * 365;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "avrine-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void fill(const std::filesystem::path& file) {
  sqlite::Database db;
  if (db.open(file) != 0) throw std::runtime_error("open failed");
  sqlite::Transaction tx(db);
  sqlite::Statement sample(db,
                           "INSERT INTO sample (ts, pct, mah, max_mah, design_mah, mv, ma, watts, charging, external, "
                           "gap, cpu_pct, load1, temp_c, thermal, low_power, cpu_temp, gpu_temp, fan_rpm, wifi_rx, "
                           "wifi_tx, eth_rx, eth_tx) VALUES (?,?,?,?,?,?,?,?,?,?,0,?,1.2,?,?,0,55,48,1800,?,?,0,0)");
  for (int m = 0; m < kMinutes; ++m) {
    const bool external = (m / 180) % 3 == 0;
    sample.reset();
    sample.bindAll({(kNow - (kMinutes - m) * 60.0).unixMilliseconds(), 0.2 + (m % 480) / 600.0, 2500, 5000, 6000, 12000,
                    external ? 1200 : -900, external ? 14.4 : 10.8, external, external, (m % 100) / 100.0,
                    30 + (m % 50) / 10.0, m % 4, 1000 + m % 5000, 200 + m % 700});
    sample.step();
  }
  sqlite::Statement daily(db, "INSERT INTO daily VALUES (?, 5000, 6000, 300, 0.2, 0.9, 600, 1200, 400, 60, 10, 2, 36)");
  for (int d = 0; d < kDays; ++d) {
    const long long unixDay = static_cast<long long>(kNow.unix()) / 86400 - d;
    char key[16];
    const std::time_t t = unixDay * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(key, sizeof key, "%Y-%m-%d", &tm);
    daily.reset();
    daily.bindAll({std::string(key)});
    daily.step();
  }
  sqlite::Statement usage(db, "INSERT INTO app_usage VALUES (?, ?, ?)");
  sqlite::Statement net(db, "INSERT INTO app_net VALUES (?, ?, ?, ?)");
  for (int m = 0; m < kMinutes; m += 5) {
    const long long ts = (kNow - (kMinutes - m) * 60.0).unixMilliseconds();
    for (int a = 0; a < 10; ++a) {
      const std::string app = "App " + std::to_string(a);
      usage.reset();
      usage.bindAll({ts, app, 1.5 * (a + 1)});
      usage.step();
      net.reset();
      net.bindAll({ts, app, 1000 * (a + 1), 100 * (a + 1)});
      net.step();
    }
  }
  tx.commit();
}

// One store on a filled database for the whole run; a manual loop stands for the main thread.
struct Fixture {
  ScratchFolder folder;
  FakeClock clock{kNow};
  ManualRunLoop loop{clock};
  std::unique_ptr<HistoryStore> store;

  Fixture() {
    const auto file = folder.path() / "avrine.sqlite";
    store = std::make_unique<HistoryStore>(file, loop, clock);
    bool opened = false;
    store->contents([&](auto) { opened = true; });  // creates the schema
    settle();
    fill(file);
  }
  void settle() {
    for (;;) {
      store->waitIdle();
      if (loop.runPending() == 0) return;
    }
  }
  static Fixture& shared() {
    static Fixture f;
    return f;
  }
};

constexpr double kSpans[] = {86400, 604800, 2592000};

template <class Series>
void runSeries(benchmark::State& state, Series series) {
  auto& f = Fixture::shared();
  const double span = kSpans[state.range(0)];
  std::size_t points = 0;
  for (auto _ : state) {
    series(*f.store, kNow - span, [&](auto result) { points = result.size(); });
    f.settle();
  }
  state.counters["points"] = static_cast<double>(points);
}

void BM_ChargeSeries(benchmark::State& state) {
  runSeries(state, [](HistoryStore& s, Date from, auto done) { s.points(from, Date::distantFuture(), 200, done); });
}
void BM_LoadSeries(benchmark::State& state) {
  runSeries(state, [](HistoryStore& s, Date from, auto done) { s.load(from, Date::distantFuture(), 200, done); });
}
void BM_TrafficSeries(benchmark::State& state) {
  runSeries(state,
            [](HistoryStore& s, Date from, auto done) { s.networkSeries(from, Date::distantFuture(), 200, done); });
}
// The floor of a series: the same rows read once in key order on a connection of its own, each column
// the series needs taken from every row, nothing added up.
void plainPass(benchmark::State& state, const char* columns, int count) {
  auto& f = Fixture::shared();
  sqlite::Database db;
  if (db.open(f.store->url()) != 0) return state.SkipWithError("open failed");
  const double span = kSpans[state.range(0)];
  const std::string sql = std::string("SELECT ts, ") + columns + " FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts";
  std::int64_t rows = 0;
  for (auto _ : state) {
    sqlite::Statement s(db, sql);
    s.bindAll({(kNow - span).unixMilliseconds(), kNow.unixMilliseconds()});
    double sum = 0;
    rows = 0;
    while (s.step() == SQLITE_ROW) {
      sum += static_cast<double>(s.int64At(0));
      for (int c = 1; c <= count; ++c) sum += s.doubleAt(c);
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
void BM_PlainPass(benchmark::State& state) { plainPass(state, "pct, watts, external, ma", 4); }
void BM_PlainLoadPass(benchmark::State& state) {
  plainPass(state, "cpu_pct, temp_c, cpu_temp, gpu_temp, fan_rpm, thermal", 6);
}
void BM_PlainTrafficPass(benchmark::State& state) { plainPass(state, "wifi_rx, wifi_tx, eth_rx, eth_tx", 4); }
BENCHMARK(BM_PlainPass)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoadPass)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTrafficPass)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChargeSeries)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSeries)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrafficSeries)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole reload of the main window's model for the 30-day range: its seven lists, the statistics, the
// overview figures, a year of daily summaries and the apps page. The CPU column is the whole process's
// (the store's two threads), beside the time until the answer lands.
void BM_MainViewModelReload(benchmark::State& state) {
  auto& f = Fixture::shared();
  MainViewModel model(
      *f.store, [] { return std::optional<double>(60.0); }, f.loop, f.clock);
  model.range.set(HistoryRange::days30);
  f.settle();
  for (auto _ : state) {
    bool done = false;
    model.reload(kNow, [&] { done = true; });
    f.settle();
    if (!done) state.SkipWithError("reload did not finish");
  }
}
BENCHMARK(BM_MainViewModelReload)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The history page's weekday draw: thirty days of battery energy, one per local day.
void BM_WeekdayDraw(benchmark::State& state) {
  auto& f = Fixture::shared();
  MainViewModel model(
      *f.store, [] { return std::optional<double>(60.0); }, f.loop, f.clock);
  f.settle();
  for (auto _ : state) {
    bool done = false;
    model.loadWeekdayDraw(kNow, [&] { done = true; });
    f.settle();
    if (!done) state.SkipWithError("weekday draw did not finish");
  }
}
BENCHMARK(BM_WeekdayDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the query to the fitted model, cold: the rows as the store answers them, the fit in a fresh thread.
void BM_FitWithItsQuery(benchmark::State& state) {
  auto& f = Fixture::shared();
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<Reading> readings;
    bool landed = false;
    f.store->estimatorSamples(kNow - 30 * 86400.0, [&](std::vector<Reading> result) {
      readings = std::move(result);
      landed = true;
    });
    f.settle();
    if (!landed) return state.SkipWithError("the query did not answer");
    rows = readings.size();
    std::thread([&] {
      auto fitted = FittedParams::fit(readings, kNow, EstimatorConfig::defaults(), calendar);
      benchmark::DoNotOptimize(fitted);
    }).join();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FitWithItsQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCSV(benchmark::State& state) {
  auto& f = Fixture::shared();
  ScratchFolder out;
  for (auto _ : state) {
    std::optional<HistoryExportError> error;
    f.store->exportCSV(out.path(), [&](auto e) { error = std::move(e); });
    f.settle();
    if (error) state.SkipWithError(error->message().c_str());
  }
  state.counters["samples_bytes"] = static_cast<double>(std::filesystem::file_size(out.path() / "samples.csv"));
}
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  return avrine::bench::runWithFloors(argc, argv,
                                      {{"BM_ChargeSeries/0/real_time", "BM_PlainPass/0/real_time"},
                                       {"BM_ChargeSeries/1/real_time", "BM_PlainPass/1/real_time"},
                                       {"BM_ChargeSeries/2/real_time", "BM_PlainPass/2/real_time"},
                                       {"BM_LoadSeries/2/real_time", "BM_PlainLoadPass/2/real_time"},
                                       {"BM_TrafficSeries/2/real_time", "BM_PlainTrafficPass/2/real_time"},
                                       {"BM_MainViewModelReload/process_time/real_time", "BM_PlainPass/2/real_time"},
                                       {"BM_WeekdayDraw/real_time", "BM_PlainPass/2/real_time"},
                                       {"BM_FitWithItsQuery/real_time", "BM_PlainPass/2/real_time"}});
}
