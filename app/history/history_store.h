#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/history/sqlite.h"
#include "shared/core/clock.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/core/serial_executor.h"
#include "shared/records/history_points.h"
#include "shared/records/history_records.h"
#include "shared/records/network_records.h"

namespace avrine {

// What became of one write.
enum class WriteResult {
  stored,       // every statement of the write succeeded
  failed,       // a statement failed (logged); what it should have stored may be missing
  unavailable,  // no database: nothing was written
};

const char* toString(WriteResult r);

// The local history in one SQLite file: a row per battery sample, a summary row per local day,
// per-app energy and per-app traffic. Every operation runs on the store's own serial executor, so
// the main thread never waits on the disk; outcomes come back as callbacks posted to the main run
// loop. The file is opened on first use and kept open.
class HistoryStore {
 public:
  // Local day key "yyyy-MM-dd" of a date, in the current time zone.
  using DayKey = std::function<std::string(Date)>;
  using Done = std::function<void(WriteResult)>;

  // Nothing touches the disk until the first operation. `dayKey` defaults to the user's calendar.
  HistoryStore(std::filesystem::path url, RunLoop& main, const Clock& clock, DayKey dayKey = {});
  // Finishes every queued operation first.
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // $XDG_DATA_HOME/Avrine/avrine.sqlite, else ~/.local/share/Avrine/avrine.sqlite.
  static std::filesystem::path defaultURL();
  const std::filesystem::path& url() const { return url_; }

  // Updates the day's summary, then writes the sample row.
  void record(Sample sample, Done done = {});
  // One transaction per call; every element shares the timestamp `at`.
  void insertAppUsage(std::vector<AppEnergy> apps, Date at, Done done = {});
  void insertAppNet(std::vector<AppNetwork> apps, Date at, Done done = {});
  // Drops samples and per-app rows older than 30 days and daily rows older than 1095 days.
  void prune(Date now, Done done = {});

  // Blocks until every operation submitted so far has run (tests, shutdown). Callbacks are posted
  // to the run loop, not run here.
  void waitIdle() { executor_.waitIdle(); }

  static constexpr double kSampleRetention = 2592000;  // 30 days
  static constexpr double kDailyRetention = 94608000;  // 1095 days
  static constexpr int kBusyTimeoutMs = 2000;

 private:
  // The open connection, opening (and if need be replacing) the file first; null while unavailable.
  sqlite::Database* db();
  // Opens, configures and migrates a connection at url_; SQLITE_OK or the failure's result code.
  int open(sqlite::Database& out);
  // Brings the connection to the current schema version; SQLITE_OK or the failing step's code.
  int migrate(sqlite::Database& db);
  bool exec(sqlite::Database& db, const std::string& sql);
  // Prepares, binds, steps once and finalizes one statement; failures are logged.
  bool run(const char* sql, std::initializer_list<sqlite::Value> values);
  void moveAside();

  WriteResult upsertDaily(const Reading& reading);
  template <class Element, class Row>
  WriteResult insertBatch(const char* sql, const std::vector<Element>& items, Date at, Row row);

  void deliver(Done done, WriteResult result);

  std::filesystem::path url_;
  RunLoop& main_;
  const Clock& clock_;
  DayKey dayKey_;

  // Touched on the executor only.
  std::optional<sqlite::Database> db_;
  std::optional<Date> lastDailySample_;

  // Last member: destroyed first, so queued work finishes while the rest is still alive.
  SerialExecutor executor_;
};

}  // namespace avrine
