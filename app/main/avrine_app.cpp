#include "app/main/avrine_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/charge/charge_restore.h"
#include "app/charge/helper_client.h"
#include "app/core/app_container.h"
#include "app/core/app_delegate.h"
#include "app/core/app_intents.h"
#include "app/core/open_window_proxy.h"
#include "app/integration/app_installer.h"
#include "app/main/diagnose.h"
#include "app/main/front.h"
#include "app/main/seed_history.h"
#include "app/sensors/sensor_diagnosis.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/files/replace.h"
#include "platform/instance/instance_socket.h"
#include "platform/intents/dbus_intent_service.h"
#include "platform/ipc/unix_socket_ipc.h"
#include "platform/log/log_sinks.h"
#include "platform/net/http_client.h"
#include "platform/notify/freedesktop_notification_center.h"
#include "platform/power/power_backend.h"
#include "platform/power/sim_battery.h"
#include "platform/power/system_power_events.h"
#include "shared/core/app_programs.h"
#include "platform/process/broken_pipes.h"
#include "platform/process/child_process.h"
#include "platform/process/desktop_entries.h"
#include "platform/process/link_opener.h"
#include "platform/process/process_table.h"
#include "platform/process/stop_signals.h"
#include "platform/runloop/main_event_loop.h"
#include "platform/services/desktop_entry.h"
#include "platform/services/persisted_sim_service.h"
#include "platform/services/process_runner.h"
#include "platform/services/systemd_bus.h"
#include "platform/services/systemd_helper_service.h"
#include "platform/services/xdg_login_item.h"
#include "platform/smc/linux_charge_keys.h"
#include "platform/system/low_power_mode_switch.h"
#include "platform/widgets/socket_widget_host.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"

namespace avrine {

namespace {

// The `avrine` this program runs for: what the login item, the helper's setup and an update name.
std::filesystem::path selfExecutable() {
  auto exe = appExecutable();
  return exe.empty() ? std::filesystem::path("/usr/bin/avrine") : exe;
}

// A program built and run in place: its build folder (the folder above bin/) holds CMake's cache.
bool runsFromBuildFolder(const std::filesystem::path& exe) {
  std::error_code ec;
  return std::filesystem::exists(exe.parent_path().parent_path() / "CMakeCache.txt", ec);
}

std::unique_ptr<PowerSource> powerSourceFor(const CommandLine& cl, std::string& simulationReason) {
  PowerOptions power;
  power.sysfsRoot = cl.sysfsRoot;
  power.simulate = cl.simulate.has_value();
  power.scenario = cl.simulate.value_or("");
  return makePowerSource(power, SystemClock::shared(), &simulationReason);
}

SensorBackendChoice sensorChoice(const CommandLine& cl, bool simulatedMachine) {
  SensorBackendChoice choice;
  choice.simulate = cl.simulate.has_value();
  choice.simulatedMachine = simulatedMachine;
  if (cl.sysfsRoot) choice.sysRoot = *cl.sysfsRoot;
  return choice;
}

SensorBackends sensorsFor(const CommandLine& cl, bool simulatedMachine) {
  return makeSensorBackends(sensorChoice(cl, simulatedMachine));
}

// A question over the instance socket is an action for the app to run; its reply is the answer.
// On the simulated machine every reply says so, so that its made-up figures pass for no machine's.
// `simulated` is asked when the reply goes: an action may wait for the app to start.
void answerIntent(AppIntents& actions, const std::string& question, std::function<bool()> simulated,
                  InstanceSocket::Answer answer) {
  const auto request = decodeIntentRequest(question);
  if (!request) {
    IntentReply reply = IntentReply::failure(L10n::tr("Avrine didn’t answer. Try again."));
    reply.simulated = simulated();
    return answer(encodeIntentReply(reply));
  }
  actions.perform(*request, [simulated = std::move(simulated), answer = std::move(answer)](IntentReply reply) {
    reply.simulated = simulated();
    answer(encodeIntentReply(reply));
  });
}

}  // namespace

// In the order they are made; torn down by hand in the reverse order.
struct AvrineApp::Parts {
  const CommandLine& cl;
  const bool headless;
  MainEventLoop& events;
  RunLoop& loop;
  const Clock& clock = SystemClock::shared();
  const std::filesystem::path exe = selfExecutable();

  std::unique_ptr<JsonFileDefaults> defaults = makeStandardDefaults();
  std::unique_ptr<JsonFileDefaults> appGroup = makeAppGroupDefaults();
  std::string simulationReason;
  std::unique_ptr<PowerSource> source = powerSourceFor(cl, simulationReason);
  const bool simulatedMachine = cl.simulate.has_value() || source->backendName() == "simulated";
  // What the simulated machine measures stays apart from what the real battery did.
  std::unique_ptr<JsonFileDefaults> simulatedState =
      simulatedMachine ? makeStandardDefaults(HistoryStore::simulatedMachineFolder()) : nullptr;
  std::unique_ptr<JsonFileDefaults> simulatedGroup =
      simulatedMachine ? makeAppGroupDefaults(HistoryStore::simulatedMachineFolder()) : nullptr;
  SensorBackends sensors = sensorsFor(cl, simulatedMachine);
  std::unique_ptr<SystemPowerEvents> powerEvents;
  SdBusSystemd systemd;
  SpawnProcessRunner runner{loop};
  std::unique_ptr<Service> helperDaemon;
  IoThreads io;
  XdgLoginItem loginItem{AVRINE_APP_ID, exe, loop};
  std::unique_ptr<NotificationCenter> notifications = makeFreedesktopNotificationCenter(loop, "Avrine", "avrine");
  // The host must find the snapshot a reload is for in the file.
  SocketWidgetHost widgets{WidgetReload::socketPath(),
                           [this] { (simulatedGroup ? simulatedGroup : appGroup)->flush(); }};
  CurlHttpClient http{loop};
  LoggingActivation activation;
  OpenWindowProxy& router = OpenWindowProxy::shared();

  std::unique_ptr<AppDelegate> delegate;
  std::unique_ptr<AppContainer> container;
  AppWindows gui;

  Parts(const CommandLine& commandLine, bool noDisplay, MainEventLoop& loopOwner)
      : cl(commandLine), headless(noDisplay), events(loopOwner), loop(loopOwner.runLoop()) {
    if (simulatedMachine) {
      powerEvents = std::make_unique<SimulatedPowerEvents>();
    } else {
      std::shared_ptr<SystemMetrics> metrics = sensors.system;
      powerEvents = makeLogindPowerEvents(loop, [metrics] { return metrics->thermalState(); });
    }
    if (cl.simulate) {
      // The simulated machine's service manager keeps the helper's registration in its state file; the
      // helper itself is started by hand, and counts as installed only while it answers on its socket.
      helperDaemon = std::make_unique<PersistedSimService>(
          loop, SimStateFile(SimStateFile::defaultPath()), AVRINE_HELPER_ID,
          [socket = HelperClientSettings::defaults().socketPath] { return someoneListens(socket); });
    } else {
      helperDaemon = std::make_unique<SystemdHelperService>(helperSettingsFor(exe), systemd, runner, loop);
    }
    router.setActivation(&activation);
  }

  ~Parts() {
    gui.fallbackWindows = nullptr;
    gui.confirmQuit = nullptr;
    gui.keep.reset();
    delegate.reset();
    container.reset();
    router.setActivation(nullptr);
  }

  // What the helper can change here: the simulated controller has a charge light, Linux batteries have
  // none; Low Power Mode is the power profile the helper would switch, found the way it finds it.
  ChargeHardware chargeHardware() const {
    ChargeHardware hardware;
    hardware.chargeLight = cl.simulate.has_value();
    if (!cl.simulate) {
      const auto support = chargeControlSupport(
          cl.sysfsRoot.value_or("/sys"), cl.sysfsRoot ? std::nullopt : std::optional(BatteryThresholds::defaultStateFile()));
      hardware.chargeVia = support.via;
      if (!support.thresholds.empty())
        for (const auto& [file, value] : support.thresholds.begin()->second) hardware.thresholdFiles.push_back(file);
      hardware.thresholdsSetElsewhere = support.setElsewhere;
      if (support.setElsewhere && !support.thresholds.empty()) {
        // What the helper recorded, where the app may read it; else the files as they are, which the
        // helper has not changed (or the app could not have told that the limit was set elsewhere).
        const auto& [battery, now] = *support.thresholds.begin();
        const auto found = support.found.find(battery);
        takeFoundThresholds(hardware, found != support.found.end() ? found->second : now);
      }
      // Here the simulated machine stands in for a battery that could not be read (asked for, it has its
      // own simulated controller).
      hardware.simulatedBattery = simulatedMachine;
    }
    LowPowerModeSwitch::Settings lowPower;
    lowPower.platformProfile = cl.sysfsRoot.value_or("/sys") / "firmware" / "acpi" / "platform_profile";
    if (const auto target = LowPowerModeSwitch::lowPowerTarget(lowPower)) {
      hardware.lowPowerProfile = target->profile;
      hardware.lowPowerSwitch = target->program;
    }
    return hardware;
  }

  AppPlatform platform() {
    AppPlatform p;
    p.defaults = defaults.get();
    p.appGroup = simulatedGroup ? simulatedGroup.get() : appGroup.get();
    p.loginItem = &loginItem;
    p.machineState = simulatedState.get();
    if (simulatedMachine) {
      p.simulation = cl.simulate ? Simulation::asked : Simulation::fallback;
      p.historyURL = HistoryStore::simulatedMachineFolder() / HistoryStore::defaultURL().filename();
    }
    p.mainLoop = &loop;
    p.clock = &clock;
    p.powerSource = std::move(source);
    p.powerEvents = powerEvents.get();
    p.system = sensors.system;
    p.smc = sensors.smc;
    p.helperDaemon = helperDaemon.get();
    p.helperConnector = unixSocketHelperConnector(io, HelperClientSettings::defaults());
    p.chargeHardware = chargeHardware();
    p.notifications = notifications.get();
    p.widgets = &widgets;
    p.http = &http;
    p.downloads = userDownloadsFolder();
    p.installPrefix = AppInstaller::prefixOf(exe);
    p.reveal = [](const std::filesystem::path& folder) { xdgOpener()(folder.string()); };
    p.relaunch = [this](const std::filesystem::path& prefix) {
      const auto command = AppInstaller::relaunchCommand(::getpid(), prefix / "bin" / "avrine");
      std::string error;
      if (!startDetached(command.front(), {command.begin() + 1, command.end()}, &error))
        Logger::app().error("update: " + error);
      installerQuitting = true;
      requestQuit(false);
    };
    if (cl.sysfsRoot) p.sysfsRoot = *cl.sysfsRoot;
    // The simulated machine's sleeps are its own; a real one's are in the system journal.
    if (!simulatedMachine) p.powerLog = makeJournalPowerLog();
    // The simulated machine's processes, traffic, connection and accessories go with its battery.
    UsageBackends usage = makeUsageBackends(sensorChoice(cl, simulatedMachine), clock);
    p.processes = std::move(usage.processes);
    p.networkPath = std::move(usage.networkPath);
    p.wifi = std::move(usage.wifi);
    p.traffic = std::move(usage.traffic);
    p.interfaces = std::move(usage.interfaces);
    p.accessorySource = std::move(usage.accessories);
    p.desktopDataDirs = xdgDataDirs();
    return p;
  }

  // Every change made so far reaches its file; the stores would wait for it at their end anyway, but
  // here a stop signal can still end a wait that another process's lock holds up.
  void flushDefaults() {
    for (JsonFileDefaults* store : {defaults.get(), appGroup.get(), simulatedState.get(), simulatedGroup.get()})
      if (store) store->flush();
  }

  // Links and widget clicks reach a run from a build folder through an entry of its own; an installed
  // entry takes over from it.
  void registerDesktopEntry() {
    const auto folders = ApplicationFolders::fromEnvironment();
    std::string error;
    if (registerBuildFolderDesktopEntry(exe, "avrine.desktop", folders, &error) != DesktopEntryChange::none)
      runner.run({"/usr/bin/update-desktop-database", "-q", folders.user.string()}, [](ProcessExit) {});
    if (!error.empty()) Logger::app().error("desktop entry: " + error);
  }

  // Answers whether the quit goes ahead.
  bool requestQuit(bool systemQuit) {
    if (delegate->applicationShouldTerminate(systemQuit) != AppDelegate::TerminateReply::now) return false;
    events.quit();
    return true;
  }

  // The percent (what the glyph shows), the menu-bar text, the headline and the status line.
  void printStatusLine() {
    const Estimate& e = container->monitor().estimate.value();
    const Date now = clock.now();
    std::optional<std::string> percent;
    if (e.state != PowerState::noBattery) percent = StatusText::percentText(e.percent());
    // The simulated battery's figures are made up: the line says so, as the tray's tooltip does.
    const std::optional<std::string> simulated = simulationNote(container->simulation());
    std::cout << StatusText::joined(
                     {percent, StatusText::menuBarText(e, container->settings().menuBarMode.value(), now),
                      StatusText::headline(e, now), StatusText::subline(e, now), simulated},
                     StatusText::lineSeparator)
              << std::endl;
  }
};

AvrineApp::AvrineApp(const CommandLine& cl, bool headless, const Windowing* windowing, MainEventLoop& events)
    : parts_(std::make_unique<Parts>(cl, headless, events)) {
  Parts& p = *parts_;
  AppDelegate::Services services;
  services.mainLoop = &p.loop;
  services.router = &p.router;
  services.activation = &p.activation;
  services.loginItem = &p.loginItem;
  services.installed = !runsFromBuildFolder(p.exe);
  services.defaults = p.defaults.get();
  if (!headless) {
    // The windows exist only once the container does; the delegate asks for them later.
    services.makeWindow = [&p](WindowID id, AppContainer& c, FallbackWindowHooks hooks) {
      return p.gui.fallbackWindows ? p.gui.fallbackWindows(id, c, std::move(hooks)) : nullptr;
    };
    services.confirmQuit = [&p](bool chargeControlOn) {
      return !p.gui.confirmQuit || p.gui.confirmQuit(chargeControlOn);
    };
  }
  p.delegate = std::make_unique<AppDelegate>(std::move(services));
  // The seeded past belongs to the simulated battery the app goes on with.
  std::optional<SimScenario> liveScenario;
  std::filesystem::path liveState;
  if (const auto* simulated = dynamic_cast<const SimBattery*>(p.source.get())) {
    liveScenario = simulated->scenario();
    liveState = simulated->stateFilePath();
  }
  p.container = std::make_unique<AppContainer>(p.platform());
  p.delegate->container = p.container.get();
  if (cl.seedHistoryDays) {
    std::cout << "Writing " << *cl.seedHistoryDays << " days of the simulated machine's history…" << std::endl;
    SeedHistoryOptions options;
    options.days = *cl.seedHistoryDays;
    options.resources = L10n::resourceDirectory();
    options.live = liveScenario;
    options.stateFile = liveState;
    const auto seeded = seedHistory(p.container->history(), options, p.clock.now());
    if (!seeded.error.empty()) throw std::runtime_error("--seed-history: " + seeded.error);
    std::cout << "Wrote " << seeded.samples << " samples to " << p.container->history().url().string() << std::endl;
  }
  if (!headless)
    p.gui = windowing->windows(*p.container, p.router, p.activation, [&p] { return p.requestQuit(false); });
}

AvrineApp::~AvrineApp() = default;

AppDelegate& AvrineApp::delegate() { return *parts_->delegate; }
AppContainer& AvrineApp::container() { return *parts_->container; }

bool AvrineApp::simulatedMachine() const { return parts_->simulatedMachine; }

int AvrineApp::runOnce(const sigset_t& stopSignals) {
  // Nothing here runs the main loop, so nothing could answer a stop signal: it ends the process at once.
  StopSignalWaiter::Options options;
  options.signals = stopSignals;
  options.patience = 0;
  StopSignalWaiter signalWaiter(options, [](int, std::function<void()>) {});
  AppContainer& c = *parts_->container;
  c.monitor().sample();
  c.history().waitIdle();
  c.monitor().saveState();
  parts_->flushDefaults();
  parts_->printStatusLine();
  return 0;
}

void AvrineApp::handleInstanceMessage(const std::string& message) {
  if (message == "reopen") {
    parts_->delegate->applicationShouldHandleReopen();
  } else if (message.rfind("open ", 0) == 0) {
    parts_->delegate->openURLs({message.substr(5)});
  }
}

int AvrineApp::run(const sigset_t& stopSignals) {
  Parts& p = *parts_;
  Subscription printer;
  if (p.headless) printer = p.container->monitor().revision.subscribe([&p](std::int64_t) { p.printStatusLine(); });

  // SIGINT and SIGTERM wait, blocked, for the waiter's thread; the quit itself runs on the main loop. The
  // system stopping the app (logout, shutdown) sends SIGTERM, and an interrupt comes from the user at the
  // terminal: neither asks for confirmation. A main loop that is stuck is not waited for.
  StopSignalWaiter::Options options;
  options.signals = stopSignals;
  StopSignalWaiter signalWaiter(options, [&p](int sig, std::function<void()> answered) {
    p.loop.post([&p, sig, answered = std::move(answered)] {
      answered();
      Logger::app().info(sig == SIGINT ? "avrine stopping: interrupted" : "avrine stopping: terminated");
      p.requestQuit(true);
    });
  });

  p.registerDesktopEntry();
  p.loop.post([&p] {
    p.delegate->applicationDidFinishLaunching();
    p.delegate->openURLs(p.cl.urls);
  });
  const int code = p.events.exec();

  p.delegate->applicationWillTerminate();
  p.container->history().waitIdle();
  p.flushDefaults();
  Logger::app().info("avrine stopped");
  return code;
}

int runAvrine(const CommandLine& cl, bool headless, const Windowing* windowing, const sigset_t& stopSignals, int& argc,
              char** argv) {
  headless = headless || !windowing;
  std::unique_ptr<MainEventLoop> events = headless ? makeCoreEventLoop(argc, argv) : windowing->eventLoop(argc, argv);

  // The actions of scripts and the desktop arrive as soon as the app listens; they wait for its launch.
  AppIntents actions(events->runLoop(), OpenWindowProxy::shared());

  // One running app per user; a later start hands over its request and ends.
  AvrineApp* running = nullptr;
  std::unique_ptr<InstanceSocket> instance;
  if (!cl.once) {
    const auto path = InstanceSocket::defaultPath();
    bool usable = true;
    try {
      instance = InstanceSocket::acquire(
          path, events->runLoop(),
          [&running](std::string message) {
            if (running) running->handleInstanceMessage(message);
          },
          [&actions, &running](std::string question, InstanceSocket::Answer answer) {
            answerIntent(
                actions, question, [&running] { return running && running->simulatedMachine(); },
                std::move(answer));
          });
    } catch (const std::exception& e) {
      usable = false;
      Logger::app().error(std::string("instance: ") + e.what());
    }
    if (usable && !instance) return handOverToRunningApp(cl, path);
  }

  // The same actions on the session bus, for desktop automation and keyboard-shortcut settings.
  std::unique_ptr<DBusIntentService> bus;
  if (!cl.once)
    bus = std::make_unique<DBusIntentService>(
        events->runLoop(), actions,
        DBusIntentService::Settings{AVRINE_APP_ID, objectPathOf(AVRINE_APP_ID), AVRINE_APP_ID ".Actions", ""});

  std::unique_ptr<AvrineApp> app;
  try {
    app = std::make_unique<AvrineApp>(cl, headless, windowing, *events);
  } catch (const std::exception& e) {
    std::cerr << "avrine: " << e.what() << std::endl;
    return 1;
  }
  if (cl.once) return app->runOnce(stopSignals);
  running = app.get();
  const int code = app->run(stopSignals);
  running = nullptr;
  instance.reset();
  return code;
}

int runAppProgram(int argc, char** argv, const Windowing* windowing) {
  // As `avrine` did before it ran this program in its place; again for a start of this program by hand.
  ignoreBrokenPipes();
  const sigset_t stopSignals = blockStopSignals();

  const auto parsed = parseCommandLine(argc, argv);
  if (parsed.exitCode) {
    std::fputs(parsed.output.c_str(), parsed.outputIsError ? stderr : stdout);
    return *parsed.exitCode;
  }
  const CommandLine& cl = parsed.commandLine;

  Logger::setSink(makeDefaultLogSink("avrine"));
  Logger::app().info("avrine starting");

  if (cl.diagnose) {
    std::cout << diagnose(cl).dump(2) << std::endl;
    return 0;
  }
  return runAvrine(cl, runsHeadless(cl), windowing, stopSignals, argc, argv);
}

}  // namespace avrine
