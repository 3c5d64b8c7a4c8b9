#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/alerts/calendar_watch.h"
#include "app/alerts/drain_notifier.h"
#include "app/charge/charge_controller.h"
#include "app/charge/charge_hardware.h"
#include "app/charge/charge_restore.h"
#include "app/charge/helper_client.h"
#include "app/core/app_navigation.h"
#include "app/core/battery_monitor.h"
#include "app/core/estimator_records.h"
#include "app/core/sample_fan_out.h"
#include "app/core/settings_store.h"
#include "app/history/history_store.h"
#include "app/integration/shared_state_controller.h"
#include "app/integration/update_checker.h"
#include "app/sensors/accessory_service.h"
#include "app/sensors/app_quitter.h"
#include "app/sensors/network_service.h"
#include "app/sensors/sleep_watch.h"
#include "app/sensors/thermal_service.h"
#include "platform/calendar/event_store.h"
#include "platform/defaults/defaults.h"
#include "platform/net/network_path.h"
#include "platform/notify/notification_center.h"
#include "platform/power/accessory_source.h"
#include "platform/power/power_source.h"
#include "platform/power/system_power_events.h"
#include "platform/process/process_control.h"
#include "platform/process/process_table.h"
#include "platform/services/service.h"
#include "shared/smc/smc_transport.h"
#include "platform/system/system_metrics.h"
#include "platform/tools/power_log.h"
#include "platform/tools/process_traffic.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/clock.h"
#include "shared/core/run_loop.h"

namespace avrine {

class DesktopEntryFolders;

// Why the battery the app reads is the simulated one, if it is.
enum class Simulation {
  none,      // this machine's own battery
  asked,     // the user asked for the simulated machine
  fallback,  // no battery of this machine could be read
};

// What every answer built on the simulated battery's figures adds, so that nobody takes them for the
// machine's own; none for the machine's own battery.
std::optional<std::string> simulationNote(Simulation simulation);

// The system behind the app, as the composition root picks it: real backends in the program,
// simulated ones in tests. Everything held by pointer must outlive the container.
struct AppPlatform {
  Defaults* defaults = nullptr;      // the standard user defaults: settings and state
  Defaults* appGroup = nullptr;      // shared with the widgets
  Defaults* machineState = nullptr;  // where the monitor keeps its estimator state and fit; null: `defaults`
  Simulation simulation = Simulation::none;
  RunLoop* mainLoop = nullptr;
  const Clock* clock = nullptr;

  std::unique_ptr<PowerSource> powerSource;
  SystemPowerEvents* powerEvents = nullptr;
  std::shared_ptr<SystemMetrics> system;
  std::shared_ptr<SMCTransport> smc;
  ThermalService::Background thermalBackground;  // empty: a thread of the service's own

  Service* helperDaemon = nullptr;  // the helper daemon's registration
  Service* loginItem = nullptr;     // the app's own login item; none: no login item here
  HelperConnector helperConnector;
  ChargeHardware chargeHardware;  // what charge control can change besides charging
  NotificationCenter* notifications = nullptr;
  // The user's calendar; none: the calendar files of the folder the settings name.
  std::unique_ptr<EventStore> calendar;
  WidgetHost* widgets = nullptr;
  HttpClient* http = nullptr;  // null: the update checks cannot reach the server
  // The update's download and install: the user's Downloads folder (none: no download), the installed
  // tree the app runs from, showing a folder to the user, and starting the installed app as this one quits.
  std::filesystem::path downloads;
  std::filesystem::path installPrefix;
  std::function<void(const std::filesystem::path&)> reveal;
  std::function<void(const std::filesystem::path&)> relaunch;
  std::shared_ptr<PowerLog> powerLog;         // empty: the simulated machine's (empty) log
  SleepWatch::Background powerLogBackground;  // empty: a thread of the sleep watch's own

  std::filesystem::path historyURL;  // empty: HistoryStore::defaultURL()
  HistoryStore::DayKey historyDayKey;
  std::filesystem::path sysfsRoot = "/sys";
  DataLimitTally::DayKey dataLimitDayKey;  // empty: the user's calendar

  // Usage tracking. No process table: this machine's; none of the others: nothing is measured.
  std::unique_ptr<ProcessTable> processes;
  std::shared_ptr<PathMonitor> networkPath;
  std::shared_ptr<WifiFigures> wifi;
  std::shared_ptr<ProcessTrafficTool> traffic;
  std::unique_ptr<InterfaceReader> interfaces;  // none: the interfaces under `sysfsRoot`
  std::unique_ptr<AccessorySource> accessorySource;
  // The data folders whose desktop entries name and draw apps in the windows and widgets; none: the
  // names as measured.
  std::vector<std::filesystem::path> desktopDataDirs;
  // What the app quitter lists and signals; none: this machine's (the simulated machine's when simulating).
  std::unique_ptr<ProcessTable> quitterProcesses;
  std::unique_ptr<ProcessControl> processControl;

  // Told the name of every step of the construction as it completes (tests).
  std::function<void(std::string_view)> trace;
};

// The estimator configuration of one sample: the default, with the charge limit as the charge target and
// a hold threshold below the limit's band while charge control is in force (helper enabled, consent
// given, charge control on, no Top Up running).
EstimatorConfig estimatorConfiguration(bool helperEnabled, bool consent, const ChargeSettings& charge);

// The composition root: builds every long-lived service of the app once, in a fixed order, and wires
// the hooks through which they reach each other. Every hook reads the settings when it runs. Builds and
// reads only: no sample is taken and no timer armed until the delegate starts the services. Main thread.
class AppContainer {
 public:
  explicit AppContainer(AppPlatform platform);
  ~AppContainer();
  AppContainer(const AppContainer&) = delete;
  AppContainer& operator=(const AppContainer&) = delete;

  SettingsStore& settings() { return *settings_; }
  BatteryMonitor& monitor() { return *monitor_; }
  HistoryStore& history() { return *history_; }
  SharedStateController& sharedState() { return *sharedState_; }
  DrainNotifier& drainNotifier() { return *drainNotifier_; }
  CalendarWatch& calendarWatch() { return *calendarWatch_; }
  ChargeController& charge() { return *charge_; }
  SleepWatch& sleep() { return *sleep_; }
  AccessoryService& accessories() { return *accessories_; }
  UpdateChecker& updates() { return *updates_; }
  NetworkService& network() { return *network_; }
  AppNavigation& navigation() { return *navigation_; }
  AppQuitter& quitter() { return *quitter_; }
  // The calendar the warning reads.
  EventStore& calendar() { return *platform_.calendar; }

  // The platform the container was built on.
  Defaults& defaults() { return *platform_.defaults; }
  Defaults& appGroup() { return *platform_.appGroup; }
  RunLoop& mainLoop() { return *platform_.mainLoop; }
  const Clock& clock() { return *platform_.clock; }
  NotificationCenter& notifications() { return *platform_.notifications; }
  WidgetHost* widgets() { return platform_.widgets; }
  Service* loginItem() { return platform_.loginItem; }
  Simulation simulation() const { return platform_.simulation; }
  const ChargeHardware& chargeHardware() const { return platform_.chargeHardware; }
  // What the battery goes back to when the helper lets go, as far as the app knows it now.
  ChargeRestore chargeRestore();
  const std::vector<std::filesystem::path>& desktopDataDirs() const { return platform_.desktopDataDirs; }
  // The desktop entries of those folders, read once for the widgets' app names and the windows' icons
  // (none without folders). Main thread only.
  const std::shared_ptr<DesktopEntryFolders>& desktopEntries() const { return desktopEntries_; }

  // The per-sample fan-out installed in the monitor, with its data-limit tally.
  const SampleFanOut& fanOut() const { return *fanOut_; }

 private:
  void step(std::string_view name);
  SampleFanOut::Steps fanOutSteps();

  AppPlatform platform_;

  std::unique_ptr<AccessoryService> accessories_;
  std::unique_ptr<AppNavigation> navigation_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<HistoryStore> history_;
  std::unique_ptr<BatteryMonitor> monitor_;
  std::unique_ptr<NetworkService> network_;
  std::shared_ptr<DesktopEntryFolders> desktopEntries_;
  std::unique_ptr<SharedStateController> sharedState_;
  std::unique_ptr<HelperClient> helper_;
  std::unique_ptr<ChargeController> charge_;
  std::unique_ptr<DrainNotifier> drainNotifier_;
  std::unique_ptr<CalendarWatch> calendarWatch_;
  std::unique_ptr<UpdateChecker> updates_;
  std::unique_ptr<SleepWatch> sleep_;
  std::shared_ptr<SampleFanOut> fanOut_;
  std::unique_ptr<AppQuitter> quitter_;
  // Set to false first thing in the destructor: tasks posted by the hooks then do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
