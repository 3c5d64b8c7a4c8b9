#pragma once

// Shared pieces of the history store's tests: a store on a temporary file driven by a manual run
// loop, a log capture, and direct SQL access to the file it writes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_schema.h"
#include "app/history/history_store.h"
#include "app/history/sqlite.h"
#include "shared/calendar/calendar.h"
#include "shared/core/logger.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test {

class CapturingSink final : public LogSink {
 public:
  void write(LogLevel level, std::string_view, std::string_view category, std::string_view message) override {
    std::lock_guard l(m_);
    lines_.push_back(std::string(toString(level)) + " " + std::string(category) + ": " + std::string(message));
  }
  std::vector<std::string> lines() const {
    std::lock_guard l(m_);
    return lines_;
  }
  void clear() {
    std::lock_guard l(m_);
    lines_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

// Runs a migration step exactly as the store does, to build files of older versions.
inline void runMigrationStep(sqlite::Database& db, int step) {
  const std::string text = std::string("BEGIN; ") + history_sql::kMigrationSteps[step - 1] +
                           " PRAGMA user_version = " + std::to_string(step) + "; COMMIT;";
  std::string error;
  ASSERT_TRUE(db.exec(text, &error)) << error;
}

inline sqlite::Database openFile(const std::filesystem::path& path) {
  sqlite::Database db;
  EXPECT_EQ(db.open(path), SQLITE_OK);
  return db;
}

inline std::int64_t scalar(sqlite::Database& db, const std::string& sql) {
  sqlite::Statement s(db, sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << db.errorMessage();
  if (!s.ok() || s.step() != SQLITE_ROW) return -1;
  return s.int64At(0);
}

inline std::vector<std::string> columnsOf(sqlite::Database& db, const std::string& table) {
  std::vector<std::string> out;
  sqlite::Statement s(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
  s.bindAll({table});
  while (s.step() == SQLITE_ROW) out.push_back(s.textAt(0));
  return out;
}

// One row as column name -> text of the value ("NULL" for NULL), for readable comparisons.
using Row = std::map<std::string, std::string>;

inline std::vector<Row> rowsOf(sqlite::Database& db, const std::string& sql) {
  std::vector<Row> out;
  sqlite::Statement s(db, sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << db.errorMessage();
  if (!s.ok()) return out;
  while (s.step() == SQLITE_ROW) {
    Row row;
    for (int c = 0; c < s.columnCount(); ++c) row[s.columnName(c)] = s.isNull(c) ? "NULL" : s.textAt(c);
    out.push_back(std::move(row));
  }
  return out;
}

// One stored sample row, by the columns the queries read; `at` in seconds from a base date. Absent
// figures are stored as NULL.
struct SampleRow {
  double at;
  std::optional<double> pct = 0.5;
  std::optional<long long> ma = -1000;
  std::optional<double> watts = 10.0;
  std::optional<long long> external = 0;
  std::optional<long long> charging = 0;
  long long gap = 0;
};

inline void insertSamples(sqlite::Database& db, Date base, const std::vector<SampleRow>& rows) {
  sqlite::Transaction tx(db);
  sqlite::Statement s(db,
                      "INSERT INTO sample (ts, pct, ma, mv, watts, external, charging, gap) VALUES (?,?,?,?,?,?,?,?)");
  ASSERT_TRUE(s.ok()) << db.errorMessage();
  for (const auto& r : rows) {
    s.reset();
    s.bindAll({(base + r.at).unixMilliseconds(), r.pct, r.ma, 12000, r.watts, r.external, r.charging, r.gap});
    ASSERT_EQ(s.step(), SQLITE_DONE) << db.errorMessage();
  }
  ASSERT_TRUE(tx.commit());
}

// A store on a temporary file whose callbacks land on a manual run loop.
class HistoryFixture : public ::testing::Test {
 protected:
  // Thursday 2025-03-06 12:00:00 UTC.
  static constexpr double kNoonUnix = 1741262400;

  HistoryFixture() : clock(Date::fromUnix(kNoonUnix)), loop(clock) {}

  void SetUp() override { Logger::setSink(sink); }
  void TearDown() override {
    store.reset();
    Logger::setSink(nullptr);
  }

  std::filesystem::path dbPath() const { return dir / "data" / "Avrine" / "avrine.sqlite"; }

  HistoryStore& makeStore(std::optional<std::filesystem::path> url = std::nullopt) {
    store = std::make_unique<HistoryStore>(url.value_or(dbPath()), loop, clock, utcDayKey(), utcDayStart());
    return *store;
  }
  HistoryStore& theStore() { return store ? *store : makeStore(); }

  static HistoryStore::DayKey utcDayKey() {
    return [cal = cal::Calendar("en_US_POSIX", "UTC")](Date d) { return cal.dayKey(d); };
  }
  static HistoryStore::DayStart utcDayStart() { return dayStartIn("UTC"); }

  // Runs one operation to completion and returns what its callback reported on the main loop.
  template <class Start>
  WriteResult await(Start start) {
    std::optional<WriteResult> result;
    start([&](WriteResult r) { result = r; });
    theStore().waitIdle();
    loop.runPending();
    EXPECT_TRUE(result.has_value());
    return result.value_or(WriteResult::failed);
  }
  WriteResult record(const Sample& s) {
    return await([&](auto done) { theStore().record(s, done); });
  }
  WriteResult prune(Date now) {
    return await([&](auto done) { theStore().prune(now, done); });
  }
  WriteResult insertAppUsage(std::vector<AppEnergy> apps, Date at) {
    return await([&](auto done) { theStore().insertAppUsage(apps, at, done); });
  }
  WriteResult insertAppNet(std::vector<AppNetwork> apps, Date at) {
    return await([&](auto done) { theStore().insertAppNet(apps, at, done); });
  }

  // Runs one query to completion and returns the result its callback received on the main loop.
  template <class T, class Start>
  T fetch(Start start) {
    std::optional<T> result;
    start([&](T value) { result = std::move(value); });
    theStore().waitIdle();
    loop.runPending();
    EXPECT_TRUE(result.has_value());
    return result.value_or(T{});
  }

  bool logged(const std::string& text) const {
    for (const auto& l : sink->lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  int loggedCount(const std::string& text) const {
    int n = 0;
    for (const auto& l : sink->lines()) n += l.find(text) != std::string::npos;
    return n;
  }

  TempDir dir;
  FakeClock clock;
  ManualRunLoop loop;
  std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
  std::unique_ptr<HistoryStore> store;
};

// A discharging reading at `date`: 50 % of 5000 mAh on battery at 30 °C.
inline Reading battery(Date date) {
  Reading r;
  r.date = date;
  r.mah = 2500;
  r.maxMah = 5000;
  r.designMah = 6000;
  r.mv = 12000;
  r.ma = -1000;
  r.cycleCount = 120;
  r.temperature = 30.0;
  return r;
}

inline Sample sampleOf(Reading r) { return Sample{std::move(r), SystemLoad{}, std::nullopt}; }

}  // namespace avrine::test
