// Charge control on batteries that keep a limit by themselves (the kernel's charge thresholds): the app's
// charge controller and helper client talk to the helper's service, which writes the thresholds of a copy
// of a sysfs tree. The service runs in this process with its queue and watchdog on the test's fake clock,
// so that the watchdog's ten minutes pass without waiting; its replies come on the thread that runs its
// queue, as a real connection's come on the connection's threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/charge/charge_controller.h"
#include "app/charge/helper_client.h"
#include "app/core/app_container.h"
#include "app/core/settings_store.h"
#include "helper/helper_service.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/ipc/in_process_ipc.h"
#include "platform/log/log_sinks.h"
#include "platform/notify/sim_notification_center.h"
#include "platform/power/linux_power_source.h"
#include "platform/power/system_power_events.h"
#include "platform/process/child_process.h"
#include "platform/services/sim_service.h"
#include "platform/smc/linux_charge_keys.h"
#include "platform/system/low_power_mode_switch.h"
#include "platform/system/sim_system_metrics.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_charge_thresholds_e2e {
namespace {

// The helper's socket: hands each request to the helper that runs now, so that the app's connections
// outlive a restart of the helper, as the socket's path does.
class HelperSocket final : public IpcService {
 public:
  HelperService* current = nullptr;
  void handle(IpcRequest request, IpcReplier reply) override {
    if (current) return current->handle(std::move(request), std::move(reply));
    reply(IpcResult::failure(ipc_error::interrupted, "connection interrupted"));
  }
};

struct Files {
  std::string end;
  std::string start;  // "-" on a battery without one
  bool operator==(const Files&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Files& f) { return out << f.end << "/" << f.start; }

class ChargeThresholdsEndToEnd : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path root = dir / "sys";
  std::filesystem::path stateFile = dir / "var/thresholds.json";
  FakeClock clock{Date(790000000)};
  ManualRunLoop loop{clock};         // the app's main thread
  ManualRunLoop helperQueue{clock};  // the helper's queue
  MemoryDefaults defaults;
  std::unique_ptr<SettingsStore> settings;
  SimService daemon{loop};
  ScriptedChildRunner runner;
  std::unique_ptr<LowPowerModeSwitch> lowPower;
  HelperSocket socket;
  std::unique_ptr<HelperService> helper;
  std::vector<std::weak_ptr<InProcessConnection>> connections;
  std::unique_ptr<HelperClient> client;
  std::unique_ptr<ChargeController> controller;
  // The whole app instead of the controller and client alone, reading its battery from the tree.
  MemoryDefaults appGroup;
  SimulatedPowerEvents powerEvents;
  SimNotificationCenter notifications{loop};
  RecordingWidgetHost widgets;
  std::unique_ptr<AppContainer> app;
  std::shared_ptr<CapturingLogSink> logs = std::make_shared<CapturingLogSink>();

  ChargeThresholdsEndToEnd() {
    Logger::setSink(logs);
    lowPower = std::make_unique<LowPowerModeSwitch>(
        runner, LowPowerModeSwitch::Settings{"/nonexistent/powerprofilesctl", dir / "platform_profile", 10});
  }
  ~ChargeThresholdsEndToEnd() override {
    app.reset();
    controller.reset();
    client.reset();
    helper.reset();
    Logger::setSink(nullptr);
  }

  // A machine of `tree`, plugged in and charging at `percent`; the helper started on it, and the app with
  // charge control on (limit 80, band 5) with the user's consent.
  void start(const char* tree, int percent) {
    std::filesystem::copy(test::fixture(std::string("sysfs/") + tree), root, std::filesystem::copy_options::recursive);
    test::writeFile(root / "class/power_supply/AC/online", "1\n");
    test::writeFile(battery() / "status", "Charging\n");
    setLevel(percent);
    startHelper();
    startApp();
  }

  void startHelper() {
    helper = std::make_unique<HelperService>(
        helperQueue, [](std::function<void()> work) { work(); }, std::make_shared<LinuxChargeSMC>(root, stateFile),
        *lowPower, HelperService::Timings{600, 60});
    socket.current = helper.get();
    settle();
  }

  void startApp() {
    defaults.remove(ChargeController::kMayBeEngagedKey);
    settings = std::make_unique<SettingsStore>(defaults);
    settings->chargeConsent.set(true);
    settings->charge.modify([](ChargeSettings& c) {
      c = ChargeSettings{};
      c.enabled = true;
      c.limit = 80;
      c.sailing = 5;
    });
    client = std::make_unique<HelperClient>(daemon, loop, [this] {
      auto made = std::make_shared<InProcessConnection>(socket);
      connections.push_back(made);
      return made;
    });
    client->registerHelper();
    ChargeController::Services s;
    s.helper = client.get();
    s.transport = client.get();
    s.settings = settings.get();
    s.defaults = &defaults;
    s.clock = &clock;
    s.mainLoop = &loop;
    controller = std::make_unique<ChargeController>(
        s, [this] { return client->status.value() == ServiceStatus::enabled; }, ChargeController::kCallTimeout);
    settle();
  }

  // The app as its composition root builds it, on the tree's battery, with the helper installed and charge
  // control on (limit 80, band 5) with the user's consent.
  void startWholeApp() {
    AppPlatform p;
    p.defaults = &defaults;
    p.appGroup = &appGroup;
    p.mainLoop = &loop;
    p.clock = &clock;
    p.powerSource = std::make_unique<LinuxPowerSource>(root);
    p.powerEvents = &powerEvents;
    p.system = std::make_shared<SimSystemMetrics>();
    p.smc = std::make_shared<SimSMC>();
    p.thermalBackground = [](std::function<void()> work) { work(); };
    p.helperDaemon = &daemon;
    p.helperConnector = [this] { return std::make_shared<InProcessConnection>(socket); };
    p.notifications = &notifications;
    p.widgets = &widgets;
    p.historyURL = dir / "avrine.sqlite";
    p.historyDayKey = [](Date d) { return std::to_string(static_cast<long long>(d.unix() / 86400)); };
    p.sysfsRoot = root;
    p.dataLimitDayKey = [](Date d) { return std::to_string(static_cast<long long>(d.unix() / 86400)); };
    p.chargeHardware.chargeVia = "thresholds";
    app = std::make_unique<AppContainer>(std::move(p));
    app->charge().helper.registerHelper();
    app->settings().chargeConsent.set(true);
    app->settings().charge.modify([](ChargeSettings& c) {
      c.enabled = true;
      c.limit = 80;
      c.sailing = 5;
    });
    settle();
  }

  // The app goes away without a word (killed, hung): no restore, its heartbeats just stop.
  void killApp() {
    controller.reset();
    client.reset();
    settle();
  }

  // The helper is stopped (it restores what it found) and started again; the app's connections see it go.
  void restartHelper() {
    helper->restoreOnTerminate();
    socket.current = nullptr;
    helper.reset();
    for (auto& c : connections)
      if (auto live = c.lock()) live->interrupt();
    startHelper();
  }

  std::filesystem::path battery() const { return root / "class/power_supply/BAT0"; }
  void setLevel(int percent) { test::writeFile(battery() / "capacity", std::to_string(percent) + "\n"); }

  Files files() const {
    const auto read = [this](const char* name) {
      const auto file = battery() / name;
      if (!std::filesystem::exists(file)) return std::string("-");
      auto text = test::readFile(file);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    };
    return {read("charge_control_end_threshold"), read("charge_control_start_threshold")};
  }

  // Runs what the app and the helper have to do now, until neither has anything left.
  void settle() {
    for (int rounds = 0; rounds < 1000; ++rounds)
      if (helperQueue.runPending() + loop.runPending() == 0) return;
    ADD_FAILURE() << "the app and the helper keep each other busy";
  }

  // Moves time on for both, firing what falls due on the way.
  void advance(double seconds) {
    const Date until = clock.now() + seconds;
    while (clock.now() < until) {
      const double next = std::min({until - clock.now(), positiveOr(loop.nextFireIn(), seconds),
                                    positiveOr(helperQueue.nextFireIn(), seconds)});
      loop.advance(next);
      helperQueue.advance(0);
      settle();
    }
  }
  static double positiveOr(double value, double otherwise) { return value >= 0 ? value : otherwise; }

  // One sample of the app at `percent`, plugged in.
  ChargeControlStatus sample(int percent) {
    setLevel(percent);
    Reading r;
    r.date = clock.now();
    r.osPercent = percent;
    r.mah = percent * 40;
    r.maxMah = 4000;
    r.external = true;
    r.charging = percent < 100;
    const auto status = controller->update(r);
    settle();
    return status;
  }

  // The quit's restore blocks the main thread until the helper answers, as the app's does: the helper's
  // queue runs on a thread of its own meanwhile.
  bool quit() {
    std::atomic<bool> done{false};
    std::thread queue([&] {
      while (!done) helperQueue.runPending();
    });
    controller->restoreOnQuit();
    const bool confirmed = !defaults.boolOrFalse(ChargeController::kMayBeEngagedKey);
    done = true;
    queue.join();
    settle();
    return confirmed;
  }
};

// While charge control is on and charging is allowed, the thresholds hold the limit at every level: below
// the band, inside it and at the limit, on a battery with a start threshold and on one with an end only.
// Only charging to full (Top Up, a calibration's charge step, a limit of 100) writes 100, and only turning
// charge control off, the watchdog and the quit give back what was found.
TEST_F(ChargeThresholdsEndToEnd, TheThresholdsHoldTheLimitAtEveryLevelUnlessChargingToFullOrGivenBack) {
  enum class Then { nothing, topUp, calibrationCharge, limit100, controlOff, watchdog, quit };
  struct Row {
    const char* name;
    Then then;
    ChargeControlStatus status;  // what charge control does after the change (as before when nothing changes)
    bool limitHeld;              // the limit, else full or what was found
  };
  const ChargeControlStatus towards = ChargeControlStatus::charging(80);
  const Row rows[] = {
      {"charge control on", Then::nothing, towards, true},
      {"Top Up", Then::topUp, ChargeControlStatus::topUp(std::nullopt), false},
      {"a calibration's full charge", Then::calibrationCharge, ChargeControlStatus::calibrating(CalibrationStep::charge),
       false},
      {"a limit of 100", Then::limit100, ChargeControlStatus::charging(100), false},
      {"charge control off", Then::controlOff, ChargeControlStatus::off(), false},
      {"the helper's watchdog", Then::watchdog, towards, false},
      {"a quit", Then::quit, towards, false},
  };
  struct Tree {
    const char* name;
    Files limit;  // what charge control writes for limit 80, band 5
    Files full;   // charging to 100 and what was found, which is the same on these trees
  };
  for (const Tree& tree : {Tree{"thresholds_start_end", {"80", "75"}, {"100", "0"}},
                           Tree{"thresholds_end", {"80", "-"}, {"100", "-"}}}) {
    for (const int level : {60, 77, 80}) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(tree.name) + " at " + std::to_string(level) + "%: " + row.name);
        killApp();
        helper.reset();
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(stateFile.parent_path());
        start(tree.name, level);
        ASSERT_EQ(files(), tree.full) << "as found";

        // One sample: charging towards the limit (held at it at 80), and the limit is in the files at once.
        const ChargeControlStatus first = sample(level);
        EXPECT_EQ(first, level >= 80 ? ChargeControlStatus::held(80, 75) : towards);
        EXPECT_EQ(files(), tree.limit);
        EXPECT_FALSE(controller->lastError.value()) << *controller->lastError.value();

        const Date last = clock.now();
        switch (row.then) {
          case Then::nothing: break;
          case Then::topUp: controller->startTopUp(8); break;
          case Then::calibrationCharge:
            settings->charge.modify([this](ChargeSettings& c) {
              c.calibration = Calibration::starting(clock.now());
              c.calibration->step = CalibrationStep::charge;
            });
            break;
          case Then::limit100: settings->charge.modify([](ChargeSettings& c) { c.limit = 100; }); break;
          case Then::controlOff: settings->charge.modify([](ChargeSettings& c) { c.enabled = false; }); break;
          case Then::watchdog:
            killApp();
            advance(599);
            EXPECT_EQ(files(), tree.limit) << "kept while the watchdog waits";
            advance(1);
            EXPECT_TRUE(logs->contains("watchdog restore ok"));
            break;
          case Then::quit: EXPECT_TRUE(quit()); break;
        }
        if (controller && row.then != Then::quit) {
          const ChargeControlStatus after = sample(level);
          EXPECT_EQ(caseName(after.kind()), caseName(row.then == Then::nothing ? first.kind() : row.status.kind()));
          EXPECT_FALSE(controller->lastError.value()) << *controller->lastError.value();
        }
        EXPECT_EQ(files(), row.limitHeld ? tree.limit : tree.full) << "after " << clock.now() - last << " s";
      }
    }
  }
}

// A battery with an end threshold only, at 85 % with a limit of 95: the end is 95 while it charges there.
TEST_F(ChargeThresholdsEndToEnd, AnEndOnlyBatteryChargesToItsLimitNotToFull) {
  start("thresholds_end", 85);
  settings->charge.modify([](ChargeSettings& c) { c.limit = 95; });
  EXPECT_EQ(sample(85), ChargeControlStatus::charging(95));
  EXPECT_EQ(files(), (Files{"95", "-"}));
  // A new limit goes to the battery at once, while it charges as well.
  for (const int limit : {70, 90}) {
    settings->charge.modify([limit](ChargeSettings& c) { c.limit = limit; });
    sample(65);
    EXPECT_EQ(files(), (Files{std::to_string(limit), "-"}));
  }
}

// The app at 60 % and charging with limit 80 has the files at 80/75 within one sample; killed, it leaves
// them there until the watchdog's time, when the helper gives back what it found.
TEST_F(ChargeThresholdsEndToEnd, AKilledAppLeavesTheLimitInPlaceUntilTheWatchdog) {
  start("thresholds_start_end", 60);
  EXPECT_EQ(sample(60), ChargeControlStatus::charging(80));
  EXPECT_EQ(files(), (Files{"80", "75"}));
  EXPECT_TRUE(client->engaged.value()) << "the limit in the files counts as engaged: the heartbeats go on";
  // Heartbeats keep the helper holding while the app runs.
  advance(1800);
  EXPECT_EQ(files(), (Files{"80", "75"}));
  EXPECT_FALSE(logs->contains("watchdog:"));

  killApp();
  const Date killed = clock.now();
  // The last heartbeat went out at most 120 s before the kill: the watchdog runs out 600 s after it.
  advance(600 - 120 - 1);
  EXPECT_EQ(files(), (Files{"80", "75"})) << "after " << clock.now() - killed << " s";
  advance(121);
  EXPECT_TRUE(logs->contains("watchdog: no heartbeat for 10 min while engaged; restoring defaults"));
  EXPECT_EQ(files(), (Files{"100", "0"}));
}

// The whole app, on a laptop at 60 % and charging: its first sample puts the limit into the files, and when
// it is killed they stay there until the helper's watchdog gives back what it found.
TEST_F(ChargeThresholdsEndToEnd, TheAppsFirstSamplePutsTheLimitInTheFilesAndAKillLeavesItThere) {
  std::filesystem::copy(test::fixture("sysfs/thresholds_start_end"), root, std::filesystem::copy_options::recursive);
  test::writeFile(root / "class/power_supply/AC/online", "1\n");
  test::writeFile(battery() / "status", "Charging\n");
  test::writeFile(battery() / "charge_now", "2400000\n");
  setLevel(60);
  startHelper();
  startWholeApp();
  ASSERT_EQ(files(), (Files{"100", "0"}));

  app->monitor().sample();
  settle();
  ASSERT_TRUE(app->monitor().reading.value());
  EXPECT_EQ(app->monitor().reading.value()->osPercent, 60);
  EXPECT_TRUE(app->monitor().reading.value()->external);
  EXPECT_EQ(app->charge().status.value(), ChargeControlStatus::charging(80));
  EXPECT_EQ(files(), (Files{"80", "75"})) << "within one sample";

  app.reset();  // killed: no quit, no restore
  settle();
  advance(599);
  EXPECT_EQ(files(), (Files{"80", "75"})) << "kept while the watchdog waits";
  EXPECT_FALSE(logs->contains("watchdog:"));
  advance(1);
  EXPECT_TRUE(logs->contains("watchdog: no heartbeat for 10 min while engaged; restoring defaults"));
  EXPECT_EQ(files(), (Files{"100", "0"}));
}

// A helper restarted under a running app gives back what it found when it stops; the app sees it go and,
// as soon as it is back, gives it the limit again: within seconds, not at the next heartbeat.
TEST_F(ChargeThresholdsEndToEnd, AHelperRestartedUnderTheAppHoldsTheLimitAgainWithinSeconds) {
  start("thresholds_start_end", 60);
  sample(60);
  ASSERT_EQ(files(), (Files{"80", "75"}));
  advance(30);

  restartHelper();
  EXPECT_EQ(files(), (Files{"100", "0"})) << "the stop gave back what was found";
  advance(2);
  EXPECT_EQ(files(), (Files{"80", "75"}));
  EXPECT_TRUE(logs->contains("the helper let go of the battery controller; sending the command again"));
}

}  // namespace
}  // namespace avrine::test_charge_thresholds_e2e
