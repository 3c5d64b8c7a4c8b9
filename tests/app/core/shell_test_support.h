#pragma once

// A whole app shell on simulated backends: fake clock, manual run loop, in-memory defaults, a battery
// whose dictionaries the test sets, a scripted helper daemon that the charge controller reaches in
// process, recorded notifications and widget reloads.

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_container.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/ipc/in_process_ipc.h"
#include "platform/notify/sim_notification_center.h"
#include "platform/power/power_source.h"
#include "platform/power/system_power_events.h"
#include "platform/process/process_control.h"
#include "platform/process/process_table.h"
#include "platform/services/sim_service.h"
#include "platform/smc/sim_smc.h"
#include "platform/system/sim_system_metrics.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/manual_run_loop.h"
#include "shared/helper/helper_protocol.h"
#include "tests/support/test_support.h"

namespace avrine::test {

// A battery on battery power at 60 %, drawing 1.5 A; tests change the dictionaries as they need.
class FakePowerSource final : public PowerSource {
 public:
  struct Shared {
    PropertyMap registry{{"RawCurrentCapacity", 3000}, {"RawMaxCapacity", 5000},   {"DesignCapacity", 5500},
                         {"Voltage", 12000},           {"InstantAmperage", -1500}, {"ExternalConnected", false},
                         {"IsCharging", false},        {"CycleCount", 120},        {"Temperature", 3050}};
    PropertyMap powerSource{{"Current Capacity", 60}, {"Power Source State", "Battery Power"}};
    std::function<void()> onChange;
  };

  explicit FakePowerSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::string backendName() const override { return "fake"; }
  PropertyMap readRegistry() override { return shared_->registry; }
  PropertyMap readPowerSource() override { return shared_->powerSource; }
  bool startNotifications(RunLoop&, std::function<void()> onChange) override {
    shared_->onChange = std::move(onChange);
    return true;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// The helper daemon's side of the protocol: every write succeeds; restores are counted.
class FakeHelper final : public AvrineHelperProtocol, public IpcService {
 public:
  void setCharging(bool, WriteReply reply) override {
    ++chargeWrites;
    write(std::move(reply));
  }
  void setAdapter(bool, WriteReply reply) override { write(std::move(reply)); }
  void setMagSafeLED(std::uint8_t, WriteReply reply) override { reply(true, "", std::nullopt); }
  void readState(StateReply reply) override { reply({}, std::nullopt); }
  void heartbeat(std::function<void(bool)> reply) override { reply(false); }
  void restoreDefaults(WriteReply reply) override {
    ++restores;
    write(std::move(reply));
  }
  void setLowPowerMode(bool on, WriteReply reply) override {
    if (on) ++lowPowerRequests;
    reply(true, "", std::nullopt);
  }
  void version(std::function<void(const std::string&)> reply) override { reply("3"); }
  void thresholdsSetElsewhere(std::function<void(bool)> reply) override { reply(setElsewhere); }
  void handle(IpcRequest request, IpcReplier reply) override { dispatchHelperRequest(*this, request, reply); }

  std::atomic<int> restores{0};
  std::atomic<int> chargeWrites{0};
  std::atomic<int> lowPowerRequests{0};
  // The charge writes fail as on a battery without the keys.
  std::atomic<bool> writesFail{false};
  // The charge writes are never answered, as by a helper that stopped responding.
  std::atomic<bool> silent{false};
  // Whether the thresholds it found held a limit set by something else.
  std::atomic<bool> setElsewhere{false};

 private:
  void write(WriteReply reply) {
    if (silent) return;
    if (writesFail) return reply(false, "", std::string("CHTE: key not present on this system"));
    reply(true, "", std::nullopt);
  }
};

struct ShellFixture {
  FakeClock clock{Date(800000000.0)};
  ManualRunLoop loop{clock};
  MemoryDefaults defaults;
  MemoryDefaults appGroup;
  SimulatedPowerEvents powerEvents;
  std::shared_ptr<SimSystemMetrics> system = std::make_shared<SimSystemMetrics>();
  SimService helperDaemon{loop};
  SimService loginItem{loop};
  FakeHelper helper;
  SimNotificationCenter notifications{loop};
  RecordingWidgetHost widgets;
  TempDir dir;
  std::shared_ptr<FakePowerSource::Shared> battery = std::make_shared<FakePowerSource::Shared>();
  std::vector<std::string> trace;
  // What the app quitter of the latest platform() sees and signals: no processes until a test sets some.
  ScriptedProcessTable* quitterTable = nullptr;
  ScriptedProcessControl* quitterControl = nullptr;
  // Connected over Wi-Fi, not metered.
  std::shared_ptr<ScriptedPathMonitor> networkPath = [] {
    auto path = std::make_shared<ScriptedPathMonitor>();
    path->deliver(NetworkPath{true, {PathInterfaceType::wifi}, false});
    return path;
  }();

  // The platform for one container. `netRoot` holds class/net (empty: a folder without interfaces).
  AppPlatform platform() {
    AppPlatform p;
    p.defaults = &defaults;
    p.appGroup = &appGroup;
    p.mainLoop = &loop;
    p.clock = &clock;
    p.powerSource = std::make_unique<FakePowerSource>(battery);
    p.powerEvents = &powerEvents;
    p.system = system;
    p.smc = std::make_shared<SimSMC>();
    p.thermalBackground = [](std::function<void()> work) { work(); };
    p.helperDaemon = &helperDaemon;
    p.loginItem = &loginItem;
    p.helperConnector = [this] { return std::make_shared<InProcessConnection>(helper); };
    p.notifications = &notifications;
    p.widgets = &widgets;
    p.historyURL = dir / "avrine.sqlite";
    p.historyDayKey = [](Date d) { return std::to_string(static_cast<long long>(d.unix() / 86400)); };
    p.sysfsRoot = dir.path() / "sys";
    p.dataLimitDayKey = [](Date d) { return dayKey(d); };
    p.trace = [this](std::string_view step) { trace.emplace_back(step); };
    p.processes = std::make_unique<ScriptedProcessTable>();
    auto table = std::make_unique<ScriptedProcessTable>();
    auto control = std::make_unique<ScriptedProcessControl>();
    quitterTable = table.get();
    quitterControl = control.get();
    p.quitterProcesses = std::move(table);
    p.processControl = std::move(control);
    p.networkPath = networkPath;
    p.wifi = networkPath;
    return p;
  }

  // A UTC day key, so that tests do not depend on the machine's time zone.
  static std::string dayKey(Date d) {
    const long long day = static_cast<long long>(std::floor(d.unix() / 86400));
    return "day-" + std::to_string(day);
  }

  std::unique_ptr<AppContainer> makeContainer() { return std::make_unique<AppContainer>(platform()); }

  // Makes the helper daemon's registration enabled.
  void enableHelper() {
    helperDaemon.registerService();
    loop.runPending();
  }
};

}  // namespace avrine::test
