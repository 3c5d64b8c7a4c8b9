#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "tests/app/history/history_test_support.h"
#include "tests/support/patience.h"

namespace avrine::test::test_history_writes {
namespace {

class HistoryWritesTest : public HistoryFixture {
 protected:
  sqlite::Database file() { return openFile(dbPath()); }

  // A store whose thread is held in its first write (at its first day key) until `release()`, so that what
  // is recorded meanwhile queues up behind it.
  HistoryStore& makeHeldStore() {
    store = std::make_unique<HistoryStore>(
        dbPath(), loop, clock,
        [this, key = utcDayKey()](Date d) {
          std::unique_lock l(holdMutex_);
          if (std::exchange(holding_, false)) held_.wait_for(l, kPatience, [&] { return released_; });
          return key(d);
        },
        utcDayStart());
    return *store;
  }
  void release() {
    {
      std::lock_guard l(holdMutex_);
      released_ = true;
    }
    held_.notify_all();
  }

 private:
  std::mutex holdMutex_;
  std::condition_variable held_;
  bool released_ = false, holding_ = true;
};

TEST_F(HistoryWritesTest, SampleRowCarriesReadingLoadAndTraffic) {
  Reading r = battery(clock.now());
  r.osMinutesToEmpty = 150;
  const SystemLoad load{0.25, 1.5, 2, true, 55.5, 48.0, 2100.0, 5000.0, 40.0};
  ASSERT_EQ(record(Sample{r, load, NetworkDelta{1, 2, 3, 4, 10}}), WriteResult::stored);

  auto db = file();
  const auto rows = rowsOf(db, "SELECT * FROM sample");
  ASSERT_EQ(rows.size(), 1u);
  const Row expected = {
      {"ts", "1741262400000"},    {"pct", "0.5"},       {"mah", "2500"},      {"max_mah", "5000"},
      {"design_mah", "6000"},     {"mv", "12000"},      {"ma", "-1000"},      {"watts", "12.0"},
      {"charging", "0"},          {"external", "0"},    {"gap", "0"},         {"cpu_pct", "0.25"},
      {"load1", "1.5"},           {"temp_c", "30.0"},   {"thermal", "2"},     {"low_power", "1"},
      {"os_estimate_min", "150"}, {"cpu_temp", "55.5"}, {"gpu_temp", "48.0"}, {"fan_rpm", "2100.0"},
      {"wifi_rx", "1"},           {"wifi_tx", "2"},     {"eth_rx", "3"},      {"eth_tx", "4"},
  };
  EXPECT_EQ(rows[0], expected);
}

TEST_F(HistoryWritesTest, AbsentFiguresAreStoredAsNull) {
  struct Case {
    const char* name;
    std::function<void(Reading&)> edit;
    const char* column;
    const char* value;
    long long dailyRows;
  };
  const Case cases[] = {
      {"no traffic delta", [](Reading&) {}, "wifi_rx", "NULL", 1},
      {"current without voltage", [](Reading& r) { r.mv.reset(); }, "watts", "NULL", 1},
      {"charging current gives positive watts", [](Reading& r) { r.ma = 1500; }, "watts", "18.0", 1},
      {"system percent without capacities",
       [](Reading& r) {
         r.mah.reset();
         r.maxMah.reset();
         r.osPercent = 42;
       },
       "pct", "0.42", 1},
      {"no charge figure at all: no summary",
       [](Reading& r) {
         r.mah.reset();
         r.maxMah.reset();
       },
       "pct", "NULL", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    makeStore(here / "avrine.sqlite");
    Reading r = battery(clock.now());
    c.edit(r);
    ASSERT_EQ(record(sampleOf(r)), WriteResult::stored);
    store.reset();
    auto db = openFile(here / "avrine.sqlite");
    const auto rows = rowsOf(db, "SELECT * FROM sample");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(c.column), c.value);
    if (std::string(c.column) == "wifi_rx") {
      for (const char* col : {"wifi_tx", "eth_rx", "eth_tx"}) EXPECT_EQ(rows[0].at(col), "NULL") << col;
    }
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM daily"), c.dailyRows);
  }
}

TEST_F(HistoryWritesTest, SampleOfTheSameMillisecondReplacesTheFirst) {
  Reading r = battery(clock.now());
  ASSERT_EQ(record(sampleOf(r)), WriteResult::stored);
  r.mah = 1000;
  ASSERT_EQ(record(sampleOf(r)), WriteResult::stored);
  auto db = file();
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), 1);
  EXPECT_EQ(scalar(db, "SELECT mah FROM sample"), 1000);
}

// What one sample adds to its day's minute columns, after an earlier sample (if any) the same day.
TEST_F(HistoryWritesTest, DailyMinutesFromATableOfSamples) {
  struct Case {
    const char* name;
    std::optional<double> previousAgo;  // seconds before the sample; none: first sample since start
    std::function<void(Reading&)> edit;
    double minutes, pctMinutes, battery, above90, hot, chargingHot;
  };
  const auto at = [](double fraction) { return [fraction](Reading& r) { r.mah = std::llround(fraction * 5000); }; };
  const Case cases[] = {
      {"first sample since start counts a minute", std::nullopt, at(0.5), 1, 0.5, 1, 0, 0, 0},
      {"45\u00a0s on battery at 0.95 and 30\u00a0°C", 45, at(0.95), 0.75, 0.7125, 0.75, 0.75, 0, 0},
      {"exactly 0.9 counts as above 90", 60, at(0.9), 1, 0.9, 1, 1, 0, 0},
      {"20 minutes count 6", 1200, at(0.5), 6, 3, 6, 0, 0, 0},
      {"gap sample counts nothing", 60,
       [](Reading& r) {
         r.gap = true;
         r.temperature = 40;
       },
       0, 0, 0, 0, 0, 0},
      {"clock went backwards", -30, at(0.5), 0, 0, 0, 0, 0, 0},
      {"35.0\u00a0°C is not hot", 60, [](Reading& r) { r.temperature = 35.0; }, 1, 0.5, 1, 0, 0, 0},
      {"35.1\u00a0°C while charging is hot twice", 60,
       [](Reading& r) {
         r.temperature = 35.1;
         r.external = true;
         r.charging = true;
       },
       1, 0.5, 0, 0, 1, 1},
      {"hot on battery is not charging-hot", 60, [](Reading& r) { r.temperature = 41.0; }, 1, 0.5, 1, 0, 1, 0},
  };
  const std::string today = "2025-03-06";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    makeStore(here / "avrine.sqlite");
    const Date now = clock.now();
    if (c.previousAgo) {
      ASSERT_EQ(record(sampleOf(battery(now - *c.previousAgo))), WriteResult::stored);
    }
    auto before = [&] {
      auto db = openFile(here / "avrine.sqlite");
      sqlite::Statement s(db,
                          "SELECT minutes, pct_minutes, battery_minutes, above90_minutes, hot_minutes, "
                          "charging_hot_minutes FROM daily WHERE day = ?");
      s.bindAll({today});
      std::vector<double> v(6, 0.0);
      if (s.step() == SQLITE_ROW)
        for (int i = 0; i < 6; ++i) v[i] = s.doubleAt(i);
      return v;
    };
    const auto start = before();
    Reading r = battery(now);
    c.edit(r);
    ASSERT_EQ(record(sampleOf(r)), WriteResult::stored);
    const auto end = before();
    const double expected[] = {c.minutes, c.pctMinutes, c.battery, c.above90, c.hot, c.chargingHot};
    const char* names[] = {"minutes",         "pct_minutes", "battery_minutes",
                           "above90_minutes", "hot_minutes", "charging_hot_minutes"};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(end[i] - start[i], expected[i], 1e-9) << names[i];
  }
}

TEST_F(HistoryWritesTest, DayKeepsItsExtremesAndLatestFigures) {
  struct Step {
    double unix;
    std::function<void(Reading&)> edit;
  };
  const double midnight = 1741219200;  // 2025-03-06 00:00 UTC
  const Step steps[] = {
      {midnight + 8 * 3600,
       [](Reading& r) {
         r.mah = 4000;  // 0.8
       }},
      {midnight + 9 * 3600,
       [](Reading& r) {
         r.mah = 1785;
         r.maxMah = 5100;  // 0.35, the day's largest full charge
         r.designMah.reset();
         r.cycleCount.reset();
         r.temperature = 38.0;
       }},
      {midnight + 10 * 3600,
       [](Reading& r) {
         r.gap = true;
         r.mah = 4851;
         r.maxMah = 4900;  // 0.99 on a gap sample still counts as the day's highest
         r.designMah = 6100;
         r.cycleCount = 121;
         r.temperature.reset();
       }},
      {midnight + 86400 - 30,
       [](Reading& r) {
         r.mah = 3000;
         r.designMah.reset();  // absent figures leave the stored ones
         r.cycleCount.reset();
       }},
      // 60 s later, across midnight: the whole interval goes to the new day.
      {midnight + 86400 + 30, [](Reading& r) { r.mah = 3050; }},
  };
  for (const auto& s : steps) {
    Reading r = battery(Date::fromUnix(s.unix));
    s.edit(r);
    ASSERT_EQ(record(sampleOf(r)), WriteResult::stored);
  }

  auto db = file();
  const auto days = rowsOf(db,
                           "SELECT day, min_pct, max_pct, max_mah, design_mah, cycles, max_temp, minutes FROM daily "
                           "ORDER BY day");
  ASSERT_EQ(days.size(), 2u);
  const Row first = {{"day", "2025-03-06"}, {"min_pct", "0.35"},    {"max_pct", "0.99"},
                     {"max_mah", "5100"},   {"design_mah", "6100"}, {"cycles", "121"},
                     {"max_temp", "38.0"},  {"minutes", "13.0"}};  // 1 (first since start) + 6 + 0 (gap) + 6
  EXPECT_EQ(days[0], first);
  EXPECT_EQ(days[1].at("day"), "2025-03-07");
  EXPECT_EQ(days[1].at("minutes"), "1.0");
  EXPECT_EQ(days[1].at("min_pct"), "0.61");
}

// Every value of every summary row with its type, reals to the last bit.
std::vector<std::string> dailyRows(sqlite::Database& db) {
  std::vector<std::string> out;
  sqlite::Statement s(db, "SELECT * FROM daily ORDER BY day");
  while (s.step() == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < s.columnCount(); ++c) {
      char buf[32] = "NULL";
      if (s.typeAt(c) == SQLITE_FLOAT) *std::to_chars(buf, buf + sizeof buf - 1, s.doubleAt(c)).ptr = 0;
      if (s.typeAt(c) == SQLITE_FLOAT || s.typeAt(c) == SQLITE_NULL) row += std::string(buf) + " ";
      else row += std::to_string(s.typeAt(c)) + ":" + s.textAt(c) + " ";
    }
    out.push_back(row);
  }
  return out;
}

// A burst of samples, written together, leaves every day's summary exactly (bit for bit, type for type) as
// the daily upsert run once per sample leaves it: on rows already there, one with the figures a back-fill
// leaves empty, one holding a value of a type the summary does not use, across midnights and back, with
// absent, odd and not-a-number figures.
TEST_F(HistoryWritesTest, ABurstLeavesEachDayAsAnUpsertPerSampleLeavesIt) {
  const double midnight = 1741219200;  // 2025-03-06 00:00 UTC
  std::vector<Reading> readings;
  double at = midnight - 90 * 60;
  for (int i = 0; i < 700; ++i) {
    at += i == 300 ? 86400 : i == 500 ? -86400 - 45 : i % 23 == 0 ? 47 : 60;  // a day ahead, then back
    Reading r = battery(Date::fromUnix(at));
    r.mah = 1000 + (i * 37) % 3999;  // fractions of 5003 that no sum keeps exact
    r.maxMah = 5003 - i % 3;
    r.designMah = 6000 + (i * 7) % 5;  // the latest counts, not the largest
    r.cycleCount = 120 + (i * 3) % 4;
    if (i % 7 == 0) r.designMah.reset();
    if (i % 5 == 0) r.cycleCount.reset();
    r.temperature = 30 + (i % 13) * 0.7;
    if (i % 11 == 0) r.temperature = std::nan("");
    if (i % 17 == 0) r.temperature.reset();
    r.gap = i % 19 == 0;
    r.external = r.charging = (i / 40) % 2 == 1;
    if (i % 29 == 0) r.mah.reset();  // no fraction: no summary
    readings.push_back(r);
  }
  // Rows there before the burst: an ordinary one, one a back-fill made from samples without a fraction,
  // and one with text in a number column.
  const char* seed =
      "INSERT INTO daily VALUES ('2025-03-05', 4990, 6000, 7, 0.25, 0.75, 10.1, 20, 20, 0, 1, 0, 36.6);"
      "INSERT INTO daily (day, minutes, battery_minutes) VALUES ('2025-03-06', 3, 3);"
      "INSERT INTO daily VALUES ('2025-03-07', 'n/a', 6000, 7, 0.25, 0.75, 10.1, 20, 20, 0, 1, 0, NULL);";

  TempDir here;
  auto reference = openFile(here / "reference.sqlite");
  for (int step = 1; step <= history_sql::kSchemaVersion; ++step) runMigrationStep(reference, step);
  ASSERT_TRUE(reference.exec(seed));
  {
    sqlite::Transaction tx(reference);
    sqlite::Statement upsert(reference, history_sql::kUpsertDaily);
    const auto key = utcDayKey();
    std::optional<Date> last;
    for (const Reading& r : readings) {
      const double m = r.gap ? 0 : last ? std::clamp(r.date - *last, 0.0, 360.0) / 60 : 1;
      last = r.date;
      const auto f = r.fraction();
      if (!f) continue;
      const bool hot = r.temperature > 35.0;
      upsert.reset();
      upsert.bindAll({key(r.date), r.maxMah, r.designMah, r.cycleCount, *f, *f, m * *f, m, r.external ? 0.0 : m,
                      *f >= 0.9 ? m : 0.0, hot ? m : 0.0, hot && r.charging ? m : 0.0, r.temperature});
      ASSERT_EQ(upsert.step(), SQLITE_DONE) << reference.errorMessage();
    }
    ASSERT_TRUE(tx.commit());
  }

  ASSERT_EQ(prune(clock.now()), WriteResult::stored);  // creates the file
  {
    auto db = file();
    ASSERT_TRUE(db.exec(seed));
  }
  // The rest queue up behind the first and go in together.
  makeHeldStore();
  std::vector<WriteResult> results;
  for (const Reading& r : readings) store->record(sampleOf(r), [&](WriteResult w) { results.push_back(w); });
  release();
  store->waitIdle();
  loop.runPending();
  EXPECT_EQ(results, std::vector<WriteResult>(readings.size(), WriteResult::stored));
  store.reset();

  auto db = file();
  const auto written = dailyRows(db);
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(written, dailyRows(reference));
}

// Written one at a time, each write folds into the row the write before left, without reading it back: the
// rows must still end as an upsert per sample leaves them, across midnight (a day ahead and back again),
// after a prune that drops the day being summarised, after the store is closed and opened again, and after
// another connection changed the day's row between two writes.
TEST_F(HistoryWritesTest, SamplesWrittenOneByOneLeaveEachDayAsAnUpsertPerSampleLeavesIt) {
  const double midnight = 1741219200;  // 2025-03-06 00:00 UTC
  constexpr int kSamples = 160;
  constexpr int kPruneAt = 40, kReopenAt = 90, kOutsideEditAt = 120;
  std::vector<Reading> readings;
  double at = midnight - 20 * 60;
  for (int i = 0; i < kSamples; ++i) {
    at += i == 60 ? 86400 : i == 75 ? -86400 - 45 : 60;
    Reading r = battery(Date::fromUnix(at));
    r.mah = 1000 + (i * 37) % 3999;
    r.maxMah = 5003 - i % 3;
    r.designMah = 6000 + (i * 7) % 5;
    r.cycleCount = 120 + (i * 3) % 4;
    r.temperature = 30 + (i % 13) * 0.7;
    r.external = r.charging = (i / 10) % 2 == 1;
    readings.push_back(r);
  }
  const auto key = utcDayKey();
  // A prune dated so that the day of the sample before it falls out of the kept summaries.
  const Date pruneNow = readings[kPruneAt - 1].date + HistoryStore::kDailyRetention + 86400;
  const std::string pruneCut = key(pruneNow - HistoryStore::kDailyRetention);
  ASSERT_LT(key(readings[kPruneAt - 1].date), pruneCut);
  const std::string outsideEdit =
      "UPDATE daily SET minutes = minutes + 1000, max_temp = 99.5 WHERE day = '" +
      key(readings[kOutsideEditAt - 1].date) + "'";

  TempDir here;
  auto reference = openFile(here / "reference.sqlite");
  for (int step = 1; step <= history_sql::kSchemaVersion; ++step) runMigrationStep(reference, step);
  {
    sqlite::Statement upsert(reference, history_sql::kUpsertDaily);
    std::optional<Date> last;
    for (int i = 0; i < kSamples; ++i) {
      if (i == kPruneAt) {
        sqlite::Statement drop(reference, history_sql::kPruneDaily);
        drop.bindAll({pruneCut});
        ASSERT_EQ(drop.step(), SQLITE_DONE);
      }
      if (i == kOutsideEditAt) ASSERT_TRUE(reference.exec(outsideEdit));
      const Reading& r = readings[i];
      const double m = last ? std::clamp(r.date - *last, 0.0, 360.0) / 60 : 1;
      last = r.date;
      const double f = *r.fraction();
      const bool hot = r.temperature > 35.0;
      upsert.reset();
      upsert.bindAll({key(r.date), r.maxMah, r.designMah, r.cycleCount, f, f, m * f, m, r.external ? 0.0 : m,
                      f >= 0.9 ? m : 0.0, hot ? m : 0.0, hot && r.charging ? m : 0.0, r.temperature});
      ASSERT_EQ(upsert.step(), SQLITE_DONE) << reference.errorMessage();
    }
  }

  makeStore();
  for (int i = 0; i < kSamples; ++i) {
    if (i == kPruneAt) ASSERT_EQ(prune(pruneNow), WriteResult::stored);
    if (i == kReopenAt) {
      // A store opened anew counts its first sample as one minute, as the reference's first sample does:
      // the reference gets the same minutes only if this sample follows the one before by one minute.
      ASSERT_EQ(readings[i].date - readings[i - 1].date, 60.0);
      store.reset();
      makeStore();
    }
    if (i == kOutsideEditAt) {
      auto outside = file();
      ASSERT_TRUE(outside.exec(outsideEdit));
    }
    ASSERT_EQ(record(sampleOf(readings[i])), WriteResult::stored) << i;
  }
  store.reset();
  auto db = file();
  const auto written = dailyRows(db);
  EXPECT_EQ(written.size(), 2u);
  EXPECT_EQ(written, dailyRows(reference));
}

TEST_F(HistoryWritesTest, BatchesShareOneTimestampAndLaterDuplicatesWin) {
  const Date at = clock.now();
  EXPECT_EQ(insertAppUsage({{"Mail", 1.5}, {"Safari", 20}, {"Mail", 3}}, at), WriteResult::stored);
  EXPECT_EQ(insertAppNet({{"Safari", 100, 5}, {"Music", 7, 0}}, at + 1), WriteResult::stored);
  EXPECT_EQ(insertAppUsage({}, at + 2), WriteResult::stored);
  EXPECT_EQ(insertAppNet({}, at + 2), WriteResult::stored);

  auto db = file();
  const auto usage = rowsOf(db, "SELECT * FROM app_usage ORDER BY app");
  const std::vector<Row> expectedUsage = {{{"ts", "1741262400000"}, {"app", "Mail"}, {"energy_j", "3.0"}},
                                          {{"ts", "1741262400000"}, {"app", "Safari"}, {"energy_j", "20.0"}}};
  EXPECT_EQ(usage, expectedUsage);
  const auto net = rowsOf(db, "SELECT * FROM app_net ORDER BY app");
  const std::vector<Row> expectedNet = {{{"ts", "1741262401000"}, {"app", "Music"}, {"rx", "7"}, {"tx", "0"}},
                                        {{"ts", "1741262401000"}, {"app", "Safari"}, {"rx", "100"}, {"tx", "5"}}};
  EXPECT_EQ(net, expectedNet);
}

TEST_F(HistoryWritesTest, FailedWritesAreLoggedAndReportedNotCountedAsStored) {
  ASSERT_EQ(prune(clock.now()), WriteResult::stored);  // opens the file
  {
    auto db = file();
    ASSERT_TRUE(
        db.exec("DROP TABLE app_usage; DROP TABLE daily;"
                "CREATE TRIGGER refuse BEFORE INSERT ON app_net WHEN NEW.app = 'Bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }

  EXPECT_EQ(insertAppUsage({{"Mail", 1}}, clock.now()), WriteResult::failed);
  EXPECT_TRUE(logged("no such table: app_usage"));

  // A failing row does not stop the batch: the others are committed, and the caller hears of the loss.
  EXPECT_EQ(insertAppNet({{"Good", 1, 1}, {"Bad", 2, 2}, {"Also", 3, 3}}, clock.now()), WriteResult::failed);
  EXPECT_TRUE(logged("error avrine: sqlite step: refused"));

  // Without its day summary the sample row is still written.
  EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::failed);
  EXPECT_TRUE(logged("no such table: daily"));

  EXPECT_EQ(prune(clock.now()), WriteResult::failed);

  store.reset();
  auto db = file();
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM app_net"), 2);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), 1);
}

TEST_F(HistoryWritesTest, PruneKeepsExactlyThirtyDaysOfRowsAnd1095DaysOfSummaries) {
  ASSERT_EQ(prune(clock.now()), WriteResult::stored);  // opens the file
  const Date now = clock.now();
  const long long cutoff = (now - 30 * 86400.0).unixMilliseconds();
  {
    auto db = file();
    for (const char* table : {"sample", "app_usage", "app_net"}) {
      for (long long ts : {cutoff - 1, cutoff, now.unixMilliseconds()}) {
        const std::string sql = std::string("INSERT INTO ") + table + " (ts" +
                                (std::string(table) == "sample" ? "" : ", app") + ") VALUES (?" +
                                (std::string(table) == "sample" ? "" : ", 'x'") + ")";
        sqlite::Statement s(db, sql);
        s.bindAll({ts});
        ASSERT_EQ(s.step(), SQLITE_DONE) << table;
      }
    }
    // now - 1095 days is 2022-03-07 (12:00 UTC): that day stays, the day before goes.
    ASSERT_TRUE(db.exec("INSERT INTO daily (day) VALUES ('2022-03-06'), ('2022-03-07'), ('2025-03-06');"));
  }

  EXPECT_EQ(prune(now), WriteResult::stored);

  auto db = file();
  for (const char* table : {"sample", "app_usage", "app_net"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(scalar(db, std::string("SELECT MIN(ts) FROM ") + table), cutoff);
    EXPECT_EQ(scalar(db, std::string("SELECT COUNT(*) FROM ") + table), 2);
  }
  const auto days = rowsOf(db, "SELECT day FROM daily ORDER BY day");
  EXPECT_EQ(days, (std::vector<Row>{{{"day", "2022-03-07"}}, {{"day", "2025-03-06"}}}));
}

// Without a day key handed in, the store keys days in the system's zone as it is at each write: the
// clock moves to Tokyo between two samples a minute apart, and the second lands on Tokyo's next day.
TEST_F(HistoryWritesTest, TheSystemsDayKeyFollowsAZoneChangeFromOneWriteToTheNext) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> savedZone = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("TZ", "UTC", 1);
  store = std::make_unique<HistoryStore>(dbPath(), loop, clock);
  const Date lateEvening = Date::fromUnix(1741303800);  // 2025-03-06 23:30 UTC, 08:30 the next day in Tokyo
  EXPECT_EQ(record(sampleOf(battery(lateEvening))), WriteResult::stored);
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(record(sampleOf(battery(lateEvening + 60.0))), WriteResult::stored);
  savedZone ? setenv("TZ", savedZone->c_str(), 1) : unsetenv("TZ");

  store.reset();
  auto db = file();
  EXPECT_EQ(rowsOf(db, "SELECT day, minutes FROM daily ORDER BY day"),
            (std::vector<Row>{{{"day", "2025-03-06"}, {"minutes", "1.0"}}, {{"day", "2025-03-07"}, {"minutes", "1.0"}}}));
}

// Samples that queue up behind each other are written together, yet never ahead of what was queued
// between them: a sample recorded after a prune outlives the prune, though it is as old as the ones the
// prune drops. The store's thread is held in its first write meanwhile, so that everything queues.
TEST_F(HistoryWritesTest, QueuedSamplesAreWrittenTogetherButNeverAheadOfLaterOperations) {
  makeHeldStore();
  std::vector<WriteResult> results;
  auto collect = [&](WriteResult r) { results.push_back(r); };

  const Date old = clock.now() - 40 * 86400.0;
  store->record(sampleOf(battery(old)), collect);  // holds the store's thread
  // More than a batch holds: the burst is written in several batches, still ahead of the prune.
  for (int i = 1; i <= 4200; ++i) store->record(sampleOf(battery(old + i * 60.0)), collect);
  store->prune(clock.now(), collect);
  store->record(sampleOf(battery(old + 4201 * 60.0)), collect);
  store->record(sampleOf(battery(clock.now())), collect);
  release();
  store->waitIdle();
  loop.runPending();

  EXPECT_EQ(results, std::vector<WriteResult>(4204, WriteResult::stored));
  store.reset();
  auto db = file();
  EXPECT_EQ(rowsOf(db, "SELECT ts FROM sample ORDER BY ts"),
            (std::vector<Row>{{{"ts", std::to_string((old + 4201 * 60.0).unixMilliseconds())}},
                              {{"ts", std::to_string(clock.now().unixMilliseconds())}}}));
}

TEST_F(HistoryWritesTest, OutcomeReachesTheCallerOnlyThroughTheMainLoop) {
  std::optional<WriteResult> result;
  bool onMain = false;
  theStore().record(sampleOf(battery(clock.now())), [&](WriteResult r) {
    result = r;
    onMain = loop.isMainThread();
  });
  theStore().waitIdle();
  EXPECT_FALSE(result);  // written, but not yet delivered
  loop.runPending();
  EXPECT_EQ(result, WriteResult::stored);
  EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace avrine::test::test_history_writes
