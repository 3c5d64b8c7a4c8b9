// Thirty days of history at one sample a minute (43,200 sample rows, each with its daily upsert),
// then one prune that drops the older half. Also measures what record() costs the calling (main)
// thread, which only queues the write, and the CPU of the store's thread that writes.
//
// Each figure is printed at the end beside its floor, measured in the same run, on the wall clock and in CPU
// over all threads (the store writes on a thread of its own):
// - the thirty days (BM_WriteThirtyDaysOfSamples): a plain SQLite loop writing the same rows and one summary
//   row per day in one transaction (BM_PlainSqliteDailyWritePerDay);
// - one sample at a time, as the app writes them (BM_WriteOneSampleAtATime): the same row and the write of its
//   day's summary row, kept statements, one transaction per sample, the store's pragmas
//   (BM_PlainSqliteOneSampleAtATime);
// - the prune (BM_PruneAfterThirtyDays): the store's four DELETE statements with its cut-offs on a copy of a
//   file the store wrote with the same thirty days, opened with the store's pragmas (BM_PlainSqlitePrune).
// Two references are kept as they were, without a line of their own: the store's previous write path
// (BM_WriteThirtyDaysPreviousPath: each statement prepared anew, the upsert and the row committed apart, a
// calendar built per sample) and the floor the first figures were held against (BM_PlainSqliteOneCommitPerRow:
// the sample rows alone, one commit per row).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "app/history/history_schema.h"
#include "app/history/history_store.h"
#include "bench/support/floors.h"
#include "shared/calendar/calendar.h"

namespace avrine {
namespace {

constexpr int kSamples = 30 * 24 * 60;
const Date kStart = Date::fromUnix(1741219200);  // 2025-03-06 00:00 UTC

class DirectRunLoop final : public RunLoop {
 public:
  void post(std::function<void()> task) override { task(); }
  Timer oneShot(double, double, std::function<void()>) override { return {}; }
  Timer repeating(double, double, std::function<void()>) override { return {}; }
  bool isMainThread() const override { return false; }
};

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "avrine-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::filesystem::path db() const { return path_ / "avrine.sqlite"; }

 private:
  std::filesystem::path path_;
};

Sample sampleAt(int minute) {
  Sample s;
  Reading& r = s.reading;
  r.date = kStart + minute * 60.0;
  r.maxMah = 5000;
  r.designMah = 6000;
  r.mah = 500 + (minute * 7) % 4500;
  r.mv = 11500 + minute % 800;
  r.ma = minute % 3 ? -1200 : 800;
  r.external = minute % 3 == 0;
  r.charging = r.external;
  r.cycleCount = 321;
  r.temperature = 28 + (minute % 120) / 10.0;
  r.osMinutesToEmpty = 240;
  s.load.cpu = (minute % 100) / 100.0;
  s.load.load1 = 1.25;
  s.load.cpuTemp = 55;
  s.load.gpuTemp = 48;
  s.load.fanRPM = 1800;
  s.network = NetworkDelta{1000, 200, 0, 0, 60};
  return s;
}

// Queues every sample and waits until the store has written them all.
void writeThirtyDays(HistoryStore& store, double* enqueueSeconds = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int m = 0; m < kSamples; ++m) store.record(sampleAt(m));
  if (enqueueSeconds) *enqueueSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  store.waitIdle();
}

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_WriteThirtyDaysOfSamples(benchmark::State& state) {
  DirectRunLoop loop;
  double enqueue = 0, writer = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    auto store = std::make_unique<HistoryStore>(folder.db(), loop, SystemClock::shared());
    const double all0 = cpuSeconds(RUSAGE_SELF), main0 = cpuSeconds(RUSAGE_THREAD);
    state.ResumeTiming();
    writeThirtyDays(*store, &enqueue);
    state.PauseTiming();
    store.reset();
    writer += (cpuSeconds(RUSAGE_SELF) - all0) - (cpuSeconds(RUSAGE_THREAD) - main0);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations()) * kSamples;
  state.counters["rows"] = kSamples;
  state.counters["rows_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["main_thread_us_per_sample"] = enqueue / n * 1e6;
  // The CPU of the store's own thread (all threads but the calling one), per run.
  state.counters["writer_cpu_ms"] = writer / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_WriteThirtyDaysOfSamples)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The values of one sample row, in the order of the insert statement.
std::vector<sqlite::Value> rowValues(const Sample& s) {
  const auto values = sampleRowValues(s);
  return std::vector<sqlite::Value>(values.begin(), values.end());
}

// An empty database with the store's schema, opened as the store opens it.
sqlite::Database migratedDatabase(const ScratchFolder& folder) {
  DirectRunLoop loop;
  {
    HistoryStore store(folder.db(), loop, SystemClock::shared());
    store.prune(kStart);  // opens and migrates the file
    store.waitIdle();
  }
  sqlite::Database db;
  db.open(folder.db());
  db.setBusyTimeout(HistoryStore::kBusyTimeoutMs);
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;");
  return db;
}

bool prepareBindStep(sqlite::Database& db, const char* sql, const std::vector<sqlite::Value>& values) {
  sqlite::Statement stmt(db, sql);
  stmt.bindAll(std::span(values));
  return stmt.step() == SQLITE_DONE;
}

// The previous write path, statement for statement.
void BM_WriteThirtyDaysPreviousPath(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    sqlite::Database db = migratedDatabase(folder);
    state.ResumeTiming();
    std::optional<Date> last;
    for (int m = 0; m < kSamples; ++m) {
      const Sample s = sampleAt(m);
      const Reading& r = s.reading;
      const double minutes = last ? std::clamp(r.date - *last, 0.0, 360.0) / 60.0 : 1.0;
      last = r.date;
      const double f = *r.fraction();
      const bool hot = *r.temperature > 35;
      const std::string day = cal::Calendar("en_US_POSIX").dayKey(r.date);
      prepareBindStep(
          db, history_sql::kUpsertDaily,
          {day, r.maxMah, r.designMah, r.cycleCount, f, f, minutes * f, minutes, r.external ? 0.0 : minutes,
           f >= 0.9 ? minutes : 0.0, hot ? minutes : 0.0, hot && r.charging ? minutes : 0.0, r.temperature});
      prepareBindStep(db, history_sql::kInsertSample, rowValues(s));
    }
    state.PauseTiming();
    db.close();
    state.ResumeTiming();
  }
  state.counters["rows"] = kSamples;
}
BENCHMARK(BM_WriteThirtyDaysPreviousPath)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The floor the first figures were held against: the sample rows alone, one prepared statement, one
// commit per row.
void BM_PlainSqliteOneCommitPerRow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    sqlite::Database db = migratedDatabase(folder);
    state.ResumeTiming();
    {
      sqlite::Statement insert(db, history_sql::kInsertSample);
      for (int m = 0; m < kSamples; ++m) {
        const auto values = rowValues(sampleAt(m));
        insert.bindAll(std::span(values));
        insert.step();
        insert.reset();
      }
    }
    state.PauseTiming();
    db.close();
    state.ResumeTiming();
  }
  state.counters["rows"] = kSamples;
}
BENCHMARK(BM_PlainSqliteOneCommitPerRow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One day's summary row added up in plain numbers, as a floor that alone writes the file keeps it: the sum
// of its samples so far, a minute each, the capacities and cycle count of its last sample.
struct PlainDay {
  std::string key;
  bool any = false;
  Reading last = {};
  double minPct = 1, maxPct = 0, pctMinutes = 0, minutes = 0, batteryMinutes = 0, above90 = 0, hot = 0,
         chargingHot = 0, maxTemp = 0;

  void add(const Reading& r) {
    const double f = *r.fraction(), t = *r.temperature;
    const bool isHot = t > 35;
    minPct = std::min(minPct, f);
    maxPct = std::max(maxPct, f);
    pctMinutes += f;
    minutes += 1;
    batteryMinutes += r.external ? 0 : 1;
    above90 += f >= 0.9 ? 1 : 0;
    hot += isHot ? 1 : 0;
    chargingHot += isHot && r.charging ? 1 : 0;
    maxTemp = std::max(maxTemp, t);
    any = true;
    last.maxMah = r.maxMah, last.designMah = r.designMah, last.cycleCount = r.cycleCount;
  }
  // Writes the row whole through kWriteDaily.
  void write(sqlite::Statement& stmt) const {
    if (!any) return;
    stmt.bindAll({key, last.maxMah, last.designMah, last.cycleCount, minPct, maxPct, pctMinutes, minutes,
                  batteryMinutes, above90, hot, chargingHot, maxTemp});
    stmt.step();
    stmt.reset();
  }
};

// The day of `r` in `day`, its key worked out only when the UTC day changes; true when it did (`day` is then
// a fresh one, the day before left to the caller as `previous`).
bool turnDay(const cal::Calendar& utc, const Reading& r, long long& dayNumber, PlainDay& day, PlainDay* previous) {
  const long long n = static_cast<long long>(std::floor(r.date.unix() / 86400));
  if (n == dayNumber) return false;
  if (previous) *previous = std::move(day);
  dayNumber = n;
  day = PlainDay{utc.dayKey(r.date)};
  return true;
}

void insertRow(sqlite::Statement& insert, const Sample& s) {
  const auto values = rowValues(s);
  insert.bindAll(std::span(values));
  insert.step();
  insert.reset();
}

// The floor: the same sample rows and one write of each day's summary row per day, from a plain loop on the
// calling thread with kept statements in one transaction, the day's figures added up in plain numbers and the
// day's key worked out once per UTC day (the store folds each day's samples into one write of its row too).
void BM_PlainSqliteDailyWritePerDay(benchmark::State& state) {
  const cal::Calendar utc("en_US_POSIX", "UTC");
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    sqlite::Database db = migratedDatabase(folder);
    state.ResumeTiming();
    {
      sqlite::Transaction tx(db);
      sqlite::Statement insert(db, history_sql::kInsertSample);
      sqlite::Statement write(db, history_sql::kWriteDaily);
      PlainDay day, finished;
      long long dayNumber = -1;
      for (int m = 0; m < kSamples; ++m) {
        const Sample s = sampleAt(m);
        if (turnDay(utc, s.reading, dayNumber, day, &finished)) finished.write(write);
        day.add(s.reading);
        insertRow(insert, s);
      }
      day.write(write);
      tx.commit();
    }
    state.PauseTiming();
    db.close();
    state.ResumeTiming();
  }
  state.counters["rows"] = kSamples;
}
BENCHMARK(BM_PlainSqliteDailyWritePerDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One sample at a time, each waited for: what the app does, a sample a minute. No batching helps here;
// the kept statements and the single commit per sample do.
void BM_WriteOneSampleAtATime(benchmark::State& state) {
  DirectRunLoop loop;
  ScratchFolder folder;
  HistoryStore store(folder.db(), loop, SystemClock::shared());
  int m = 0;
  for (auto _ : state) {
    store.record(sampleAt(m++ % kSamples));
    store.waitIdle();
  }
}
BENCHMARK(BM_WriteOneSampleAtATime)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

// The store's file opened as the store opens it: its write-ahead log, its syncing and its page cache.
sqlite::Database storeConnection(const std::filesystem::path& file) {
  sqlite::Database db;
  if (db.open(file) != SQLITE_OK) throw std::runtime_error("open failed");
  db.setBusyTimeout(HistoryStore::kBusyTimeoutMs);
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;");
  return db;
}

// The floor of one sample at a time: the same sample row and the write of its day's summary row whole, in one
// transaction per sample, from a plain loop with kept statements on a connection set up as the store's. The
// day's figures are kept in plain numbers between samples (the store reads its row back at each write).
void BM_PlainSqliteOneSampleAtATime(benchmark::State& state) {
  const cal::Calendar utc("en_US_POSIX", "UTC");
  ScratchFolder folder;
  migratedDatabase(folder).close();
  sqlite::Database db = storeConnection(folder.db());
  sqlite::Statement insert(db, history_sql::kInsertSample);
  sqlite::Statement write(db, history_sql::kWriteDaily);
  PlainDay day;
  long long dayNumber = -1;
  int m = 0;
  for (auto _ : state) {
    const Sample s = sampleAt(m++ % kSamples);
    turnDay(utc, s.reading, dayNumber, day, nullptr);
    day.add(s.reading);
    sqlite::Transaction tx(db);
    day.write(write);
    insertRow(insert, s);
    tx.commit();
  }
}
BENCHMARK(BM_PlainSqliteOneSampleAtATime)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

// Fifteen days past the last sample: the older half of the rows falls outside the 30 days.
const Date kPruneAt = kStart + (kSamples * 60.0) + 15 * 86400.0;

void BM_PruneAfterThirtyDays(benchmark::State& state) {
  DirectRunLoop loop;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    auto store = std::make_unique<HistoryStore>(folder.db(), loop, SystemClock::shared());
    writeThirtyDays(*store);
    state.ResumeTiming();
    store->prune(kPruneAt);
    store->waitIdle();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PruneAfterThirtyDays)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Waits until the file is on disk: a page still being written back holds up the next write of it.
void syncFile(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The floor of the prune: the store's four DELETE statements with the store's cut-offs, each prepared, bound
// and run on its own as the store runs them, on a copy of a file the store wrote with the same thirty days,
// opened as the store opens it. Before the clock runs the copy is synced (a checkpoint that rewrites pages
// the copy left in write-back waits for them: the floor took twice the store's time) and the connection
// reads every table through once, so that it starts as the store's prune does, with the rows in its page
// cache.
void BM_PlainSqlitePrune(benchmark::State& state) {
  ScratchFolder written;
  {
    DirectRunLoop loop;
    HistoryStore store(written.db(), loop, SystemClock::shared());
    writeThirtyDays(store);
  }
  // The store's close leaves every row in the file itself.
  if (std::filesystem::exists(written.db().string() + "-wal")) return state.SkipWithError("a log outlived the store");
  const cal::Calendar calendar("en_US_POSIX");  // the system's zone, as the store's day keys
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    std::filesystem::copy_file(written.db(), folder.db());
    syncFile(folder.db());
    sqlite::Database db = storeConnection(folder.db());
    for (const char* table : {"sample", "app_usage", "app_net", "daily"}) {
      sqlite::Statement count(db, std::string("SELECT count(*) FROM ") + table);
      count.step();
    }
    state.ResumeTiming();
    const long long cutoff = (kPruneAt - HistoryStore::kSampleRetention).unixMilliseconds();
    const std::string dayCutoff = calendar.dayKey(kPruneAt - HistoryStore::kDailyRetention);
    for (const char* sql : {history_sql::kPruneSample, history_sql::kPruneAppUsage, history_sql::kPruneAppNet})
      prepareBindStep(db, sql, {cutoff});
    prepareBindStep(db, history_sql::kPruneDaily, {dayCutoff});
    state.PauseTiming();
    db.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainSqlitePrune)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  std::vector<avrine::bench::Pair> pairs;
  for (const auto& [figure, floor] : {
           std::pair{"BM_WriteThirtyDaysOfSamples/iterations:3/process_time/real_time",
                     "BM_PlainSqliteDailyWritePerDay/iterations:3/process_time/real_time"},
           std::pair{"BM_WriteOneSampleAtATime/process_time/real_time",
                     "BM_PlainSqliteOneSampleAtATime/process_time/real_time"},
           std::pair{"BM_PruneAfterThirtyDays/iterations:3/process_time/real_time",
                     "BM_PlainSqlitePrune/iterations:3/process_time/real_time"},
       })
    for (const Measure m : {Measure::wall, Measure::cpu}) pairs.push_back({figure, floor, m});
  return avrine::bench::runWithFloors(argc, argv, pairs);
}
