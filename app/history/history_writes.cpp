#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "app/history/history_schema.h"
#include "app/history/history_store.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr double kFirstSampleSeconds = 60;  // the first sample after start counts one minute
constexpr double kMaxSampleSeconds = 360;   // longer silences count six minutes at most
constexpr double kHotCelsius = 35;
constexpr double kAbove90 = 0.9;
constexpr std::size_t kSamplesPerBatch = 256;

std::optional<double> wattsOf(const Reading& r) {
  if (!r.ma || !r.mv) return std::nullopt;
  return std::abs(static_cast<double>(*r.ma) * static_cast<double>(*r.mv) / 1000000.0);
}

}  // namespace

void HistoryStore::record(Sample sample, Done done) {
  std::lock_guard l(queuedMutex_);
  // Joining the queued write keeps the order of operations only while nothing was queued after it. A
  // full batch is left as it is: a burst is written in batches of kept size, not in one ever-growing
  // list that is copied at each growth.
  if (openBatch_ && openBatch_->size() < kSamplesPerBatch && executor_.lastTicket() == openBatchTicket_) {
    openBatch_->push_back({std::move(sample), std::move(done)});
    return;
  }
  auto batch = std::make_shared<std::vector<QueuedSample>>();
  batch->reserve(kSamplesPerBatch);  // never grown while the lock is held
  batch->push_back({std::move(sample), std::move(done)});
  openBatch_ = batch;
  openBatchTicket_ = executor_.submit([this, batch] {
    {
      std::lock_guard started(queuedMutex_);
      if (openBatch_ == batch) openBatch_.reset();
    }
    writeSamples(*batch);
  });
}

void HistoryStore::writeSamples(std::vector<QueuedSample>& batch) {
  sqlite::Database* db = this->db();
  if (!db) {
    for (auto& q : batch) deliver(std::move(q.done), WriteResult::unavailable);
    return;
  }
  recheckZone();
  // One transaction for the lot: a commit per sample costs more than all of its statements.
  sqlite::Transaction tx(*db);
  if (!tx.began()) Logger::app().error("sqlite: " + tx.error());
  std::vector<bool> stored;
  stored.reserve(batch.size());
  for (auto& q : batch) {
    const Sample& sample = q.sample;
    const WriteResult daily = upsertDaily(sample.reading);

    const Reading& r = sample.reading;
    const SystemLoad& l = sample.load;
    const auto& n = sample.network;
    const bool row = run(history_sql::kInsertSample, {r.date.unixMilliseconds(),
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
                                                      n ? sqlite::Value(n->ethernetOut) : sqlite::Value()});
    stored.push_back(tx.began() && row && daily == WriteResult::stored);
  }
  const bool committed = tx.commit();
  if (!committed) Logger::app().error("sqlite: " + tx.error());
  for (std::size_t i = 0; i < batch.size(); ++i)
    deliver(std::move(batch[i].done), committed && stored[i] ? WriteResult::stored : WriteResult::failed);
}

WriteResult HistoryStore::upsertDaily(const Reading& r) {
  double seconds = 0;
  if (!r.gap) {
    seconds = lastDailySample_ ? std::clamp(r.date - *lastDailySample_, 0.0, kMaxSampleSeconds) : kFirstSampleSeconds;
  }
  const double m = seconds / 60.0;
  lastDailySample_ = r.date;

  const auto f = r.fraction();
  if (!f) return WriteResult::stored;  // nothing to summarise

  const bool hot = r.temperature && *r.temperature > kHotCelsius;
  const bool ok = run(history_sql::kUpsertDaily,
                      {dayKey_(r.date), r.maxMah, r.designMah, r.cycleCount, *f, *f, m * *f, m, r.external ? 0.0 : m,
                       *f >= kAbove90 ? m : 0.0, hot ? m : 0.0, hot && r.charging ? m : 0.0, r.temperature});
  return ok ? WriteResult::stored : WriteResult::failed;
}

template <class Element, class Row>
WriteResult HistoryStore::insertBatch(const char* sql, const std::vector<Element>& items, Date at, Row row) {
  sqlite::Database* db = this->db();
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
    if (!db()) return deliver(std::move(done), WriteResult::unavailable);
    recheckZone();
    const long long cutoff = (now - kSampleRetention).unixMilliseconds();
    bool ok = run(history_sql::kPruneSample, {cutoff});
    ok = run(history_sql::kPruneAppUsage, {cutoff}) && ok;
    ok = run(history_sql::kPruneAppNet, {cutoff}) && ok;
    ok = run(history_sql::kPruneDaily, {dayKey_(now - kDailyRetention)}) && ok;
    deliver(std::move(done), ok ? WriteResult::stored : WriteResult::failed);
  });
}

}  // namespace avrine
