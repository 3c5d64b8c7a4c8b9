#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/battery_service.h"
#include "app/core/estimator_records.h"
#include "app/history/history_store.h"
#include "app/sensors/system_load_service.h"
#include "app/sensors/top_apps_service.h"
#include "platform/defaults/defaults.h"
#include "platform/power/system_power_events.h"
#include "shared/core/clock.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"
#include "shared/core/serial_executor.h"
#include "shared/records/charge_control_status.h"
#include "shared/records/estimate.h"
#include "shared/records/network_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

// The sampling engine: decides when the battery is read, turns every reading into an estimate,
// publishes reading, load, estimate and network traffic, and starts the per-sample work of the rest
// of the app. It schedules its own next sample: 10 s while a change of power state is being
// confirmed, 60 s while current flows, 300 s when no current is reported. Main thread only.
class BatteryMonitor {
 public:
  struct Services {
    std::unique_ptr<BatteryService> battery;
    std::unique_ptr<SystemLoadService> system;
    std::unique_ptr<TopAppsService> topApps;
    HistoryStore* history = nullptr;
    Defaults* defaults = nullptr;
    SystemPowerEvents* powerEvents = nullptr;
    RunLoop* mainLoop = nullptr;
    const Clock* clock = nullptr;
    // Runs the drain-model fit away from the main thread; empty: a thread of the monitor's own, made on
    // the first refit.
    std::function<void(std::function<void()>)> fitBackground;
  };

  using NetworkApps = std::optional<std::pair<std::vector<AppNetwork>, std::int64_t>>;

  // Loads the stored fitted parameters and, when recent enough, the stored estimator state.
  explicit BatteryMonitor(Services services);
  ~BatteryMonitor();
  BatteryMonitor(const BatteryMonitor&) = delete;
  BatteryMonitor& operator=(const BatteryMonitor&) = delete;

  // Observable state.
  Observable<Estimate> estimate{Estimate::placeholder()};
  Observable<std::optional<Reading>> reading;
  Observable<std::optional<SystemLoad>> load;
  Observable<std::int64_t> revision{0};  // raised after every history write of a sample
  Observable<std::optional<NetworkDelta>> network;

  // Hooks installed by the composition root.
  std::function<void(const Estimate&, const Reading&, const SystemLoad&)> onEstimate;
  std::function<bool()> trackTopApps = [] { return true; };
  std::function<std::optional<NetworkCounters>()> readNetwork = [] { return std::optional<NetworkCounters>(); };
  std::function<std::optional<NetworkConnection>()> readConnection = [] { return std::optional<NetworkConnection>(); };
  std::function<void(std::function<void(NetworkApps)>)> readNetworkApps = [](std::function<void(NetworkApps)> done) {
    done(std::nullopt);
  };
  std::function<ChargeControlStatus(const Reading&)> chargeControl;
  std::function<EstimatorConfig()> estimatorConfig = [] { return EstimatorConfig::defaults(); };
  std::function<void()> onSleep;
  std::function<void()> onWake;

  // Wires the power-source callback and the sleep, wake and thermal observers, prunes if due and
  // takes the first sample. Once.
  void start();
  // One full sampling tick; replaces the pending timer. Does nothing while the system sleeps.
  void sample();
  // Writes the estimator state under "estimatorState.v1".
  void saveState();

  // Full-charge capacity × voltage of the current reading, in watt-hours.
  std::optional<double> capacityWattHours() const;

  Date lastSample() const { return lastSample_; }
  // The interface counters read at the last sample; none while network tracking was off or unreadable.
  const std::optional<NetworkCounters>& lastCounters() const { return lastCounters_; }
  const EstimatorState& state() const { return state_; }
  const std::optional<FittedParams>& fitted() const { return fitted_; }
  bool asleep() const { return asleep_; }
  // The pending sample timer's interval (0 when none is pending).
  double scheduledInterval() const { return timer_.isActive() ? timer_.interval() : 0; }
  double scheduledTolerance() const { return timer_.isActive() ? timer_.tolerance() : 0; }

  BatteryService& battery() { return *battery_; }
  SystemLoadService& system() { return *system_; }
  TopAppsService& topApps() { return *topApps_; }
  HistoryStore& history() { return history_; }

  static constexpr double kStateMaxAge = 21600;
  static constexpr double kTriggerSpacing = 30;
  static constexpr double kTopAppsSpacing = 290;
  static constexpr double kTopAppsMaxGap = 600;
  // The longest gap between two samples that a sum of the battery's energy bridges.
  static constexpr double kEnergyMaxGap = 180;
  static constexpr double kPruneSpacing = 86400;
  static constexpr double kRefitSpacing = 86400;
  static constexpr double kFitWindow = 2592000;  // 30 days

 private:
  void loadPersisted();
  void powerSourceChanged();
  void willSleep();
  void didWake();
  void thermalStateChanged();
  void pruneIfDue();
  std::optional<NetworkDelta> networkDelta(Date now);
  void recordTopAppsIfDue(Date now, bool onBattery);
  void refitIfDue(Date now, const EstimatorConfig& config, bool force);
  void refitted(FittedParams result);
  void schedule(double interval);
  Reading readNow(Date now, bool gap);

  std::unique_ptr<BatteryService> battery_;
  std::unique_ptr<SystemLoadService> system_;
  std::unique_ptr<TopAppsService> topApps_;
  HistoryStore& history_;
  Defaults& defaults_;
  SystemPowerEvents* powerEvents_;
  RunLoop& main_;
  const Clock& clock_;

  EstimatorState state_;
  Timer timer_;
  Date lastSample_ = Date::distantPast();
  Date lastTopApps_ = Date::distantPast();
  std::optional<NetworkCounters> lastCounters_;
  Date lastNetworkSample_ = Date::distantPast();
  bool asleep_ = false;
  Date lastPrune_ = Date::distantPast();
  Date sleptAt_ = Date::distantPast();
  bool wokeUp_ = false;
  bool started_ = false;
  std::optional<FittedParams> fitted_;
  bool fitting_ = false;
  // Lets callbacks from other threads and posted tasks find out that the monitor is gone.
  std::shared_ptr<BatteryMonitor*> self_ = std::make_shared<BatteryMonitor*>(this);
  std::function<void(std::function<void()>)> fitBackground_;
  // The default for fitBackground_. Destroyed first: a fit under way finishes.
  std::unique_ptr<SerialExecutor> fitter_;
};

}  // namespace avrine
