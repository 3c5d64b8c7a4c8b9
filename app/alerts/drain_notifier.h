#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/defaults/defaults.h"
#include "platform/notify/notification_center.h"
#include "shared/core/clock.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/records/app_settings.h"
#include "shared/records/estimate.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

class BatteryMonitor;
class HistoryStore;
struct AccessoryBattery;
struct BatteryHealth;
struct UpdateInfo;

// What the fast-drain alert remembers between launches.
struct DrainAlertState {
  static constexpr const char* kDefaultsKey = "drainAlertState.v1";

  std::optional<Date> snoozedUntil;  // fast-drain alerts stay quiet until then

  bool operator==(const DrainAlertState&) const = default;
};

void to_json(nlohmann::json& j, const DrainAlertState& s);
void from_json(const nlohmann::json& j, DrainAlertState& s);

// The one owner of user notifications: every part of the app posts through it. The alerts it raises
// by itself (fast drain, instant alerts, weekly summary, battery service) are not evaluated yet.
// Main thread only.
class DrainNotifier {
 public:
  struct Services {
    HistoryStore* history = nullptr;
    BatteryMonitor* monitor = nullptr;
    Defaults* defaults = nullptr;
    NotificationCenter* center = nullptr;
    RunLoop* mainLoop = nullptr;
    const Clock* clock = nullptr;
  };

  DrainNotifier(Services services, std::function<DrainCheckInterval()> interval,
                std::function<InstantAlertSwitches()> switches, std::function<bool()> canTurnOnLowPower);
  ~DrainNotifier();
  DrainNotifier(const DrainNotifier&) = delete;
  DrainNotifier& operator=(const DrainNotifier&) = delete;

  std::function<DrainCheckInterval()> interval;
  std::function<InstantAlertSwitches()> switches;
  std::function<bool()> canTurnOnLowPower;

  // Registers the notification categories and starts the fast-drain timer. Once.
  void start();
  bool started() const { return started_; }

  // Per sample.
  void evaluateInstantAlerts(const Estimate& estimate, const Reading& reading, const SystemLoad& load, Date now);
  void checkWeeklySummary(bool enabled, std::optional<double> capacity, Date now);
  void checkServiceAlerts(bool enabled, const BatteryHealth& health);

  // Posts soon, on the main thread, asking for permission first when the user was never asked; posts
  // nothing without permission. A failure is logged, not reported.
  void post(std::string id, std::string title, std::string body, std::string category,
            NotificationUserInfo userInfo = {});
  void postAccessoryLow(const std::string& title, const std::string& body, const AccessoryBattery& accessory);
  void postUpdateReady(const UpdateInfo& update);

  DrainAlertState& state() { return state_; }
  // Writes the state under DrainAlertState::kDefaultsKey.
  void saveState();

 private:
  void postNow(NotificationRequest request);
  void add(NotificationRequest request);

  Services services_;
  DrainAlertState state_;
  bool started_ = false;
  std::shared_ptr<DrainNotifier*> self_ = std::make_shared<DrainNotifier*>(this);
};

}  // namespace avrine
