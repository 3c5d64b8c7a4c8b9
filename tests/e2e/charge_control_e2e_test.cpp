// Charge control end to end: the app's services, built by the composition root on a simulated battery,
// talk to the real helper daemon over its socket; the daemon writes the simulated controller's keys into
// the state file that the battery reads, so that what the app decides shows in how the battery charges.
// Simulated time moves only when the test moves the fake clock; real time passes only while a socket
// reply or the daemon's own watchdog is awaited. Where the helper's watchdog and the app's heartbeats
// must share one timeline, the helper's service runs in this process on the same fake clock instead.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/app_container.h"
#include "app/ui/window/charging/charging_actions.h"
#include "helper/helper_service.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/ipc/in_process_ipc.h"
#include "platform/ipc/unix_socket_ipc.h"
#include "platform/log/log_sinks.h"
#include "platform/notify/sim_notification_center.h"
#include "platform/power/sim_battery.h"
#include "platform/power/system_power_events.h"
#include "platform/process/child_process.h"
#include "platform/services/sim_service.h"
#include "platform/simstate/sim_state.h"
#include "platform/smc/sim_smc.h"
#include "platform/system/low_power_mode_switch.h"
#include "platform/system/sim_system_metrics.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/manual_run_loop.h"
#include "tests/app/charge/helper_daemon_process.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_charge_control_e2e {
namespace {

using test::HelperDaemonProcess;

using test::WaitableLoop;

// The simulated battery, shared between the app (which owns its power source) and the test (which
// reads on after the app is gone).
class SharedBattery final : public PowerSource {
 public:
  explicit SharedBattery(std::shared_ptr<SimBattery> battery) : battery_(std::move(battery)) {}
  std::string backendName() const override { return battery_->backendName(); }
  PropertyMap readRegistry() override { return battery_->readRegistry(); }
  PropertyMap readPowerSource() override { return battery_->readPowerSource(); }
  bool startNotifications(RunLoop& loop, std::function<void()> onChange) override {
    return battery_->startNotifications(loop, std::move(onChange));
  }

 private:
  std::shared_ptr<SimBattery> battery_;
};

// What one sample showed.
struct Seen {
  double t = 0;  // seconds since the battery was plugged in
  std::int64_t percent = 0;
  bool external = false;
  ChargeControlStatus status;
  bool inhibited = false;  // the controller's charge-inhibit key, as the daemon left it
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "t=" << s.t << " " << s.percent << "% " << (s.external ? "plugged" : "battery") << " "
             << caseName(s.status.kind()) << (s.inhibited ? " inhibited" : "");
}

class ChargeControlEndToEnd : public ::testing::Test {
 protected:
  const ChargeControlStatus kHeld = ChargeControlStatus::held(80, 75);
  const ChargeControlStatus kCharging = ChargeControlStatus::charging(80);

  test::TempDir dir;
  FakeClock clock{Date(790000000)};
  WaitableLoop loop{clock};
  MemoryDefaults defaults;
  MemoryDefaults appGroup;
  SimulatedPowerEvents powerEvents;
  SimService helperDaemon{loop};
  SimNotificationCenter notifications{loop};
  RecordingWidgetHost widgets;
  IoThreads io;
  std::unique_ptr<HelperDaemonProcess> daemon;
  ScriptedChildRunner runner;
  std::unique_ptr<LowPowerModeSwitch> lowPower;
  std::unique_ptr<HelperService> helperHere;
  std::shared_ptr<CapturingLogSink> logs = std::make_shared<CapturingLogSink>();
  std::unique_ptr<SimStateFile> state;
  std::shared_ptr<SimBattery> battery;
  std::unique_ptr<AppContainer> app;
  std::vector<Seen> seen;
  Date pluggedAt;

  ChargeControlEndToEnd() { Logger::setSink(logs); }
  ~ChargeControlEndToEnd() override {
    app.reset();
    battery.reset();
    helperHere.reset();
    daemon.reset();
    Logger::setSink(nullptr);
  }

  // The real daemon on the simulated controller, the battery plugged in at 60 % on the same state file,
  // and the app built by its composition root; `configured`: with the helper registered and charge
  // control on (limit 80, band 5) with the user's consent, else as a fresh install leaves it.
  void start(double watchdogSeconds, bool configured = true) {
    HelperDaemonProcess::Options options;
    options.folder = dir.path();
    options.watchdogSeconds = watchdogSeconds;
    daemon = std::make_unique<HelperDaemonProcess>(options);
    HelperClientSettings helper;
    helper.socketPath = daemon->socket();
    helper.helperRequirement.uid = ::getuid();
    helper.helperRequirement.executable = HelperDaemonProcess::executable();
    startApp(daemon->stateFile(), unixSocketHelperConnector(io, helper), configured);
  }

  // As start(), with the helper's service (the daemon's own, on the simulated controller) in this
  // process, its queue and watchdog on the app's fake clock.
  void startWithHelperHere(double watchdogSeconds) {
    const auto path = dir / "helper-state.json";
    lowPower = std::make_unique<LowPowerModeSwitch>(
        runner, LowPowerModeSwitch::Settings{"/nonexistent/powerprofilesctl", dir / "platform_profile", 10});
    helperHere = std::make_unique<HelperService>(
        loop, [](std::function<void()> work) { work(); }, std::make_shared<SimSMC>(SimStateFile(path)), *lowPower,
        HelperService::Timings{watchdogSeconds, 60});
    startApp(path, [this] { return std::make_shared<InProcessConnection>(*helperHere, &loop); });
  }

  void startApp(const std::filesystem::path& stateFile, HelperConnector connector, bool configured = true) {
    state = std::make_unique<SimStateFile>(stateFile);

    std::string error;
    auto scenario = SimScenario::loadFile(test::fixture("e2e/plugged_at_60.json").string(), {}, &error);
    ASSERT_TRUE(scenario) << error;
    battery = std::make_shared<SimBattery>(*scenario, clock, *state);
    pluggedAt = clock.now();

    AppPlatform p;
    p.defaults = &defaults;
    p.appGroup = &appGroup;
    p.mainLoop = &loop;
    p.clock = &clock;
    p.powerSource = std::make_unique<SharedBattery>(battery);
    p.powerEvents = &powerEvents;
    p.system = std::make_shared<SimSystemMetrics>();
    p.smc = std::make_shared<SimSMC>();
    p.thermalBackground = [](std::function<void()> work) { work(); };
    p.helperDaemon = &helperDaemon;
    p.helperConnector = std::move(connector);
    p.notifications = &notifications;
    p.widgets = &widgets;
    p.historyURL = dir / "avrine.sqlite";
    p.historyDayKey = [](Date d) { return std::to_string(static_cast<long long>(d.unix() / 86400)); };
    p.sysfsRoot = dir.path() / "sys";
    p.dataLimitDayKey = [](Date d) { return std::to_string(static_cast<long long>(d.unix() / 86400)); };
    app = std::make_unique<AppContainer>(std::move(p));
    if (!configured) {
      app->monitor().start();
      return settle();
    }

    app->charge().helper.registerHelper();
    ASSERT_TRUE(app->charge().isApproved());
    app->settings().chargeConsent.set(true);
    app->settings().charge.modify([](ChargeSettings& c) {
      c.enabled = true;
      c.limit = 80;
      c.sailing = 5;
    });
    app->monitor().start();
    settle();
  }

  // Lets the replies of the helper reach the app until no command is on its way.
  void settle() {
    ASSERT_TRUE(loop.runUntil([&] { return !app->charge().inFlight && !app->charge().lowPowerInFlight; }))
        << "the helper did not answer\n"
        << (daemon ? daemon->log() : std::string());
  }

  // Runs until charge control holds at the limit; the time since plugging in.
  double runUntilHeld() {
    while (app->charge().status.value() != kHeld && clock.now() - pluggedAt < 4200) {
      step();
      if (HasFatalFailure()) return 0;
    }
    EXPECT_EQ(app->charge().status.value(), kHeld) << history();
    return clock.now() - pluggedAt;
  }

  // Moves simulated time to the app's next timer (a sample, the battery's poll, a heartbeat) and lets
  // what it starts finish; records every new sample.
  void step() {
    const double next = loop.nextFireIn();
    ASSERT_GE(next, 0) << "nothing scheduled";
    const Date before = app->monitor().lastSample();
    loop.advance(next);
    settle();
    if (app->monitor().lastSample() == before) return;
    const Reading& r = *app->monitor().reading.value();
    seen.push_back({clock.now() - pluggedAt, r.osPercent.value_or(-1), r.external, app->charge().status.value(),
                    state->chargeInhibited()});
  }

  // Steps until `done` holds or simulated time passes `t`; whether it holds.
  bool stepUntil(const std::function<bool()>& done, double t) {
    while (!done() && clock.now() - pluggedAt < t) {
      step();
      if (HasFatalFailure()) return false;
    }
    return done();
  }

  void runUntil(double t) {
    while (clock.now() - pluggedAt < t) {
      step();
      if (HasFatalFailure()) return;
    }
  }

  // The battery's own view, read after simulated time has passed.
  std::pair<std::int64_t, bool> batteryAfter(double seconds) {
    clock.advance(seconds);
    const Reading r = Reading::fromRegistry(battery->readRegistry(), battery->readPowerSource(), clock.now(), false);
    return {r.osPercent.value_or(-1), r.charging};
  }

  std::string history() const {
    std::string all;
    for (const auto& s : seen) {
      std::ostringstream line;
      line << s << "\n";
      all += line.str();
    }
    return all;
  }
};

// Charges to the limit, holds in the band below it (plugged in or not), resumes below the band, and gives
// charging back when the app quits.
TEST_F(ChargeControlEndToEnd, ChargesToTheLimitHoldsInTheBandAndRestoresAtQuit) {
  start(600);
  ASSERT_FALSE(HasFatalFailure());
  runUntil(10800);
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE(history());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().percent, 60);
  EXPECT_EQ(seen.front().status, kCharging);

  std::size_t held = 0, resumed = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    EXPECT_LE(s.percent, 80) << s;
    if (!held && s.status == kHeld) held = i;
    if (held && !resumed && s.percent < 75) resumed = i;
    if (!held) {
      // Charging towards the limit: allowed, and rising while plugged in.
      EXPECT_EQ(s.status, kCharging) << s;
      EXPECT_FALSE(s.inhibited) << s;
      if (i > 0) {
        EXPECT_GE(s.percent, seen[i - 1].percent) << s;
      }
    } else if (!resumed) {
      // Held from the limit down through the band, whether plugged in or not; plugged in, it does not charge.
      EXPECT_EQ(s.status, kHeld) << s;
      EXPECT_TRUE(s.inhibited) << s;
      if (i > held && s.external && seen[i - 1].external) {
        EXPECT_LE(s.percent, seen[i - 1].percent) << s;
      }
    }
  }
  ASSERT_GT(held, 0u);
  EXPECT_EQ(seen[held].percent, 80);
  EXPECT_TRUE(seen[held].external);
  // Plugged in again inside the band, the battery stays where it is.
  bool pluggedInBand = false;
  for (std::size_t i = held + 1; i < resumed; ++i)
    pluggedInBand |= seen[i].external && seen[i].percent < 80 && seen[i].percent >= 75;
  EXPECT_TRUE(pluggedInBand);

  ASSERT_GT(resumed, held);
  EXPECT_EQ(seen[resumed].status, kCharging);
  EXPECT_FALSE(seen[resumed].inhibited);
  // Plugged in for good below the band: it charges again to the limit and is held there.
  bool recharged = false;
  for (std::size_t i = resumed + 1; i < seen.size(); ++i) {
    if (seen[i].external && seen[i].status == kCharging) {
      EXPECT_GE(seen[i].percent, seen[i - 1].percent) << seen[i];
    }
    recharged |= seen[i].percent == 80 && seen[i].status == kHeld && seen[i].inhibited;
  }
  EXPECT_TRUE(recharged);
  EXPECT_TRUE(app->defaults().boolOrFalse(ChargeController::kMayBeEngagedKey));

  // The app quits: the helper restores normal charging at once, and the battery charges past the limit.
  app->charge().restoreOnQuit();
  EXPECT_FALSE(state->chargeInhibited());
  EXPECT_FALSE(state->adapterOff());
  EXPECT_FALSE(app->defaults().boolOrFalse(ChargeController::kMayBeEngagedKey));
  app.reset();
  batteryAfter(0);
  const auto [percent, charging] = batteryAfter(600);
  EXPECT_GT(percent, 80);
  EXPECT_TRUE(charging);
}

// Asleep, charging stays stopped; after a wake the command is written again at once, since the battery
// controller may have been reset meanwhile (no time passes here, so only the wake can cause the write).
TEST_F(ChargeControlEndToEnd, SleepKeepsChargingStoppedAndWakeWritesTheCommandAgain) {
  start(600);
  ASSERT_FALSE(HasFatalFailure());
  while (app->charge().status.value() != kHeld && clock.now() - pluggedAt < 4200) {
    step();
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_EQ(app->charge().status.value(), kHeld) << history();
  ASSERT_EQ(app->charge().appliedAt, clock.now());

  std::size_t from = daemon->lineCount();
  powerEvents.sleep();
  settle();
  EXPECT_EQ(app->charge().status.value(), ChargeControlStatus::asleep());
  EXPECT_TRUE(state->chargeInhibited());
  EXPECT_FALSE(daemon->hasLine("setCharging", from)) << "asleep, the command is the same";

  powerEvents.wake();
  settle();
  EXPECT_EQ(app->charge().status.value(), kHeld);
  // The hold says where the limit is, for a battery that keeps it by itself.
  EXPECT_TRUE(daemon->waitForLine("setCharging(false, limit 80, resume below 75) ok", from)) << daemon->log();
  EXPECT_TRUE(state->chargeInhibited());
}

// An app that goes away without a word (killed, crashed) stops its heartbeats; the daemon's watchdog then
// gives charging back by itself.
TEST_F(ChargeControlEndToEnd, WatchdogRestoresChargingWhenHeartbeatsStop) {
  start(2);
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t from = daemon->lineCount();
  while (app->charge().status.value() != kHeld && clock.now() - pluggedAt < 4200) {
    step();
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_EQ(app->charge().status.value(), kHeld) << history();
  ASSERT_TRUE(state->chargeInhibited());

  app.reset();  // no restore on quit: the heartbeats just stop
  EXPECT_TRUE(daemon->waitForLine("watchdog restore ok", from)) << daemon->log();
  EXPECT_FALSE(daemon->hasLine("restoreDefaults", from)) << "the app asked for nothing";
  EXPECT_FALSE(state->chargeInhibited());
  batteryAfter(0);
  const auto [percent, charging] = batteryAfter(600);
  EXPECT_GT(percent, 80);
  EXPECT_TRUE(charging);
}

// The steps for charge control by hand (README): a helper watchdog of 300 s against the app's heartbeat
// every 120 s. Plugged in at the limit for ten minutes, the battery stays there and the helper never lets
// go. Both run on one clock here, as they do on the wall clock by hand.
TEST_F(ChargeControlEndToEnd, TheByHandSetupKeepsTheBatteryAtItsLimit) {
  startWithHelperHere(300);
  ASSERT_FALSE(HasFatalFailure());
  const double heldAt = runUntilHeld();
  ASSERT_FALSE(HasFatalFailure());
  const std::size_t from = seen.size();
  runUntil(heldAt + 600);
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE(history());
  ASSERT_GE(seen.size(), from + 3);
  for (std::size_t i = from; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].external) << seen[i];
    EXPECT_EQ(seen[i].percent, 80) << seen[i];
    EXPECT_EQ(seen[i].status, kHeld) << seen[i];
    EXPECT_TRUE(seen[i].inhibited) << seen[i];
  }
  EXPECT_FALSE(logs->contains("watchdog:"));
}

// A helper that lets go by itself while the app holds (here a watchdog shorter than the heartbeat, as
// those steps once had; a restart or a missed heartbeat does the same): the heartbeat that answers "not
// engaged" sends the hold again at that very moment, not at the five-minute resend.
TEST_F(ChargeControlEndToEnd, AHeartbeatThatFindsTheHoldGoneSendsItAgainAtOnce) {
  startWithHelperHere(60);
  ASSERT_FALSE(HasFatalFailure());
  const double heldAt = runUntilHeld();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<double> letGo, sent;
  auto answers = app->charge().helper.engaged.subscribe([&](bool engaged) {
    if (!engaged) letGo.push_back(clock.now() - pluggedAt);
  });
  Date lastSent = app->charge().appliedAt;
  while (clock.now() - pluggedAt < heldAt + 600) {
    step();
    ASSERT_FALSE(HasFatalFailure());
    if (app->charge().appliedAt != lastSent) {
      lastSent = app->charge().appliedAt;
      sent.push_back(lastSent - pluggedAt);
    }
  }
  SCOPED_TRACE(history());
  EXPECT_TRUE(logs->contains("watchdog: no heartbeat for 1 min while engaged; restoring defaults"));
  ASSERT_GE(letGo.size(), 3u);
  for (const double t : letGo) EXPECT_NE(std::find(sent.begin(), sent.end(), t), sent.end()) << "let go at t=" << t;
  EXPECT_TRUE(app->charge().applied == ChargeCommand({false, true, std::nullopt}));
}

// The helper restarted under the running app (stopped, which gives normal charging back, then started
// again): the app sees its connection end and, as soon as the helper answers again, holds once more: a
// second later, not at the next heartbeat two minutes on.
TEST_F(ChargeControlEndToEnd, AHelperRestartedUnderTheAppHoldsAgainWithinSeconds) {
  start(600);
  ASSERT_FALSE(HasFatalFailure());
  runUntilHeld();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(state->chargeInhibited());
  // The heartbeat that follows the hold has answered.
  ASSERT_TRUE(loop.runUntil([&] { return app->charge().helper.engaged.value(); }));

  const std::size_t from = daemon->lineCount();
  daemon->stop(SIGTERM);
  EXPECT_TRUE(daemon->hasLine("SIGTERM restore ok=true", from)) << daemon->log();
  EXPECT_FALSE(state->chargeInhibited());
  daemon->start();
  // The end of the connection reaches the app's main thread.
  ASSERT_TRUE(loop.runUntil([&] { return logs->contains("helper connection interrupted"); }));
  const Date wentAway = clock.now();

  loop.advance(HelperClient::kReturnCheckDelay);
  ASSERT_TRUE(loop.runUntil([&] { return !app->charge().helper.engaged.value(); })) << "the helper was asked";
  settle();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(state->chargeInhibited()) << daemon->log();
  EXPECT_EQ(clock.now() - wentAway, HelperClient::kReturnCheckDelay);
  EXPECT_EQ(app->charge().status.value(), kHeld);
}

// The charging page's own actions on a fresh install: consent, the helper installed, the limit dragged
// to 70 and Top Up; the battery follows each, and removing the helper gives charging back.
TEST_F(ChargeControlEndToEnd, ThePagesActionsInstallTheHelperSetTheLimitAndTopUp) {
  start(600, false);
  ASSERT_FALSE(HasFatalFailure());
  ChargeController& charge = app->charge();
  ChargingActions page({charge, app->settings(), loop, [this] { app->monitor().sample(); }});
  ASSERT_EQ(charge.helper.status.value(), ServiceStatus::notRegistered);
  EXPECT_EQ(charge.status.value(), ChargeControlStatus::off());

  page.installHelper();
  EXPECT_EQ(charge.helper.status.value(), ServiceStatus::enabled);
  ASSERT_TRUE(page.askConsent.value()) << "the consent sheet comes up once the helper is enabled";
  page.allowConsent();
  settle();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(charge.status.value(), ChargeControlStatus::charging(80));

  for (double v : {75.0, 70.0}) page.setLimit(v);
  page.limitDragEnded();
  settle();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(charge.status.value(), ChargeControlStatus::charging(70));
  const ChargeControlStatus held70 = ChargeControlStatus::held(70, 65);
  ASSERT_TRUE(stepUntil([&] { return charge.status.value() == held70; }, 3000)) << history();
  EXPECT_EQ(seen.back().percent, 70);
  EXPECT_TRUE(state->chargeInhibited()) << "the helper holds charging at 70";

  page.startTopUp();
  settle();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(std::holds_alternative<ChargeControlStatus::TopUp>(charge.status.value().value));
  EXPECT_FALSE(state->chargeInhibited()) << "Top Up lets it charge at once";
  const double toppedFrom = clock.now() - pluggedAt;
  runUntil(toppedFrom + 600);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GT(seen.back().percent, 70) << history();

  page.stopTopUp();
  settle();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(charge.status.value(), held70);
  EXPECT_TRUE(state->chargeInhibited()) << "above the limit again: held";

  page.removeHelper();
  ASSERT_TRUE(loop.runUntil([&] { return !page.removing.value(); })) << daemon->log();
  EXPECT_FALSE(page.helperError.value());
  EXPECT_EQ(charge.helper.status.value(), ServiceStatus::notRegistered);
  EXPECT_FALSE(app->settings().charge.value().enabled);
  EXPECT_FALSE(state->chargeInhibited()) << "removing the helper restored normal charging";
  const std::int64_t before = batteryAfter(0).first;
  const auto [percent, charging] = batteryAfter(600);
  EXPECT_GT(percent, before);
  EXPECT_TRUE(charging);
}

}  // namespace
}  // namespace avrine::test_charge_control_e2e
