/*
 * Builds the app's services in one fixed sequence, joins them through callbacks, and takes them
 * down again. The constructor checks the supplied platform, fills in defaults for some absent
 * backends, and hands each service references to those built before it. Links that must run the
 * other way, such as from the monitor to the network or charge service, are set as hooks once both
 * ends exist. A sample then travels from the monitor through onEstimate into the fan-out, whose
 * steps call the other services directly. Tasks posted to the main loop can outlast the container,
 * so they share a liveness flag that the destructor clears first.
 */
#include "app/core/app_container.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "app/sensors/app_naming.h"
#include "app/sensors/system_load_service.h"
#include "app/sensors/top_apps_service.h"
#include "app/texts/phrases.h"
#include "platform/net/interface_reader.h"
#include "platform/process/desktop_entries.h"
#include "platform/system/kernel_version.h"
#include "platform/tools/sim_power_log.h"
#include "shared/l10n/l10n.h"
#include "shared/records/battery_health.h"

namespace avrine {

// The text is looked up on each call, not cached. The return after the switch covers a value
// outside the three enumerators, which would otherwise run off the end of the function.
std::optional<std::string> simulationNote(Simulation simulation) {
  switch (simulation) {
    case Simulation::none: return std::nullopt;
    case Simulation::asked: return L10n::tr("Simulated battery");
    case Simulation::fallback: return L10n::tr("Simulated battery: this machine’s battery could not be read");
  }
  return std::nullopt;
}

// Returns the untouched defaults unless all the conditions for charge control hold. The limit is a
// whole percentage while the configuration works in fractions, so a limit of 80 becomes 0.8 for
// both chargeLimit and chargeTarget.
EstimatorConfig estimatorConfiguration(bool helperEnabled, bool consent, const ChargeSettings& charge) {
  EstimatorConfig config = EstimatorConfig::defaults();
  // topUpUntil is tested only for being set. Its time is not compared with a clock here, so
  // whoever ends a Top Up has to clear it before the limit counts again.
  if (!helperEnabled || !consent || !charge.enabled || charge.topUpUntil) return config;
  const double limit = charge.limit / 100.0;
  config.chargeLimit = limit;
  config.chargeTarget = limit;
  // Holding starts a little below the band the charge is allowed to sail down to, never below 17 %.
  // Wide, since a hand-edited limit and band can be any two whole numbers.
  const std::int64_t resumeBelow = std::max<std::int64_t>(std::int64_t{charge.limit} - charge.sailing, 20);
  // With a limit of 80 and sailing of 10, resumeBelow is 70 and this gives 0.67. With a limit of
  // 20 and sailing of 30 the difference is -10, the floor of 20 takes over, and this gives 0.17.
  const double holdBelowBand = static_cast<double>(resumeBelow - 3) / 100.0;
  // The minimum means the band can only lower the default threshold, never raise it.
  config.holdThreshold = std::min(EstimatorConfig::defaults().holdThreshold, holdBelowBand);
  return config;
}

// The trace is optional, and calling an empty std::function would throw, hence the test. The
// constructor calls this after a piece is in place, so a trace sees names in construction order.
void AppContainer::step(std::string_view name) {
  if (platform_.trace) platform_.trace(name);
}

// The platform is moved into the member first, and everything below uses platform_, since the
// parameter is left moved-from. If anything here throws, the destructor body does not run; the
// members already built are released by their own destructors, with platform_ last because it is
// declared first.
AppContainer::AppContainer(AppPlatform platform) : platform_(std::move(platform)) {
  // These backends are dereferenced or handed on below without another test, so a missing one must
  // stop construction here. Optional backends such as powerEvents, http or calendar are left out
  // of the check on purpose of their null meaning.
  if (!platform_.defaults || !platform_.appGroup || !platform_.mainLoop || !platform_.clock || !platform_.powerSource ||
      !platform_.system || !platform_.smc || !platform_.helperDaemon || !platform_.notifications || !platform_.widgets)
    throw std::invalid_argument("app container: platform incomplete");
  Defaults& defaults = *platform_.defaults;
  RunLoop& main = *platform_.mainLoop;
  const Clock& clock = *platform_.clock;

  accessories_ = std::make_unique<AccessoryService>(defaults, std::move(platform_.accessorySource));
  step("accessories");
  navigation_ = std::make_unique<AppNavigation>();
  step("navigation");
  settings_ = std::make_unique<SettingsStore>(defaults);
  step("settings");
  history_ =
      std::make_unique<HistoryStore>(platform_.historyURL.empty() ? HistoryStore::defaultURL() : platform_.historyURL,
                                     main, clock, platform_.historyDayKey);
  step("history");
  // Kept in a local because the monitor takes ownership of it further down, as it does with
  // battery and system. Later code reaches it through monitor_->topApps().
  auto topApps = std::make_unique<TopAppsService>(
      main, platform_.processes ? std::move(platform_.processes) : makeLinuxProcessTable());
  step("topApps");
  // The quitter lists processes on the main thread, with a table of its own: the energy measurement's
  // belongs to its executor. The simulated machine's apps are quit on the simulated machine only.
  const bool simulated = platform_.simulation != Simulation::none;
  // The default is stored in platform_ rather than in a local because the quitter, and the
  // simulated process control, are given references to it. It therefore has to live as long as
  // they do.
  if (!platform_.quitterProcesses)
    platform_.quitterProcesses = simulated ? std::make_unique<SimProcessTable>(clock) : makeLinuxProcessTable();
  // This must follow the process table's default, since the simulated control is built on that
  // table. The explicit conversion to unique_ptr<ProcessControl> gives both branches of the
  // conditional a common type.
  if (!platform_.processControl)
    platform_.processControl =
        simulated ? std::unique_ptr<ProcessControl>(std::make_unique<SimProcessControl>(*platform_.quitterProcesses))
                  : std::make_unique<LinuxProcessControl>();
  quitter_ = std::make_unique<AppQuitter>(*platform_.quitterProcesses, *platform_.processControl);
  auto battery = std::make_unique<BatteryService>(std::move(platform_.powerSource), main);
  step("battery");
  // platform_.system is copied, not moved: the charge controller and the drain notifier below take
  // their own shares of the same metrics.
  auto system = std::make_unique<SystemLoadService>(
      platform_.system, std::make_shared<ThermalService>(platform_.smc, platform_.thermalBackground));
  // The first sample then has a previous counter set to compare with.
  system->cpuBusy();
  step("systemLoad");

  // The three sensor services move into the monitor here, leaving the locals empty. History,
  // defaults, power events, loop and clock are passed as plain pointers and must outlive it.
  BatteryMonitor::Services services;
  services.battery = std::move(battery);
  services.system = std::move(system);
  services.topApps = std::move(topApps);
  services.history = history_.get();
  services.defaults = platform_.machineState ? platform_.machineState : &defaults;
  services.powerEvents = platform_.powerEvents;
  services.mainLoop = &main;
  services.clock = &clock;
  monitor_ = std::make_unique<BatteryMonitor>(std::move(services));
  step("monitor");

  NetworkService::Backends net;
  net.interfaces = platform_.interfaces ? std::move(platform_.interfaces)
                                        : std::make_unique<LinuxInterfaceReader>(platform_.sysfsRoot);
  net.path = platform_.networkPath;
  net.wifi = platform_.wifi;
  net.traffic = platform_.traffic;
  net.clock = &clock;
  // Needs the history and the monitor, whose top-apps service it is given. That is why the monitor
  // is built first and learns of the network only through the hooks below.
  network_ = std::make_unique<NetworkService>(*history_, monitor_->topApps(), main, std::move(net));
  step("network");

  // These references bind to the services themselves, not to the unique_ptr members. They stay
  // valid until the destructor resets those members, so it has to clear the monitor's hooks before
  // that.
  SettingsStore& settings = *settings_;
  NetworkService& network = *network_;
  monitor_->readNetwork = [&settings, &network]() -> std::optional<NetworkCounters> {
    if (!settings.trackNetwork.value()) return std::nullopt;
    return network.counters();
  };
  monitor_->readConnection = [&network]() -> std::optional<NetworkConnection> { return network.connection(); };
  // Both switches must be on. Otherwise done is run at once with no value, so that the caller
  // still gets its answer; with both on, the network service takes over the duty of calling it.
  monitor_->readNetworkApps = [&settings, &network](std::function<void(BatteryMonitor::NetworkApps)> done) {
    if (!settings.trackNetwork.value() || !settings.trackNetworkApps.value()) {
      done(std::nullopt);
      return;
    }
    network.pendingApps(std::move(done));
  };
  step("networkHooks");

  WidgetHost& widgets = *platform_.widgets;
  sharedState_ = std::make_unique<SharedStateController>(*history_, *platform_.appGroup, widgets);
  // Without data folders, desktopEntries_ stays null and no appName hook is set.
  if (!platform_.desktopDataDirs.empty()) {
    // Widgets show apps by the desktop's names, in the user's language at the time of publishing.
    desktopEntries_ = std::make_shared<DesktopEntryFolders>(platform_.desktopDataDirs);
    // The hook holds its own share of the folders. A name with no matching entry, or with an entry
    // whose name is empty, is returned as measured.
    sharedState_->appName = [folders = desktopEntries_](const std::string& name) {
      const DesktopEntry* entry = app_naming::desktopEntryFor(folders->entries(), name);
      return entry && !entry->name.empty() ? entry->nameFor(L10n::locale()) : name;
    };
  }
  sharedState_->tracking = [&settings] {
    return SharedStateController::Tracking{settings.trackNetwork.value(), settings.trackTopApps.value()};
  };
  step("sharedState");

  monitor_->trackTopApps = [&settings] { return settings.trackTopApps.value(); };
  step("trackTopApps");

  helper_ = std::make_unique<HelperClient>(*platform_.helperDaemon, main, platform_.helperConnector);
  step("helper");

  // One client serves as both the controller's helper and its transport, so the controller must be
  // destroyed before it.
  HelperClient& helper = *helper_;
  ChargeController::Services chargeServices;
  chargeServices.helper = &helper;
  chargeServices.transport = &helper;
  chargeServices.settings = &settings;
  chargeServices.defaults = &defaults;
  chargeServices.clock = &clock;
  chargeServices.mainLoop = &main;
  std::shared_ptr<SystemMetrics> systemMetrics = platform_.system;
  chargeServices.lowPowerMode = [systemMetrics] { return systemMetrics->lowPowerMode(); };
  // Capturing this is sound because the container cannot be copied or moved, and charge_ is reset
  // in the destructor while platform_ still exists.
  chargeServices.offersControl = [this] { return chargeHardware().chargeVia != "none"; };
  charge_ = std::make_unique<ChargeController>(
      chargeServices, [&helper] { return helper.status.value() == ServiceStatus::enabled; },
      ChargeController::kCallTimeout);
  step("charge");

  ChargeController& charge = *charge_;
  monitor_->chargeControl = [&charge](const Reading& reading) { return charge.update(reading); };
  // Evaluated on every call, so a change of approval, consent or charge settings takes effect
  // without rebuilding the monitor.
  monitor_->estimatorConfig = [&charge, &settings] {
    return estimatorConfiguration(charge.isApproved(), settings.chargeConsent.value(), settings.charge.value());
  };
  monitor_->onSleep = [&charge] { charge.willSleep(); };
  monitor_->onWake = [&charge] { charge.wake(); };
  step("chargeHooks");

  DrainNotifier::Services notifierServices;
  notifierServices.history = AlertHistory::of(*history_);
  BatteryMonitor& sampler = *monitor_;
  notifierServices.estimate = [&sampler] { return sampler.estimate.value(); };
  notifierServices.defaults = &defaults;
  notifierServices.center = platform_.notifications;
  notifierServices.mainLoop = &main;
  notifierServices.clock = &clock;
  AppQuitter& quitter = *quitter_;
  // Asks the quitter at the moment of the call whether an app of that name is running. The
  // notifier is reset in the destructor's body, and quitter_ goes only after it.
  notifierServices.canQuit = [&quitter](const std::string& name) { return quitter.runningApp(name).has_value(); };
  drainNotifier_ = std::make_unique<DrainNotifier>(
      notifierServices, [&settings] { return settings.drainCheck.value(); },
      [&settings] { return settings.instantAlertSwitches(); }, [] { return false; });
  std::shared_ptr<SystemMetrics> metrics = platform_.system;
  // All three must hold: the helper is approved, the user has consented, and low power mode is not
  // on already. Without the last test, something already in effect would be offered.
  drainNotifier_->canTurnOnLowPower = [&charge, &settings, metrics] {
    return charge.isApproved() && settings.chargeConsent.value() && !metrics->lowPowerMode();
  };
  step("drainNotifier");

  DrainNotifier& notifier = *drainNotifier_;
  // The default store goes into platform_ because the watch takes a reference to it and calendar()
  // dereferences it. The folder is passed as a function, so a changed setting can be picked up
  // later. An unset or empty EMAIL leaves the list of own addresses empty.
  if (!platform_.calendar) {
    std::vector<std::string> own;
    if (const char* email = std::getenv("EMAIL"); email && *email) own.emplace_back(email);
    platform_.calendar =
        makeIcsFolderEventStore([&settings] { return std::filesystem::path(settings.calendarFolder.value()); }, main,
                                std::move(own), xdgOpener());
  }
  calendarWatch_ = std::make_unique<CalendarWatch>([&settings] { return settings.calendarWarning.value(); }, notifier,
                                                   *platform_.calendar);
  step("calendarWatch");

  UpdateChecker::Services updateServices;
  updateServices.main = &main;
  updateServices.clock = &clock;
  updateServices.http = platform_.http;
  updateServices.systemVersion = runningKernelVersion;
  updateServices.downloads = platform_.downloads;
  updateServices.installPrefix = platform_.installPrefix;
  updateServices.installer.appIdentifier = AVRINE_APP_ID;
  updateServices.installer.publicKey = UpdateChecker::publicKey();
  updateServices.reveal = platform_.reveal;
  updateServices.relaunch = platform_.relaunch;
  updates_ = std::make_unique<UpdateChecker>(
      [&settings] { return settings.autoCheckUpdates.value(); }, defaults,
      [&notifier](const UpdateInfo& update) { notifier.postUpdateReady(update); }, std::move(updateServices));
  updates_->autoInstall = [&settings] { return settings.autoInstallUpdates.value(); };
  step("updates");

  std::shared_ptr<PowerLog> powerLog = platform_.powerLog;
  if (!powerLog) powerLog = std::make_shared<SimPowerLog>();
  sleep_ = std::make_unique<SleepWatch>(defaults, main, std::move(powerLog), platform_.powerLogBackground);
  sleep_->alertsEnabled = [&settings] { return settings.sleepDrainAlert.value(); };
  // A weak pointer, so that a posted task does not keep the flag alive. In a task, lock() fails
  // once the container is gone, and a false value means its destructor has begun; either way the
  // notifier reference must not be touched.
  std::weak_ptr<bool> alive = alive_;
  // The strings are copied into the task because the references received here may be gone by the
  // time the main loop runs it.
  sleep_->notify = [&main, &notifier, alive](const std::string& title, const std::string& body, const std::string& id) {
    main.post([&notifier, alive, title, body, id] {
      if (auto a = alive.lock(); a && *a) notifier.post(id, title, body, "info");
    });
  };
  step("sleep");

  accessories_->alertsEnabled = [&settings] { return settings.accessoryAlert.value(); };
  // The text is composed now, and the task carries it along with a copy of the accessory, so
  // nothing depends on the caller's object later.
  accessories_->onLow = [&main, &notifier, alive](const AccessoryBattery& accessory) {
    const auto text = Phrases::accessoryLowNotification(accessory.name, accessory.percent);
    main.post([&notifier, alive, text, accessory] {
      if (auto a = alive.lock(); a && *a) notifier.postAccessoryLow(text.title, text.body, accessory);
    });
  };
  SharedStateController& sharedState = *sharedState_;
  accessories_->onUpdate = [&sharedState, &clock](const std::vector<AccessoryBattery>& list) {
    sharedState.setAccessories(list, clock.now());
  };
  step("accessoryHooks");

  DataLimitTally tally(defaults, platform_.dataLimitDayKey);
  step("dataLimit");

  // Comes last because fanOutSteps() dereferences the services built above. The tally moves into
  // the fan-out, which owns it from here on.
  fanOut_ = std::make_shared<SampleFanOut>(fanOutSteps(), settings, std::move(tally), clock);
  // The lambda holds a second share of the fan-out, so the object lives until both this hook and
  // fanOut_ have let go.
  monitor_->onEstimate = [fanOut = fanOut_](const Estimate& e, const Reading& r, const SystemLoad& l) {
    (*fanOut)(e, r, l);
  };
  step("fanOut");
}

// Binds each step to a service by reference, so the services must all exist when this is called
// and must outlive the fan-out that receives the steps.
SampleFanOut::Steps AppContainer::fanOutSteps() {
  SampleFanOut::Steps s;
  SharedStateController& sharedState = *sharedState_;
  BatteryMonitor& monitor = *monitor_;
  NetworkService& network = *network_;
  DrainNotifier& notifier = *drainNotifier_;
  AccessoryService& accessories = *accessories_;
  CalendarWatch& calendar = *calendarWatch_;
  SleepWatch& sleep = *sleep_;

  s.updateSharedState = [&sharedState](const Estimate& e, const Reading& r, const SystemLoad& l,
                                       const std::optional<NetworkDelta>& d, bool metered,
                                       Date now) { sharedState.update(e, r, l, d, metered, now); };
  s.scanNetworkApps = [&network](Date now) { network.scanIfDue(now); };
  s.refreshAccessories = [&accessories](Date now, double minimum) { accessories.refresh(now, minimum); };
  s.evaluateInstantAlerts = [&notifier](const Estimate& e, const Reading& r, const SystemLoad& l, Date now) {
    notifier.evaluateInstantAlerts(e, r, l, now);
  };
  s.evaluateCalendar = [&calendar](const Estimate& e, Date now) { calendar.evaluate(e, now); };
  s.observeSleep = [&sleep](const Reading& r) { sleep.observe(r); };
  s.checkWeeklySummary = [&notifier](bool enabled, std::optional<double> capacity, Date now) {
    notifier.checkWeeklySummary(enabled, capacity, now);
  };
  s.checkServiceAlerts = [&notifier](bool enabled, const BatteryHealth& health) {
    notifier.checkServiceAlerts(enabled, health);
  };
  RunLoop& main = *platform_.mainLoop;
  std::weak_ptr<bool> alive = alive_;
  // Unlike the other steps, this one posts to the main loop instead of calling straight through,
  // so it needs the liveness check. The identifier is fixed, whatever the title and body.
  s.postDataLimit = [&main, &notifier, alive](const std::string& title, const std::string& body) {
    main.post([&notifier, alive, title, body] {
      if (auto a = alive.lock(); a && *a) notifier.post(SampleFanOut::kDataLimitIdentifier, title, body, "info");
    });
  };
  s.networkDelta = [&monitor] { return monitor.network.value(); };
  s.metered = [&network] { return network.expensive(); };
  return s;
}

// quitter_, desktopEntries_ and platform_ are not reset here. They go with the members after the
// body has run, platform_ last, so the backends that it owns outlast the services built on them.
AppContainer::~AppContainer() {
  *alive_ = false;
  // Torn down in the reverse order of construction; the monitor's hooks go first so that nothing calls
  // into a service that is already gone.
  monitor_->onEstimate = nullptr;
  // With onEstimate cleared just before, this drops the remaining share held here. Resetting it
  // alone would leave the fan-out alive inside the hook, with references to services about to go.
  fanOut_.reset();
  sleep_.reset();
  updates_.reset();
  calendarWatch_.reset();
  drainNotifier_.reset();
  // These hooks refer to the charge controller, and the monitor outlives it, so they are cleared
  // before charge_ is reset.
  monitor_->chargeControl = nullptr;
  monitor_->estimatorConfig = nullptr;
  monitor_->onSleep = nullptr;
  monitor_->onWake = nullptr;
  // The controller goes before the helper client because it was given pointers to it.
  charge_.reset();
  helper_.reset();
  sharedState_.reset();
  monitor_->readNetwork = nullptr;
  monitor_->readConnection = nullptr;
  monitor_->readNetworkApps = nullptr;
  // The network service was built on the history and on the monitor's top-apps service, so it goes
  // before both.
  network_.reset();
  monitor_.reset();
  history_.reset();
  settings_.reset();
  navigation_.reset();
  accessories_.reset();
}

// Worked out afresh on each call from the hardware, the helper's status and the controller's
// thresholdsSetElsewhere. The avrine:: qualifier is needed, since the plain name would find this
// member function instead of the free one.
ChargeRestore AppContainer::chargeRestore() {
  return avrine::chargeRestore(chargeHardware(), charge().helper.status.value() == ServiceStatus::enabled,
                               charge().thresholdsSetElsewhere.value());
}

}  // namespace avrine
