#include "app/core/battery_monitor.h"

#include <string>

#include "shared/calendar/calendar.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"
#include "shared/records/network_delta.h"

namespace avrine {

namespace {

constexpr double kConfirmInterval = 10;
constexpr double kActiveInterval = 60;
constexpr double kIdleInterval = 300;

bool draining(const std::optional<PowerState>& s) { return s && isDraining(*s); }

}  // namespace

BatteryMonitor::BatteryMonitor(Services s)
    : battery_(std::move(s.battery)),
      system_(std::move(s.system)),
      topApps_(std::move(s.topApps)),
      history_(*s.history),
      defaults_(*s.defaults),
      powerEvents_(s.powerEvents),
      main_(*s.mainLoop),
      clock_(*s.clock),
      fitBackground_(std::move(s.fitBackground)) {
  loadPersisted();
}

BatteryMonitor::~BatteryMonitor() {
  *self_ = nullptr;
  if (battery_) battery_->onChange = nullptr;
}

void BatteryMonitor::loadPersisted() {
  if (auto text = defaults_.string(FittedParams::kDefaultsKey)) fitted_ = json::decode<FittedParams>(*text);
  if (auto text = defaults_.string(EstimatorState::kDefaultsKey)) {
    auto stored = json::decode<EstimatorState>(*text);
    if (stored && stored->lastSample) {
      // A state from the future (a clock set back) is adopted too: the estimator counts a sample after
      // a later one as one second, and the next sample dates the state anew.
      if (clock_.now() - *stored->lastSample < kStateMaxAge) state_ = *stored;
    }
  }
}

void BatteryMonitor::start() {
  if (started_) return;
  started_ = true;
  std::weak_ptr<BatteryMonitor*> weak = self_;
  battery_->onChange = [weak] {
    if (auto self = weak.lock(); self && *self) (*self)->powerSourceChanged();
  };
  battery_->start();
  if (powerEvents_) {
    SystemPowerEvents::Handlers handlers;
    handlers.willSleep = [weak] {
      if (auto self = weak.lock(); self && *self) (*self)->willSleep();
    };
    handlers.didWake = [weak] {
      if (auto self = weak.lock(); self && *self) (*self)->didWake();
    };
    handlers.thermalStateChanged = [weak] {
      if (auto self = weak.lock(); self && *self) (*self)->thermalStateChanged();
    };
    powerEvents_->start(std::move(handlers));
  }
  pruneIfDue();
  sample();
}

Reading BatteryMonitor::readNow(Date now, bool gap) {
  const auto read = battery_->read();
  return Reading::fromRegistry(read.registry, read.powerSource, now, gap);
}

void BatteryMonitor::sample() {
  if (asleep_) return;
  const Date now = clock_.now();

  Reading r = readNow(now, wokeUp_);
  wokeUp_ = false;
  SystemLoad l = system_->sample();

  std::optional<ChargeControlStatus> status;
  if (chargeControl) status = chargeControl(r);

  EstimatorConfig config = estimatorConfig ? estimatorConfig() : EstimatorConfig::defaults();
  config.fitted = fitted_;

  const bool wasDraining = draining(state_.state);
  EstimatorStep step = EstimatorState::step(state_, r, config);
  if (status && !status->isOff() && r.external) step.estimate.control = *status;

  state_ = step.state;
  lastSample_ = now;

  reading.set(r);
  load.set(l);
  if (step.estimate.state != estimate->state) saveState();
  estimate.set(step.estimate);

  network.set(networkDelta(now));

  if (onEstimate) onEstimate(step.estimate, r, l);

  std::weak_ptr<BatteryMonitor*> weak = self_;
  history_.record(Sample{r, l, network.value()}, [weak](WriteResult) {
    // Raised whatever became of the write: views reload what the store has.
    if (auto self = weak.lock(); self && *self) (*self)->revision.modify([](std::int64_t& v) { ++v; });
  });

  recordTopAppsIfDue(now, !r.external);
  refitIfDue(now, config, !wasDraining && isDraining(step.estimate.state));

  if (step.state.candidate)
    schedule(kConfirmInterval);
  else if (!r.ma || *r.ma == 0)
    schedule(kIdleInterval);
  else
    schedule(kActiveInterval);
}

void BatteryMonitor::saveState() { defaults_.setString(EstimatorState::kDefaultsKey, json::encode(state_)); }

std::optional<double> BatteryMonitor::capacityWattHours() const {
  const auto& r = reading.value();
  if (!r || !r->maxMah || !r->mv) return std::nullopt;
  return static_cast<double>(*r->maxMah) * static_cast<double>(*r->mv) / 1e6;
}

void BatteryMonitor::schedule(double interval) {
  timer_.cancel();
  std::weak_ptr<BatteryMonitor*> weak = self_;
  timer_ = main_.oneShot(interval, interval / 10, [weak] {
    if (auto self = weak.lock(); self && *self) (*self)->sample();
  });
}

void BatteryMonitor::powerSourceChanged() {
  const Date now = clock_.now();
  if (asleep_ && now - sleptAt_ > kTriggerSpacing) {
    // The wake notification may come late or not at all; a power-source change well after the
    // sleep began means the machine is awake.
    asleep_ = false;
    wokeUp_ = true;
    if (onWake) onWake();
    pruneIfDue();
    sample();
    return;
  }
  const Reading quick = readNow(now, false);
  const auto& published = reading.value();
  if (!published || quick.external != published->external || now - lastSample_ >= kTriggerSpacing) sample();
}

void BatteryMonitor::willSleep() {
  asleep_ = true;
  sleptAt_ = clock_.now();
  if (onSleep) onSleep();
  timer_.cancel();
  saveState();
}

void BatteryMonitor::didWake() {
  asleep_ = false;
  wokeUp_ = true;
  if (onWake) onWake();
  pruneIfDue();
  sample();
}

void BatteryMonitor::thermalStateChanged() {
  if (clock_.now() - lastSample_ >= kTriggerSpacing) sample();
}

void BatteryMonitor::pruneIfDue() {
  const Date now = clock_.now();
  if (now - lastPrune_ < kPruneSpacing) return;
  lastPrune_ = now;
  history_.prune(now);
}

std::optional<NetworkDelta> BatteryMonitor::networkDelta(Date now) {
  auto counters = readNetwork ? readNetwork() : std::nullopt;
  if (!counters) {
    lastCounters_.reset();
    return std::nullopt;
  }
  NetworkDelta d = makeNetworkDelta(lastCounters_, *counters, now - lastNetworkSample_);
  lastCounters_ = counters;
  lastNetworkSample_ = now;
  return d;
}

void BatteryMonitor::recordTopAppsIfDue(Date now, bool onBattery) {
  if (!onBattery) return;
  if (trackTopApps && !trackTopApps()) return;
  if (now - lastTopApps_ < kTopAppsSpacing) return;
  const Date since = lastTopApps_;
  lastTopApps_ = now;
  HistoryStore* history = &history_;
  // The scan's window is the one since the previous scan: the battery's energy of that window, summed as
  // every reader of the history sums it, bounds what the apps are recorded with.
  topApps_->scanAsync(now, kTopAppsMaxGap, [history, since, now](std::vector<AppEnergy> apps) {
    if (apps.empty()) return;
    history->batteryEnergy(since, now, kEnergyMaxGap, [history, now, apps = std::move(apps)](BatteryEnergy drawn) mutable {
      history->insertAppUsage(TopAppsService::withinBattery(std::move(apps), drawn.joules, drawn.seconds), now);
    });
  });
}

void BatteryMonitor::refitIfDue(Date now, const EstimatorConfig& config, bool force) {
  if (!config.fittedModel || fitting_) return;
  const Date fittedAt = fitted_ && fitted_->fittedAt ? *fitted_->fittedAt : Date::distantPast();
  if (!force && now - fittedAt < kRefitSpacing) return;
  fitting_ = true;
  // Over a month of samples the fit takes milliseconds to tens of them, after the store's read on its
  // own thread: too long for the main thread, it runs on a thread of its own, made only once a refit is
  // asked for (the default configuration never asks).
  if (!fitBackground_) {
    fitter_ = std::make_unique<SerialExecutor>();
    fitBackground_ = [fitter = fitter_.get()](std::function<void()> work) { fitter->submit(std::move(work)); };
  }
  std::weak_ptr<BatteryMonitor*> weak = self_;
  RunLoop* main = &main_;
  history_.estimatorSamples(now - kFitWindow, [weak, main, now, config](std::vector<Reading> rows) {
    auto self = weak.lock();
    if (!self || !*self) return;
    (*self)->fitBackground_([weak, main, now, config, rows = std::move(rows)] {
      FittedParams result = FittedParams::fit(rows, now, config, cal::Calendar::current());
      main->post([weak, result = std::move(result)] {
        if (auto self = weak.lock(); self && *self) (*self)->refitted(result);
      });
    });
  });
}

void BatteryMonitor::refitted(FittedParams result) {
  fitted_ = std::move(result);
  fitting_ = false;
  try {
    defaults_.setString(FittedParams::kDefaultsKey, json::encode(*fitted_));
  } catch (const std::exception&) {
    // Not encodable: the previous stored fit stays.
  }
}

}  // namespace avrine
