// Thirty days of history at one sample a minute (43,200 sample rows, each with its daily upsert),
// then one prune that drops the older half. Also measures what record() costs the calling (main)
// thread, which only queues the write, and the CPU of the store's thread that writes.
//
// References run in the same binary, on the same rows and schema, so that the store's figure reads as a
// ratio: the floor, a plain SQLite loop writing the same rows and one summary row per day in one
// transaction (printed beside the store's figure at the end, on the wall clock and in CPU over all threads); the store's previous write path (each statement prepared anew,
// the upsert and the row committed apart, a calendar built per sample); and a plain SQLite loop with one
// commit per row.

#include <benchmark/benchmark.h>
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
  const Reading& r = s.reading;
  const SystemLoad& l = s.load;
  const auto& n = *s.network;
  const std::optional<double> watts =
      r.ma && r.mv ? std::optional(std::abs(double(*r.ma) * double(*r.mv) / 1e6)) : std::nullopt;
  return {r.date.unixMilliseconds(),
          r.fraction(),
          r.mah,
          r.maxMah,
          r.designMah,
          r.mv,
          r.ma,
          watts,
          r.charging,
          r.external,
          r.gap,
          l.cpu,
          l.load1,
          r.temperature,
          l.thermal,
          l.lowPower,
          r.osMinutesToEmpty,
          l.cpuTemp,
          l.gpuTemp,
          l.fanRPM,
          n.wifiIn,
          n.wifiOut,
          n.ethernetIn,
          n.ethernetOut};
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
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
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

// The floor: the same sample rows and one write of each day's summary row per day, from a plain loop on the
// calling thread with kept statements in one transaction, the day's figures added up in plain numbers and the
// day's key worked out once per UTC day (the store folds each day's samples into one write of its row too).
void BM_PlainSqliteDailyWritePerDay(benchmark::State& state) {
  const cal::Calendar utc("en_US_POSIX", "UTC");
  struct Day {
    std::string key;
    bool any = false;
    Reading last = {};  // the day's last sample gives its capacities and cycle count
    double minPct = 1, maxPct = 0, pctMinutes = 0, minutes = 0, batteryMinutes = 0, above90 = 0, hot = 0,
           chargingHot = 0, maxTemp = 0;
  };
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    sqlite::Database db = migratedDatabase(folder);
    state.ResumeTiming();
    {
      sqlite::Transaction tx(db);
      sqlite::Statement insert(db, history_sql::kInsertSample);
      sqlite::Statement write(db, history_sql::kWriteDaily);
      Day day;
      const auto writeDay = [&] {
        if (!day.any) return;
        const Reading& r = day.last;
        write.bindAll({day.key, r.maxMah, r.designMah, r.cycleCount, day.minPct, day.maxPct, day.pctMinutes,
                       day.minutes, day.batteryMinutes, day.above90, day.hot, day.chargingHot, day.maxTemp});
        write.step();
        write.reset();
      };
      long long dayNumber = -1;
      for (int m = 0; m < kSamples; ++m) {
        const Sample s = sampleAt(m);
        const Reading& r = s.reading;
        if (const long long n = static_cast<long long>(std::floor(r.date.unix() / 86400)); n != dayNumber) {
          writeDay();
          dayNumber = n;
          day = Day{utc.dayKey(r.date)};
        }
        const double f = *r.fraction(), t = *r.temperature;
        const bool hot = t > 35;
        day.minPct = std::min(day.minPct, f);
        day.maxPct = std::max(day.maxPct, f);
        day.pctMinutes += f;
        day.minutes += 1;
        day.batteryMinutes += r.external ? 0 : 1;
        day.above90 += f >= 0.9 ? 1 : 0;
        day.hot += hot ? 1 : 0;
        day.chargingHot += hot && r.charging ? 1 : 0;
        day.maxTemp = std::max(day.maxTemp, t);
        const auto values = rowValues(s);
        insert.bindAll(std::span(values));
        insert.step();
        insert.reset();
        day.any = true;
        day.last.maxMah = r.maxMah, day.last.designMah = r.designMah, day.last.cycleCount = r.cycleCount;
      }
      writeDay();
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
BENCHMARK(BM_WriteOneSampleAtATime)->Unit(benchmark::kMicrosecond);

void BM_PruneAfterThirtyDays(benchmark::State& state) {
  DirectRunLoop loop;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    auto store = std::make_unique<HistoryStore>(folder.db(), loop, SystemClock::shared());
    writeThirtyDays(*store);
    state.ResumeTiming();
    // Fifteen days past the last sample: the older half of the rows falls outside the 30 days.
    store->prune(kStart + (kSamples * 60.0) + 15 * 86400.0);
    store->waitIdle();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PruneAfterThirtyDays)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  return avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_WriteThirtyDaysOfSamples/iterations:3/process_time/real_time",
        "BM_PlainSqliteDailyWritePerDay/iterations:3/process_time/real_time", avrine::bench::Measure::wall},
       {"BM_WriteThirtyDaysOfSamples/iterations:3/process_time/real_time",
        "BM_PlainSqliteDailyWritePerDay/iterations:3/process_time/real_time", avrine::bench::Measure::cpu}});
}
