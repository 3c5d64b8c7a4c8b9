#include "app/main/avrine_app.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/charge/helper_client.h"
#include "app/core/app_container.h"
#include "app/core/app_delegate.h"
#include "app/core/open_window_proxy.h"
#include "app/sensors/sensor_diagnosis.h"
#include "app/texts/phrases.h"
#include "app/ui/menubar/gui_shell.h"
#include "app/ui/window/gui_event_loop.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/instance/instance_socket.h"
#include "platform/ipc/unix_socket_ipc.h"
#include "platform/notify/freedesktop_notification_center.h"
#include "platform/power/power_backend.h"
#include "platform/power/system_power_events.h"
#include "platform/runloop/main_event_loop.h"
#include "platform/services/process_runner.h"
#include "platform/services/sim_service.h"
#include "platform/services/systemd_bus.h"
#include "platform/services/systemd_helper_service.h"
#include "platform/services/xdg_login_item.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

bool hasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::filesystem::path selfExecutable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("/usr/bin/avrine") : exe;
}

// The helper's unit file as built next to the app, else as installed.
std::filesystem::path helperUnitSource(const std::filesystem::path& exe) {
  const std::string unit = std::string(AVRINE_HELPER_ID) + ".service";
  const auto prefix = exe.parent_path().parent_path();
  const auto built = prefix / "resources" / "systemd" / unit;
  std::error_code ec;
  return std::filesystem::exists(built, ec) ? built : prefix / "lib" / "systemd" / "system" / unit;
}

// What a later start hands to the running app: its URLs, or a plain reopen.
std::vector<std::string> instanceRequest(const CommandLine& cl) {
  std::vector<std::string> messages;
  for (const auto& url : cl.urls) messages.push_back("open " + url);
  if (messages.empty()) messages.emplace_back("reopen");
  return messages;
}

}  // namespace

bool displayAvailable() { return hasEnv("DISPLAY") || hasEnv("WAYLAND_DISPLAY") || hasEnv("QT_QPA_PLATFORM"); }

int runAvrine(const CommandLine& cl, bool headless, const sigset_t& stopSignals, int& argc, char** argv) {
  std::unique_ptr<MainEventLoop> events = headless ? makeCoreEventLoop(argc, argv) : makeGuiEventLoop(argc, argv);
  RunLoop& loop = events->runLoop();
  const Clock& clock = SystemClock::shared();

  // One running app per user; a later start hands over its request and ends.
  std::function<void(const std::string&)> onInstanceMessage;
  std::unique_ptr<InstanceSocket> instance;
  if (!cl.once) {
    const auto path = InstanceSocket::defaultPath();
    bool usable = true;
    try {
      instance = InstanceSocket::acquire(path, loop, [&onInstanceMessage](std::string message) {
        if (onInstanceMessage) onInstanceMessage(message);
      });
    } catch (const std::exception& e) {
      usable = false;
      Logger::app().error(std::string("instance: ") + e.what());
    }
    if (usable && !instance) {
      if (InstanceSocket::send(path, instanceRequest(cl))) {
        Logger::app().info("avrine: handed over to the running app");
        return 0;
      }
      Logger::app().error("avrine: another instance is running but does not answer");
      return 1;
    }
  }

  // The backends.
  auto defaults = makeStandardDefaults();
  auto appGroup = makeAppGroupDefaults();

  PowerOptions power;
  power.sysfsRoot = cl.sysfsRoot;
  power.simulate = cl.simulate.has_value();
  power.scenario = cl.simulate.value_or("");
  std::unique_ptr<PowerSource> source;
  try {
    source = makePowerSource(power, clock);
  } catch (const std::exception& e) {
    std::cerr << "avrine: " << e.what() << std::endl;
    return 1;
  }
  const bool simulatedMachine = cl.simulate.has_value() || source->backendName() == "simulated";

  SensorBackendChoice sensorChoice;
  sensorChoice.simulate = cl.simulate.has_value();
  if (cl.sysfsRoot) sensorChoice.sysRoot = *cl.sysfsRoot;
  SensorBackends sensors = makeSensorBackends(sensorChoice);

  std::unique_ptr<SystemPowerEvents> powerEvents;
  if (simulatedMachine) {
    powerEvents = std::make_unique<SimulatedPowerEvents>();
  } else {
    std::shared_ptr<SystemMetrics> metrics = sensors.system;
    powerEvents = makeLogindPowerEvents(loop, [metrics] { return metrics->thermalState(); });
  }

  const auto exe = selfExecutable();
  SdBusSystemd systemd;
  SpawnProcessRunner runner(loop);
  std::unique_ptr<Service> helperDaemon;
  if (cl.simulate) {
    helperDaemon = std::make_unique<SimService>(loop);
  } else {
    SystemdHelperSettings helperSettings;
    helperSettings.unitSource = helperUnitSource(exe);
    helperDaemon = std::make_unique<SystemdHelperService>(helperSettings, systemd, runner, loop);
  }
  IoThreads io;
  XdgLoginItem loginItem(AVRINE_APP_ID, exe, loop);
  auto notifications = makeFreedesktopNotificationCenter(loop, "Avrine", "avrine");
  RecordingWidgetHost widgets;

  AppPlatform platform;
  platform.defaults = defaults.get();
  platform.appGroup = appGroup.get();
  platform.mainLoop = &loop;
  platform.clock = &clock;
  platform.powerSource = std::move(source);
  platform.powerEvents = powerEvents.get();
  platform.system = sensors.system;
  platform.smc = sensors.smc;
  platform.helperDaemon = helperDaemon.get();
  platform.helperConnector = unixSocketHelperConnector(io, HelperClientSettings::defaults());
  platform.notifications = notifications.get();
  platform.widgets = &widgets;
  if (cl.sysfsRoot) platform.sysfsRoot = *cl.sysfsRoot;
  AppContainer container(std::move(platform));

  auto statusLine = [&container, &clock] {
    std::cout << Phrases::statusSummary(container.monitor().estimate.value(), clock.now()) << std::endl;
  };

  if (cl.once) {
    container.monitor().sample();
    container.history().waitIdle();
    container.monitor().saveState();
    statusLine();
    return 0;
  }

  // The delegate, the windows and the tray item.
  LoggingActivation activation;
  OpenWindowProxy& router = OpenWindowProxy::shared();
  router.setActivation(&activation);
  AppDelegate* delegateRef = nullptr;
  auto requestQuit = [&](bool systemQuit) {
    if (delegateRef && delegateRef->applicationShouldTerminate(systemQuit) == AppDelegate::TerminateReply::now)
      events->quit();
  };
  std::unique_ptr<GuiShell> gui;
  AppDelegate::Services services;
  services.mainLoop = &loop;
  services.router = &router;
  services.activation = &activation;
  services.loginItem = &loginItem;
  services.defaults = defaults.get();
  if (!headless) {
    gui = std::make_unique<GuiShell>(container, router, activation, [&requestQuit] { requestQuit(false); });
    services.makeWindow = gui->fallbackWindows();
    services.confirmQuit = gui->confirmQuit();
  }
  AppDelegate delegate(std::move(services));
  delegate.container = &container;
  delegateRef = &delegate;

  Subscription printer;
  if (headless) printer = container.monitor().revision.subscribe([&statusLine](std::int64_t) { statusLine(); });

  onInstanceMessage = [&delegate](const std::string& message) {
    if (message == "reopen") {
      delegate.applicationShouldHandleReopen();
    } else if (message.rfind("open ", 0) == 0) {
      delegate.openURLs({message.substr(5)});
    }
  };

  // SIGINT and SIGTERM wait, blocked, for this thread; the quit itself runs on the main loop. The
  // system stopping the app (logout, shutdown) sends SIGTERM, and an interrupt comes from the user at
  // the terminal: neither asks for confirmation.
  std::atomic<bool> finished{false};
  std::thread signalWaiter([&] {
    for (;;) {
      int sig = 0;
      if (sigwait(&stopSignals, &sig) != 0 || finished) return;
      loop.post([&requestQuit, sig] {
        Logger::app().info(sig == SIGINT ? "avrine stopping: interrupted" : "avrine stopping: terminated");
        requestQuit(true);
      });
    }
  });

  loop.post([&delegate, &cl] {
    delegate.applicationDidFinishLaunching();
    delegate.openURLs(cl.urls);
  });
  const int code = events->exec();

  onInstanceMessage = nullptr;
  instance.reset();
  delegate.applicationWillTerminate();
  container.history().waitIdle();
  finished = true;
  pthread_kill(signalWaiter.native_handle(), SIGTERM);
  signalWaiter.join();
  Logger::app().info("avrine stopped");
  return code;
}

}  // namespace avrine
