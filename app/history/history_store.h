#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/history/sqlite.h"
#include "shared/core/clock.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/core/serial_executor.h"
#include "shared/records/history_points.h"
#include "shared/records/history_range.h"
#include "shared/records/history_records.h"
#include "shared/records/network_records.h"

namespace avrine {

namespace cal {
class SystemDayKeys;
}

// What became of one write.
enum class WriteResult {
  stored,       // every statement of the write succeeded
  failed,       // a statement failed (logged); what it should have stored may be missing
  unavailable,  // no database: nothing was written
};

const char* toString(WriteResult r);

// The day-key parser of a time zone (empty: the system's zone at each call): the local midnight that
// starts the day of a "yyyy-MM-dd" key.
std::function<std::optional<Date>(const std::string&)> dayStartIn(std::string timeZoneId = {});

// Why an export of the history stopped.
struct HistoryExportError {
  enum class Kind {
    unavailable,  // no database
    unreadable,   // a table could not be read
    unwritable,   // a file could not be written
  };
  Kind kind = Kind::unavailable;
  std::string file;    // the file it stopped at
  std::string reason;  // the system's own words for a write that failed

  bool operator==(const HistoryExportError&) const = default;
  // For the user, in the current language.
  std::string message() const;
};

// What the history holds: rows per table and the span of the samples.
struct HistoryContents {
  std::int64_t samples = 0;
  std::int64_t daily = 0;
  std::int64_t appUsage = 0;
  std::int64_t appNet = 0;
  std::optional<Date> firstSample;
  std::optional<Date> lastSample;

  bool operator==(const HistoryContents&) const = default;
};

// Energy drawn from the battery over a stretch of time and the seconds it was drawn over.
struct BatteryEnergy {
  double joules = 0;
  double seconds = 0;

  bool operator==(const BatteryEnergy&) const = default;
};

// The local history in one SQLite file: a row per battery sample, a summary row per local day,
// per-app energy and per-app traffic. Every operation runs on the store's own serial executor, so
// the main thread never waits on the disk; outcomes come back as callbacks posted to the main run
// loop. The file is opened on first use and kept open. The per-app rankings, queued there in turn, run
// on a second connection of their own beside the executor's next work; a walk of the samples that reads
// both the charge and the usage columns walks the usage columns on a third, at the same time.
//
// Threads: every answer, of a write or of a query, is posted to the main run loop, never given on the
// executor; one may run after the store is gone, so an answer checks that what it captured still lives.
class HistoryStore {
 public:
  // Local day key "yyyy-MM-dd" of a date, in the current time zone.
  using DayKey = std::function<std::string(Date)>;
  // The local midnight that starts the day of a key; none when the key is not a day.
  using DayStart = std::function<std::optional<Date>(const std::string&)>;
  using Done = std::function<void(WriteResult)>;
  template <class T>
  using Reply = std::function<void(T)>;

  // Nothing touches the disk until the first operation. `dayKey` and `dayStart` default to the
  // user's calendar.
  HistoryStore(std::filesystem::path url, RunLoop& main, const Clock& clock, DayKey dayKey = {},
               DayStart dayStart = {});
  // Finishes every queued operation first.
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Only reads, for a look from outside: the file is never created, migrated, switched to write-ahead
  // logging or moved aside, and every write fails. Call before the first operation.
  void openReadOnly() { readOnly_ = true; }

  // $XDG_DATA_HOME/Avrine/avrine.sqlite, else ~/.local/share/Avrine/avrine.sqlite.
  static std::filesystem::path defaultURL();
  // The simulated machine's own data folder beside it ("Simulated"): its history, estimator state and
  // widget snapshot, so that what it measures never mixes with what a real battery did.
  static std::filesystem::path simulatedMachineFolder();
  const std::filesystem::path& url() const { return url_; }

  // Updates the day's summary, then writes the sample row, both in one transaction. Samples that queue
  // up behind each other are written in one transaction together.
  void record(Sample sample, Done done = {});
  // One transaction per call; every element shares the timestamp `at`.
  void insertAppUsage(std::vector<AppEnergy> apps, Date at, Done done = {});
  void insertAppNet(std::vector<AppNetwork> apps, Date at, Done done = {});
  // Drops samples and per-app rows older than 30 days and daily rows older than 1095 days.
  void prune(Date now, Done done = {});

  // Queries. Each runs on the executor with one prepared statement and posts its result to the main
  // run loop; without a database the result is the empty value (empty list, zeros, none).
  // Series: about `count` buckets of equal width (at least a minute) aligned to multiples of the width
  // since 1970, each point dated at its bucket's start; `to` is limited to the current date.
  void points(Date from, Date to, int count, Reply<std::vector<HistoryPoint>> done);
  void load(Date from, Date to, int count, Reply<std::vector<LoadPoint>> done);
  void networkSeries(Date from, Date to, int count, Reply<std::vector<NetworkPoint>> done);
  // Totals and rankings; `to` may be the distant future.
  void networkTotals(Date from, Date to, Reply<NetworkDelta> done);
  void networkApps(Date from, Date to, int limit, Reply<std::vector<AppNetwork>> done);
  void topApps(Date from, Date to, int limit, Reply<std::vector<AppEnergy>> done);
  // Runs on battery and charging runs of at least `minimumDuration` seconds, newest first.
  void sessions(Date since, double minimumDuration, Reply<std::vector<BatterySession>> done);
  // Energy drawn from the battery while discharging, over sample pairs at most `maxGap` apart.
  void batteryEnergy(Date from, Date to, double maxGap, Reply<BatteryEnergy> done);
  // First per-app record after `after` moved back by `leadIn`, to the last one; none without records.
  void appUsageSpan(Date after, double leadIn, Reply<std::optional<DateInterval>> done);
  // Mean discharge power since `since`; none with fewer than `minimumCount` samples.
  void averageDischargeWatts(Date since, int minimumCount, Reply<std::optional<double>> done);
  // Daily summaries from the day of `since` on, oldest first.
  void daily(Date since, Reply<std::vector<DailyStat>> done);
  // The stored samples as readings for the drain-model fit, oldest first.
  void estimatorSamples(Date since, Reply<std::vector<Reading>> done);

  // Several of the reads above over the samples, answered by one walk of the rows in time order: each
  // part sees only the rows of its own range, and the walk reads each row once. The charge parts (points,
  // sessions, energy, peaks) and the usage parts (load, network, totals) share no column: asked together,
  // they walk the same rows on two connections at once. The answers equal those of the single reads asked
  // one by one.
  struct SampleScan {
    struct Series {
      Date from;
      Date to;
      int count = 0;
    };
    struct Sessions {
      Date since;
      double minimumDuration = 0;
    };
    struct Energy {
      Date from;
      Date to;
      double maxGap = 0;
    };
    std::vector<Series> points;
    std::optional<Series> load;
    std::optional<Series> network;
    std::optional<DateInterval> networkTotals;  // `end` may be the distant future
    std::optional<Sessions> sessions;
    std::vector<Energy> energy;
    // The highest power of one sample drawn on battery in each range (`end` may be the distant future).
    // The series' buckets average their samples, so their highest point is lower.
    std::vector<DateInterval> peaks;
    // The rows themselves from this date on, every column the reads add up, for a SampleWindow.
    std::optional<Date> rowsFrom;
  };
  // One sample row as the reads see it: its time and each column they add up, present or not, as a number
  // and as a whole number (as SQLite converts it).
  struct SampleRowValues {
    static constexpr int kColumns = 16;
    long long ts = 0;
    std::array<bool, kColumns> present{};
    std::array<double, kColumns> real{};
    std::array<std::int64_t, kColumns> whole{};
  };
  struct SampleScanResult {
    std::vector<std::vector<HistoryPoint>> points;  // one list per asked series, in order
    std::vector<LoadPoint> load;
    std::vector<NetworkPoint> network;
    NetworkDelta networkTotals;
    std::vector<BatterySession> sessions;
    std::vector<BatteryEnergy> energy;  // one per asked range, in order
    std::vector<std::optional<double>> peaks;  // one per asked range, in order; none without such a sample
    std::vector<SampleRowValues> rows;         // from `rowsFrom` on, oldest first
  };
  void scan(SampleScan request, Reply<SampleScanResult> done);

  // Row counts and the first and last sample; none without a database.
  void contents(Reply<std::optional<HistoryContents>> done);

  // Writes the whole history into "samples.csv", "app_usage.csv", "app_net.csv" and "daily.csv" in
  // `folder`, in that order, each replacing its file in one step. Stops at the first failure; the files
  // written before it stay. Reports none on success.
  void exportCSV(std::filesystem::path folder, Reply<std::optional<HistoryExportError>> done);

  // Blocks until every operation submitted so far has run (tests, shutdown). Callbacks are posted
  // to the run loop, not run here.
  void waitIdle() {
    executor_.waitIdle();
    // Only the executor's work queues on the lanes, so it is all in by now.
    rankingLane_.executor.waitIdle();
    walkLane_.executor.waitIdle();
  }

  static constexpr double kSampleRetention = 2592000;  // 30 days
  static constexpr double kDailyRetention = 94608000;  // 1095 days
  static constexpr int kBusyTimeoutMs = 2000;
  // The latest date the totals and rankings count to (100 000 000 000 s after 1970).
  static constexpr double kLatestQueryUnix = 100000000000.0;

 private:
  // The open connection, opening (and if need be replacing) the file first; null while unavailable.
  sqlite::Database* db();
  // Opens, configures, migrates and checks a connection at url_; SQLITE_OK or the failure's result code. A
  // file of a newer release (a higher schema version) is opened only for reading and left untouched; writes
  // are then off (`writesOff_`), said once in the log. A file without a version whose tables are those of a
  // schema step is taken over at that step; one with tables of no step is not ours (SQLITE_CORRUPT).
  int open(sqlite::Database& out);
  // The open connection when writes may go to it; null without a database or on a newer release's file.
  sqlite::Database* writable() {
    sqlite::Database* open = db();
    return writesOff_ ? nullptr : open;
  }
  // Brings the connection to the current schema version; SQLITE_OK or the failing step's code.
  int migrate(sqlite::Database& db);
  bool exec(sqlite::Database& db, const std::string& sql);
  // Binds every parameter, steps once and rewinds one statement, prepared on its first use and kept for the
  // connection's life; failures are logged.
  bool run(const char* sql, std::span<const sqlite::Value> values);
  bool run(const char* sql, std::initializer_list<sqlite::Value> values) {
    return run(sql, std::span(values.begin(), values.size()));
  }
  // The open connection's kept statement of `sql`, one of the constant texts of history_sql; null (logged)
  // when it does not prepare.
  sqlite::Statement* prepared(const char* sql);
  // The file's new name, or none when it could not be moved.
  std::optional<std::filesystem::path> moveAside();

  struct QueuedSample {
    Sample sample;
    Done done;
  };
  // The samples of one write, in pieces of kept size: a burst adds a piece at a time, never copying what the
  // batch already holds.
  struct QueuedBatch {
    std::vector<std::vector<QueuedSample>> pieces;
    std::size_t size = 0;
  };
  void writeSamples(QueuedBatch& batch);
  // A day's summary row, or what one sample adds to it, column for column.
  struct DailyRow {
    std::optional<std::int64_t> maxMah, designMah, cycles;
    std::optional<double> minPct, maxPct, pctMinutes, minutes, batteryMinutes, above90Minutes, hotMinutes,
        chargingHotMinutes, maxTemp;
  };
  class DailyFold;
  // The summary row of the day a write last ended on, as it wrote it: the next write of that day folds into
  // it without reading it back. Good for the connection of `generation` while the file's data version (which
  // another connection's commit moves on) is still `dataVersion`.
  struct KeptDay {
    std::uint64_t generation = 0;
    std::int64_t dataVersion = 0;
    std::string day;
    DailyRow row;
  };
  // The file's data version as this connection sees it; none (logged) when it cannot be read.
  std::optional<std::int64_t> dataVersion();
  // What a sample adds to its day's summary; none without a charge fraction. Counts the sample as the last
  // one summarised.
  std::optional<DailyRow> dailyFigures(const Reading& reading);
  // Runs the daily statement `sql` (the upsert, or the whole row's write) with the day and the row.
  bool writeDaily(const char* sql, const std::string& day, const DailyRow& row);
  void recheckZone();
  template <class Element, class Row>
  WriteResult insertBatch(const char* sql, const std::vector<Element>& items, Date at, Row row);

  void deliver(Done done, WriteResult result);
  // Runs `read` on the executor with the open connection (skipped without one) and posts what it
  // leaves in the result, which starts as `empty`.
  template <class T, class Read>
  void query(Reply<T> done, T empty, Read read);
  // A read-only connection of its own on a thread of its own, for reads that share nothing with the
  // store but the file. Work reaches it only from the executor.
  struct Lane {
    std::optional<sqlite::Database> db;
    std::uint64_t generation = 0;  // of the executor's connection this one was opened beside
    SerialExecutor executor;       // last: finishes its work before the connection closes
  };
  // The same for a read that shares nothing with the store but the file (the rankings): queued on the
  // executor like every operation, so that it sees every write queued before it, and from there handed
  // to the ranking lane, so that it runs beside what the executor does next (a reload's walk of the
  // samples).
  template <class T, class Read>
  void queryBeside(Reply<T> done, T empty, Read read);
  // The lane's connection, on the file the executor's connection of `generation` has open; reopened
  // when that one was replaced. Touched on the lane's thread only.
  sqlite::Database* laneDb(Lane& lane, std::uint64_t generation);

  std::filesystem::path url_;
  RunLoop& main_;
  const Clock& clock_;
  // The system's day keys, and the day starts of keys, when no day key was handed in; their zone is
  // rechecked once per operation (`recheckZone`), not at each of a batch's keys.
  std::shared_ptr<cal::SystemDayKeys> systemDayKeys_;
  DayKey dayKey_;
  DayStart dayStart_;

  // Touched on the executor only.
  std::optional<sqlite::Database> db_;
  std::uint64_t dbGeneration_ = 0;  // one more at each connection opened
  // The connection's kept statements by the address of their text (one of history_sql's constants), for
  // the connection of `statementsOf_`.
  std::unordered_map<const char*, sqlite::Statement*> statements_;
  std::uint64_t statementsOf_ = 0;
  std::optional<Date> lastDailySample_;
  std::optional<KeptDay> keptDay_;
  bool readOnly_ = false;
  bool writesOff_ = false;  // the file is a newer release's: read, never written
  // Why the file open() found is not this release's to use (set with SQLITE_CORRUPT): said when it is moved aside.
  std::optional<std::string> unmatched_;

  // The samples of the write that is queued last and has not started yet; more samples join it.
  std::mutex queuedMutex_;
  std::shared_ptr<QueuedBatch> openBatch_;
  std::uint64_t openBatchTicket_ = 0;

  // Destroyed after the executor, whose work queues reads here, and before everything they use.
  Lane rankingLane_;
  Lane walkLane_;
  // Last member: destroyed first, so queued work finishes while the rest is still alive.
  SerialExecutor executor_;
};

// The values of a sample's row, in the order of the insert statement's columns.
std::array<sqlite::Value, 24> sampleRowValues(const Sample& sample);

// The latest samples kept in memory as the store keeps their rows, read as the store reads its rows: a
// scan of the window answers what the same scan of a store holding the same rows answers. Filled from a
// scan's `rows` and then a sample at a time; main thread.
class SampleWindow {
 public:
  // The row the store writes for `sample`; a row of the same time replaces the one there.
  void add(const Sample& sample);
  // The rows of a store's scan in place of those up to its last one; the later rows stay.
  void reset(std::vector<HistoryStore::SampleRowValues> rows);
  void dropBefore(Date date);
  bool empty() const { return rows_.empty(); }
  std::size_t size() const { return rows_.size(); }
  // The answers of `request` over the rows kept; `now` ends the series as the store's clock does.
  // Asked of ranges the window covers, they equal the store's.
  HistoryStore::SampleScanResult scan(const HistoryStore::SampleScan& request, Date now) const;

 private:
  std::vector<HistoryStore::SampleRowValues> rows_;  // oldest first
};

template <class T, class Read>
void HistoryStore::query(Reply<T> done, T empty, Read read) {
  executor_.submit([this, done = std::move(done), result = std::move(empty), read = std::move(read)]() mutable {
    if (sqlite::Database* db = this->db()) read(*db, result);
    if (done) main_.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

template <class T, class Read>
void HistoryStore::queryBeside(Reply<T> done, T empty, Read read) {
  executor_.submit([this, done = std::move(done), result = std::move(empty), read = std::move(read)]() mutable {
    const std::uint64_t generation = this->db() ? dbGeneration_ : 0;
    rankingLane_.executor.submit([this, generation, done = std::move(done), result = std::move(result),
                                  read = std::move(read)]() mutable {
      if (generation != 0)
        if (sqlite::Database* db = laneDb(rankingLane_, generation)) read(*db, result);
      if (done)
        main_.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
  });
}

}  // namespace avrine
