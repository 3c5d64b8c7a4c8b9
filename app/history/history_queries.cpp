#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "app/history/history_store.h"
#include "shared/calendar/calendar.h"

namespace avrine {

std::function<std::optional<Date>(const std::string&)> dayStartIn(std::string timeZoneId) {
  return [timeZoneId = std::move(timeZoneId)](const std::string& key) -> std::optional<Date> {
    int year = 0, month = 0, day = 0;
    char rest = 0;
    if (key.size() != 10 || std::sscanf(key.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &rest) != 3)
      return std::nullopt;
    // A new calendar per key, so that a change of the system's time zone is followed.
    return cal::Calendar("en_US_POSIX", timeZoneId).date({year, month, day});
  };
}

namespace {

// Aggregation happens in SQL: the series return one row per bucket, the totals one row, the rankings
// at most their limit; only the sessions and the battery energy walk every row of their range.
constexpr const char* kPointsSql =
    "SELECT (ts / ?) * ? AS b, AVG(pct), AVG(CASE WHEN external = 0 AND ma < 0 THEN watts END), MIN(external)\n"
    "FROM sample WHERE ts >= ? AND ts <= ? GROUP BY b ORDER BY b";
constexpr const char* kLoadSql =
    "SELECT (ts / ?) * ? AS b, AVG(cpu_pct), AVG(temp_c), MAX(cpu_temp), MAX(gpu_temp), MAX(fan_rpm), MAX(thermal)\n"
    "FROM sample WHERE ts >= ? AND ts <= ? GROUP BY b ORDER BY b";
constexpr const char* kNetworkSeriesSql =
    "SELECT (ts / ?) * ? AS b, SUM(wifi_rx), SUM(wifi_tx), SUM(eth_rx), SUM(eth_tx)\n"
    "FROM sample WHERE ts >= ? AND ts <= ? AND wifi_rx IS NOT NULL GROUP BY b ORDER BY b";
constexpr const char* kNetworkTotalsSql =
    "SELECT SUM(wifi_rx), SUM(wifi_tx), SUM(eth_rx), SUM(eth_tx) FROM sample WHERE ts >= ? AND ts <= ?";
constexpr const char* kNetworkAppsSql =
    "SELECT app, SUM(rx), SUM(tx) FROM app_net WHERE ts >= ? AND ts <= ? GROUP BY app ORDER BY SUM(rx) + SUM(tx) "
    "DESC LIMIT ?";
constexpr const char* kTopAppsSql =
    "SELECT app, SUM(energy_j) AS j FROM app_usage WHERE ts >= ? AND ts <= ? GROUP BY app ORDER BY j DESC LIMIT ?";
constexpr const char* kSessionsSql =
    "SELECT ts, pct, CASE WHEN (external = 0 AND ma < 0) OR (charging = 1 AND ma > 0) THEN watts END, external, "
    "charging FROM sample WHERE ts >= ? ORDER BY ts";
constexpr const char* kBatteryEnergySql =
    "SELECT ts, watts, external, ma, gap FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts";
constexpr const char* kAppUsageSpanSql = "SELECT MIN(ts), MAX(ts) FROM app_usage WHERE ts > ?";
constexpr const char* kAverageDischargeSql =
    "SELECT AVG(watts), COUNT(*) FROM sample WHERE ts >= ? AND external = 0 AND ma < 0 AND watts IS NOT NULL";
constexpr const char* kDailySql =
    "SELECT day, max_mah, design_mah, cycles, min_pct, max_pct, pct_minutes, minutes, battery_minutes,\n"
    "       above90_minutes, hot_minutes, charging_hot_minutes, max_temp\n"
    "FROM daily WHERE day >= ? ORDER BY day";
constexpr const char* kEstimatorSamplesSql =
    "SELECT ts, mah, max_mah, mv, ma, charging, external, gap, os_estimate_min FROM sample WHERE ts >= ? ORDER BY ts";

constexpr const char* kContentsSql =
    "SELECT (SELECT COUNT(*) FROM sample), (SELECT COUNT(*) FROM daily), (SELECT COUNT(*) FROM app_usage), "
    "(SELECT COUNT(*) FROM app_net), (SELECT MIN(ts) FROM sample), (SELECT MAX(ts) FROM sample)";

constexpr long long kMinimumBucketMs = 60000;

Date dateOf(const sqlite::Statement& s, int column) { return Date::fromUnixMilliseconds(s.int64At(column)); }
bool isOne(const sqlite::Statement& s, int column) { return !s.isNull(column) && s.int64At(column) == 1; }

// Prepares `sql`, binds `values` and hands every row to `row`. A statement that cannot be prepared
// reads nothing; stepping stops at the first result that is not a row.
template <class Row>
void each(sqlite::Database& db, const char* sql, std::initializer_list<sqlite::Value> values, Row row) {
  sqlite::Statement s(db, sql);
  if (!s.ok()) return;
  s.bindAll(values);
  while (s.step() == SQLITE_ROW) row(s);
}

// The three series share their bounds and bucket rule.
struct Buckets {
  long long width;
  long long from;
  long long upper;
};

Buckets bucketsOf(Date from, Date upper, int count) {
  const long long lo = from.unixMilliseconds();
  const long long hi = upper.unixMilliseconds();
  return {std::max((hi - lo) / std::max(count, 1), kMinimumBucketMs), lo, hi};
}

template <class Row>
void eachBucket(sqlite::Database& db, const char* sql, const Buckets& b, Row row) {
  each(db, sql, {b.width, b.width, b.from, b.upper}, row);
}

}  // namespace

// The series stop at the current date; the totals and rankings at a fixed far date, so that a caller's
// distant-future `to` counts every stored row.
namespace {
Date seriesUpper(Date to, Date now) { return std::min(to, now); }
Date totalsUpper(Date to) { return std::min(to, Date::fromUnix(HistoryStore::kLatestQueryUnix)); }
}  // namespace

void HistoryStore::points(Date from, Date to, int count, Reply<std::vector<HistoryPoint>> done) {
  const Buckets b = bucketsOf(from, seriesUpper(to, clock_.now()), count);
  query<std::vector<HistoryPoint>>(std::move(done), {}, [b](sqlite::Database& db, std::vector<HistoryPoint>& out) {
    eachBucket(db, kPointsSql, b, [&](const sqlite::Statement& s) {
      out.push_back(
          {dateOf(s, 0), s.isNull(1) ? 0.0 : s.doubleAt(1), s.optionalDouble(2), !s.isNull(3) && s.int64At(3) == 0});
    });
  });
}

void HistoryStore::load(Date from, Date to, int count, Reply<std::vector<LoadPoint>> done) {
  const Buckets b = bucketsOf(from, seriesUpper(to, clock_.now()), count);
  query<std::vector<LoadPoint>>(std::move(done), {}, [b](sqlite::Database& db, std::vector<LoadPoint>& out) {
    eachBucket(db, kLoadSql, b, [&](const sqlite::Statement& s) {
      out.push_back({dateOf(s, 0), s.optionalDouble(1), s.optionalDouble(2), s.optionalDouble(3), s.optionalDouble(4),
                     s.optionalDouble(5), !s.isNull(6) && s.int64At(6) >= 2});
    });
  });
}

void HistoryStore::networkSeries(Date from, Date to, int count, Reply<std::vector<NetworkPoint>> done) {
  const Buckets b = bucketsOf(from, seriesUpper(to, clock_.now()), count);
  query<std::vector<NetworkPoint>>(std::move(done), {}, [b](sqlite::Database& db, std::vector<NetworkPoint>& out) {
    eachBucket(db, kNetworkSeriesSql, b, [&](const sqlite::Statement& s) {
      // An empty sum reads as 0.
      out.push_back({dateOf(s, 0), s.int64At(1), s.int64At(2), s.int64At(3), s.int64At(4)});
    });
  });
}

void HistoryStore::networkTotals(Date from, Date to, Reply<NetworkDelta> done) {
  const long long lo = from.unixMilliseconds(), hi = totalsUpper(to).unixMilliseconds();
  query<NetworkDelta>(std::move(done), {}, [lo, hi](sqlite::Database& db, NetworkDelta& out) {
    each(db, kNetworkTotalsSql, {lo, hi}, [&](const sqlite::Statement& s) {
      out = {s.int64At(0), s.int64At(1), s.int64At(2), s.int64At(3), 0};
    });
  });
}

// Rows of a file changed by other means may lack an app name; they name no app, so they are left out.
void HistoryStore::networkApps(Date from, Date to, int limit, Reply<std::vector<AppNetwork>> done) {
  const long long lo = from.unixMilliseconds(), hi = totalsUpper(to).unixMilliseconds();
  query<std::vector<AppNetwork>>(std::move(done), {}, [=](sqlite::Database& db, std::vector<AppNetwork>& out) {
    each(db, kNetworkAppsSql, {lo, hi, limit}, [&](const sqlite::Statement& s) {
      if (!s.isNull(0)) out.push_back({s.textAt(0), s.int64At(1), s.int64At(2)});
    });
  });
}

void HistoryStore::topApps(Date from, Date to, int limit, Reply<std::vector<AppEnergy>> done) {
  const long long lo = from.unixMilliseconds(), hi = totalsUpper(to).unixMilliseconds();
  query<std::vector<AppEnergy>>(std::move(done), {}, [=](sqlite::Database& db, std::vector<AppEnergy>& out) {
    each(db, kTopAppsSql, {lo, hi, limit}, [&](const sqlite::Statement& s) {
      if (!s.isNull(0)) out.push_back({s.textAt(0), s.doubleAt(1)});
    });
  });
}

namespace {

// One row of the sessions walk.
struct SessionRow {
  Date date;
  double fraction;
  std::optional<double> watts;
};

// The runs of consecutive rows of one kind; a row without a kind (plugged in, not charging) ends a run.
class SessionRuns {
 public:
  explicit SessionRuns(double minimumDuration) : minimum_(minimumDuration) {}

  void add(std::optional<BatterySession::Kind> kind, const SessionRow& row) {
    if (!kind) return close();
    if (!rows_.empty() && kind != kind_) close();
    kind_ = *kind;
    rows_.push_back(row);
  }

  // Newest first.
  std::vector<BatterySession> finish() {
    close();
    std::reverse(sessions_.begin(), sessions_.end());
    return std::move(sessions_);
  }

 private:
  void close() {
    if (rows_.empty()) return;
    const SessionRow& first = rows_.front();
    const SessionRow& last = rows_.back();
    if (last.date - first.date >= minimum_) {
      double sum = 0;
      int n = 0;
      for (const auto& r : rows_) {
        if (r.watts) {
          sum += *r.watts;
          ++n;
        }
      }
      sessions_.push_back({kind_, first.date, last.date, first.fraction, last.fraction,
                           n > 0 ? std::optional<double>(sum / n) : std::nullopt});
    }
    rows_.clear();
  }

  double minimum_;
  BatterySession::Kind kind_ = BatterySession::Kind::battery;
  std::vector<SessionRow> rows_;
  std::vector<BatterySession> sessions_;
};

}  // namespace

void HistoryStore::sessions(Date since, double minimumDuration, Reply<std::vector<BatterySession>> done) {
  const long long lo = since.unixMilliseconds();
  query<std::vector<BatterySession>>(std::move(done), {}, [=](sqlite::Database& db, std::vector<BatterySession>& out) {
    SessionRuns runs(minimumDuration);
    each(db, kSessionsSql, {lo}, [&](const sqlite::Statement& s) {
      std::optional<BatterySession::Kind> kind;
      if (!isOne(s, 3))
        kind = BatterySession::Kind::battery;
      else if (isOne(s, 4))
        kind = BatterySession::Kind::charging;
      runs.add(kind, {dateOf(s, 0), s.isNull(1) ? 0.0 : s.doubleAt(1), s.optionalDouble(2)});
    });
    out = runs.finish();
  });
}

void HistoryStore::batteryEnergy(Date from, Date to, double maxGap, Reply<BatteryEnergy> done) {
  const long long lo = from.unixMilliseconds(), hi = totalsUpper(to).unixMilliseconds();
  query<BatteryEnergy>(std::move(done), {}, [=](sqlite::Database& db, BatteryEnergy& out) {
    struct Row {
      Date date;
      std::optional<double> watts;
      bool discharging;
    };
    std::optional<Row> previous;
    each(db, kBatteryEnergySql, {lo, hi}, [&](const sqlite::Statement& s) {
      const Row row{dateOf(s, 0), s.optionalDouble(1),
                    !s.isNull(2) && s.int64At(2) == 0 && !s.isNull(3) && s.int64At(3) < 0};
      if (previous && previous->discharging && row.discharging && !isOne(s, 4) && previous->watts && row.watts) {
        const double dt = row.date - previous->date;
        // The trapezoid between the two samples.
        if (dt > 0 && dt <= maxGap) {
          out.joules += (*previous->watts + *row.watts) * 0.5 * dt;
          out.seconds += dt;
        }
      }
      previous = row;
    });
  });
}

void HistoryStore::appUsageSpan(Date after, double leadIn, Reply<std::optional<DateInterval>> done) {
  const long long lo = after.unixMilliseconds();
  query<std::optional<DateInterval>>(std::move(done), std::nullopt,
                                     [=](sqlite::Database& db, std::optional<DateInterval>& out) {
                                       each(db, kAppUsageSpanSql, {lo}, [&](const sqlite::Statement& s) {
                                         if (s.int64At(1) > 0) out = DateInterval{dateOf(s, 0) - leadIn, dateOf(s, 1)};
                                       });
                                     });
}

void HistoryStore::averageDischargeWatts(Date since, int minimumCount, Reply<std::optional<double>> done) {
  const long long lo = since.unixMilliseconds();
  query<std::optional<double>>(std::move(done), std::nullopt, [=](sqlite::Database& db, std::optional<double>& out) {
    each(db, kAverageDischargeSql, {lo}, [&](const sqlite::Statement& s) {
      if (s.int64At(1) >= minimumCount) out = s.optionalDouble(0);
    });
  });
}

void HistoryStore::daily(Date since, Reply<std::vector<DailyStat>> done) {
  query<std::vector<DailyStat>>(std::move(done), {}, [this, since](sqlite::Database& db, std::vector<DailyStat>& out) {
    each(db, kDailySql, {dayKey_(since)}, [&](const sqlite::Statement& s) {
      DailyStat d;
      d.day = dayStart_(s.textAt(0)).value_or(Date::distantPast());
      d.maxMah = s.optionalInt64(1);
      d.designMah = s.optionalInt64(2);
      d.cycles = s.optionalInt64(3);
      d.minFraction = s.doubleAt(4);
      d.maxFraction = s.doubleAt(5);
      if (const double minutes = s.doubleAt(7); minutes > 0) d.averageFraction = s.doubleAt(6) / minutes;
      d.batteryMinutes = s.doubleAt(8);
      d.above90Minutes = s.doubleAt(9);
      d.hotMinutes = s.doubleAt(10);
      d.chargingHotMinutes = s.doubleAt(11);
      d.maxTemperature = s.optionalDouble(12);
      out.push_back(d);
    });
  });
}

void HistoryStore::estimatorSamples(Date since, Reply<std::vector<Reading>> done) {
  const long long lo = since.unixMilliseconds();
  query<std::vector<Reading>>(std::move(done), {}, [=](sqlite::Database& db, std::vector<Reading>& out) {
    each(db, kEstimatorSamplesSql, {lo}, [&](const sqlite::Statement& s) {
      Reading r;
      r.date = dateOf(s, 0);
      r.mah = s.optionalInt64(1);
      r.maxMah = s.optionalInt64(2);
      r.mv = s.optionalInt64(3);
      r.ma = s.optionalInt64(4);
      r.charging = isOne(s, 5);
      r.external = isOne(s, 6);
      r.gap = isOne(s, 7);
      r.osMinutesToEmpty = s.optionalInt64(8);
      out.push_back(std::move(r));
    });
  });
}

void HistoryStore::contents(Reply<std::optional<HistoryContents>> done) {
  query<std::optional<HistoryContents>>(
      std::move(done), std::nullopt, [](sqlite::Database& db, std::optional<HistoryContents>& out) {
        each(db, kContentsSql, {}, [&](const sqlite::Statement& s) {
          out = HistoryContents{s.int64At(0), s.int64At(1), s.int64At(2), s.int64At(3), std::nullopt, std::nullopt};
          if (!s.isNull(4)) out->firstSample = dateOf(s, 4);
          if (!s.isNull(5)) out->lastSample = dateOf(s, 5);
        });
      });
}

}  // namespace avrine
