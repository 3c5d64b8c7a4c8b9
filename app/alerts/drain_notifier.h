#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/alerts/instant_alerts.h"
#include "app/history/weekly_figures.h"
#include "platform/defaults/defaults.h"
#include "platform/notify/notification_center.h"
#include "shared/calendar/calendar.h"
#include "shared/core/clock.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/records/alert_records.h"
#include "shared/records/app_settings.h"
#include "shared/records/estimate.h"
#include "shared/records/history_points.h"
#include "shared/records/history_range.h"
#include "shared/records/history_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

class HistoryStore;
struct AccessoryBattery;
struct BatteryHealth;
struct UpdateInfo;

// What the fast-drain alerts remember between launches: when each drain key last fired, and the snooze.
struct DrainAlertState {
  static constexpr const char* kDefaultsKey = "drainAlertState.v1";
  // Cooldowns are an hour; an entry older than this only makes the record grow with every app that
  // ever drained the battery.
  static constexpr double kMemory = 30 * 86400.0;

  std::map<std::string, Date> lastFired;  // drain key -> when its alert fired
  std::optional<Date> snoozedUntil;       // fast-drain alerts stay quiet until then

  // Drops the entries older than kMemory before `now`.
  void forgetOld(Date now);

  bool operator==(const DrainAlertState&) const = default;
};

// "lastFired" is required: a record without it is unreadable as a whole.
void to_json(nlohmann::json& j, const DrainAlertState& s);
void from_json(const nlohmann::json& j, DrainAlertState& s);

// The drain-check choices in the order the settings picker lists them, and their localized titles.
inline constexpr DrainCheckInterval kDrainCheckIntervals[] = {DrainCheckInterval::off, DrainCheckInterval::fiveMinutes,
                                                              DrainCheckInterval::fifteenMinutes};
std::string title(DrainCheckInterval interval);

// When a stretch on battery counts as draining fast.
struct DrainThresholds {
  static constexpr double appWatts = 3.0;
  static constexpr double appShare = 0.25;
  static constexpr double overallFactor = 1.5;
  static constexpr double overallWatts = 12.0;
  static constexpr double overallWattsNoTypical = 20.0;
  static constexpr double cooldown = 3600;
  static constexpr double minWindow = 120;
};

// "app:" and the app's name, or "overall": the cooldown entry and, after "drain-", the notification id.
std::string drainKey(const DrainAlert::Cause& cause);

// The history queries the alerts make, each answering on the main thread. Bound to the history store
// in the app; scripted in tests.
struct AlertHistory {
  template <class T>
  using Reply = std::function<void(T)>;

  std::function<void(Date after, double leadIn, Reply<std::optional<DateInterval>>)> appUsageSpan;
  std::function<void(Date from, Date to, double maxGap, Reply<std::pair<double, double>>)> batteryEnergy;
  std::function<void(Date from, Date to, int limit, Reply<std::vector<AppEnergy>>)> topApps;
  std::function<void(Date since, int minimumCount, Reply<std::optional<double>>)> averageDischargeWatts;
  std::function<void(Date since, double minimumDuration, Reply<std::vector<BatterySession>>)> sessions;
  std::function<void(Date since, Reply<std::size_t>)> dailyRows;

  static AlertHistory of(HistoryStore& store);
};

// The one owner of user notifications: registers the categories and their actions, runs the fast-drain
// check on its own timer, raises the instant alerts, the weekly summary and the battery-service alerts,
// and posts every notification of the app. Main thread only.
class DrainNotifier {
 public:
  struct Services {
    AlertHistory history;
    std::function<Estimate()> estimate;  // the monitor's current estimate
    Defaults* defaults = nullptr;
    NotificationCenter* center = nullptr;
    RunLoop* mainLoop = nullptr;
    const Clock* clock = nullptr;
    // Whether an app of that name is running and may be asked to quit (the quit action is offered
    // only then). None: never.
    std::function<bool(const std::string& name)> canQuit;
    // The user's calendar, for the weekly summary's Monday. None: the current one.
    std::function<cal::Calendar()> calendar;
  };

  static constexpr const char* kWeeklySummarySentKey = "weeklySummarySent";
  static constexpr const char* kServiceAlertsSentKey = "serviceAlertsSent";
  static constexpr const char* kQuitCategoryPrefix = "drain-quit:";
  static constexpr double kTimerInterval = 300;
  static constexpr double kTimerTolerance = 30;

  // Loads the drain and instant state (defaults when missing or unreadable). No category, no timer.
  DrainNotifier(Services services, std::function<DrainCheckInterval()> interval,
                std::function<InstantAlertSwitches()> switches, std::function<bool()> canTurnOnLowPower);
  ~DrainNotifier();
  DrainNotifier(const DrainNotifier&) = delete;
  DrainNotifier& operator=(const DrainNotifier&) = delete;

  std::function<DrainCheckInterval()> interval;
  std::function<InstantAlertSwitches()> switches;
  // Whether the "low-power" action may be offered.
  std::function<bool()> canTurnOnLowPower;

  // Registers the seven fixed categories (replacing any earlier set) and starts the fast-drain timer.
  // Once.
  void start();
  bool started() const { return started_; }

  // The categories start() registers, with their actions and localized titles.
  static std::vector<NotificationCategory> fixedCategories();

  // Posting. `done` (optional) hears whether the request was handed to the notification server.
  using Posted = std::function<void(bool)>;
  // A critical notification stays until the user dismisses it.
  void post(std::string id, std::string title, std::string body, std::string category,
            NotificationUserInfo userInfo = {}, Posted done = {}, bool critical = false);
  // "drain-quit:" and the name, registered by the time `done` hears it.
  void ensureQuitCategory(const std::string& app, std::function<void(std::string)> done);

  // Fast drain.
  void tick();
  void checkDrain(Date now, DrainCheckInterval interval, std::function<void()> done = {});
  void postDrainAlert(const DrainAlert& alert, Date now, std::function<void()> done = {});
  static void topApps(const AlertHistory& history, Date from, AlertHistory::Reply<std::vector<AppEnergy>> done);
  static void typicalDraw(const AlertHistory& history, Date now, AlertHistory::Reply<std::optional<double>> done);
  Date lastCheck() const { return lastCheck_; }

  // Per sample.
  void evaluateInstantAlerts(const Estimate& estimate, const Reading& reading, const std::optional<SystemLoad>& load,
                             Date now);
  void checkWeeklySummary(bool enabled, std::optional<double> capacity, Date now);
  void checkServiceAlerts(bool enabled, const BatteryHealth& health);

  // Scheduled and on request.
  void postInstantAlert(InstantAlert alert, Date now);
  void postWeeklySummary(Date now, std::optional<double> capacity, std::function<void()> done = {});
  // The (seconds, charge used) pairs of the runs that end after `from` and start before `to`. A run is
  // cut only at `from` (its charge there on a straight line); its end is never cut at `to`, so a run
  // across a boundary counts whole to its end in the earlier week and from the boundary in the later.
  static std::vector<std::pair<double, double>> weeklyRuns(const std::vector<BatterySession>& runs, Date from, Date to);
  void postAccessoryLow(const std::string& title, const std::string& body, const AccessoryBattery& accessory);
  void postUpdateReady(const UpdateInfo& update);
  void sendTestNotification();

  DrainAlertState& state() { return state_; }
  const InstantAlertState& instantState() const { return instantState_; }
  // Writes the drain state under DrainAlertState::kDefaultsKey.
  void saveState();
  // Writes the instant state when it differs from `old`.
  void saveInstantState(const InstantAlertState& old);

 private:
  void postNow(NotificationRequest request, Posted done);
  void add(NotificationRequest request, Posted done);
  void decideDrain(Date now, DrainCheckInterval interval, std::optional<DateInterval> span,
                   std::pair<double, double> battery, std::vector<AppEnergy> apps, std::optional<double> typical,
                   std::function<void()> done);
  void postServiceAlert(const std::string& key, const std::string& title, const std::string& body);
  // Runs `job` on the main loop later unless the notifier is gone by then.
  void later(std::function<void(DrainNotifier&)> job);

  Services services_;
  Timer timer_;
  Date lastCheck_;
  DrainAlertState state_;
  InstantAlertState instantState_;
  std::set<std::string> serviceTried_;
  weekly_summary::LastSlot weeklySlot_;
  bool started_ = false;
  std::shared_ptr<DrainNotifier*> self_ = std::make_shared<DrainNotifier*>(this);
};

}  // namespace avrine
