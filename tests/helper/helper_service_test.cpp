#include "helper/helper_service.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <tuple>

#include "platform/log/log_sinks.h"
#include "platform/smc/linux_charge_keys.h"
#include "platform/smc/sim_smc.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_helper_service {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a write reply delivered, and whether it came at all.
struct Reply {
  bool arrived = false;
  ControlResult result;
};

AvrineHelperProtocol::WriteReply into(Reply& r) {
  return [&r](bool ok, const std::string& readBack, const std::optional<std::string>& error) {
    r.arrived = true;
    r.result = {ok, readBack, error};
  };
}

// The service on a manual run loop with a fake clock as its queue, a simulated controller, and Low
// Power Mode through a scripted tool. Background work runs when the test says so.
class HelperServiceTest : public ::testing::Test {
 protected:
  HelperServiceTest() {
    Logger::setSink(logs);
    test::writeFile(tool, "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
  }
  ~HelperServiceTest() override { Logger::setSink(nullptr); }

  HelperService& start() {
    service = std::make_unique<HelperService>(
        queue, [this](std::function<void()> work) { background.push_back(std::move(work)); }, sim, lowPower,
        HelperService::Timings{600, 60});
    queue.runPending();
    return *service;
  }
  void runBackground() {
    auto work = std::move(background);
    background.clear();
    for (auto& w : work) w();
  }
  Bytes value(const char* key) { return probe.read(key); }
  void set(const char* key, Bytes v) { sim->setWritableKey(key, key == std::string("CHTE") ? "ui32" : "hex_", v); }
  Reply write(std::function<void(HelperService&, AvrineHelperProtocol::WriteReply)> op) {
    Reply r;
    op(*service, into(r));
    queue.runPending();
    return r;
  }
  bool heartbeat() {
    std::optional<bool> engaged;
    service->heartbeat([&](bool e) { engaged = e; });
    queue.runPending();
    EXPECT_TRUE(engaged);
    return engaged.value_or(false);
  }

  std::shared_ptr<CapturingLogSink> logs = std::make_shared<CapturingLogSink>();
  FakeClock clock;
  ManualRunLoop queue{clock};
  std::vector<std::function<void()>> background;
  std::shared_ptr<SimSMC> sim = std::make_shared<SimSMC>();
  SMC probe{sim};  // the test's own view of the keys; kept open, as closing it would close the service's
  test::TempDir dir;
  std::filesystem::path tool = dir / "powerprofilesctl";
  ScriptedChildRunner runner;
  LowPowerModeSwitch lowPower{runner, {tool, dir / "platform_profile", 10}};
  std::unique_ptr<HelperService> service;
};

TEST_F(HelperServiceTest, AWriteRepliesWithTheReadBackLogsAndArmsTheWatchdog) {
  start();
  EXPECT_FALSE(service->watchdogArmed());
  auto r = write([](HelperService& s, auto reply) { s.setCharging(false, reply); });
  EXPECT_EQ(r.result, (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_TRUE(service->watchdogArmed());
  EXPECT_TRUE(logs->contains("setCharging(false) ok: CHTE=01000000"));

  r = write([](HelperService& s, auto reply) { s.setAdapter(false, reply); });
  EXPECT_EQ(r.result, (ControlResult{true, "CHIE=08", std::nullopt}));
  r = write([](HelperService& s, auto reply) { s.setMagSafeLED(0x03, reply); });
  EXPECT_EQ(r.result, (ControlResult{true, "ACLC=03", std::nullopt}));
  EXPECT_TRUE(logs->contains("setMagSafeLED(green) ok: ACLC=03"));

  r = write([](HelperService& s, auto reply) { s.restoreDefaults(reply); });
  EXPECT_EQ(r.result, (ControlResult{true, "CHTE=00000000 CHIE=00", std::nullopt}));
  EXPECT_EQ(value("ACLC"), Bytes{0});
  EXPECT_TRUE(logs->contains("restoreDefaults ok: CHTE=00000000 CHIE=00"));
  EXPECT_FALSE(service->watchdogArmed());  // nothing engaged any more
}

// Each request stores its writes in one change of a simulated controller's state file, however many
// keys it writes and reads back; one whose writes cannot be stored fails.
TEST_F(HelperServiceTest, EachRequestChangesASimulatedStateFileOnce) {
  const auto folder = dir / "sim";
  std::filesystem::create_directories(folder);
  sim = std::make_shared<SimSMC>(folder / "state.json");
  sim->removeKey("CHTE");  // the CH0B and CH0C pair: two keys for every charging write
  start();
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO), 0);
  // How often the state file was replaced since the last look.
  const auto replaced = [&] {
    int n = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        n += event->len > 0 && std::string(event->name) == "state.json";
        p += sizeof(inotify_event) + event->len;
      }
    }
    return n;
  };

  struct Row {
    const char* name;
    std::function<void(HelperService&, AvrineHelperProtocol::WriteReply)> request;
    const char* readBack;
  };
  const Row rows[] = {
      {"hold", [](auto& s, auto reply) { s.setCharging(false, reply); }, "CH0B=02 CH0C=02"},
      {"adapter off", [](auto& s, auto reply) { s.setAdapter(false, reply); }, "CHIE=08"},
      {"restore", [](auto& s, auto reply) { s.restoreDefaults(reply); }, "CH0B=00 CH0C=00 CHIE=00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = write(row.request);
    EXPECT_EQ(r.result, (ControlResult{true, row.readBack, std::nullopt}));
    EXPECT_EQ(replaced(), 1);
  }
  heartbeat();
  EXPECT_EQ(replaced(), 0);

  // The folder turned into a link: nothing can be stored, and the request says so.
  std::filesystem::rename(folder, dir / "sim-moved");
  std::filesystem::create_directory_symlink(dir / "sim-moved", folder);
  const auto r = write([](HelperService& s, auto reply) { s.setCharging(false, reply); });
  EXPECT_FALSE(r.result.ok);
  EXPECT_EQ(r.result.error, "the written keys could not be stored");
  ::close(watch);
}

// A request that leaves every key as it is writes nothing: the state file keeps its version. What the
// requests changed is in the file, so a helper started again on it finds the hold and the adapter off.
TEST_F(HelperServiceTest, ARequestThatChangesNothingLeavesTheStateFileAsItIs) {
  const auto path = dir / "sim" / "state.json";
  std::filesystem::create_directories(path.parent_path());
  sim = std::make_shared<SimSMC>(path);
  start();
  const auto version = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return std::tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  };
  struct Row {
    const char* name;
    std::function<void(HelperService&, AvrineHelperProtocol::WriteReply)> request;
    bool changes;
  };
  const Row rows[] = {
      {"hold", [](auto& s, auto reply) { s.setCharging(false, reply); }, true},
      {"hold again", [](auto& s, auto reply) { s.setCharging(false, reply); }, false},
      {"hold at a limit",
       [](auto& s, auto reply) {
         s.holdAtLimit({80, 75}, reply);
       },
       false},
      {"adapter off", [](auto& s, auto reply) { s.setAdapter(false, reply); }, true},
      {"adapter off again", [](auto& s, auto reply) { s.setAdapter(false, reply); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = std::filesystem::exists(path) ? version() : decltype(version()){};
    EXPECT_TRUE(write(row.request).result.ok);
    EXPECT_EQ(version() != before, row.changes);
  }

  service.reset();
  sim = std::make_shared<SimSMC>(path);
  start();
  EXPECT_TRUE(service->watchdogArmed());
  std::map<std::string, std::string> state;
  service->readState([&](const auto& keys, const auto&) { state = keys; });
  queue.runPending();
  EXPECT_EQ(state["CHTE"], "01000000");
  EXPECT_EQ(state["CHIE"], "08");
}

TEST_F(HelperServiceTest, AFailedWriteIsLoggedAsAnErrorAndStillRearms) {
  start();
  // A CHTE that refuses to let go of its hold.
  sim->setHandler("CHTE", std::make_shared<FunctionKey>(
                              "ui32", 4,
                              [] {
                                return SMCKeyHandler::Value{0, {1, 0, 0, 0}};
                              },
                              [](std::span<const std::uint8_t>) { return std::uint8_t{0x86}; }));
  auto r = write([](HelperService& s, auto reply) { s.setCharging(true, reply); });
  EXPECT_FALSE(r.result.ok);
  const auto lines = logs->lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, LogLevel::error);
  EXPECT_EQ(lines.back().message,
            "setCharging(true) failed: CHTE: SMC result 0x86; CHTE read back 01000000, wanted 00000000 "
            "[CHTE=01000000]");
  EXPECT_TRUE(service->watchdogArmed());  // re-armed from the keys as they are: still held
}

TEST_F(HelperServiceTest, RefusedLightBytesAreAnsweredAtOnceWithoutTouchingTheQueue) {
  start();
  for (auto [byte, text] :
       {std::pair{2, "unknown charge light mode 0x2"}, std::pair{255, "unknown charge light mode 0xff"}}) {
    Reply r;
    service->setMagSafeLED(static_cast<std::uint8_t>(byte), into(r));
    // Answered before the queue runs: a busy queue does not hold it up.
    ASSERT_TRUE(r.arrived);
    EXPECT_EQ(r.result, (ControlResult{false, "", std::string(text)}));
  }
  EXPECT_EQ(queue.runPending(), 0);
  EXPECT_TRUE(logs->lines().empty());
}

TEST_F(HelperServiceTest, TheVersionIsThreeAtOnceEvenWithoutAController) {
  sim->failOpen(kSmcNotFound);
  start();
  std::string version;
  service->version([&](const std::string& v) { version = v; });
  EXPECT_EQ(version, "3");
}

// The app cannot read the helper's state folder, so it asks: a limit the user had set counts as set
// elsewhere also while the helper holds the battery at its own; the helper's own hold over a battery that
// had none never does.
TEST_F(HelperServiceTest, ItTellsWhetherTheLimitWasSetElsewhere) {
  const auto root = dir / "sys";
  const auto end = root / "class/power_supply/BAT0/charge_control_end_threshold";
  const auto setElsewhere = [&] {
    std::optional<bool> answer;
    service->thresholdsSetElsewhere([&](bool s) { answer = s; });
    EXPECT_FALSE(answer) << "answered where the writer runs, in turn";
    queue.runPending();
    EXPECT_TRUE(answer);
    return answer.value_or(false);
  };
  for (const int userEnd : {80, 100}) {
    SCOPED_TRACE(userEnd);
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(dir / "state");
    std::filesystem::copy(test::fixture("sysfs/thresholds_start_end"), root, std::filesystem::copy_options::recursive);
    test::writeFile(end, std::to_string(userEnd) + "\n");
    sim = nullptr;
    service = std::make_unique<HelperService>(
        queue, [](std::function<void()> work) { work(); },
        std::make_shared<LinuxChargeSMC>(root, dir / "state/thresholds.json"), lowPower);
    queue.runPending();
    EXPECT_EQ(setElsewhere(), userEnd < 100) << "before the helper's first change";
    EXPECT_TRUE(write([](HelperService& s, auto reply) { s.holdAtLimit({70, 65}, reply); }).result.ok);
    EXPECT_EQ(test::readFile(end), "70");
    EXPECT_EQ(setElsewhere(), userEnd < 100) << "while the helper holds at its own limit";
    service.reset();
  }
}

// Charging up to the limit: a battery with thresholds is given the limit while it charges and counts as
// engaged, so that the watchdog gives back what was found if the app goes; a controller without thresholds
// just charges, with nothing engaged.
TEST_F(HelperServiceTest, ChargingUpToTheLimitHoldsTheLimitWhereTheBatteryKeepsIt) {
  const auto root = dir / "sys";
  const auto battery = root / "class/power_supply/BAT0";
  std::filesystem::copy(test::fixture("sysfs/thresholds_start_end"), root, std::filesystem::copy_options::recursive);
  sim = nullptr;
  service = std::make_unique<HelperService>(
      queue, [](std::function<void()> work) { work(); },
      std::make_shared<LinuxChargeSMC>(root, dir / "state/thresholds.json"), lowPower, HelperService::Timings{600, 60});
  queue.runPending();
  auto r = write([](HelperService& s, auto reply) { s.chargeToLimit({80, 75}, reply); });
  EXPECT_EQ(r.result, (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_EQ(test::readFile(battery / "charge_control_end_threshold"), "80");
  EXPECT_EQ(test::readFile(battery / "charge_control_start_threshold"), "75");
  EXPECT_TRUE(logs->contains("setCharging(true, limit 80, resume below 75) ok: CHTE=01000000"));
  EXPECT_TRUE(service->watchdogArmed());
  EXPECT_TRUE(heartbeat());
  queue.advance(600);
  EXPECT_TRUE(logs->contains("watchdog restore ok"));
  EXPECT_EQ(test::readFile(battery / "charge_control_end_threshold"), "100");
  EXPECT_EQ(test::readFile(battery / "charge_control_start_threshold"), "0");

  // No limit: charging to full.
  r = write([](HelperService& s, auto reply) { s.chargeToLimit({100, 95}, reply); });
  EXPECT_TRUE(r.result.ok);
  EXPECT_EQ(test::readFile(battery / "charge_control_end_threshold"), "100");
  service.reset();

  sim = std::make_shared<SimSMC>();
  SMC view{sim};
  start();
  set("CHTE", {1, 0, 0, 0});
  r = write([](HelperService& s, auto reply) { s.chargeToLimit({80, 75}, reply); });
  EXPECT_EQ(r.result, (ControlResult{true, "CHTE=00000000", std::nullopt}));
  EXPECT_FALSE(heartbeat());
}

// A state file whose thresholds no battery can have gives nothing back: the restore's reply is no success
// and says why, and so does the log.
TEST_F(HelperServiceTest, ARestoreFromDamagedSavedThresholdsFailsAndSaysSo) {
  const auto root = dir / "sys";
  const auto end = root / "class/power_supply/BAT0/charge_control_end_threshold";
  const auto stateFile = dir / "state/thresholds.json";
  std::filesystem::copy(test::fixture("sysfs/thresholds_start_end"), root, std::filesystem::copy_options::recursive);
  sim = nullptr;
  service = std::make_unique<HelperService>(
      queue, [](std::function<void()> work) { work(); }, std::make_shared<LinuxChargeSMC>(root, stateFile), lowPower,
      HelperService::Timings{600, 60});
  queue.runPending();
  ASSERT_TRUE(write([](HelperService& s, auto reply) { s.holdAtLimit({80, 75}, reply); }).result.ok);
  test::writeFile(stateFile, test::readFile(test::fixture("helper/damaged_thresholds.json")));

  auto r = write([](HelperService& s, auto reply) { s.restoreDefaults(reply); });
  EXPECT_FALSE(r.result.ok);
  ASSERT_TRUE(r.result.error);
  EXPECT_NE(r.result.error->find("BAT0: the saved thresholds (end 200, start -5) are damaged, so nothing is restored "
                                 "from them"),
            std::string::npos)
      << *r.result.error;
  bool logged = false;
  for (const auto& line : logs->messages())
    logged = logged || (line.find("restoreDefaults failed: ") != std::string::npos &&
                        line.find("BAT0: the saved thresholds (end 200, start -5) are damaged") != std::string::npos);
  EXPECT_TRUE(logged);
  EXPECT_EQ(test::readFile(end), "80");
}

TEST_F(HelperServiceTest, WithoutAControllerWritesFailTheReadIsEmptyAndNothingArms) {
  sim->failOpen(kSmcNotFound);
  start();
  EXPECT_TRUE(logs->contains("cannot open the battery controller (status -536870160)"));
  auto r = write([](HelperService& s, auto reply) { s.setCharging(false, reply); });
  EXPECT_EQ(r.result, (ControlResult{false, "", "no battery controller on this machine"}));
  EXPECT_FALSE(logs->contains("setCharging"));
  EXPECT_FALSE(heartbeat());
  std::optional<std::pair<std::map<std::string, std::string>, std::optional<std::string>>> state;
  service->readState([&](const auto& map, const auto& error) { state.emplace(map, error); });
  queue.runPending();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->first.empty());
  EXPECT_EQ(state->second, "no battery controller on this machine");
  EXPECT_FALSE(service->watchdogArmed());

  // Every attempt tries again; the first that opens serves, and arms.
  sim->failOpen(std::nullopt);
  r = write([](HelperService& s, auto reply) { s.setCharging(false, reply); });
  EXPECT_TRUE(r.result.ok);
  EXPECT_TRUE(service->watchdogArmed());
}

TEST_F(HelperServiceTest, TheWatchdogRestoresSixHundredSecondsAfterTheLastWriteOrHeartbeat) {
  start();
  write([](HelperService& s, auto reply) { s.setCharging(false, reply); });
  queue.advance(500);
  EXPECT_TRUE(heartbeat());  // moves the deadline to 1100
  queue.advance(599);
  EXPECT_EQ(value("CHTE"), (Bytes{1, 0, 0, 0}));
  queue.advance(1);
  EXPECT_EQ(value("CHTE"), (Bytes{0, 0, 0, 0}));
  EXPECT_TRUE(logs->contains("watchdog: no heartbeat for 10 min while engaged; restoring defaults"));
  EXPECT_TRUE(logs->contains("watchdog restore ok: CHTE=00000000 CHIE=00"));
  EXPECT_FALSE(service->watchdogArmed());
  // A heartbeat right after: nothing engaged, nothing armed.
  EXPECT_FALSE(heartbeat());
  EXPECT_FALSE(service->watchdogArmed());
}

TEST_F(HelperServiceTest, AHoldFoundAtStartUpIsRestoredSixHundredSecondsLater) {
  set("CHTE", {1, 0, 0, 0});
  start();
  EXPECT_TRUE(service->watchdogArmed());
  queue.advance(599.9);
  EXPECT_EQ(value("CHTE"), (Bytes{1, 0, 0, 0}));
  queue.advance(0.1);
  EXPECT_EQ(value("CHTE"), (Bytes{0, 0, 0, 0}));
}

TEST_F(HelperServiceTest, NothingEngagedNeverRestoresHoweverLongTheSilence) {
  start();
  set("ACLC", {0x04});
  write([](HelperService& s, auto reply) { s.setMagSafeLED(0x04, reply); });
  queue.advance(86400);
  EXPECT_FALSE(logs->contains("watchdog"));
  EXPECT_EQ(value("ACLC"), Bytes{0x04});
}

TEST_F(HelperServiceTest, AFailedWatchdogRestoreIsRetriedEverySixtySeconds) {
  start();
  write([](HelperService& s, auto reply) { s.setAdapter(false, reply); });
  sim->failKey("CHTE", 0x86);  // the charge step fails; CHIE still restores, but the outcome fails
  sim->setWritableKey("CHIE", "hex_", {0x08});
  auto failing = std::make_shared<FunctionKey>(
      "hex_", 1,
      [] {
        return SMCKeyHandler::Value{0, {0x08}};
      },
      [](std::span<const std::uint8_t>) { return std::uint8_t{0x86}; });
  sim->setHandler("CHIE", failing);
  queue.advance(600);
  EXPECT_TRUE(logs->contains("watchdog restore failed: "));
  EXPECT_TRUE(logs->contains("; retrying"));
  EXPECT_TRUE(service->watchdogArmed());
  logs->clear();
  queue.advance(60);
  EXPECT_TRUE(logs->contains("watchdog restore failed: "));

  // The controller recovers: the next retry restores and the watchdog stays off.
  sim->failKey("CHTE", std::nullopt);
  sim->setWritableKey("CHIE", "hex_", {0x08});
  logs->clear();
  queue.advance(60);
  EXPECT_TRUE(logs->contains("watchdog restore ok: CHTE=00000000 CHIE=00"));
  EXPECT_FALSE(service->watchdogArmed());
  queue.advance(3600);
  EXPECT_FALSE(logs->contains("failed"));
}

TEST_F(HelperServiceTest, TerminationRestoresWhateverIsEngaged) {
  start();
  service->restoreOnTerminate();
  EXPECT_TRUE(logs->contains("SIGTERM restore ok=true: CHTE=00000000 CHIE=00 "));

  // Without a controller it neither writes nor logs.
  auto fresh = std::make_shared<SimSMC>();
  fresh->failOpen(kSmcNotFound);
  HelperService unopened(
      queue, [](std::function<void()>) {}, fresh, lowPower);
  logs->clear();
  unopened.restoreOnTerminate();
  for (const auto& m : logs->messages()) EXPECT_EQ(m.find("SIGTERM"), std::string::npos);
}

// The process exits right after the termination restore: a hold queued behind it must not reach the
// battery, nor be confirmed to its sender.
TEST_F(HelperServiceTest, NothingQueuedAfterTheTerminationRestoreRuns) {
  start();
  write([](HelperService& s, auto reply) { s.setCharging(false, reply); });
  logs->clear();
  queue.post([this] { service->restoreOnTerminate(); });
  Reply hold, adapter;
  service->setCharging(false, into(hold));
  service->setAdapter(false, into(adapter));
  std::optional<bool> engaged;
  service->heartbeat([&](bool e) { engaged = e; });
  bool stateRead = false;
  service->readState([&](const auto&, const auto&) { stateRead = true; });
  queue.runPending();
  EXPECT_EQ(value("CHTE"), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(value("CHIE"), Bytes{0x00});
  EXPECT_FALSE(hold.arrived);
  EXPECT_FALSE(adapter.arrived);
  EXPECT_FALSE(engaged);
  EXPECT_FALSE(stateRead);
  EXPECT_TRUE(logs->contains("SIGTERM restore ok=true"));
  EXPECT_FALSE(logs->contains("setCharging"));
}

TEST_F(HelperServiceTest, LowPowerModeRunsTheToolInTheBackgroundAndLeavesTheQueueAlone) {
  start();
  set("CHTE", {1, 0, 0, 0});
  struct Case {
    bool on;
    ChildOutcome outcome;
    ControlResult expected;
    const char* log;
  };
  const Case cases[] = {
      {true, ScriptedChildRunner::exits(0), {true, "lowpowermode=1", std::nullopt}, "lowpowermode true -> status 0"},
      {false, ScriptedChildRunner::exits(0), {true, "lowpowermode=0", std::nullopt}, "lowpowermode false -> status 0"},
      {true, ScriptedChildRunner::exits(1), {false, "lowpowermode=1", "powerprofilesctl exited with 1"}, "-> status 1"},
      {true,
       ScriptedChildRunner::hangs(),
       {false, "lowpowermode=1", "powerprofilesctl exited with 15"},
       "-> status 15"},
      {true,
       ScriptedChildRunner::failsToStart("cannot run it: Permission denied"),
       {false, "", "cannot run it: Permission denied"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.error.value_or("ok"));
    runner.script({c.outcome});
    logs->clear();
    Reply r;
    service->setLowPowerMode(c.on, into(r));
    EXPECT_EQ(queue.runPending(), 0);
    EXPECT_FALSE(r.arrived);
    runBackground();
    ASSERT_TRUE(r.arrived);
    EXPECT_EQ(r.result, c.expected);
    if (c.log)
      EXPECT_TRUE(logs->contains(c.log));
    else
      EXPECT_TRUE(logs->lines().empty());
  }
  const auto runs = runner.runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0], (ScriptedChildRunner::Run{tool.string(), {"set", "power-saver"}, 10}));
  EXPECT_EQ(runs[1], (ScriptedChildRunner::Run{tool.string(), {"set", "balanced"}, 10}));
  EXPECT_FALSE(service->watchdogArmed());  // CHTE holds, but Low Power Mode never arms
}

TEST_F(HelperServiceTest, ConnectionsAreLoggedAndRefusalsWithTheirReason) {
  start();
  service->connectionAccepted({42, 1000, 1000});
  service->connectionClosed({42, 1000, 1000});
  service->connectionRefused({43, 1001, 1001}, "uid 1001 is not the allowed uid 1000");
  const auto lines = logs->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (CapturedLogLine{LogLevel::info, AVRINE_HELPER_ID, "helper", "accepted connection from pid 42"}));
  EXPECT_EQ(lines[1].message, "connection from pid 42 closed");
  EXPECT_EQ(lines[2].level, LogLevel::error);
  EXPECT_EQ(lines[2].message, "refused connection from pid 43 (uid 1001): uid 1001 is not the allowed uid 1000");
}

}  // namespace
}  // namespace avrine::test_helper_service
