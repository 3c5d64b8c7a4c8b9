#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>

#include "tests/app/history/history_test_support.h"

namespace avrine::test::test_history_queries {
namespace {

class HistoryQueriesTest : public HistoryFixture {
 protected:
  Date noon() const { return Date::fromUnix(kNoonUnix); }
  Date at(double seconds) const { return noon() + seconds; }

  // Opens the store (creating the schema), then writes rows straight into its file.
  sqlite::Database file() {
    fetch<std::vector<DailyStat>>([&](auto done) { theStore().daily(noon(), done); });
    return openFile(dbPath());
  }

  void insert(const std::vector<SampleRow>& rows) {
    auto db = file();
    insertSamples(db, noon(), rows);
  }

  void exec(const std::string& sql) {
    auto db = file();
    std::string error;
    ASSERT_TRUE(db.exec(sql, &error)) << error;
  }

  std::vector<HistoryPoint> points(Date from, Date to, int count) {
    return fetch<std::vector<HistoryPoint>>([&](auto done) { theStore().points(from, to, count, done); });
  }
  std::vector<BatterySession> sessions(Date since, double minimum = 180) {
    return fetch<std::vector<BatterySession>>([&](auto done) { theStore().sessions(since, minimum, done); });
  }
  BatteryEnergy energy(Date from, Date to, double maxGap = 180) {
    return fetch<BatteryEnergy>([&](auto done) { theStore().batteryEnergy(from, to, maxGap, done); });
  }
};

TEST_F(HistoryQueriesTest, BucketsAreAlignedToMultiplesOfTheirWidthAndAtLeastAMinute) {
  // A sample every 30 s over the last 24 hours.
  std::vector<SampleRow> rows;
  for (double t = -86400; t <= 0; t += 30) rows.push_back({t});
  insert(rows);

  struct Case {
    double span;  // seconds before noon
    int count;
    long long widthMs;
  };
  const Case cases[] = {
      {14400, 240, 60000},   // 4 hours in minutes
      {14400, 360, 60000},   // 40 s raised to a minute
      {86400, 360, 240000},  // 24 hours
      {86400, 0, 86400000},  // a count below one counts as one
      {28800, 7, 4114285},   // truncated, so not a divisor of the span
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.span << " s / " << c.count);
    const auto pts = points(at(-c.span), noon(), c.count);
    ASSERT_FALSE(pts.empty());
    for (const auto& p : pts) EXPECT_EQ(p.date.unixMilliseconds() % c.widthMs, 0);
    for (std::size_t i = 1; i < pts.size(); ++i)
      EXPECT_EQ(pts[i].date.unixMilliseconds() - pts[i - 1].date.unixMilliseconds(), c.widthMs);
    // Aligned to the width, not to `from`: the first bucket may start before it, and one or two buckets
    // more than the span holds may appear.
    EXPECT_LE(pts.front().date, at(-c.span));
    const auto whole = static_cast<int>(std::max<long long>(static_cast<long long>(c.span * 1000) / c.widthMs, 1));
    EXPECT_GE(static_cast<int>(pts.size()), whole);
    EXPECT_LE(static_cast<int>(pts.size()), whole + 2);
  }

  EXPECT_TRUE(points(noon() + 10, noon(), 240).empty()) << "from after the upper bound";
}

TEST_F(HistoryQueriesTest, SeriesStopAtNowWhileTotalsCountToTheFarLimit) {
  insert({{-60}, {3600}});  // one sample an hour in the future (a clock that was set back)
  exec("UPDATE sample SET wifi_rx = 100, wifi_tx = 10, eth_rx = 1, eth_tx = 2");
  auto db = file();
  sqlite::Statement s(db, "INSERT INTO app_usage VALUES (?, 'Mail', 5), (?, 'Mail', 7)");
  s.bindAll({at(-60).unixMilliseconds(), at(3600).unixMilliseconds()});
  ASSERT_EQ(s.step(), SQLITE_DONE);

  const Date far = Date::distantFuture();
  EXPECT_EQ(points(at(-7200), far, 120).size(), 1u);
  const auto totals = fetch<NetworkDelta>([&](auto done) { theStore().networkTotals(at(-7200), far, done); });
  EXPECT_EQ(totals, (NetworkDelta{200, 20, 2, 4, 0}));
  const auto apps = fetch<std::vector<AppEnergy>>([&](auto done) { theStore().topApps(at(-7200), far, 5, done); });
  EXPECT_EQ(apps, (std::vector<AppEnergy>{{"Mail", 12}}));
  const auto e = energy(at(-7200), far, 7200);
  EXPECT_EQ(e.seconds, 3660) << "the pair across now counts";
}

TEST_F(HistoryQueriesTest, ChargePointsAverageDischargePowerAndMarkBatteryBuckets) {
  clock.advance(3600);  // the rows lie in the past
  insert({
      // bucket 0: all on external power
      {0, 0.5, 500, 6.0, 1, 1},
      {10, 1.0, 500, 6.0, 1, 1},
      // bucket 1: one row on battery among rows on external power
      {60, 0.5, -1000, 10.0, 1, 0},
      {70, 0.7, -1000, 14.0, 0, 0},
      {80, 0.6, 0, 20.0, 0, 0},  // on battery, no current: not discharging
      // bucket 2: no charge fraction
      {120, std::nullopt, -1000, 8.0, 0, 0},
  });
  const auto pts = points(noon(), noon() + 179, 3);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0], (HistoryPoint{noon(), 0.75, std::nullopt, false}));
  EXPECT_EQ(pts[1].date, noon() + 60);
  EXPECT_NEAR(pts[1].fraction, 0.6, 1e-12);
  EXPECT_EQ(pts[1].watts, 14.0);
  EXPECT_TRUE(pts[1].onBattery);
  EXPECT_EQ(pts[2], (HistoryPoint{noon() + 120, 0.0, 8.0, true}));
}

TEST_F(HistoryQueriesTest, TheBucketHoldingTheHighestSampleIsDrawnAtIt) {
  clock.advance(3600);
  insert({
      // bucket 0: a short burst among light use, averaging to 13 W
      {0, 0.8, -1000, 6.0, 0, 0},
      {10, 0.8, -1000, 20.0, 0, 0},
      // bucket 1: steadier, averaging to 11 W, every sample below the burst
      {60, 0.7, -1000, 10.0, 0, 0},
      {70, 0.7, -1000, 12.0, 0, 0},
      // bucket 2: on the charger at a higher power, which is no draw on battery
      {120, 0.7, 1000, 40.0, 1, 1},
  });
  const auto pts = points(noon(), noon() + 179, 3);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0].watts, 20.0) << "the peak's bucket, so that the chart reaches the peak the page names";
  EXPECT_EQ(pts[1].watts, 11.0) << "every other bucket keeps its mean";
  EXPECT_EQ(pts[2].watts, std::nullopt);
}

TEST_F(HistoryQueriesTest, LoadAndTrafficSeries) {
  clock.advance(3600);
  insert({{0}, {10}, {60}});
  exec(
      "UPDATE sample SET cpu_pct = 0.2, temp_c = 30, cpu_temp = 50, gpu_temp = 40, fan_rpm = 1000, thermal = 1, "
      "wifi_rx = 5, wifi_tx = 6, eth_rx = NULL, eth_tx = 0 WHERE ts = " +
      std::to_string(noon().unixMilliseconds()) +
      ";"
      "UPDATE sample SET cpu_pct = 0.4, temp_c = 32, cpu_temp = 70, thermal = 2 WHERE ts = " +
      std::to_string(at(10).unixMilliseconds()));

  const auto load = fetch<std::vector<LoadPoint>>([&](auto done) { theStore().load(noon(), noon() + 179, 3, done); });
  ASSERT_EQ(load.size(), 2u);
  EXPECT_NEAR(*load[0].cpu, 0.3, 1e-12);
  EXPECT_EQ(load[0].temperature, 31.0);
  EXPECT_EQ(load[0].cpuTemp, 70.0);
  EXPECT_EQ(load[0].gpuTemp, 40.0);
  EXPECT_EQ(load[0].fanRPM, 1000.0);
  EXPECT_TRUE(load[0].throttling);
  EXPECT_EQ(load[1],
            (LoadPoint{noon() + 60, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}));

  // Only rows that carry traffic make points; an empty sum reads 0.
  const auto net =
      fetch<std::vector<NetworkPoint>>([&](auto done) { theStore().networkSeries(noon(), noon() + 179, 3, done); });
  EXPECT_EQ(net, (std::vector<NetworkPoint>{{noon(), 5, 6, 0, 0}}));
}

TEST_F(HistoryQueriesTest, RankingsAreLimitedAndOrderedByTheirTotals) {
  file();
  ASSERT_EQ(insertAppUsage({{"Mail", 5}, {"Safari", 20}, {"Music", 1}}, at(-60)), WriteResult::stored);
  ASSERT_EQ(insertAppUsage({{"Mail", 30}}, noon()), WriteResult::stored);
  ASSERT_EQ(insertAppNet({{"Mail", 100, 0}, {"Safari", 10, 20}, {"Music", 1, 1}}, at(-60)), WriteResult::stored);
  ASSERT_EQ(insertAppNet({{"Safari", 500, 0}}, at(-7200)), WriteResult::stored);

  const auto apps = fetch<std::vector<AppEnergy>>([&](auto done) { theStore().topApps(at(-3600), noon(), 2, done); });
  EXPECT_EQ(apps, (std::vector<AppEnergy>{{"Mail", 35}, {"Safari", 20}}));
  const auto net =
      fetch<std::vector<AppNetwork>>([&](auto done) { theStore().networkApps(at(-3600), noon(), 10, done); });
  EXPECT_EQ(net, (std::vector<AppNetwork>{{"Mail", 100, 0}, {"Safari", 10, 20}, {"Music", 1, 1}}));

  // Equal totals rank by name; a row without an app name takes no place in the ranking.
  exec("INSERT INTO app_usage VALUES (" + std::to_string(at(-30).unixMilliseconds()) + ", NULL, 1000), (" +
       std::to_string(at(-30).unixMilliseconds()) + ", 'Editor', 35)");
  EXPECT_EQ(fetch<std::vector<AppEnergy>>([&](auto done) { theStore().topApps(at(-3600), noon(), 2, done); }),
            (std::vector<AppEnergy>{{"Editor", 35}, {"Mail", 35}}));
  EXPECT_EQ(fetch<std::vector<AppEnergy>>([&](auto done) { theStore().topApps(at(-3600), noon(), -1, done); }).size(),
            4u)
      << "a negative limit keeps every app";
}

// The rankings run on a connection of their own beside the store's thread; queued behind writes that
// have not run yet, they still count them, and they land with the walk queued beside them.
TEST_F(HistoryQueriesTest, RankingsQueuedBehindWritesCountThem) {
  file();
  std::vector<AppEnergy> apps;
  std::vector<AppNetwork> net;
  std::optional<HistoryStore::SampleScanResult> walk;
  for (int round = 1; round <= 3; ++round) {
    theStore().insertAppUsage({{"Mail", 10}, {"Safari", 5}}, at(-60 * round));
    theStore().insertAppNet({{"Mail", 100, 1}}, at(-60 * round));
    theStore().topApps(at(-3600), noon(), 5, [&](auto v) { apps = std::move(v); });
    HistoryStore::SampleScan scan;
    scan.sessions = {{at(-3600), 0}};
    theStore().scan(std::move(scan), [&](auto r) { walk = std::move(r); });
    theStore().networkApps(at(-3600), noon(), 5, [&](auto v) { net = std::move(v); });
    theStore().waitIdle();
    loop.runPending();
    SCOPED_TRACE(round);
    EXPECT_EQ(apps, (std::vector<AppEnergy>{{"Mail", 10.0 * round}, {"Safari", 5.0 * round}}));
    EXPECT_EQ(net, (std::vector<AppNetwork>{{"Mail", 100 * round, round}}));
    EXPECT_TRUE(walk.has_value());
    walk.reset();
  }
}

// Traffic per app over a table of ranges, beside the same ranking grouped in SQL: a range over most of
// the stored span reads the table whole, a shorter one goes through the (ts, app) index, and both give
// what the grouping gives. Rows are stored newest first, so the table's order is not the key's; some
// have no app, no count or a fractional count.
TEST_F(HistoryQueriesTest, TrafficRankingsEqualTheGroupingInSqlOverEveryRange) {
  for (int step = 0; step < 40; ++step) {
    const std::string ts = std::to_string(at(-300.0 * step).unixMilliseconds());
    exec("INSERT INTO app_net VALUES (" + ts + ", 'Mail', " + std::to_string(step * 10) + ", " +
         (step % 3 == 0 ? "NULL" : "7") + "), (" + ts + ", 'Safari', " + std::to_string(400 - step) + ", 2.5), (" + ts +
         ", NULL, 99, 99)" + (step % 4 == 0 ? ", (" + ts + ", 'Music', 5, 5)" : std::string()));
  }
  auto db = file();
  auto grouped = [&](Date from, Date to, int limit) {
    std::vector<AppNetwork> out;
    sqlite::Statement s(db,
                        "SELECT app, COALESCE(SUM(CAST(rx AS INTEGER)), 0) AS i, COALESCE(SUM(CAST(tx AS INTEGER)), 0) "
                        "AS o FROM app_net WHERE app IS NOT NULL AND ts >= ? AND ts <= ? GROUP BY app "
                        "ORDER BY i + o DESC, app LIMIT ?");
    s.bindAll({from.unixMilliseconds(), std::min(to, Date::fromUnix(HistoryStore::kLatestQueryUnix)).unixMilliseconds(),
               limit});
    while (s.step() == SQLITE_ROW) out.push_back({s.textAt(0), s.int64At(1), s.int64At(2)});
    return out;
  };
  struct Case {
    double from, to;  // seconds from noon; the rows span -11700..0
    int limit;
  };
  const Case cases[] = {
      {-11700, 0, 10},         // every row: the table
      {-1e6, 1e12, 2},         // beyond both ends: the table
      {-5850, 0, 10},          // half the span: the table
      {-5700, 0, 10},          // less than half: the index
      {-11700, -9000, -1},     // the oldest stretch: the index
      {-300, -300, 10},        // one timestamp
      {1, 100, 10},            // after every row
      {0, -100, 10},           // a reversed range
      {-1e6, 1e300, 10},       // to the far limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " limit " << c.limit);
    const Date from = at(c.from), to = c.to >= 1e300 ? Date::distantFuture() : at(c.to);
    const auto expected = grouped(from, to, c.limit);
    EXPECT_EQ(fetch<std::vector<AppNetwork>>([&](auto done) { theStore().networkApps(from, to, c.limit, done); }),
              expected);
  }
  EXPECT_FALSE(grouped(at(-11700), at(0), 10).empty());
}

// A scan of both the charge and the usage columns walks them on two connections at once. Both walks see
// the same rows: every write queued before the scan and none queued after it, although nothing waits
// between them. One row per bucket, so each series has a point per row it saw.
TEST_F(HistoryQueriesTest, BothWalksOfAScanSeeTheSameWrites) {
  file();
  auto sampleAt = [](Date d) {
    Sample s = sampleOf(battery(d));
    s.load.cpu = 0.5;
    s.network = NetworkDelta{1, 2, 3, 4, 60};
    return s;
  };
  std::optional<HistoryStore::SampleScanResult> walk;
  for (int round = 1; round <= 5; ++round) {
    theStore().record(sampleAt(at(-600 + 120 * round)));
    HistoryStore::SampleScan scan;
    scan.points = {{at(-3600), Date::distantFuture(), 60}};
    scan.load = {at(-3600), Date::distantFuture(), 60};
    scan.network = {at(-3600), Date::distantFuture(), 60};
    scan.networkTotals = DateInterval{at(-3600), Date::distantFuture()};
    scan.energy = {{at(-3600), Date::distantFuture(), 180}};
    theStore().scan(std::move(scan), [&](auto r) { walk = std::move(r); });
    theStore().record(sampleAt(at(-600 + 120 * round + 60)));
    theStore().waitIdle();
    loop.runPending();
    SCOPED_TRACE(round);
    ASSERT_TRUE(walk.has_value());
    const std::size_t rows = 2 * static_cast<std::size_t>(round) - 1;
    ASSERT_EQ(walk->points.size(), 1u);
    EXPECT_EQ(walk->points[0].size(), rows);
    EXPECT_EQ(walk->load.size(), rows);
    EXPECT_EQ(walk->network.size(), rows);
    EXPECT_EQ(walk->networkTotals.wifiIn, static_cast<std::int64_t>(rows));
    walk.reset();
  }
}

TEST_F(HistoryQueriesTest, SessionsSplitAtPowerChangesFromATableOfRows) {
  using K = BatterySession::Kind;
  struct Case {
    const char* name;
    std::vector<SampleRow> rows;
    std::vector<BatterySession> expected;  // newest first
  };
  // On battery discharging, charging, and plugged in without charging.
  auto bat = [](double t, double pct, double w = 10) { return SampleRow{t, pct, -1000, w, 0, 0}; };
  auto chg = [](double t, double pct, double w = 20) { return SampleRow{t, pct, 1500, w, 1, 1}; };
  auto held = [](double t, double pct) { return SampleRow{t, pct, 0, 0.0, 1, 0}; };
  const Date n = noon();
  const Case cases[] = {
      {"a run too short is dropped", {bat(0, 0.9), bat(150, 0.88), chg(160, 0.88)}, {}},
      {"battery, then charging",
       {bat(0, 0.9, 8), bat(100, 0.85, 12), bat(200, 0.8), chg(300, 0.8), chg(600, 0.9)},
       {{K::charging, n + 300, n + 600, 0.8, 0.9, 20.0}, {K::battery, n, n + 200, 0.9, 0.8, 10.0}}},
      {"plugged in without charging splits two battery runs",
       {bat(0, 0.9), bat(200, 0.8), held(300, 0.8), bat(400, 0.8), bat(700, 0.7)},
       {{K::battery, n + 400, n + 700, 0.8, 0.7, 10.0}, {K::battery, n, n + 200, 0.9, 0.8, 10.0}}},
      {"a pause in the samples does not split a run",
       {bat(0, 0.9), bat(60, 0.89), bat(7200, 0.5)},
       {{K::battery, n, n + 7200, 0.9, 0.5, 10.0}}},
      {"power only while current flows the run's way; none leaves it absent",
       {SampleRow{0, 0.9, 0, 5.0, 0, 0}, SampleRow{200, 0.8, 0, 5.0, 0, 0}},
       {{K::battery, n, n + 200, 0.9, 0.8, std::nullopt}}},
      {"an unknown external flag counts as battery; an absent charge as 0",
       {SampleRow{0, std::nullopt, -1000, 10.0, std::nullopt, 0}, bat(200, 0.8)},
       {{K::battery, n, n + 200, 0.0, 0.8, 10.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sample");
    insert(c.rows);
    EXPECT_EQ(sessions(at(-60)), c.expected);
  }
  EXPECT_EQ(sessions(at(1)).size(), 0u) << "rows before `since` are not read";
}

TEST_F(HistoryQueriesTest, BatteryEnergyByTheTrapezoidRule) {
  struct Case {
    const char* name;
    std::vector<SampleRow> rows;
    double joules;
    double seconds;
  };
  auto bat = [](double t, double w, long long gap = 0) { return SampleRow{t, 0.5, -1000, w, 0, 0, gap}; };
  const Case cases[] = {
      {"two discharging rows a minute apart", {bat(0, 10), bat(60, 12)}, 660, 60},
      {"further apart than the maximum gap", {bat(0, 10), bat(200, 12)}, 0, 0},
      {"the second row follows a wake", {bat(0, 10), bat(60, 12, 1)}, 0, 0},
      {"a row without power", {bat(0, 10), SampleRow{60, 0.5, -1000, std::nullopt, 0, 0}, bat(120, 10)}, 0, 0},
      {"a row on external power breaks the pair",
       {bat(0, 10), SampleRow{60, 0.5, -1000, 10.0, 1, 0}, bat(120, 10)},
       0,
       0},
      {"a row without current is not discharging", {bat(0, 10), SampleRow{60, 0.5, std::nullopt, 10.0, 0, 0}}, 0, 0},
      {"three rows add up", {bat(0, 10), bat(60, 10), bat(180, 20)}, 600 + 1800, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sample");
    insert(c.rows);
    EXPECT_EQ(energy(at(-60), at(3600)), (BatteryEnergy{c.joules, c.seconds}));
  }
}

// The series as SQL's grouping gives them, to hold the walk against: the same buckets, the same
// averages and extremes with missing values left out.
struct GroupedSeries {
  std::vector<HistoryPoint> points;
  std::vector<LoadPoint> load;
  std::vector<NetworkPoint> network;
};

GroupedSeries groupedInSql(sqlite::Database& db, long long width, long long from, long long upper) {
  GroupedSeries out;
  auto run = [&](const char* sql, auto row) {
    sqlite::Statement s(db, sql);
    ASSERT_TRUE(s.ok()) << db.errorMessage();
    s.bindAll({width, width, from, upper});
    while (s.step() == SQLITE_ROW) row(s);
  };
  // The bucket of the highest draw (the first of equals) is drawn at that draw.
  std::optional<double> peak;
  std::size_t peakAt = 0;
  run("SELECT (ts / ?) * ? AS b, AVG(pct), AVG(CASE WHEN external = 0 AND ma < 0 THEN watts END), MIN(external), "
      "MAX(CASE WHEN external = 0 AND ma < 0 THEN watts END) "
      "FROM sample WHERE ts >= ? AND ts <= ? GROUP BY b ORDER BY b",
      [&](const sqlite::Statement& s) {
        out.points.push_back({Date::fromUnixMilliseconds(s.int64At(0)), s.isNull(1) ? 0.0 : s.doubleAt(1),
                              s.optionalDouble(2), !s.isNull(3) && s.int64At(3) == 0});
        if (const auto most = s.optionalDouble(4); most && (!peak || *most > *peak)) {
          peak = most;
          peakAt = out.points.size() - 1;
        }
      });
  if (peak) out.points[peakAt].watts = peak;
  run("SELECT (ts / ?) * ? AS b, AVG(cpu_pct), AVG(temp_c), MAX(cpu_temp), MAX(gpu_temp), MAX(fan_rpm), "
      "MAX(thermal) FROM sample WHERE ts >= ? AND ts <= ? GROUP BY b ORDER BY b",
      [&](const sqlite::Statement& s) {
        out.load.push_back({Date::fromUnixMilliseconds(s.int64At(0)), s.optionalDouble(1), s.optionalDouble(2),
                            s.optionalDouble(3), s.optionalDouble(4), s.optionalDouble(5),
                            !s.isNull(6) && s.int64At(6) >= 2});
      });
  run("SELECT (ts / ?) * ? AS b, SUM(wifi_rx), SUM(wifi_tx), SUM(eth_rx), SUM(eth_tx) FROM sample "
      "WHERE ts >= ? AND ts <= ? AND wifi_rx IS NOT NULL GROUP BY b ORDER BY b",
      [&](const sqlite::Statement& s) {
        out.network.push_back(
            {Date::fromUnixMilliseconds(s.int64At(0)), s.int64At(1), s.int64At(2), s.int64At(3), s.int64At(4)});
      });
  return out;
}

void expectSamePoints(const std::vector<HistoryPoint>& a, const std::vector<HistoryPoint>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].date, b[i].date);
    EXPECT_DOUBLE_EQ(a[i].fraction, b[i].fraction);
    ASSERT_EQ(a[i].watts.has_value(), b[i].watts.has_value());
    if (a[i].watts) {
      EXPECT_DOUBLE_EQ(*a[i].watts, *b[i].watts);
    }
    EXPECT_EQ(a[i].onBattery, b[i].onBattery);
  }
}

void expectSameOptional(std::optional<double> a, std::optional<double> b) {
  ASSERT_EQ(a.has_value(), b.has_value());
  if (a) {
    EXPECT_DOUBLE_EQ(*a, *b);
  }
}

TEST_F(HistoryQueriesTest, TheWalkGivesTheSeriesThatGroupingInSqlGives) {
  clock.advance(86400);
  // Two days of rows every 37 s with every kind of gap in the figures: missing values, rows on and off
  // the charger, sensor and traffic columns missing in stretches.
  std::vector<SampleRow> rows;
  for (int i = 0; i < 4000; ++i) {
    SampleRow r{i * 37.0};
    r.pct = i % 11 == 0 ? std::nullopt : std::optional<double>(0.2 + (i % 70) / 100.0);
    r.ma = i % 13 == 0 ? std::nullopt : std::optional<long long>(i % 5 == 0 ? 900 : -700 - i % 300);
    r.watts = i % 17 == 0 ? std::nullopt : std::optional<double>(5 + (i % 23) * 0.37);
    r.external = i % 19 == 0 ? std::nullopt : std::optional<long long>((i / 40) % 3 == 0);
    r.charging = (i / 40) % 3 == 0;
    rows.push_back(r);
  }
  insert(rows);
  exec(
      "UPDATE sample SET cpu_pct = CASE WHEN ts % 7 = 0 THEN NULL ELSE (ts % 1000) / 1000.0 END, "
      "temp_c = CASE WHEN ts % 5 = 0 THEN NULL ELSE 25 + (ts % 900) / 100.0 END, "
      "cpu_temp = CASE WHEN (ts / 3600000) % 4 = 0 THEN NULL ELSE 40 + ts % 37 END, "
      "gpu_temp = 30 + ts % 29, fan_rpm = CASE WHEN ts % 3 = 0 THEN NULL ELSE 1000 + ts % 777 END, "
      "thermal = ts % 4, "
      "wifi_rx = CASE WHEN (ts / 1800000) % 5 = 0 THEN NULL ELSE ts % 5000 END, "
      "wifi_tx = ts % 300, eth_rx = CASE WHEN ts % 2 = 0 THEN NULL ELSE 7 END, eth_tx = ts % 11");

  struct Case {
    double from, to;  // seconds from noon of the first day
    int count;
  };
  const Case cases[] = {{0, 86400, 360}, {3600, 150000, 200}, {-500, 40000, 7}, {50000, 200000, 120}};
  auto db = file();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " / " << c.count);
    const Date from = at(c.from), to = std::min(at(c.to), clock.now());
    const long long width = std::max((to.unixMilliseconds() - from.unixMilliseconds()) / c.count, 60000LL);
    const auto expected = groupedInSql(db, width, from.unixMilliseconds(), to.unixMilliseconds());
    ASSERT_FALSE(expected.points.empty());
    ASSERT_FALSE(expected.network.empty());

    expectSamePoints(points(from, at(c.to), c.count), expected.points);
    const auto load = fetch<std::vector<LoadPoint>>([&](auto done) { theStore().load(from, at(c.to), c.count, done); });
    ASSERT_EQ(load.size(), expected.load.size());
    for (std::size_t i = 0; i < load.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(load[i].date, expected.load[i].date);
      expectSameOptional(load[i].cpu, expected.load[i].cpu);
      expectSameOptional(load[i].temperature, expected.load[i].temperature);
      EXPECT_EQ(load[i].cpuTemp, expected.load[i].cpuTemp);
      EXPECT_EQ(load[i].gpuTemp, expected.load[i].gpuTemp);
      EXPECT_EQ(load[i].fanRPM, expected.load[i].fanRPM);
      EXPECT_EQ(load[i].throttling, expected.load[i].throttling);
    }
    const auto network =
        fetch<std::vector<NetworkPoint>>([&](auto done) { theStore().networkSeries(from, at(c.to), c.count, done); });
    EXPECT_EQ(network, expected.network);
  }
}

TEST_F(HistoryQueriesTest, AScanOfManyPartsAnswersWhatEachReadAnswersAlone) {
  clock.advance(86400);
  std::vector<SampleRow> rows;
  for (int i = 0; i < 2000; ++i) {
    const bool plugged = (i / 150) % 2 == 1;
    rows.push_back({i * 60.0, 0.3 + (i % 200) / 400.0, plugged ? 1200 : -900, 8 + i % 9, plugged, plugged,
                    i % 97 == 0});
  }
  insert(rows);
  exec("UPDATE sample SET wifi_rx = ts % 900, wifi_tx = 3, eth_rx = 1, eth_tx = ts % 2, cpu_pct = 0.5");

  const Date far = Date::distantFuture();
  HistoryStore::SampleScan scan;
  scan.points = {{at(0), far, 200}, {at(80000), far, 50}};
  scan.load = {at(3600), at(90000), 120};
  scan.network = {at(0), far, 30};
  scan.networkTotals = DateInterval{at(7200), far};
  scan.sessions = {{at(1000), 180}};
  scan.energy = {{at(0), far, 180}, {at(50000), at(60000), 180}, {at(-100), at(30), 180}};
  const auto all = fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan(scan, done); });

  ASSERT_EQ(all.points.size(), 2u);
  EXPECT_EQ(all.points[0], points(at(0), far, 200));
  EXPECT_EQ(all.points[1], points(at(80000), far, 50));
  EXPECT_EQ(all.load,
            fetch<std::vector<LoadPoint>>([&](auto done) { theStore().load(at(3600), at(90000), 120, done); }));
  EXPECT_EQ(all.network,
            fetch<std::vector<NetworkPoint>>([&](auto done) { theStore().networkSeries(at(0), far, 30, done); }));
  EXPECT_EQ(all.networkTotals, fetch<NetworkDelta>([&](auto done) { theStore().networkTotals(at(7200), far, done); }));
  EXPECT_EQ(all.sessions, sessions(at(1000)));
  ASSERT_EQ(all.energy.size(), 3u);
  EXPECT_EQ(all.energy[0], energy(at(0), far));
  EXPECT_EQ(all.energy[1], energy(at(50000), at(60000)));
  EXPECT_EQ(all.energy[2], energy(at(-100), at(30)));
  EXPECT_GT(all.energy[1].seconds, 0);
  EXPECT_FALSE(all.sessions.empty());

  EXPECT_EQ(fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan({}, done); }).points.size(), 0u)
      << "a scan of no parts reads nothing and answers nothing";
}

// Samples kept in memory answer a scan as the store answers it over the same samples: every part, from rows
// handed over by a scan of the store and from samples added one by one, with values SQLite stores in its own
// way (a real that is not a number, whole numbers in real columns, no traffic), a sample of a time already
// there, and a sample put before the last (a clock set back).
TEST_F(HistoryQueriesTest, ASampleWindowAnswersAScanAsTheStoreDoesOverTheSameSamples) {
  clock.advance(6 * 3600);
  const Date start = noon();
  const auto sample = [&](int i) {
    Sample s;
    s.reading.date = start + 60.0 * i;
    s.reading.mah = 4000 - i * 3;
    s.reading.maxMah = 5000;
    s.reading.mv = 11800 + i % 5;
    const bool plugged = (i / 70) % 2 == 1;
    s.reading.ma = plugged ? 1500 : -(700 + i % 9 * 40);
    s.reading.external = plugged;
    s.reading.charging = plugged && i % 4 != 0;
    s.reading.gap = i % 97 == 5;
    s.reading.temperature = i % 50 == 7 ? std::nan("") : 30.0 + i % 6;
    s.load.cpu = i % 10 * 0.1;
    s.load.thermal = i % 33 < 3 ? 3 : 0;
    s.load.cpuTemp = 40.0 + i % 25;  // whole numbers in a real column
    if (i % 11 != 0) s.load.gpuTemp = 35.5 + i % 20;
    if (i % 3 != 0) s.load.fanRPM = 2000.0 + i;
    if (i % 13 != 0) s.network = NetworkDelta{1000L * i, 10L * i, i % 3 == 0 ? 500 : 0, 7, 60};
    return s;
  };
  const Date far = Date::distantFuture();
  HistoryStore::SampleScan scan;
  scan.points = {{start, far, 96}, {start + 7200, far, 48}};
  scan.load = {start + 3600, far, 48};
  scan.network = {start, far, 60};
  scan.networkTotals = DateInterval{start + 1800, far};
  scan.sessions = {{start, 180}};
  scan.energy = {{start, far, 180}, {start + 600, start + 9000, 120}};
  scan.peaks = {DateInterval{start, far}, DateInterval{start + 300, start + 4000}};
  const auto same = [&](const HistoryStore::SampleScanResult& a, const HistoryStore::SampleScanResult& b) {
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.load, b.load);
    EXPECT_EQ(a.network, b.network);
    EXPECT_EQ(a.networkTotals, b.networkTotals);
    EXPECT_EQ(a.sessions, b.sessions);
    EXPECT_EQ(a.energy, b.energy);
    EXPECT_EQ(a.peaks, b.peaks);
  };

  // Three hours in the store; the window takes them from a scan of it.
  for (int i = 0; i < 180; ++i) record(sample(i));
  HistoryStore::SampleScan rows;
  rows.rowsFrom = start;
  auto seeded = fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan(rows, done); }).rows;
  ASSERT_EQ(seeded.size(), 180u);
  SampleWindow window;
  window.reset(std::move(seeded));
  same(window.scan(scan, clock.now()), fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan(scan, done); }));

  // Three more, one by one, to both.
  for (int i = 180; i < 360; ++i) {
    record(sample(i));
    window.add(sample(i));
  }
  // The same time again with other values, and one put before the last.
  Sample again = sample(200);
  again.reading.mah = 100;
  again.load.cpuTemp = 99;
  record(again);
  window.add(again);
  Sample early = sample(100);
  early.reading.date = early.reading.date + 30;
  record(early);
  window.add(early);
  EXPECT_EQ(window.size(), 361u);
  const auto stored = fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan(scan, done); });
  EXPECT_GE(stored.points[0].size(), 60u);
  EXPECT_GT(stored.energy[0].joules, 0);
  EXPECT_FALSE(stored.sessions.empty());
  same(window.scan(scan, clock.now()), stored);

  // Rows handed over by a later scan replace those up to its last row; the window's later rows stay.
  window.add(sample(400));
  rows.rowsFrom = start + 3600;
  window.reset(fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan(rows, done); }).rows);
  EXPECT_EQ(window.size(), 361u - 60u + 1u);
  window.dropBefore(start + 7200);
  EXPECT_EQ(window.size(), 361u - 121u + 1u);
  record(sample(400));
  HistoryStore::SampleScan late = scan;
  late.points = {{start + 7200, far, 96}};
  late.load = {start + 7200, far, 48};
  late.network = {start + 7200, far, 60};
  late.networkTotals = DateInterval{start + 7200, far};
  late.sessions = {{start + 7200, 180}};
  late.energy = {{start + 7200, far, 180}};
  late.peaks = {DateInterval{start + 7200, far}};
  same(window.scan(late, clock.now()), fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan(late, done); }));
}

// A peak is one sample's own power drawn on battery, within its range's ends; charging, plugged in and
// unmeasured samples draw nothing from the battery, and a range with no draw has no peak.
TEST_F(HistoryQueriesTest, APeakIsTheHighestSampleDrawnOnBatteryInItsRange) {
  std::vector<SampleRow> rows;
  for (int i = 0; i <= 60; ++i) rows.push_back({i * 60.0, 0.5, -1000, 8.0});
  rows[10].watts = 25.0;                         // one minute's spike
  rows[20] = {20 * 60.0, 0.5, 1500, 60.0, 1, 1};  // charging
  rows[30] = {30 * 60.0, 0.5, -200, 40.0, 1, 0};  // plugged in, the charger short of the load
  rows[40].watts = std::nullopt;
  rows[50].watts = 30.0;
  insert(rows);

  struct Case {
    const char* name;
    double from, to;
    std::optional<double> peak;
  };
  const Case cases[] = {
      {"the whole hour", 0, 3600, 30.0},
      {"the spike at both ends", 600, 600, 25.0},
      {"between the two spikes", 660, 2940, 8.0},
      {"only the charger", 1200, 1200, std::nullopt},
      {"only a sample without power", 2400, 2400, std::nullopt},
      {"after the last sample", 3700, 9000, std::nullopt},
  };
  HistoryStore::SampleScan scan;
  for (const Case& c : cases) scan.peaks.push_back({at(c.from), at(c.to)});
  scan.peaks.push_back({at(0), Date::distantFuture()});
  const auto all = fetch<HistoryStore::SampleScanResult>([&](auto done) { theStore().scan(scan, done); });
  ASSERT_EQ(all.peaks.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(all.peaks[i], cases[i].peak) << cases[i].name;
  EXPECT_EQ(all.peaks.back(), std::optional(30.0)) << "to the distant future";

  double highestBucket = 0;
  for (const auto& p : points(at(0), at(3600), 6)) highestBucket = std::max(highestBucket, p.watts.value_or(0));
  EXPECT_LT(highestBucket, 25.0) << "the buckets average the spikes away";
}

TEST_F(HistoryQueriesTest, SpanAverageAndEstimatorRows) {
  file();
  const auto span = [&](Date after) {
    return fetch<std::optional<DateInterval>>([&](auto done) { theStore().appUsageSpan(after, 300, done); });
  };
  EXPECT_EQ(span(noon()), std::nullopt);
  ASSERT_EQ(insertAppUsage({{"Mail", 1}}, at(-600)), WriteResult::stored);
  ASSERT_EQ(insertAppUsage({{"Mail", 1}}, at(-60)), WriteResult::stored);
  EXPECT_EQ(span(at(-3600)), (DateInterval{at(-900), at(-60)}));
  EXPECT_EQ(span(at(-60)), std::nullopt) << "strictly after the date";

  std::vector<SampleRow> rows;
  for (int i = 0; i < 29; ++i) rows.push_back({i * 60.0, 0.5, -1000, 10.0 + i % 2});
  rows.push_back({3000, 0.5, 100, 50.0, 1, 1});  // charging: not counted
  insert(rows);
  const auto average = [&](int minimum) {
    return fetch<std::optional<double>>([&](auto done) { theStore().averageDischargeWatts(at(-60), minimum, done); });
  };
  EXPECT_EQ(average(30), std::nullopt);
  ASSERT_TRUE(average(29).has_value());
  EXPECT_NEAR(*average(29), 10.0 + 14.0 / 29.0, 1e-12);

  exec("UPDATE sample SET mah = 2500, max_mah = 5000, os_estimate_min = 90 WHERE ts = " +
       std::to_string(noon().unixMilliseconds()));
  const auto readings = fetch<std::vector<Reading>>([&](auto done) { theStore().estimatorSamples(at(-1), done); });
  ASSERT_EQ(readings.size(), 30u);
  Reading first;
  first.date = noon();
  first.mah = 2500;
  first.maxMah = 5000;
  first.mv = 12000;
  first.ma = -1000;
  first.osMinutesToEmpty = 90;
  EXPECT_EQ(readings.front(), first);
  EXPECT_TRUE(readings.back().charging);
  EXPECT_TRUE(readings.back().external);
  EXPECT_LT(readings.front().date, readings.back().date);
}

TEST_F(HistoryQueriesTest, DailySummariesFromTheWholeFirstDay) {
  exec(
      "INSERT INTO daily VALUES ('2025-03-04', 5000, 6000, 100, 0.2, 0.9, 30, 60, 40, 10, 5, 1, 36.5);"
      "INSERT INTO daily VALUES ('2025-03-05', NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 0, 0, 0, NULL);"
      "INSERT INTO daily VALUES ('2025-03-06', 5100, 6000, 101, 0.5, 0.6, 11, 20, 0, 0, 0, 0, 30);");
  // Since the evening of 5 March: that whole day is included.
  const auto days = fetch<std::vector<DailyStat>>(
      [&](auto done) { theStore().daily(Date::fromUnix(kNoonUnix - 86400 + 6 * 3600), done); });
  ASSERT_EQ(days.size(), 2u);
  DailyStat empty;
  empty.day = Date::fromUnix(kNoonUnix - 86400 - 12 * 3600);  // midnight UTC, 5 March
  EXPECT_EQ(days[0], empty);
  EXPECT_EQ(days[1].day, Date::fromUnix(kNoonUnix - 12 * 3600));
  EXPECT_EQ(days[1].maxMah, 5100);
  EXPECT_EQ(days[1].cycles, 101);
  EXPECT_EQ(days[1].averageFraction, 11.0 / 20.0);
  EXPECT_EQ(days[1].maxTemperature, 30.0);
}

TEST_F(HistoryQueriesTest, EveryQueryAnswersItsEmptyValueWithoutADatabase) {
  writeFile(dir / "blocker", "a file where the folder should be");
  makeStore(dir / "blocker" / "avrine.sqlite");
  const Date far = Date::distantFuture();
  EXPECT_TRUE(points(at(-3600), far, 10).empty());
  EXPECT_TRUE(fetch<std::vector<LoadPoint>>([&](auto d) { theStore().load(at(-3600), far, 10, d); }).empty());
  EXPECT_TRUE(
      fetch<std::vector<NetworkPoint>>([&](auto d) { theStore().networkSeries(at(-3600), far, 10, d); }).empty());
  EXPECT_EQ(fetch<NetworkDelta>([&](auto d) { theStore().networkTotals(at(-3600), far, d); }), NetworkDelta{});
  EXPECT_TRUE(fetch<std::vector<AppNetwork>>([&](auto d) { theStore().networkApps(at(-3600), far, 5, d); }).empty());
  EXPECT_TRUE(fetch<std::vector<AppEnergy>>([&](auto d) { theStore().topApps(at(-3600), far, 5, d); }).empty());
  EXPECT_TRUE(sessions(at(-3600)).empty());
  EXPECT_EQ(energy(at(-3600), far), BatteryEnergy{});
  EXPECT_EQ(fetch<std::optional<DateInterval>>([&](auto d) { theStore().appUsageSpan(at(-3600), 300, d); }),
            std::nullopt);
  EXPECT_EQ(fetch<std::optional<double>>([&](auto d) { theStore().averageDischargeWatts(at(-3600), 0, d); }),
            std::nullopt);
  EXPECT_TRUE(fetch<std::vector<DailyStat>>([&](auto d) { theStore().daily(at(-3600), d); }).empty());
  EXPECT_TRUE(fetch<std::vector<Reading>>([&](auto d) { theStore().estimatorSamples(at(-3600), d); }).empty());
  HistoryStore::SampleScan scan;
  scan.points = {{at(-3600), far, 10}, {at(-60), far, 10}};
  scan.energy = {{at(-3600), far, 180}};
  const auto scanned = fetch<HistoryStore::SampleScanResult>([&](auto d) { theStore().scan(scan, d); });
  EXPECT_EQ(scanned.points, (std::vector<std::vector<HistoryPoint>>(2))) << "an empty list per series asked";
  EXPECT_EQ(scanned.energy, (std::vector<BatteryEnergy>(1)));
}

TEST(HistoryDayStart, KeysParseToLocalMidnightAndOthersToNothing) {
  const auto berlin = dayStartIn("Europe/Berlin");
  // 2025-03-30 is the day the clocks go forward; its midnight is still at +01:00.
  EXPECT_EQ(berlin("2025-03-30"), Date::fromUnix(1743289200));
  EXPECT_EQ(berlin("2025-10-27"), Date::fromUnix(1761519600));
  for (const char* bad : {"", "2025-3-30", "2025-03-30x", "2025-13-01", "2025-02-30", "yyyy-mm-dd"})
    EXPECT_EQ(berlin(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace avrine::test::test_history_queries
