#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/history/history_schema.h"
#include "app/history/history_store.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr double kFirstSampleSeconds = 60;  // the first sample after start counts one minute
constexpr double kMaxSampleSeconds = 360;   // longer silences count six minutes at most
constexpr double kHotCelsius = 35;
constexpr double kAbove90 = 0.9;
// A burst is written in transactions of at most this many samples: each commit rewrites the pages that the
// transactions before it left half filled, so fewer commits write less.
constexpr std::size_t kSamplesPerBatch = 4096;
constexpr std::size_t kSamplesPerPiece = 256;

std::optional<double> wattsOf(const Reading& r) {
  if (!r.ma || !r.mv) return std::nullopt;
  return std::abs(static_cast<double>(*r.ma) * static_cast<double>(*r.mv) / 1000000.0);
}

}  // namespace

void HistoryStore::record(Sample sample, Done done) {
  std::lock_guard l(queuedMutex_);
  // Joining the queued write keeps the order of operations only while nothing was queued after it.
  if (!openBatch_ || openBatch_->size >= kSamplesPerBatch || executor_.lastTicket() != openBatchTicket_) {
    auto batch = std::make_shared<QueuedBatch>();
    openBatch_ = batch;
    openBatchTicket_ = executor_.submit([this, batch] {
      {
        std::lock_guard started(queuedMutex_);
        if (openBatch_ == batch) openBatch_.reset();
      }
      writeSamples(*batch);
    });
  }
  auto& pieces = openBatch_->pieces;
  if (pieces.empty() || pieces.back().size() == kSamplesPerPiece) pieces.emplace_back().reserve(kSamplesPerPiece);
  pieces.back().push_back({std::move(sample), std::move(done)});
  ++openBatch_->size;
}

// The daily summaries of one write: the samples of a day fold into its row in memory, read once from the
// file when the day comes up and written once when the write moves on to another day or ends, instead of an
// upsert per sample. The fold follows the upsert statement value for value (see `folded`), so the row ends
// up as the statement would leave it. A row holding a value the fold does not model (text, or a fraction in
// a whole-number column) takes its day's samples through the upsert statement itself.
class HistoryStore::DailyFold {
 public:
  explicit DailyFold(HistoryStore& store) : store_(store) {}
  DailyFold(const DailyFold&) = delete;
  DailyFold& operator=(const DailyFold&) = delete;

  // Adds a sample's figures to the summary of `day`; returns the index of the day's write for `stored`.
  std::size_t add(const std::string& day, const DailyRow& figures) {
    if (!day_ || *day_ != day) {
      finish();
      start(day);
    }
    switch (mode_) {
      case Mode::fold: row_ = row_ ? folded(*row_, figures) : figures; break;
      case Mode::upsert:
        if (!store_.writeDaily(history_sql::kUpsertDaily, *day_, figures)) stored_.back() = false;
        break;
      case Mode::failed: break;
    }
    return stored_.size() - 1;
  }
  // Writes the day being folded.
  void finish() {
    if (day_ && mode_ == Mode::fold && row_ && !store_.writeDaily(history_sql::kWriteDaily, *day_, *row_))
      stored_.back() = false;
    if (day_) last_ = {*day_, mode_ == Mode::fold && row_ && stored_.back() ? row_ : std::nullopt};
    day_.reset();
  }
  // After the write's commit: keeps the row of the day it ended on for the next write, when it holds what
  // the file holds.
  void keep(bool committed) {
    store_.keptDay_.reset();
    if (committed && last_.second && version_)
      store_.keptDay_ = KeptDay{store_.dbGeneration_, *version_, last_.first, *last_.second};
  }
  bool stored(std::size_t write) const { return stored_[write]; }

 private:
  enum class Mode { fold, upsert, failed };

  // The row as the upsert statement leaves it after `row`, with `added` as its new values.
  static DailyRow folded(const DailyRow& row, const DailyRow& added) {
    // MAX(COALESCE(kept, added), COALESCE(added, kept)): the larger of those present; the kept on a tie.
    const auto largerPresent = [](const auto& kept, const auto& add) { return !kept || (add && *add > *kept) ? add : kept; };
    // MAX(kept, added) and MIN(kept, added): none when either is none; on a tie MAX keeps the first, MIN
    // takes the second.
    const auto larger = [](const std::optional<double>& kept, const std::optional<double>& add) {
      return !kept || !add ? std::nullopt : *add > *kept ? add : kept;
    };
    const auto smaller = [](const std::optional<double>& kept, const std::optional<double>& add) {
      return !kept || !add ? std::nullopt : *add <= *kept ? add : kept;
    };
    // kept + added: none when either is none or the sum is not a number.
    const auto sum = [](const std::optional<double>& kept, const std::optional<double>& add) -> std::optional<double> {
      if (!kept || !add) return std::nullopt;
      const double s = *kept + *add;
      return std::isnan(s) ? std::nullopt : std::optional(s);
    };
    // COALESCE(added, kept).
    const auto latest = [](const auto& kept, const auto& add) { return add ? add : kept; };
    return {largerPresent(row.maxMah, added.maxMah),
            latest(row.designMah, added.designMah),
            latest(row.cycles, added.cycles),
            smaller(row.minPct, added.minPct),
            larger(row.maxPct, added.maxPct),
            sum(row.pctMinutes, added.pctMinutes),
            sum(row.minutes, added.minutes),
            sum(row.batteryMinutes, added.batteryMinutes),
            sum(row.above90Minutes, added.above90Minutes),
            sum(row.hotMinutes, added.hotMinutes),
            sum(row.chargingHotMinutes, added.chargingHotMinutes),
            largerPresent(row.maxTemp, added.maxTemp)};
  }

  // The stored row of the columns of kReadDaily; false for a value of a type the fold does not model.
  static bool read(const sqlite::Statement& s, DailyRow& row) {
    bool modelled = true;
    const auto whole = [&](int column, std::optional<std::int64_t>& v) {
      const int type = s.typeAt(column);
      if (type == SQLITE_INTEGER) v = s.int64At(column);
      modelled = modelled && (type == SQLITE_INTEGER || type == SQLITE_NULL);
    };
    const auto real = [&](int column, std::optional<double>& v) {
      const int type = s.typeAt(column);
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) v = s.doubleAt(column);
      modelled = modelled && (type == SQLITE_FLOAT || type == SQLITE_INTEGER || type == SQLITE_NULL);
    };
    whole(0, row.maxMah);
    whole(1, row.designMah);
    whole(2, row.cycles);
    int column = 3;
    for (auto* v : {&row.minPct, &row.maxPct, &row.pctMinutes, &row.minutes, &row.batteryMinutes,
                    &row.above90Minutes, &row.hotMinutes, &row.chargingHotMinutes, &row.maxTemp})
      real(column++, *v);
    return modelled;
  }

  void start(const std::string& day) {
    day_ = day;
    row_.reset();
    mode_ = Mode::failed;
    stored_.push_back(false);
    if (kept_ && kept_->day == day) {
      row_ = kept_->row;
      mode_ = Mode::fold;
      stored_.back() = true;
      return;
    }
    sqlite::Statement* stmt = store_.prepared(history_sql::kReadDaily);
    if (!stmt) return;
    stmt->bindAll({day});
    switch (stmt->step()) {
      case SQLITE_DONE: mode_ = Mode::fold; break;
      case SQLITE_ROW: {
        DailyRow row;
        mode_ = read(*stmt, row) ? Mode::fold : Mode::upsert;
        if (mode_ == Mode::fold) row_ = row;
        break;
      }
      default: Logger::app().error("sqlite step: " + store_.db_->errorMessage());
    }
    stmt->reset();
    stored_.back() = mode_ != Mode::failed;
  }

  HistoryStore& store_;
  // The file's data version, read inside the write's transaction (its own commit leaves it as it is).
  std::optional<std::int64_t> version_ = store_.dataVersion();
  // The row the write before ended on, while nothing but this store has written the file since.
  std::optional<KeptDay> kept_ = [this]() -> std::optional<KeptDay> {
    auto kept = std::exchange(store_.keptDay_, std::nullopt);
    if (!kept || kept->generation != store_.dbGeneration_ || !version_ || *version_ != kept->dataVersion)
      return std::nullopt;
    return kept;
  }();
  std::pair<std::string, std::optional<DailyRow>> last_;  // the day finished last, its row when written whole
  std::optional<std::string> day_;
  std::optional<DailyRow> row_;  // none until the day has a row
  Mode mode_ = Mode::failed;
  std::vector<bool> stored_;  // one per day taken up, whether its summary was stored
};

void HistoryStore::writeSamples(QueuedBatch& batch) {
  sqlite::Database* db = writable();
  if (!db) {
    for (auto& piece : batch.pieces)
      for (auto& q : piece) deliver(std::move(q.done), WriteResult::unavailable);
    return;
  }
  recheckZone();
  // One transaction for the lot: a commit per sample costs more than all of its statements.
  sqlite::Transaction tx(*db);
  if (!tx.began()) Logger::app().error("sqlite: " + tx.error());
  constexpr std::size_t kNoDay = static_cast<std::size_t>(-1);
  std::vector<std::size_t> dayWrite(batch.size, kNoDay);
  std::vector<bool> rowStored(batch.size);
  DailyFold days(*this);
  std::size_t i = 0;
  for (const auto& piece : batch.pieces) {
    for (const auto& q : piece) {
      const Reading& r = q.sample.reading;
      if (const auto figures = dailyFigures(r)) dayWrite[i] = days.add(dayKey_(r.date), *figures);

      rowStored[i++] = run(history_sql::kInsertSample, sampleRowValues(q.sample));
    }
  }
  days.finish();
  const bool committed = tx.commit();
  if (!committed) Logger::app().error("sqlite: " + tx.error());
  days.keep(committed && tx.began());
  i = 0;
  for (auto& piece : batch.pieces) {
    for (auto& q : piece) {
      const bool daily = dayWrite[i] == kNoDay || days.stored(dayWrite[i]);
      const bool stored = committed && tx.began() && rowStored[i++] && daily;
      deliver(std::move(q.done), stored ? WriteResult::stored : WriteResult::failed);
    }
  }
}

std::array<sqlite::Value, 24> sampleRowValues(const Sample& sample) {
  const Reading& r = sample.reading;
  const SystemLoad& l = sample.load;
  const auto& n = sample.network;
  return {r.date.unixMilliseconds(),
          r.fraction(),
          r.mah,
          r.maxMah,
          r.designMah,
          r.mv,
          r.ma,
          wattsOf(r),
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
          n ? sqlite::Value(n->wifiIn) : sqlite::Value(),
          n ? sqlite::Value(n->wifiOut) : sqlite::Value(),
          n ? sqlite::Value(n->ethernetIn) : sqlite::Value(),
          n ? sqlite::Value(n->ethernetOut) : sqlite::Value()};
}

std::optional<HistoryStore::DailyRow> HistoryStore::dailyFigures(const Reading& r) {
  double seconds = 0;
  if (!r.gap) {
    seconds = lastDailySample_ ? std::clamp(r.date - *lastDailySample_, 0.0, kMaxSampleSeconds) : kFirstSampleSeconds;
  }
  const double m = seconds / 60.0;
  lastDailySample_ = r.date;

  const auto f = r.fraction();
  if (!f) return std::nullopt;  // nothing to summarise

  const bool hot = r.temperature && *r.temperature > kHotCelsius;
  // A temperature that is not a number is stored as none, as SQLite binds it.
  const auto temperature = r.temperature && std::isnan(*r.temperature) ? std::nullopt : r.temperature;
  return DailyRow{r.maxMah, r.designMah, r.cycleCount, *f, *f, m * *f, m, r.external ? 0.0 : m,
                  *f >= kAbove90 ? m : 0.0, hot ? m : 0.0, hot && r.charging ? m : 0.0, temperature};
}

std::optional<std::int64_t> HistoryStore::dataVersion() {
  sqlite::Statement* stmt = prepared(history_sql::kDataVersion);
  if (!stmt) return std::nullopt;
  std::optional<std::int64_t> version;
  if (stmt->step() == SQLITE_ROW) {
    version = stmt->int64At(0);
  } else {
    Logger::app().error("sqlite step: " + db_->errorMessage());
  }
  stmt->reset();
  return version;
}

bool HistoryStore::writeDaily(const char* sql, const std::string& day, const DailyRow& row) {
  return run(sql, {day, row.maxMah, row.designMah, row.cycles, row.minPct, row.maxPct, row.pctMinutes, row.minutes,
                   row.batteryMinutes, row.above90Minutes, row.hotMinutes, row.chargingHotMinutes, row.maxTemp});
}

template <class Element, class Row>
WriteResult HistoryStore::insertBatch(const char* sql, const std::vector<Element>& items, Date at, Row row) {
  sqlite::Database* db = writable();
  if (!db) return WriteResult::unavailable;
  if (items.empty()) return WriteResult::stored;

  bool ok = true;
  sqlite::Transaction tx(*db);
  if (!tx.began()) {
    Logger::app().error("sqlite: " + tx.error());
    ok = false;
  }
  const long long ts = at.unixMilliseconds();
  for (const auto& item : items) ok = row(sql, ts, item) && ok;
  if (!tx.commit()) {
    Logger::app().error("sqlite: " + tx.error());
    ok = false;
  }
  return ok ? WriteResult::stored : WriteResult::failed;
}

void HistoryStore::insertAppUsage(std::vector<AppEnergy> apps, Date at, Done done) {
  executor_.submit([this, apps = std::move(apps), at, done = std::move(done)]() mutable {
    deliver(std::move(done), insertBatch(history_sql::kInsertAppUsage, apps, at,
                                         [this](const char* sql, long long ts, const AppEnergy& a) {
                                           return run(sql, {ts, a.app, a.joules});
                                         }));
  });
}

void HistoryStore::insertAppNet(std::vector<AppNetwork> apps, Date at, Done done) {
  executor_.submit([this, apps = std::move(apps), at, done = std::move(done)]() mutable {
    deliver(std::move(done), insertBatch(history_sql::kInsertAppNet, apps, at,
                                         [this](const char* sql, long long ts, const AppNetwork& a) {
                                           return run(sql, {ts, a.app, a.bytesIn, a.bytesOut});
                                         }));
  });
}

void HistoryStore::prune(Date now, Done done) {
  executor_.submit([this, now, done = std::move(done)]() mutable {
    if (!writable()) return deliver(std::move(done), WriteResult::unavailable);
    recheckZone();
    // The prune may drop the kept day's row.
    keptDay_.reset();
    const long long cutoff = (now - kSampleRetention).unixMilliseconds();
    bool ok = run(history_sql::kPruneSample, {cutoff});
    ok = run(history_sql::kPruneAppUsage, {cutoff}) && ok;
    ok = run(history_sql::kPruneAppNet, {cutoff}) && ok;
    ok = run(history_sql::kPruneDaily, {dayKey_(now - kDailyRetention)}) && ok;
    deliver(std::move(done), ok ? WriteResult::stored : WriteResult::failed);
  });
}

}  // namespace avrine
