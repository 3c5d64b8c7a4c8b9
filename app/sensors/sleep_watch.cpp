/*
 * Turns pairs of consecutive readings into records of sleeps and the charge they cost. A reading
 * that ends a gap on battery starts a read of the power log; the answer completes the record,
 * merges it into the stored list and may raise an alert. The log is read in the background, but
 * its result is posted to the main run loop, where the list of pending reads and the periods
 * change.
 */
#include "app/sensors/sleep_watch.h"

#include <cmath>
#include <cstdio>

#include "app/texts/sleep_phrases.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"

namespace avrine {

struct SleepWatch::Read {
  std::stop_source stop;
  Timer limit;
  std::function<void(std::optional<std::vector<WakeCause>>)> done;
};

SleepWatch::SleepWatch(Defaults& defaults, RunLoop& main, std::shared_ptr<PowerLog> log, Background background)
    : defaults_(defaults), main_(main), log_(std::move(log)), background_(std::move(background)) {
  if (!background_) {
    worker_ = std::make_unique<SerialExecutor>();
    background_ = [worker = worker_.get()](std::function<void()> work) { worker->submit(std::move(work)); };
  }
  load();
}

// Clearing the flag first turns answers already posted to the main loop into no-ops; the stop
// requests then tell reads still queued or running to give up.
SleepWatch::~SleepWatch() {
  *alive_ = false;
  for (auto& read : reads_) read->stop.request_stop();
}

void SleepWatch::load() {
  std::optional<std::string> text;
  if (auto data = defaults_.data(kPeriodsKey))
    text = std::string(data->begin(), data->end());
  else
    text = defaults_.string(kPeriodsKey);
  if (!text) return;
  if (auto list = json::decode<std::vector<SleepPeriod>>(*text)) periods.set(std::move(*list));
}

void SleepWatch::observe(const Reading& r) {
  // The previous reading is replaced before the checks, so a reading rejected below still becomes
  // the starting point of the next comparison.
  const std::optional<Reading> p = std::exchange(last_, r);
  if (!p || !r.gap || p->external || r.external) return;
  const auto from = p->fraction();
  const auto to = r.fraction();
  if (!from || !to || r.date - p->date < cfg.minimumSleep) return;
  SleepPeriod period{p->date, r.date, *from, *to, std::nullopt};
  std::weak_ptr<bool> alive = alive_;
  readWakesWhileAsleep(period.start, period.end,
                       [this, alive, period](std::optional<std::vector<WakeCause>> wakes) mutable {
                         if (auto a = alive.lock(); !a || !*a) return;
                         period.wakesWhileAsleep = std::move(wakes);
                         finish(std::move(period));
                       });
}

void SleepWatch::readWakesWhileAsleep(Date start, Date end,
                                      std::function<void(std::optional<std::vector<WakeCause>>)> done) {
  auto read = std::make_shared<Read>();
  read->done = std::move(done);
  reads_.push_back(read);
  std::weak_ptr<Read> weak = read;
  std::weak_ptr<bool> alive = alive_;
  // Whichever comes first, the answer or the limit, finishes the read; the other finds it gone.
  auto complete = [this, weak, alive](std::optional<std::vector<WakeCause>> wakes) {
    if (auto a = alive.lock(); !a || !*a) return;
    // The lasting reference is the one in reads_, so a failed lock means the other path has
    // already finished. The local one keeps the timer alive while this may be running as its
    // callback.
    auto r = weak.lock();
    if (!r) return;
    r->stop.request_stop();
    r->limit.cancel();
    // Taken out before the entry goes, so that done runs with inFlight already lowered.
    auto done = std::move(r->done);
    reads_.remove(r);
    if (done) done(std::move(wakes));
  };
  // Armed before the task is handed over, so time spent queued behind other reads counts towards
  // the limit.
  read->limit = main_.oneShot(kLogReadLimit, 0, [complete] { complete(std::nullopt); });
  background_([log = log_, stop = read->stop.get_token(), start, end, &main = main_, complete] {
    std::optional<std::vector<WakeCause>> wakes;
    if (!stop.stop_requested() && log) {
      if (auto text = log->read(start, end, stop)) wakes = parseWakesWhileAsleep(*text, start, end);
    }
    // A stopped read posts nothing: either the limit has already answered or the watch is going
    // away.
    if (stop.stop_requested()) return;
    main.post([complete, wakes = std::move(wakes)]() mutable { complete(std::move(wakes)); });
  });
}

void SleepWatch::finish(SleepPeriod period) {
  setPeriods(SleepPeriod::merge(period, periods.value(), cfg));
  // A loss of 0.034 over 5430 seconds is logged as 3% in 90 min; -1 wakes marks a log that gave no
  // answer, unlike 0.
  char line[128];
  std::snprintf(line, sizeof line, "sleep: lost %.*f%% in %ld min, %ld wakes", 0, period.loss() * 100,
                static_cast<long>(std::trunc(period.duration() / 60)),
                period.wakesWhileAsleep ? static_cast<long>(period.wakesWhileAsleep->size()) : -1L);
  Logger::app().info(line);
  if (alertsEnabled && alertsEnabled() && period.isHeavy(cfg) && notify) {
    const auto text = Phrases::sleepDrainNotification(period);
    notify(text.title, text.body, "sleep-" + std::to_string(static_cast<long long>(std::trunc(period.end.unix()))));
  }
}

void SleepWatch::setPeriods(std::vector<SleepPeriod> list) {
  periods.set(std::move(list));  // announces only a change
  save();
}

void SleepWatch::save() {
  std::string text;
  try {
    text = json::Json(periods.value()).dump();
  } catch (const std::exception&) {
    return;  // the stored value keeps its previous content
  }
  defaults_.setData(kPeriodsKey, Data(text.begin(), text.end()));
}

std::optional<std::string> SleepWatch::panelLine(Date now) const {
  if (periods->empty()) return std::nullopt;
  const SleepPeriod& newest = periods->front();
  if (now - newest.end > cfg.panelLineFor) return std::nullopt;
  // The small allowance admits a loss that floating-point arithmetic leaves just under the
  // minimum.
  if (newest.loss() < cfg.panelMinimumLoss - 0.0001) return std::nullopt;
  return Phrases::sleepLossLine(newest);
}

}  // namespace avrine
