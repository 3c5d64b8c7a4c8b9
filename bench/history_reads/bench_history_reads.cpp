// The read path on a full database: 30 days of one-a-minute samples, three years of daily rows and a
// month of per-app rows (ten apps every five minutes). Measures each chart series for 24 hours, 7 days
// and 30 days at 200 points, a whole main window reload and the CSV export, each from the call to the
// result landing on the (manual) main loop, each series beside its floor, a plain pass over the same rows on
// a connection opened as the store opens its own. The reload's floor does the reload's own reads plainly;
// the battery model's daily fit (the query of 30 days of samples, then the fit in a thread of its own) is
// held against the query's own reads, warm in this process and cold in fresh ones. CPU figures are the
// whole process's, every thread of the work. Aims: a series within 1.3 times its floor, the reload within 2
// times its floor, the fit with its query within 1.5 times its floor, the export within 1 s.
// The weekday draw (thirty local days of battery energy and the count of their daily rows, from the store's
// reads) is held against the same reads done plainly with the same arithmetic; the export against the same
// rows read with plain SQL and written as the same CSV text into the same four files, each written whole and
// renamed into place (the floor checks once that its files are the store's byte for byte). Both on the wall
// clock and in CPU over all threads.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <unordered_map>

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

// CPU over all threads of the process, in seconds.
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
// A connection of the floors' own, opened as the store opens its connections (the same 16 MB page cache).
sqlite::Database floorConnection(const std::filesystem::path& file) {
  sqlite::Database db;
  if (db.open(file) != 0) throw std::runtime_error("open failed");
  db.exec("PRAGMA cache_size=-16384;");
  return db;
}

// Reads the sample rows of [from, to] in key order, the given columns of each, and adds them up: the least
// a walk of the samples does.
double plainWalk(sqlite::Database& db, const std::string& columns, int count, Date from, Date to,
                 std::int64_t* rows = nullptr) {
  sqlite::Statement s(db, "SELECT ts, " + columns + " FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts");
  s.bindAll({from.unixMilliseconds(), to.unixMilliseconds()});
  double sum = 0;
  std::int64_t n = 0;
  while (s.step() == SQLITE_ROW) {
    sum += static_cast<double>(s.int64At(0));
    for (int c = 1; c <= count; ++c) sum += s.doubleAt(c);
    ++n;
  }
  if (rows) *rows = n;
  return sum;
}

// The floor of a series: the same rows read once in key order on a connection of its own, each column
// the series needs taken from every row, nothing added up.
void plainPass(benchmark::State& state, const char* columns, int count) {
  auto& f = Fixture::shared();
  sqlite::Database db = floorConnection(f.store->url());
  const double span = kSpans[state.range(0)];
  std::int64_t rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(plainWalk(db, columns, count, kNow - span, kNow, &rows));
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

// Adds up a value per app over the rows of a ranking's span, read in key order: the least a ranking does.
std::size_t plainRanking(sqlite::Database& db, const char* sql, Date from, Date to) {
  sqlite::Statement s(db, sql);
  s.bindAll({from.unixMilliseconds(), to.unixMilliseconds()});
  std::unordered_map<std::string, double> perApp;
  while (s.step() == SQLITE_ROW) perApp[s.textAt(0)] += s.doubleAt(1);
  return perApp.size();
}

// The floor of the reload: its own reads, done plainly one after the other on one connection: the charge
// columns and the usage columns of 30 days of samples, the per-app traffic of the 30 days, the per-app
// energy of the overview's 24 hours and of the apps page's (24 hours), and a year of daily rows.
void BM_PlainReloadReads(benchmark::State& state) {
  auto& f = Fixture::shared();
  sqlite::Database db = floorConnection(f.store->url());
  const Date from = kNow - 30 * 86400.0, day = kNow - 86400.0;
  for (auto _ : state) {
    double sum = plainWalk(db, "pct, watts, external, ma, charging, gap", 6, from, kNow);
    sum += plainWalk(db, "cpu_pct, temp_c, cpu_temp, gpu_temp, fan_rpm, thermal, wifi_rx, wifi_tx, eth_rx, eth_tx",
                     10, from, kNow);
    sum += static_cast<double>(
        plainRanking(db, "SELECT app, rx + tx FROM app_net WHERE ts >= ? AND ts <= ?", from, kNow));
    for (int i = 0; i < 2; ++i)
      sum += static_cast<double>(
          plainRanking(db, "SELECT app, energy_j FROM app_usage WHERE ts >= ? AND ts <= ?", day, kNow));
    sqlite::Statement daily(db, "SELECT * FROM daily WHERE day >= ? ORDER BY day");
    daily.bindAll({std::string("2024-03-06")});
    while (daily.step() == SQLITE_ROW)
      for (int c = 1; c < 13; ++c) sum += daily.doubleAt(c);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainReloadReads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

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
BENCHMARK(BM_WeekdayDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The floor of the weekday draw: its reads and its arithmetic, plainly. The thirty local days' bounds from the
// calendar; one walk of the samples from the first day's start to the end of today in key order, with the
// columns the energy needs, each row's trapezoid with the row before it added to its day (a row at midnight
// closes the day before and opens the next, as the store's ranges hold both ends); the daily rows of the 30
// days read to count them; then the draw per weekday and the two weeks' as the model makes them.
std::optional<WeekdayDraw> plainWeekdayDraw(sqlite::Database& db, const cal::Calendar& calendar) {
  constexpr int kDaysBack = 30;
  constexpr double kMaxGap = 180, kMinimumSeconds = 1800;
  const Date today = calendar.startOfDay(kNow);
  std::array<long long, kDaysBack + 1> bound{};  // oldest day first; the last is the end of today
  for (int i = 0; i <= kDaysBack; ++i) bound[i] = calendar.addingDays(today, i - kDaysBack + 1).unixMilliseconds();
  std::array<double, kDaysBack> joules{}, seconds{};

  sqlite::Statement s(db, "SELECT ts, watts, external, ma, gap FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts");
  s.bindAll({bound[0], bound[kDaysBack]});
  int d = 0;
  bool havePrevious = false, previousDischarging = false;
  long long previousTs = 0;
  double previousWatts = 0;
  while (s.step() == SQLITE_ROW) {
    const long long ts = s.int64At(0);
    const bool haveWatts = s.typeAt(1) != SQLITE_NULL;
    const double watts = s.doubleAt(1);
    const bool discharging = s.typeAt(2) != SQLITE_NULL && s.doubleAt(2) == 0 && s.typeAt(3) != SQLITE_NULL &&
                             s.doubleAt(3) < 0 && haveWatts;
    const bool afterGap = s.typeAt(4) != SQLITE_NULL && s.doubleAt(4) == 1;
    const auto pair = [&](int day) {
      const double dt = static_cast<double>(ts - previousTs) / 1000;
      if (havePrevious && previousDischarging && discharging && !afterGap && dt > 0 && dt <= kMaxGap) {
        joules[day] += (previousWatts + watts) * 0.5 * dt;
        seconds[day] += dt;
      }
    };
    for (; d + 1 < kDaysBack && ts >= bound[d + 1]; ++d, havePrevious = false)
      if (ts == bound[d + 1]) pair(d);
    pair(d);
    havePrevious = true, previousDischarging = discharging, previousTs = ts, previousWatts = watts;
  }

  sqlite::Statement daily(db, "SELECT day FROM daily WHERE day >= ? ORDER BY day");
  daily.bindAll({calendar.dayKey(kNow - 30 * 86400.0)});
  int dailyRows = 0;
  while (daily.step() == SQLITE_ROW) ++dailyRows;

  if (dailyRows < 7) return std::nullopt;
  std::array<double, 8> dayJoules{}, daySeconds{}, weekJoules{}, weekSeconds{};
  std::array<bool, 8> dayAny{};
  std::array<bool, 2> weekAny{};
  bool anyKept = false;
  const long long weekStart = calendar.startOfWeek(kNow).unixMilliseconds();
  const long long lastWeekStart = calendar.addingDays(calendar.startOfWeek(kNow), -7).unixMilliseconds();
  const int lastWeekday = calendar.weekday(today);
  for (int i = 0; i < kDaysBack; ++i) {
    if (seconds[i] < kMinimumSeconds) continue;
    anyKept = true;
    const int wd = ((lastWeekday - 1 - (kDaysBack - 1 - i)) % 7 + 7) % 7 + 1;
    dayJoules[wd] += joules[i], daySeconds[wd] += seconds[i], dayAny[wd] = true;
    // Every day lies before the end of this week.
    if (const int w = bound[i] >= weekStart ? 0 : bound[i] >= lastWeekStart ? 1 : -1; w >= 0)
      weekJoules[w] += joules[i], weekSeconds[w] += seconds[i], weekAny[w] = true;
  }
  if (!anyKept) return std::nullopt;
  WeekdayDraw out;
  const auto average = [](bool any, double j, double sec) {
    return any && sec > 0 ? std::optional(j / sec) : std::nullopt;
  };
  for (int i = 0; i < 7; ++i) {
    const int wd = (calendar.firstWeekday() + i - 1) % 7 + 1;
    out.days.push_back({wd, average(dayAny[wd], dayJoules[wd], daySeconds[wd])});
  }
  out.thisWeek = average(weekAny[0], weekJoules[0], weekSeconds[0]);
  out.lastWeek = average(weekAny[1], weekJoules[1], weekSeconds[1]);
  return out;
}

// Whether two draws agree but for the order their sums were added in.
bool sameDraw(const std::optional<WeekdayDraw>& a, const std::optional<WeekdayDraw>& b) {
  const auto near = [](std::optional<double> x, std::optional<double> y) {
    return x.has_value() == y.has_value() && (!x || std::abs(*x - *y) <= 1e-9 * std::max(1.0, std::abs(*x)));
  };
  if (!a || !b) return a.has_value() == b.has_value();
  bool same = a->days.size() == b->days.size() && near(a->thisWeek, b->thisWeek) && near(a->lastWeek, b->lastWeek);
  for (std::size_t i = 0; same && i < a->days.size(); ++i)
    same = a->days[i].weekday == b->days[i].weekday && near(a->days[i].watts, b->days[i].watts);
  return same;
}

void BM_PlainWeekdayDraw(benchmark::State& state) {
  auto& f = Fixture::shared();
  sqlite::Database db = floorConnection(f.store->url());
  const cal::Calendar calendar = cal::Calendar::current();
  {
    MainViewModel model(
        *f.store, [] { return std::optional<double>(60.0); }, f.loop, f.clock);
    model.loadWeekdayDraw(kNow);
    f.settle();
    if (!model.weekdayDraw->has_value() || !sameDraw(*model.weekdayDraw, plainWeekdayDraw(db, calendar)))
      return state.SkipWithError("the floor's draw is not the model's");
  }
  for (auto _ : state) {
    auto draw = plainWeekdayDraw(db, calendar);
    benchmark::DoNotOptimize(draw);
  }
}
BENCHMARK(BM_PlainWeekdayDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The query of the fit and the fit, as the app runs them: the rows as the store answers them, the fit in a
// fresh thread. Returns the number of rows.
std::size_t queryAndFit(HistoryStore& store, const std::function<void()>& settle) {
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  std::vector<Reading> readings;
  bool landed = false;
  store.estimatorSamples(kNow - 30 * 86400.0, [&](std::vector<Reading> result) {
    readings = std::move(result);
    landed = true;
  });
  settle();
  if (!landed) throw std::runtime_error("the query did not answer");
  std::thread([&] {
    auto fitted = FittedParams::fit(readings, kNow, EstimatorConfig::defaults(), calendar);
    benchmark::DoNotOptimize(fitted);
  }).join();
  return readings.size();
}

// The floor of the fit with its query: the query's own reads, plainly: the same rows and columns, in key
// order, into the readings the fit takes. Every column but the key may hold no value, which the readings
// keep as absent (a charge of 0 would be another reading), so each is read with its type.
std::size_t plainFitReads(sqlite::Database& db) {
  sqlite::Statement s(db,
                      "SELECT ts, mah, max_mah, mv, ma, charging, external, gap, os_estimate_min FROM sample "
                      "WHERE ts >= ? ORDER BY ts");
  s.bindAll({(kNow - 30 * 86400.0).unixMilliseconds()});
  std::vector<Reading> readings;
  while (s.step() == SQLITE_ROW) {
    Reading& r = readings.emplace_back();
    r.date = Date::fromUnixMilliseconds(s.int64At(0));
    r.mah = s.optionalInt64(1), r.maxMah = s.optionalInt64(2), r.mv = s.optionalInt64(3), r.ma = s.optionalInt64(4);
    r.charging = s.optionalInt64(5) == 1, r.external = s.optionalInt64(6) == 1, r.gap = s.optionalInt64(7) == 1;
    r.osMinutesToEmpty = s.optionalInt64(8);
  }
  benchmark::DoNotOptimize(readings.data());
  return readings.size();
}

// Warm: repeated in one process.
void BM_FitWithItsQuery(benchmark::State& state) {
  auto& f = Fixture::shared();
  std::size_t rows = 0;
  for (auto _ : state) rows = queryAndFit(*f.store, [&] { f.settle(); });
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FitWithItsQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_PlainFitReads(benchmark::State& state) {
  auto& f = Fixture::shared();
  sqlite::Database db = floorConnection(f.store->url());
  std::size_t rows = 0;
  for (auto _ : state) rows = plainFitReads(db);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PlainFitReads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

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
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);

// A field of the export's CSV: a text that a spreadsheet would run as a formula behind a quote mark, a field
// with a comma, quote or line break in quotes.
void appendCsvField(std::string& out, std::string_view value, bool isText) {
  const bool guard = isText && !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (guard) out += '\'';
    out += value;
    return;
  }
  out += '"';
  if (guard) out += '\'';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Writes `text` to a new file beside `target`, made safe on disk, then renamed over it.
bool replaceWhole(const std::filesystem::path& target, const std::string& text) {
  const std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".new")).string();
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok && rename(temporary.c_str(), target.c_str()) == 0;
}

// The floor of the export: the same four tables' rows read with plain SQL in the same order and written as the
// same CSV text (a header of the column names, numbers in SQLite's own text form, NULL as an empty field) into
// the same four files, each written whole and renamed into place as the store does.
bool plainExport(sqlite::Database& db, const std::filesystem::path& folder) {
  for (const auto& [name, sql] : {std::pair{"samples.csv", "SELECT * FROM sample ORDER BY ts"},
                                  std::pair{"app_usage.csv", "SELECT * FROM app_usage ORDER BY ts"},
                                  std::pair{"app_net.csv", "SELECT * FROM app_net ORDER BY ts"},
                                  std::pair{"daily.csv", "SELECT * FROM daily ORDER BY day"}}) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &s, nullptr) != SQLITE_OK) return false;
    const int columns = sqlite3_column_count(s);
    std::string text;
    for (int c = 0; c < columns; ++c) {
      if (c > 0) text += ',';
      appendCsvField(text, sqlite3_column_name(s, c), false);
    }
    text += '\n';
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        if (c > 0) text += ',';
        const int type = sqlite3_column_type(s, c);
        if (type == SQLITE_NULL) continue;
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        appendCsvField(text, std::string_view(value, static_cast<std::size_t>(sqlite3_column_bytes(s, c))),
                       type == SQLITE_TEXT);
      }
      text += '\n';
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE || !replaceWhole(folder / name, text)) return false;
  }
  return true;
}

std::string fileText(const std::filesystem::path& file) {
  std::string text(std::filesystem::file_size(file), '\0');
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return {};
  text.resize(std::fread(text.data(), 1, text.size(), in));
  std::fclose(in);
  return text;
}

void BM_PlainExportCSV(benchmark::State& state) {
  auto& f = Fixture::shared();
  sqlite::Database db = floorConnection(f.store->url());
  ScratchFolder out, stores;
  bool exported = false;
  f.store->exportCSV(stores.path(), [&](auto e) { exported = !e; });
  f.settle();
  if (!exported || !plainExport(db, out.path())) return state.SkipWithError("an export failed");
  for (const char* name : {"samples.csv", "app_usage.csv", "app_net.csv", "daily.csv"})
    if (fileText(out.path() / name) != fileText(stores.path() / name))
      return state.SkipWithError("the floor's CSV text is not the store's");
  for (auto _ : state)
    if (!plainExport(db, out.path())) return state.SkipWithError("the export failed");
  state.counters["samples_bytes"] = static_cast<double>(std::filesystem::file_size(out.path() / "samples.csv"));
}
BENCHMARK(BM_PlainExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);

}  // namespace
}  // namespace avrine

namespace avrine {
namespace {

// The fit as it runs once a day: once in a fresh process, from opening the store to the fitted model; its
// floor opens a connection of its own and does the query's reads, in a fresh process too. Each child prints
// its wall time and its CPU over all its threads, both from before the open.
int coldChild(const std::string& what, const std::filesystem::path& file) {
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = processCpuSeconds();
  if (what == "fit") {
    FakeClock clock{kNow};
    ManualRunLoop loop{clock};
    HistoryStore store(file, loop, clock);
    queryAndFit(store, [&] {
      for (;;) {
        store.waitIdle();
        if (loop.runPending() == 0) return;
      }
    });
  } else {
    sqlite::Database db = floorConnection(file);
    plainFitReads(db);
  }
  std::printf("%f %f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count(),
              (processCpuSeconds() - cpu0) * 1e3);
  return 0;
}

// Runs the cold fit and its floor in turn, five children each, and prints the medians on both clocks.
void coldFit(const char* self) {
  auto& f = Fixture::shared();
  std::vector<double> fit[2], floor[2];
  for (int i = 0; i < 10; ++i) {
    // Alternating which goes first, so that neither side always follows the other.
    const bool isFit = (i % 2 == 0) == (i % 4 < 2);
    const std::string cmd = std::string("'") + self + "' --cold-child=" + (isFit ? "fit" : "floor") + " '" +
                            f.store->url().string() + "'";
    FILE* child = popen(cmd.c_str(), "r");
    double wall = 0, cpu = 0;
    if (!child || std::fscanf(child, "%lf %lf", &wall, &cpu) != 2) {
      std::printf("cold fit: a child did not answer\n");
      if (child) pclose(child);
      return;
    }
    pclose(child);
    auto* side = isFit ? fit : floor;
    side[0].push_back(wall);
    side[1].push_back(cpu);
  }
  bench::printPair("BM_FitWithItsQuery/cold_process", bench::Measure::wall, bench::median(fit[0]),
                   bench::median(floor[0]));
  bench::printPair("BM_FitWithItsQuery/cold_process", bench::Measure::cpu, bench::median(fit[1]),
                   bench::median(floor[1]));
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  // Every list a figure or a floor builds stays in memory the process keeps. By default the allocator hands
  // a list of a month of readings back to the system when it is freed, or not, by a threshold that moves
  // with what was freed before: the plain reads, freeing theirs on the main thread at each iteration, then
  // paid for faulting the pages in again, and cost four times the store's query or less, depending on which
  // benchmarks had run before them.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  if (argc == 3 && std::string(argv[1]).rfind("--cold-child=", 0) == 0)
    return avrine::coldChild(std::string(argv[1]).substr(13), argv[2]);
  bool cold = true;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-cold-fit")
      cold = false;
    else
      args.push_back(argv[i]);
  }
  using avrine::bench::Measure;
  const int status = avrine::bench::runWithFloors(
      static_cast<int>(args.size()), args.data(),
      {{"BM_ChargeSeries/0/real_time", "BM_PlainPass/0/real_time"},
       {"BM_ChargeSeries/1/real_time", "BM_PlainPass/1/real_time"},
       {"BM_ChargeSeries/2/real_time", "BM_PlainPass/2/real_time"},
       {"BM_LoadSeries/2/real_time", "BM_PlainLoadPass/2/real_time"},
       {"BM_TrafficSeries/2/real_time", "BM_PlainTrafficPass/2/real_time"},
       {"BM_MainViewModelReload/process_time/real_time", "BM_PlainReloadReads/process_time/real_time", Measure::cpu},
       {"BM_MainViewModelReload/process_time/real_time", "BM_PlainReloadReads/process_time/real_time", Measure::wall},
       {"BM_FitWithItsQuery/process_time/real_time", "BM_PlainFitReads/process_time/real_time", Measure::cpu},
       {"BM_FitWithItsQuery/process_time/real_time", "BM_PlainFitReads/process_time/real_time", Measure::wall},
       {"BM_WeekdayDraw/process_time/real_time", "BM_PlainWeekdayDraw/process_time/real_time", Measure::cpu},
       {"BM_WeekdayDraw/process_time/real_time", "BM_PlainWeekdayDraw/process_time/real_time", Measure::wall},
       {"BM_ExportCSV/iterations:3/process_time/real_time", "BM_PlainExportCSV/iterations:3/process_time/real_time",
        Measure::cpu},
       {"BM_ExportCSV/iterations:3/process_time/real_time", "BM_PlainExportCSV/iterations:3/process_time/real_time",
        Measure::wall}});
  if (status == 0 && cold) avrine::coldFit(argv[0]);
  return status;
}
