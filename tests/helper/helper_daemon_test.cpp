// The real avrine-helper binary, started on a temporary socket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <random>

#include "platform/ipc/unix_socket_ipc.h"
#include "platform/simstate/sim_state.h"
#include "shared/helper/helper_protocol.h"
#include "tests/helper/helper_process.h"
#include "tests/platform/ipc/ipc_test_support.h"

namespace avrine::test_helper_daemon {
namespace {

using test::await;

// The helper's operations as blocking calls. A call that fails returns its error instead.
class Client {
 public:
  Client(IoThreads& io, const std::filesystem::path& socket)
      : connection_(std::make_shared<UnixSocketConnection>(io.context(), socket, PeerRequirement{::getuid(), {}, {}})) {
  }

  struct Write {
    std::optional<ControlResult> result;
    std::optional<IpcError> error;
  };

  Write setCharging(bool on) {
    return write([&](auto& p, auto r) { p.setCharging(on, r); });
  }
  Write holdAtLimit(ChargeLimit limit) {
    return write([&](auto& p, auto r) { p.holdAtLimit(limit, r); });
  }
  Write setAdapter(bool on) {
    return write([&](auto& p, auto r) { p.setAdapter(on, r); });
  }
  Write setMagSafeLED(std::uint8_t mode) {
    return write([&](auto& p, auto r) { p.setMagSafeLED(mode, r); });
  }
  Write restoreDefaults() {
    return write([&](auto& p, auto r) { p.restoreDefaults(r); });
  }
  Write setLowPowerMode(bool on) {
    return write([&](auto& p, auto r) { p.setLowPowerMode(on, r); });
  }

  std::optional<bool> heartbeat() {
    return ask<bool>([](auto& p, auto done) { p.heartbeat([done](bool e) { done(e); }); });
  }
  std::optional<std::string> version() {
    return ask<std::string>([](auto& p, auto done) { p.version([done](const std::string& v) { done(v); }); });
  }
  std::optional<std::map<std::string, std::string>> readState() {
    return ask<std::map<std::string, std::string>>(
        [](auto& p, auto done) { p.readState([done](const auto& map, const auto&) { done(map); }); });
  }
  std::optional<IpcError> lastError;

 private:
  template <class T>
  std::optional<T> ask(std::function<void(AvrineHelperProtocol&, std::function<void(T)>)> send) {
    auto p = std::make_shared<std::promise<std::optional<T>>>();
    auto f = p->get_future();
    HelperProtocolProxy proxy(connection_, [this, p](const IpcError& e) {
      lastError = e;
      p->set_value(std::nullopt);
    });
    send(proxy, [p](T v) { p->set_value(std::move(v)); });
    return await(f);
  }
  Write write(std::function<void(AvrineHelperProtocol&, AvrineHelperProtocol::WriteReply)> send) {
    auto r = ask<ControlResult>([&](auto& p, auto done) {
      send(p, [done](bool ok, const std::string& readBack, const std::optional<std::string>& error) {
        done(ControlResult{ok, readBack, error});
      });
    });
    if (r) return {r, std::nullopt};
    return {std::nullopt, lastError};
  }

  std::shared_ptr<UnixSocketConnection> connection_;
};

class HelperDaemon : public ::testing::Test {
 protected:
  test::HelperConfig simulated(std::vector<std::string> extra = {}) {
    test::HelperConfig c;
    c.socket = dir / "run/helper.sock";
    c.logFile = dir / ("helper-" + std::to_string(++runs) + ".log");  // one per run
    c.simState = dir / "sim/state.json";
    c.sysfsRoot = sysfs;
    c.extraArguments = std::move(extra);
    return c;
  }
  test::HelperConfig onSysfs(std::vector<std::string> extra = {}) {
    auto c = simulated(std::move(extra));
    c.simState.reset();
    return c;
  }
  std::unique_ptr<test::HelperProcess> start(test::HelperConfig config) {
    auto p = std::make_unique<test::HelperProcess>(std::move(config));
    EXPECT_TRUE(p->waitUntilListening()) << p->log();
    return p;
  }
  std::string smcKey(const char* key) {
    auto state = SimStateFile(dir / "sim/state.json").read();
    return state.value("smc", nlohmann::json::object()).value(key, "");
  }
  std::string probe(const std::string& selector) {
    const auto out = dir / "probe.out";
    const std::string command = (test::binaryDir() / "bin/avrine-helper-probe").string() + " " +
                                (dir / "run/helper.sock").string() + " " + selector + " > " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return test::readFile(out);
  }

  test::TempDir dir;
  std::filesystem::path sysfs = dir / "sys";
  IoThreads io{2};
  int runs = 0;

  void SetUp() override {
    std::filesystem::copy(test::fixture("helper/sysfs"), sysfs, std::filesystem::copy_options::recursive);
  }
};

TEST_F(HelperDaemon, EachOperationRepliesAndItsWritesReachTheSimulatedBattery) {
  auto helper = start(simulated());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "run/helper.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  Client c(io, dir / "run/helper.sock");
  EXPECT_EQ(c.version(), "3");

  EXPECT_EQ(c.setCharging(false).result, (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_TRUE(SimStateFile(dir / "sim/state.json").chargeInhibited());
  EXPECT_EQ(c.setAdapter(false).result, (ControlResult{true, "CHIE=08", std::nullopt}));
  EXPECT_TRUE(SimStateFile(dir / "sim/state.json").adapterOff());
  EXPECT_EQ(c.setMagSafeLED(0x04).result, (ControlResult{true, "ACLC=04", std::nullopt}));
  EXPECT_EQ(c.heartbeat(), true);
  EXPECT_EQ(c.readState(), (std::map<std::string, std::string>{
                               {"CHTE", "01000000"}, {"CH0B", "00"}, {"CH0C", "00"}, {"CHIE", "08"}, {"ACLC", "04"}}));

  // Light bytes that are no light mode are refused without a write.
  EXPECT_EQ(c.setMagSafeLED(0x02).result, (ControlResult{false, "", "unknown charge light mode 0x2"}));
  EXPECT_EQ(c.setMagSafeLED(0xff).result, (ControlResult{false, "", "unknown charge light mode 0xff"}));
  EXPECT_EQ(smcKey("ACLC"), "04");

  EXPECT_EQ(c.restoreDefaults().result, (ControlResult{true, "CHTE=00000000 CHIE=00", std::nullopt}));
  EXPECT_EQ(smcKey("ACLC"), "00");
  EXPECT_EQ(c.heartbeat(), false);

  // Low Power Mode through the platform profile (no power-profiles-daemon here).
  EXPECT_EQ(c.setLowPowerMode(true).result, (ControlResult{true, "lowpowermode=1", std::nullopt}));
  EXPECT_EQ(test::readFile(sysfs / "firmware/acpi/platform_profile"), "low-power");
  EXPECT_EQ(c.setLowPowerMode(false).result, (ControlResult{true, "lowpowermode=0", std::nullopt}));
  EXPECT_EQ(test::readFile(sysfs / "firmware/acpi/platform_profile"), "balanced");

  const auto log = helper->log();
  EXPECT_NE(log.find("AvrineHelper 3 listening"), std::string::npos);
  EXPECT_NE(log.find("[helper] info: accepted connection from pid " + std::to_string(::getpid())), std::string::npos);
  EXPECT_NE(log.find("setCharging(false) ok: CHTE=01000000"), std::string::npos);
  EXPECT_NE(log.find("lowpowermode true -> status 0"), std::string::npos);
  EXPECT_EQ(helper->terminate(), 0);
}

TEST_F(HelperDaemon, LowPowerModeRunsPowerProfilesDaemonsToolWithItsArguments) {
  // A stand-in for the tool that records its arguments, and fails when asked for power-saver twice.
  const auto tool = dir / "powerprofilesctl";
  test::writeFile(tool, "#!/bin/sh\necho \"$@\" >> " + (dir / "calls").string() + "\n[ \"$2\" = balanced ] || [ ! -e " +
                            (dir / "once").string() + " ] || exit 3\ntouch " + (dir / "once").string() + "\n");
  ::chmod(tool.c_str(), 0755);
  auto config = simulated();
  config.powerProfilesCtl = tool;
  auto helper = start(config);
  Client c(io, dir / "run/helper.sock");
  EXPECT_EQ(c.setLowPowerMode(true).result, (ControlResult{true, "lowpowermode=1", std::nullopt}));
  EXPECT_EQ(c.setLowPowerMode(false).result, (ControlResult{true, "lowpowermode=0", std::nullopt}));
  EXPECT_EQ(c.setLowPowerMode(true).result, (ControlResult{false, "lowpowermode=1", "powerprofilesctl exited with 3"}));
  EXPECT_EQ(test::readFile(dir / "calls"), "set power-saver\nset balanced\nset power-saver\n");
  EXPECT_EQ(test::readFile(sysfs / "firmware/acpi/platform_profile"), "balanced\n");  // untouched
  EXPECT_EQ(helper->terminate(), 0);
}

TEST_F(HelperDaemon, OnlyTheAllowedUserRunningTheAppIsServed) {
  auto helper = start(simulated());
  // Another program, run by the allowed user.
  const auto refused = nlohmann::json::parse(probe("versionWithReply:"));
  EXPECT_EQ(refused["error"]["code"], ipc_error::codeSigningRequirement) << refused;
  EXPECT_NE(helper->log().find("refused connection from pid"), std::string::npos);
  EXPECT_NE(helper->log().find("avrine-helper-probe is not "), std::string::npos);
  // The app itself is still served.
  Client c(io, dir / "run/helper.sock");
  EXPECT_EQ(c.version(), "3");
  EXPECT_EQ(helper->terminate(), 0);

  // The same program is served once it is the app the helper was installed for,
  auto config = simulated();
  config.appPath = test::binaryDir() / "bin/avrine-helper-probe";
  helper = start(config);
  EXPECT_EQ(nlohmann::json::parse(probe("versionWithReply:"))["reply"]["version"], "3");
  // and the app is refused when it runs as another user than the one allowed.
  EXPECT_EQ(helper->terminate(), 0);
  config = simulated();
  config.allowedUid = ::getuid() + 1;
  helper = start(config);
  Client other(io, dir / "run/helper.sock");
  EXPECT_EQ(other.version(), std::nullopt);
  EXPECT_EQ(other.lastError->code, ipc_error::codeSigningRequirement);
  EXPECT_NE(helper->log().find("is not the allowed uid"), std::string::npos);
  EXPECT_EQ(helper->terminate(), 0);
}

TEST_F(HelperDaemon, TheWatchdogRestoresChargingWhenHeartbeatsStop) {
  auto helper = start(simulated({"--watchdog-seconds", "0.2"}));
  Client c(io, dir / "run/helper.sock");
  ASSERT_TRUE(c.setCharging(false).result->ok);
  ASSERT_TRUE(c.setAdapter(false).result->ok);
  // No heartbeat from here on.
  EXPECT_TRUE(test::eventually([&] { return smcKey("CHTE") == "00000000" && smcKey("CHIE") == "00"; }));
  EXPECT_TRUE(test::eventually(
      [&] { return helper->log().find("watchdog restore ok: CHTE=00000000 CHIE=00") != std::string::npos; }));
  EXPECT_NE(helper->log().find("fault: watchdog: no heartbeat for 0.2 s while engaged; restoring defaults"),
            std::string::npos);
  EXPECT_EQ(c.heartbeat(), false);
  EXPECT_EQ(helper->terminate(), 0);
}

TEST_F(HelperDaemon, AHoldLeftByAnEarlierRunIsRestoredByTheWatchdogAfterStartUp) {
  SimStateFile(dir / "sim/state.json").update([](nlohmann::json& s) { s["smc"]["CHTE"] = "01000000"; });
  auto helper = start(simulated({"--watchdog-seconds", "0.2"}));
  EXPECT_TRUE(test::eventually([&] { return smcKey("CHTE") == "00000000"; }));
  EXPECT_EQ(helper->terminate(), 0);
}

// The simulated controller's folder is the user's, and the helper runs as root: a link the user puts at
// the temporary name is not written through, a pipe at the state file does not hang the helper (its
// requests are answered, and SIGTERM still restores before it exits), and what the helper writes there
// stays a plain file.
TEST_F(HelperDaemon, WhatTheUserPutsInTheSimulatedFolderIsNotFollowedOrWaitedOn) {
  std::filesystem::create_directories(dir / "sim");
  test::writeFile(dir / "victim", "root's own");
  ::chmod((dir / "victim").c_str(), 0600);
  std::filesystem::create_symlink(dir / "victim", dir / "sim/state.json.tmp");
  ASSERT_EQ(::mkfifo((dir / "sim/state.json").c_str(), 0644), 0);

  auto helper = start(simulated());
  Client c(io, dir / "run/helper.sock");
  EXPECT_EQ(c.setCharging(false).result, (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_EQ(test::readFile(dir / "victim"), "root's own");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "sim/state.json")));
  EXPECT_EQ(smcKey("CHTE"), "01000000");

  std::filesystem::remove(dir / "sim/state.json");
  ASSERT_EQ(::mkfifo((dir / "sim/state.json").c_str(), 0644), 0);
  EXPECT_EQ(c.heartbeat(), false);  // nothing readable is held
  EXPECT_EQ(helper->terminate(), 0);
  EXPECT_NE(helper->log().find("SIGTERM restore ok=true"), std::string::npos) << helper->log();
  EXPECT_EQ(smcKey("CHTE"), "00000000");
}

// A state file that nests without end (the user's own folder, by hand) reads as corrupt: the helper answers
// every client while it lies there and after, and what it writes over it is the state alone.
TEST_F(HelperDaemon, AStateFileNestedWithoutEndIsRefusedAndEveryoneIsStillAnswered) {
  std::filesystem::create_directories(dir / "sim");
  test::writeFile(dir / "sim/state.json",
                  R"({"smc":{"CHTE":"01000000"},"x":)" + std::string(50000, '[') + std::string(50000, ']') + "}");
  auto helper = start(simulated());
  Client first(io, dir / "run/helper.sock");
  Client second(io, dir / "run/helper.sock");
  const auto state = first.readState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->at("CHTE"), "00000000") << "nothing of the corrupt file is taken";
  EXPECT_EQ(second.version(), "3");
  EXPECT_EQ(first.setCharging(false).result, (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_LT(std::filesystem::file_size(dir / "sim/state.json"), 1000u);
  EXPECT_EQ(second.heartbeat(), true);
  EXPECT_EQ(smcKey("CHTE"), "01000000");
  EXPECT_EQ(helper->terminate(), 0);
}

TEST_F(HelperDaemon, SigtermRestoresNormalChargingBeforeItExits) {
  auto helper = start(simulated());
  Client c(io, dir / "run/helper.sock");
  ASSERT_TRUE(c.setCharging(false).result->ok);
  ASSERT_TRUE(c.setAdapter(false).result->ok);
  EXPECT_EQ(helper->terminate(), 0);
  EXPECT_EQ(smcKey("CHTE"), "00000000");
  EXPECT_EQ(smcKey("CHIE"), "00");
  EXPECT_NE(helper->log().find("SIGTERM restore ok=true: CHTE=00000000 CHIE=00 "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "run/helper.sock"));
}

TEST_F(HelperDaemon, SigtermWithoutABatteryExitsWithoutWriting) {
  std::filesystem::remove_all(sysfs / "class/power_supply/BAT0");
  auto helper = start(onSysfs());
  Client c(io, dir / "run/helper.sock");
  EXPECT_EQ(c.setCharging(false).result, (ControlResult{false, "", "no battery controller on this machine"}));
  EXPECT_EQ(c.version(), "3");
  EXPECT_EQ(helper->terminate(), 0);
  EXPECT_EQ(helper->log().find("SIGTERM restore"), std::string::npos);
}

TEST_F(HelperDaemon, OnTheBatterysChargeBehaviourAHoldIsInhibitChargeAndSigtermPutsItBack) {
  auto helper = start(onSysfs());
  Client c(io, dir / "run/helper.sock");
  const auto behaviour = sysfs / "class/power_supply/BAT0/charge_behaviour";
  EXPECT_EQ(c.setCharging(false).result, (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_EQ(test::readFile(behaviour), "inhibit-charge");
  EXPECT_EQ(c.setAdapter(false).result, (ControlResult{true, "CHIE=08", std::nullopt}));
  EXPECT_EQ(test::readFile(behaviour), "force-discharge");
  EXPECT_EQ(c.setMagSafeLED(0x03).result,
            (ControlResult{false, "", "ACLC: key not present on this system; ACLC: key not present on this system"}));
  EXPECT_EQ(c.readState(),
            (std::map<std::string, std::string>{{"CHTE", "01000000"}, {"CH0B", "02"}, {"CH0C", "02"}, {"CHIE", "08"}}));
  EXPECT_EQ(helper->terminate(), 0);
  EXPECT_EQ(test::readFile(behaviour), "auto");
}

// A ThinkPad-like battery with charge thresholds (here 40 and 90 before the helper ever ran): a hold at the
// limit is kept by the firmware, Top Up charges full, a restore gives back what the battery had, and so
// does a helper started after one that was killed while holding.
TEST_F(HelperDaemon, OnChargeThresholdsTheLimitIsHeldToppedUpReleasedAndRestoredAfterAKill) {
  std::filesystem::remove_all(sysfs);
  std::filesystem::copy(test::fixture("sysfs/thresholds_start_end"), sysfs, std::filesystem::copy_options::recursive);
  const auto battery = sysfs / "class/power_supply/BAT0";
  test::writeFile(battery / "charge_control_start_threshold", "40\n");
  test::writeFile(battery / "charge_control_end_threshold", "90\n");
  const auto thresholds = [&] {
    const auto value = [&](const char* name) {
      auto text = test::readFile(battery / name);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    };
    return value("charge_control_start_threshold") + "-" + value("charge_control_end_threshold");
  };
  const auto behaviour = [&] { return test::readFile(battery / "charge_behaviour"); };

  auto helper = start(onSysfs());
  Client c(io, dir / "run/helper.sock");
  EXPECT_EQ(c.heartbeat(), false) << "thresholds the helper did not set hold nothing of its own";

  // Limit 80 with its band of 5, held by the firmware; the charge behaviour is left alone.
  EXPECT_EQ(c.holdAtLimit({80, 75}).result, (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_EQ(thresholds(), "75-80");
  EXPECT_EQ(behaviour(), "[auto] inhibit-charge force-discharge\n");
  EXPECT_EQ(c.heartbeat(), true);

  // A limit of 100 is no limit: nothing is held, and the answer is that of charging allowed.
  EXPECT_EQ(c.holdAtLimit({100, 95}).result, (ControlResult{true, "CHTE=00000000 CH0B=00 CH0C=00", std::nullopt}));
  EXPECT_EQ(thresholds(), "0-100");
  ASSERT_EQ(c.holdAtLimit({80, 75}).result->ok, true);

  // Top Up: charging allowed to full.
  EXPECT_EQ(c.setCharging(true).result, (ControlResult{true, "CHTE=00000000 CH0B=00 CH0C=00", std::nullopt}));
  EXPECT_EQ(thresholds(), "0-100");
  EXPECT_EQ(c.heartbeat(), false);

  // Discharging to the limit runs through the charge behaviour and gives it back as it was.
  EXPECT_EQ(c.holdAtLimit({80, 75}).result->ok, true);
  EXPECT_EQ(c.setAdapter(false).result, (ControlResult{true, "CHIE=08", std::nullopt}));
  EXPECT_EQ(behaviour(), "force-discharge");
  EXPECT_EQ(c.setAdapter(true).result->ok, true);
  EXPECT_EQ(behaviour(), "auto");

  // Released: what the battery had before the helper first changed it.
  EXPECT_EQ(c.restoreDefaults().result->ok, true);
  EXPECT_EQ(thresholds(), "40-90");
  EXPECT_EQ(c.heartbeat(), false);

  // Held again, then the helper is killed: nothing restores on the way out, the firmware keeps the limit.
  ASSERT_EQ(c.holdAtLimit({80, 75}).result->ok, true);
  ::kill(helper->pid(), SIGKILL);
  EXPECT_EQ(helper->wait(), 128 + SIGKILL);
  EXPECT_EQ(thresholds(), "75-80");
  test::writeFile(battery / "charge_behaviour", "[auto] inhibit-charge force-discharge\n");  // as the kernel lists it
  // The next helper finds its own hold and, with no app to keep it, restores what the battery had.
  auto next = start(onSysfs({"--watchdog-seconds", "0.2"}));
  EXPECT_TRUE(test::eventually([&] { return thresholds() == "40-90"; })) << next->log();
  EXPECT_TRUE(test::eventually([&] { return next->log().find("watchdog restore ok") != std::string::npos; }))
      << next->log();
  EXPECT_EQ(next->terminate(), 0);
  EXPECT_EQ(thresholds(), "40-90");
}

// A user's own 60/80 (their distribution's tools set it): the helper that comes after one killed while
// holding still gives it back, never 0/100; a restore that cannot put it back says why, and keeps it for
// the next one.
TEST_F(HelperDaemon, TheUsersOwnThresholdsComeBackAfterARestartAndAFailedRestoreKeepsThem) {
  std::filesystem::remove_all(sysfs);
  std::filesystem::copy(test::fixture("sysfs/thresholds_start_end"), sysfs, std::filesystem::copy_options::recursive);
  const auto battery = sysfs / "class/power_supply/BAT0";
  const auto end = battery / "charge_control_end_threshold";
  test::writeFile(battery / "charge_control_start_threshold", "60\n");
  test::writeFile(end, "80\n");
  const auto thresholds = [&] {
    auto text = test::readFile(battery / "charge_control_start_threshold") + "-" + test::readFile(end);
    std::erase(text, '\n');
    return text;
  };

  auto helper = start(onSysfs());
  {
    Client c(io, dir / "run/helper.sock");
    ASSERT_EQ(c.holdAtLimit({90, 85}).result->ok, true);
    EXPECT_EQ(thresholds(), "85-90");
    ASSERT_EQ(c.setCharging(true).result->ok, true);  // Top Up
    EXPECT_EQ(thresholds(), "0-100");
    ASSERT_EQ(c.holdAtLimit({75, 70}).result->ok, true);
  }
  ::kill(helper->pid(), SIGKILL);
  EXPECT_EQ(helper->wait(), 128 + SIGKILL);
  EXPECT_EQ(thresholds(), "70-75");

  auto next = start(onSysfs());
  Client c(io, dir / "run/helper.sock");
  // The new helper has looked at the battery and found its own hold before the end threshold goes bad:
  // its answer to a heartbeat comes after that first look.
  ASSERT_EQ(c.heartbeat(), true) << next->log();
  std::filesystem::remove(end);
  ASSERT_EQ(::mkfifo(end.c_str(), 0600), 0);
  const auto failed = c.restoreDefaults().result;
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_THAT(failed->error.value_or(""),
              ::testing::HasSubstr("BAT0: charge_control_end_threshold cannot be read after writing 80; the thresholds "
                                   "found before the first change are kept to be restored again"));
  std::filesystem::remove(end);
  test::writeFile(end, "75\n");
  EXPECT_EQ(c.restoreDefaults().result->ok, true);
  EXPECT_EQ(thresholds(), "60-80");
  EXPECT_EQ(next->terminate(), 0);
  EXPECT_EQ(thresholds(), "60-80") << "nothing left to restore at the exit";
}

// An attribute that blocks whoever opens it (a FIFO, as a wedged driver or a hostile tree would have it)
// is refused at once: the request fails with a reply, and neither later replies nor the exit wait on it.
TEST_F(HelperDaemon, AnAttributeThatWouldBlockIsRefusedAndHoldsNeitherRepliesNorTheExitBack) {
  auto helper = start(onSysfs());
  Client c(io, dir / "run/helper.sock");
  ASSERT_TRUE(c.readState());  // the controller is open
  const auto behaviour = sysfs / "class/power_supply/BAT0/charge_behaviour";
  std::filesystem::remove(behaviour);
  ASSERT_EQ(::mkfifo(behaviour.c_str(), 0600), 0);
  const auto reply = c.setCharging(false);
  ASSERT_TRUE(reply.result);
  EXPECT_FALSE(reply.result->ok);
  EXPECT_EQ(c.version(), "3");
  EXPECT_EQ(helper->terminate(), 0);
  EXPECT_EQ(helper->log().find("SIGTERM restore did not finish"), std::string::npos) << helper->log();
}

}  // namespace
}  // namespace avrine::test_helper_daemon
