#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <string_view>
#include <limits>
#include <unordered_map>
#include <utility>

#include "app/history/history_store.h"
#include "shared/calendar/calendar.h"

namespace avrine {

std::function<std::optional<Date>(const std::string&)> dayStartIn(std::string timeZoneId) {
  return [timeZoneId = std::move(timeZoneId)](const std::string& key) -> std::optional<Date> {
    const auto day = cal::dayKeyComponents(key);
    if (!day) return std::nullopt;
    // A new calendar per key, so that a change of the system's time zone is followed.
    return cal::Calendar("en_US_POSIX", timeZoneId).date(*day);
  };
}

namespace {

// The rankings and summaries aggregate in SQL. Everything read from the samples (series, totals,
// sessions, battery energy) walks the rows in time order instead and adds them up as they come: rows
// arrive in the order of the table's key, so a bucket is done when the first row of the next arrives and
// no sorter is needed, and reads over the same rows share one walk (two walks at once when a scan reads
// both the charge and the usage columns).
// The rankings read their rows in key order and add them up per app (a grouping in SQL would sort every
// row first).
constexpr const char* kNetworkAppsSql = "SELECT app, rx, tx FROM app_net WHERE ts >= ? AND ts <= ?";
// The same rows read straight from the table, without the (ts, app) index and its lookup of each row in
// the table: cheaper once the range holds most rows. Traffic adds up in whole numbers, so the order the
// rows come in does not change the totals.
constexpr const char* kNetworkAppsByTableSql =
    "SELECT app, rx, tx FROM app_net NOT INDEXED WHERE ts >= ? AND ts <= ?";
constexpr const char* kAppNetSpanSql = "SELECT (SELECT MIN(ts) FROM app_net), (SELECT MAX(ts) FROM app_net)";
constexpr const char* kTopAppsSql = "SELECT app, energy_j FROM app_usage WHERE ts >= ? AND ts <= ?";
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
bool isOne(const sqlite::Statement& s, int column) { return s.optionalInt64(column) == 1; }

// Binds `values` to the connection's kept statement of `sql` and hands every row to `row`, then resets it.
// A statement that cannot be prepared reads nothing; stepping stops at the first result that is not a row.
template <class Row>
void each(sqlite::Database& db, std::string_view sql, std::initializer_list<sqlite::Value> values, Row row) {
  sqlite::Statement* s = db.kept(sql);
  if (!s) return;
  if (s->bindAll(values))
    while (s->step() == SQLITE_ROW) row(*s);
  s->reset();
}

// The columns of a sample a walk may read; it selects only those its parts need.
enum Column : int {
  cPct,
  cWatts,
  cExternal,
  cMa,
  cCharging,
  cGap,
  cCpu,
  cTemp,
  cCpuTemp,
  cGpuTemp,
  cFan,
  cThermal,
  cWifiRx,
  cWifiTx,
  cEthRx,
  cEthTx,
  kColumnCount
};
constexpr std::array<const char*, kColumnCount> kColumnNames = {
    "pct",      "watts",    "external", "ma",      "charging", "gap",     "cpu_pct", "temp_c",
    "cpu_temp", "gpu_temp", "fan_rpm",  "thermal", "wifi_rx",  "wifi_tx", "eth_rx",  "eth_tx"};
using ColumnSet = std::array<bool, kColumnCount>;

static_assert(kColumnCount == HistoryStore::SampleRowValues::kColumns);
using RowValues = HistoryStore::SampleRowValues;

// Reads the selected columns (`at`: each column's place in the statement, -1 when not selected) of the
// statement's row once.
void readRow(const sqlite::Statement& s, const std::array<int, kColumnCount>& at, RowValues& out) {
  out.ts = s.int64At(0);
  for (int c = 0; c < kColumnCount; ++c) {
    if (at[c] < 0) continue;
    out.present[c] = s.numberAt(at[c], out.real[c], out.whole[c]);
  }
}

// One sample row of the walk, handed to every part. The tests follow SQL's: a missing value is neither
// equal to nor less than anything.
class SampleRow {
 public:
  explicit SampleRow(const RowValues& values) : v_(values) {}
  long long ts() const { return v_.ts; }
  const RowValues& values() const { return v_; }
  std::optional<double> value(Column c) const { return v_.present[c] ? std::optional<double>(v_.real[c]) : std::nullopt; }
  std::optional<std::int64_t> integer(Column c) const {
    return v_.present[c] ? std::optional<std::int64_t>(v_.whole[c]) : std::nullopt;
  }
  bool equals(Column c, double v) const { return v_.present[c] && v_.real[c] == v; }
  bool below(Column c, double v) const { return v_.present[c] && v_.real[c] < v; }
  bool above(Column c, double v) const { return v_.present[c] && v_.real[c] > v; }
  // On battery and drawing from it: `external = 0 AND ma < 0`.
  bool discharging() const { return equals(cExternal, 0) && below(cMa, 0); }

 private:
  const RowValues& v_;
};

// SQL's AVG, MAX and MIN: missing values are left out; none without a value.
struct Mean {
  double sum = 0;
  std::int64_t n = 0;
  void add(std::optional<double> v) {
    if (v) sum += *v, ++n;
  }
  std::optional<double> value() const { return n > 0 ? std::optional<double>(sum / static_cast<double>(n)) : std::nullopt; }
};
template <class Better>
struct Extreme {
  std::optional<double> v;
  void add(std::optional<double> x) {
    if (x && (!v || Better{}(*x, *v))) v = x;
  }
};
using Most = Extreme<std::greater<double>>;
using Least = Extreme<std::less<double>>;

// The four traffic counters summed; a missing value adds nothing.
struct Traffic {
  std::int64_t wifiIn = 0, wifiOut = 0, ethernetIn = 0, ethernetOut = 0;
  void add(const SampleRow& row) {
    wifiIn += row.integer(cWifiRx).value_or(0);
    wifiOut += row.integer(cWifiTx).value_or(0);
    ethernetIn += row.integer(cEthRx).value_or(0);
    ethernetOut += row.integer(cEthTx).value_or(0);
  }
};

// The series share their bounds and bucket rule: buckets of `width` milliseconds aligned to multiples of
// it since 1970, from `from` to `upper` inclusive.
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

// One series: what `Bucket` adds up over the rows of each bucket, a point per bucket with rows.
template <class Bucket, class Point>
class Series {
 public:
  explicit Series(Buckets b) : b_(b) {}
  long long from() const { return b_.from; }
  long long upper() const { return b_.upper; }
  void add(const SampleRow& row) {
    const long long ts = row.ts();
    if (ts < b_.from || ts > b_.upper || !Bucket::counts(row)) return;
    const long long key = (ts / b_.width) * b_.width;
    if (bucket_ && key != key_) close();
    if (!bucket_) bucket_.emplace(), key_ = key;
    bucket_->add(row);
  }
  std::vector<Point> finish() {
    close();
    // A series of means would average its highest sample away: the bucket that holds it is drawn at it,
    // so that a chart shows the peak its page names.
    if constexpr (requires(Point p) { p.watts = 0.0; })
      if (peakAt_) points_[*peakAt_].watts = peak_;
    return std::move(points_);
  }

 private:
  void close() {
    if (!bucket_) return;
    points_.push_back(bucket_->point(Date::fromUnixMilliseconds(key_)));
    if constexpr (requires { bucket_->peak; })
      if (bucket_->peak.v && (!peakAt_ || *bucket_->peak.v > peak_)) {
        peak_ = *bucket_->peak.v;
        peakAt_ = points_.size() - 1;
      }
    bucket_.reset();
  }
  Buckets b_;
  long long key_ = 0;
  std::optional<Bucket> bucket_;
  std::vector<Point> points_;
  double peak_ = 0;
  std::optional<std::size_t> peakAt_;
};

// The charge series: mean level, mean draw while discharging on battery (the series draws its highest
// sample's bucket at that sample), and whether any sample was on battery.
struct ChargeBucket {
  Mean fraction, watts;
  Most peak;
  Least external;
  static bool counts(const SampleRow&) { return true; }
  void add(const SampleRow& row) {
    fraction.add(row.value(cPct));
    const auto drawn = row.discharging() ? row.value(cWatts) : std::nullopt;
    watts.add(drawn);
    peak.add(drawn);
    external.add(row.value(cExternal));
  }
  HistoryPoint point(Date d) const { return {d, fraction.value().value_or(0), watts.value(), external.v == 0.0}; }
};

// The load series: mean CPU use and battery temperature, highest sensor readings, and whether the
// thermal state was serious or worse.
struct LoadBucket {
  Mean cpu, temperature;
  Most cpuTemp, gpuTemp, fan, thermal;
  static bool counts(const SampleRow&) { return true; }
  void add(const SampleRow& row) {
    cpu.add(row.value(cCpu));
    temperature.add(row.value(cTemp));
    cpuTemp.add(row.value(cCpuTemp));
    gpuTemp.add(row.value(cGpuTemp));
    fan.add(row.value(cFan));
    thermal.add(row.value(cThermal));
  }
  LoadPoint point(Date d) const {
    return {d, cpu.value(), temperature.value(), cpuTemp.v, gpuTemp.v, fan.v, thermal.v && *thermal.v >= 2};
  }
};

// The traffic series, over the samples that measured traffic.
struct TrafficBucket {
  Traffic sum;
  static bool counts(const SampleRow& row) { return row.value(cWifiRx).has_value(); }
  void add(const SampleRow& row) { sum.add(row); }
  NetworkPoint point(Date d) const { return {d, sum.wifiIn, sum.wifiOut, sum.ethernetIn, sum.ethernetOut}; }
};

// One row of the sessions walk.
struct SessionRow {
  Date date;
  double fraction;
  std::optional<double> watts;
};

// The runs of consecutive rows of one kind; a row without a kind (plugged in, not charging) ends a run.
class SessionRuns {
 public:
  SessionRuns(long long from, double minimumDuration) : from_(from), minimum_(minimumDuration) {}

  void add(const SampleRow& row) {
    if (row.ts() < from_) return;
    std::optional<BatterySession::Kind> kind;
    if (!row.equals(cExternal, 1))
      kind = BatterySession::Kind::battery;
    else if (row.equals(cCharging, 1))
      kind = BatterySession::Kind::charging;
    // The power of a run: drawn on battery, or taken in while charging.
    const bool drawing = row.discharging() || (row.equals(cCharging, 1) && row.above(cMa, 0));
    add(kind, {Date::fromUnixMilliseconds(row.ts()), row.value(cPct).value_or(0),
               drawing ? row.value(cWatts) : std::nullopt});
  }

  // Newest first.
  std::vector<BatterySession> finish() {
    close();
    std::reverse(sessions_.begin(), sessions_.end());
    return std::move(sessions_);
  }

 private:
  void add(std::optional<BatterySession::Kind> kind, const SessionRow& row) {
    if (!kind) return close();
    if (first_ && kind != kind_) close();
    kind_ = *kind;
    if (!first_) first_ = row;
    last_ = row;
    watts_.add(row.watts);
  }

  void close() {
    if (!first_) return;
    if (last_->date - first_->date >= minimum_)
      sessions_.push_back({kind_, first_->date, last_->date, first_->fraction, last_->fraction, watts_.value()});
    first_.reset();
    last_.reset();
    watts_ = {};
  }

  long long from_;
  double minimum_;
  BatterySession::Kind kind_ = BatterySession::Kind::battery;
  std::optional<SessionRow> first_, last_;
  Mean watts_;
  std::vector<BatterySession> sessions_;
};

// Energy drawn from the battery between `from` and `upper`: the trapezoid between consecutive samples of
// the range that both discharge, at most `maxGap` apart, the later one not after a gap.
class EnergyWalk {
 public:
  EnergyWalk(long long from, long long upper, double maxGap) : from_(from), upper_(upper), maxGap_(maxGap) {}
  long long from() const { return from_; }
  long long upper() const { return upper_; }
  void add(const SampleRow& row) {
    const long long ts = row.ts();
    if (ts < from_ || ts > upper_) return;
    const Row here{Date::fromUnixMilliseconds(ts), row.value(cWatts), row.discharging()};
    if (previous_ && previous_->discharging && here.discharging && !row.equals(cGap, 1) && previous_->watts &&
        here.watts) {
      const double dt = here.date - previous_->date;
      if (dt > 0 && dt <= maxGap_) {
        out_.joules += (*previous_->watts + *here.watts) * 0.5 * dt;
        out_.seconds += dt;
      }
    }
    previous_ = here;
  }
  BatteryEnergy finish() const { return out_; }

 private:
  struct Row {
    Date date;
    std::optional<double> watts;
    bool discharging;
  };
  long long from_, upper_;
  double maxGap_;
  std::optional<Row> previous_;
  BatteryEnergy out_;
};

// The highest power of one sample drawn on battery between `from` and `upper`.
class PeakWalk {
 public:
  PeakWalk(long long from, long long upper) : from_(from), upper_(upper) {}
  long long from() const { return from_; }
  long long upper() const { return upper_; }
  void add(const SampleRow& row) {
    if (row.ts() < from_ || row.ts() > upper_ || !row.discharging()) return;
    peak_.add(row.value(cWatts));
  }
  std::optional<double> finish() const { return peak_.v; }

 private:
  long long from_, upper_;
  Most peak_;
};

// The series stop at the current date; the totals, rankings and energies at a fixed far date, so that a
// caller's distant-future `to` counts every stored row.
Date seriesUpper(Date to, Date now) { return std::min(to, now); }
Date totalsUpper(Date to) { return std::min(to, Date::fromUnix(HistoryStore::kLatestQueryUnix)); }

// A scan made ready on the caller's side: every part with its bounds, and the columns they read.
struct ScanParts {
  std::vector<Series<ChargeBucket, HistoryPoint>> points;
  std::optional<Series<LoadBucket, LoadPoint>> load;
  std::optional<Series<TrafficBucket, NetworkPoint>> network;
  struct Totals {
    long long from, upper;
    Traffic sum;
  };
  std::optional<Totals> totals;
  std::optional<SessionRuns> sessions;
  long long sessionsFrom = 0;
  std::vector<EnergyWalk> energy;
  std::vector<PeakWalk> peaks;
  std::optional<long long> rowsFrom;
  std::vector<RowValues> rows;

  ColumnSet columns{};
  long long from = std::numeric_limits<long long>::max();
  long long upper = std::numeric_limits<long long>::min();

  void span(long long lo, long long hi, std::initializer_list<Column> read) {
    from = std::min(from, lo);
    upper = std::max(upper, hi);
    for (Column c : read) columns[c] = true;
  }
  bool empty() const { return from > upper; }

  // SELECT ts and the columns read, in the table's key order.
  std::string sql(std::array<int, kColumnCount>& at) const {
    std::string out = "SELECT ts";
    int next = 1;
    for (int c = 0; c < kColumnCount; ++c) {
      at[c] = columns[c] ? next++ : -1;
      if (columns[c]) out += std::string(", ") + kColumnNames[c];
    }
    return out + " FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts";
  }

  void add(const SampleRow& row) {
    for (auto& p : points) p.add(row);
    if (load) load->add(row);
    if (network) network->add(row);
    if (totals && row.ts() >= totals->from && row.ts() <= totals->upper) totals->sum.add(row);
    if (sessions) sessions->add(row);
    for (auto& e : energy) e.add(row);
    for (auto& p : peaks) p.add(row);
    if (rowsFrom && row.ts() >= *rowsFrom) rows.push_back(row.values());
  }

  // Fills in the answers of its own parts only.
  void finishInto(HistoryStore::SampleScanResult& out) {
    for (auto& p : points) out.points.push_back(p.finish());
    if (load) out.load = load->finish();
    if (network) out.network = network->finish();
    if (totals) out.networkTotals = {totals->sum.wifiIn, totals->sum.wifiOut, totals->sum.ethernetIn,
                                     totals->sum.ethernetOut, 0};
    if (sessions) out.sessions = sessions->finish();
    for (auto& e : energy) out.energy.push_back(e.finish());
    for (auto& p : peaks) out.peaks.push_back(p.finish());
    if (rowsFrom) out.rows = std::move(rows);
  }

  // Reads the rows of the parts' span in key order and hands each to every part.
  void walk(sqlite::Database& db) {
    if (empty()) return;
    std::array<int, kColumnCount> at{};
    RowValues values;
    const SampleRow row(values);
    each(db, sql(at), {from, upper}, [&](const sqlite::Statement& s) {
      readRow(s, at, values);
      add(row);
    });
  }
};

// A scan's parts in two groups that share no column: what the charge columns give (series of charge,
// sessions, energies, peaks) and what the usage columns give (load and traffic). Each group answers its
// own parts only, so the two can walk the same rows on two connections at once.
struct ScanGroups {
  ScanParts charge;
  ScanParts usage;

  HistoryStore::SampleScanResult finish() {
    HistoryStore::SampleScanResult out;
    charge.finishInto(out);
    usage.finishInto(out);
    return out;
  }
};

ScanGroups partsOf(const HistoryStore::SampleScan& r, Date now) {
  ScanGroups groups;
  ScanParts& u = groups.usage;
  if (r.load) {
    u.load.emplace(bucketsOf(r.load->from, seriesUpper(r.load->to, now), r.load->count));
    u.span(u.load->from(), u.load->upper(), {cCpu, cTemp, cCpuTemp, cGpuTemp, cFan, cThermal});
  }
  if (r.network) {
    u.network.emplace(bucketsOf(r.network->from, seriesUpper(r.network->to, now), r.network->count));
    u.span(u.network->from(), u.network->upper(), {cWifiRx, cWifiTx, cEthRx, cEthTx});
  }
  if (r.networkTotals) {
    u.totals = ScanParts::Totals{r.networkTotals->start.unixMilliseconds(),
                                 totalsUpper(r.networkTotals->end).unixMilliseconds(), {}};
    u.span(u.totals->from, u.totals->upper, {cWifiRx, cWifiTx, cEthRx, cEthTx});
  }
  ScanParts& p = groups.charge;
  for (const auto& s : r.points) {
    p.points.emplace_back(bucketsOf(s.from, seriesUpper(s.to, now), s.count));
    p.span(p.points.back().from(), p.points.back().upper(), {cPct, cWatts, cExternal, cMa});
  }
  if (r.sessions) {
    const long long from = r.sessions->since.unixMilliseconds();
    p.sessions.emplace(from, r.sessions->minimumDuration);
    p.span(from, std::numeric_limits<long long>::max(), {cPct, cWatts, cExternal, cMa, cCharging});
  }
  for (const auto& e : r.energy) {
    p.energy.emplace_back(e.from.unixMilliseconds(), totalsUpper(e.to).unixMilliseconds(), e.maxGap);
    p.span(p.energy.back().from(), p.energy.back().upper(), {cWatts, cExternal, cMa, cGap});
  }
  for (const auto& range : r.peaks) {
    p.peaks.emplace_back(range.start.unixMilliseconds(), totalsUpper(range.end).unixMilliseconds());
    p.span(p.peaks.back().from(), p.peaks.back().upper(), {cWatts, cExternal, cMa});
  }
  if (r.rowsFrom) {
    p.rowsFrom = r.rowsFrom->unixMilliseconds();
    p.span(*p.rowsFrom, std::numeric_limits<long long>::max(), {});
    p.columns.fill(true);
  }
  return groups;
}

}  // namespace

void HistoryStore::scan(SampleScan request, Reply<SampleScanResult> done) {
  auto groups = std::make_shared<ScanGroups>(partsOf(request, clock_.now()));
  // Without a database every part answers its empty value: a list per series and range asked.
  SampleScanResult empty = ScanGroups(*groups).finish();
  query<SampleScanResult>(std::move(done), std::move(empty), [this, groups](sqlite::Database& db,
                                                                            SampleScanResult& out) {
    ScanParts& usage = groups->usage;
    // With both groups asked, the usage columns are walked on the walk lane while this thread walks the
    // charge columns. This thread waits for that walk before anything else runs here, so no write can
    // land between the two: both see the same rows. Without the lane's connection it walks them itself.
    std::future<bool> beside;
    if (!groups->charge.empty() && !usage.empty())
      beside = walkLane_.executor.async([this, generation = dbGeneration_, &usage] {
        sqlite::Database* other = laneDb(walkLane_, generation);
        if (other) usage.walk(*other);
        return other != nullptr;
      });
    groups->charge.walk(db);
    if (!beside.valid() || !beside.get()) usage.walk(db);
    out = groups->finish();
  });
}

namespace {
// Where each column of the walks stands among the insert statement's values.
constexpr std::array<int, kColumnCount> kInsertPlace = {1, 7, 9, 6, 8, 10, 11, 13, 17, 18, 19, 14, 20, 21, 22, 23};

// A bound value as SQLite stores it and the walk reads it back: NULL for none and for a real that is not a
// number, a whole number read as a number too, a real read as a whole number truncated (clamped).
void storedAs(const sqlite::Value& value, bool& present, double& real, std::int64_t& whole) {
  const auto& v = value.storage();
  present = false;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    present = true, real = static_cast<double>(*i), whole = *i;
  } else if (const auto* d = std::get_if<double>(&v); d && !std::isnan(*d)) {
    constexpr double kLimit = 9223372036854775807.0;
    present = true, real = *d;
    whole = *d >= kLimit   ? std::numeric_limits<std::int64_t>::max()
            : *d <= -kLimit ? std::numeric_limits<std::int64_t>::min()
                            : static_cast<std::int64_t>(*d);
  }
}
}  // namespace

void SampleWindow::add(const Sample& sample) {
  const auto values = sampleRowValues(sample);
  RowValues row;
  row.ts = sample.reading.date.unixMilliseconds();
  for (int c = 0; c < kColumnCount; ++c) storedAs(values[kInsertPlace[c]], row.present[c], row.real[c], row.whole[c]);
  // Samples come in time order; a clock set back puts one among the others, as the table's key does.
  const auto at = std::lower_bound(rows_.begin(), rows_.end(), row.ts,
                                   [](const RowValues& r, long long ts) { return r.ts < ts; });
  if (at != rows_.end() && at->ts == row.ts)
    *at = row;
  else
    rows_.insert(at, row);
}

void SampleWindow::reset(std::vector<HistoryStore::SampleRowValues> rows) {
  const long long last = rows.empty() ? std::numeric_limits<long long>::min() : rows.back().ts;
  for (auto& later : rows_)
    if (later.ts > last) rows.push_back(later);
  rows_ = std::move(rows);
}

void SampleWindow::dropBefore(Date date) {
  const long long from = date.unixMilliseconds();
  const auto end = std::find_if(rows_.begin(), rows_.end(), [from](const RowValues& r) { return r.ts >= from; });
  rows_.erase(rows_.begin(), end);
}

HistoryStore::SampleScanResult SampleWindow::scan(const HistoryStore::SampleScan& request, Date now) const {
  ScanGroups groups = partsOf(request, now);
  for (const RowValues& values : rows_) {
    const SampleRow row(values);
    groups.charge.add(row);
    groups.usage.add(row);
  }
  return groups.finish();
}

namespace {
// The single reads are scans of one part.
template <class T, class Pick>
HistoryStore::Reply<HistoryStore::SampleScanResult> picking(HistoryStore::Reply<T> done, Pick pick) {
  return [done = std::move(done), pick](HistoryStore::SampleScanResult r) {
    if (done) done(pick(r));
  };
}
}  // namespace

void HistoryStore::points(Date from, Date to, int count, Reply<std::vector<HistoryPoint>> done) {
  SampleScan r;
  r.points.push_back({from, to, count});
  scan(std::move(r), picking(std::move(done), [](SampleScanResult& s) { return std::move(s.points.front()); }));
}

void HistoryStore::load(Date from, Date to, int count, Reply<std::vector<LoadPoint>> done) {
  SampleScan r;
  r.load = {from, to, count};
  scan(std::move(r), picking(std::move(done), [](SampleScanResult& s) { return std::move(s.load); }));
}

void HistoryStore::networkSeries(Date from, Date to, int count, Reply<std::vector<NetworkPoint>> done) {
  SampleScan r;
  r.network = {from, to, count};
  scan(std::move(r), picking(std::move(done), [](SampleScanResult& s) { return std::move(s.network); }));
}

void HistoryStore::networkTotals(Date from, Date to, Reply<NetworkDelta> done) {
  SampleScan r;
  r.networkTotals = DateInterval{from, to};
  scan(std::move(r), picking(std::move(done), [](SampleScanResult& s) { return s.networkTotals; }));
}

namespace {
// Totals per app name, looked up by the row's text without copying it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class Total>
struct PerApp {
  std::unordered_map<std::string, Total, NameHash, std::equal_to<>> totals;
  Total& operator[](std::string_view name) {
    auto it = totals.find(name);
    if (it == totals.end()) it = totals.emplace(std::string(name), Total{}).first;
    return it->second;
  }
};

// Totals per app, the largest first (ties by name), at most `limit` of them (all for a negative limit).
template <class Total, class Largest>
std::vector<std::pair<std::string, Total>> ranked(PerApp<Total> perApp, int limit, Largest size) {
  auto& totals = perApp.totals;
  std::vector<std::pair<std::string, Total>> out(std::make_move_iterator(totals.begin()),
                                                 std::make_move_iterator(totals.end()));
  auto order = [&](const auto& a, const auto& b) {
    const auto x = size(a.second), y = size(b.second);
    return x != y ? x > y : a.first < b.first;
  };
  const std::size_t keep = limit < 0 ? out.size() : std::min(out.size(), static_cast<std::size_t>(limit));
  std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep), out.end(), order);
  out.resize(keep);
  return out;
}
}  // namespace

// Rows of a file changed by other means may lack an app name; they name no app, so they are left out.
void HistoryStore::networkApps(Date from, Date to, int limit, Reply<std::vector<AppNetwork>> done) {
  const long long lo = from.unixMilliseconds(), hi = totalsUpper(to).unixMilliseconds();
  queryBeside<std::vector<AppNetwork>>(std::move(done), {}, [=](sqlite::Database& db, std::vector<AppNetwork>& out) {
    // The range's share of the stored span: from half of it on, the table is read whole.
    bool byTable = false;
    each(db, kAppNetSpanSql, {}, [&](const sqlite::Statement& s) {
      if (s.isNull(0)) return;
      const long long first = s.int64At(0), last = s.int64At(1);
      const long long covered = std::min(hi, last) - std::max(lo, first);
      byTable = covered >= (last - first) / 2;
    });
    PerApp<std::pair<std::int64_t, std::int64_t>> totals;
    each(db, byTable ? kNetworkAppsByTableSql : kNetworkAppsSql, {lo, hi}, [&](const sqlite::Statement& s) {
      const auto app = s.textViewAt(0);
      if (!app) return;
      auto& t = totals[*app];
      t.first += s.int64At(1);
      t.second += s.int64At(2);
    });
    for (auto& [app, t] : ranked(std::move(totals), limit, [](const auto& t) { return t.first + t.second; }))
      out.push_back({std::move(app), t.first, t.second});
  });
}

void HistoryStore::topApps(Date from, Date to, int limit, Reply<std::vector<AppEnergy>> done) {
  const long long lo = from.unixMilliseconds(), hi = totalsUpper(to).unixMilliseconds();
  queryBeside<std::vector<AppEnergy>>(std::move(done), {}, [=](sqlite::Database& db, std::vector<AppEnergy>& out) {
    PerApp<double> totals;
    each(db, kTopAppsSql, {lo, hi}, [&](const sqlite::Statement& s) {
      if (const auto app = s.textViewAt(0)) totals[*app] += s.doubleAt(1);
    });
    for (auto& [app, joules] : ranked(std::move(totals), limit, [](double j) { return j; }))
      out.push_back({std::move(app), joules});
  });
}

void HistoryStore::sessions(Date since, double minimumDuration, Reply<std::vector<BatterySession>> done) {
  SampleScan r;
  r.sessions = {since, minimumDuration};
  scan(std::move(r), picking(std::move(done), [](SampleScanResult& s) { return std::move(s.sessions); }));
}

void HistoryStore::batteryEnergy(Date from, Date to, double maxGap, Reply<BatteryEnergy> done) {
  SampleScan r;
  r.energy.push_back({from, to, maxGap});
  scan(std::move(r), picking(std::move(done), [](SampleScanResult& s) { return s.energy.front(); }));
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
    recheckZone();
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
      Reading& r = out.emplace_back();
      r.date = dateOf(s, 0);
      r.mah = s.optionalInt64(1);
      r.maxMah = s.optionalInt64(2);
      r.mv = s.optionalInt64(3);
      r.ma = s.optionalInt64(4);
      r.charging = isOne(s, 5);
      r.external = isOne(s, 6);
      r.gap = isOne(s, 7);
      r.osMinutesToEmpty = s.optionalInt64(8);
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
