/*
 * Tests how the helper's systemd unit is judged and how SystemdHelperService sets it up or removes
 * it through pkexec. The first tests cover the plain functions: bus answers become UnitStates,
 * these become a ServiceStatus, and a child's exit becomes an error text. The HelperService
 * fixture then joins the service to a scripted bus and a scripted runner: a test sets the unit's
 * states, asks for a registration or removal, looks at the recorded command line and ends the step
 * by hand. The last test uses the real bus backend with an address where nothing listens.
 */
#include "platform/services/systemd_helper_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>

#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_systemd_helper_service {
namespace {

// Answers that carry an error in place of a value. With kNoUnit and kNoFile systemd did answer, it
// just lacks the unit or its file; kNoOwner and kNoServer mean that systemd could not be asked,
// which readUnitStates reports as not reachable.
const BusAnswer kNoUnit{std::nullopt, "org.freedesktop.systemd1.NoSuchUnit"};
const BusAnswer kNoFile{std::nullopt, "org.freedesktop.DBus.Error.FileNotFound"};
const BusAnswer kNoOwner{std::nullopt, "org.freedesktop.DBus.Error.ServiceUnknown"};
const BusAnswer kNoServer{std::nullopt, SdBusSystemd::noServerError};
BusAnswer answer(std::string v) { return {std::move(v), {}}; }
// A completion that ran and reported success.
const std::optional<std::optional<ServiceError>> kCompleted{std::in_place, std::nullopt};

// systemd as scripted answers.
struct ScriptedBus final : SystemdBus {
  BusAnswer file = kNoFile;
  BusAnswer active = kNoUnit;
  std::vector<std::string> asked;
  BusAnswer unitFileState(const std::string& unit) override { return asked.push_back(unit), file; }
  BusAnswer activeState(const std::string& unit) override { return asked.push_back(unit), active; }
  // A null file state stands for a missing unit file and a null active state for a unit that is
  // not loaded, so set("disabled", nullptr) describes a unit that is installed but not loaded.
  void set(const char* fileState, const char* activeState) {
    file = fileState ? answer(fileState) : kNoFile;
    active = activeState ? answer(activeState) : kNoUnit;
  }
};

// Children that end when the test says so.
struct ScriptedRunner final : ProcessRunner {
  struct Run {
    std::vector<std::string> argv;
    std::function<void(ProcessExit)> done;
  };
  std::vector<Run> runs;
  void run(std::vector<std::string> argv, std::function<void(ProcessExit)> done) override {
    // Keeps the callback without calling it, so the step stays pending until the test ends it.
    runs.push_back({std::move(argv), std::move(done)});
  }
  // Calls the callback directly and not through the run loop, so a test sees the effect as soon as
  // this returns. at() throws if no such step was started.
  void finish(std::size_t i, int exitCode) { runs.at(i).done(ProcessExit{true, exitCode, 0, {}}); }
};

// A missing unit still leaves systemd reachable, with "inactive" as its state. If either question
// fails to reach systemd, the other answer is dropped as well: "enabled" followed by kNoServer
// gives no file state at all.
TEST(UnitStatesReading, MissingUnitsAndAbsentSystemd) {
  struct Row {
    const char* name;
    BusAnswer file, active;
    UnitStates expected;
  };
  const Row rows[] = {
      {"enabled and running", answer("enabled"), answer("active"), {true, "enabled", "active"}},
      {"unit file missing", kNoFile, kNoUnit, {true, std::nullopt, "inactive"}},
      {"unit file missing, systemd's own error", kNoUnit, kNoUnit, {true, std::nullopt, "inactive"}},
      {"installed, not loaded", answer("disabled"), kNoUnit, {true, "disabled", "inactive"}},
      {"no systemd on the bus", kNoOwner, kNoOwner, {false, std::nullopt, "inactive"}},
      {"no bus at all", kNoServer, kNoServer, {false, std::nullopt, "inactive"}},
      {"bus gone between questions", answer("enabled"), kNoServer, {false, std::nullopt, "inactive"}},
  };
  for (const Row& row : rows) {
    ScriptedBus bus;
    bus.file = row.file;
    bus.active = row.active;
    EXPECT_EQ(readUnitStates(bus, "h.service"), row.expected) << row.name;
  }
}

// Enabled takes both an enabled unit file and a unit that runs or is on its way to running, so
// "enabled" with "failed" is notRegistered, and so is "disabled" with "active". `shipped` decides
// only where the unit file is missing: notRegistered if the helper could still be installed,
// notFound if not. Masked units and an unreachable systemd are notFound even when it is shipped.
TEST(HelperServiceStatus, FromUnitStates) {
  struct Row {
    UnitStates unit;
    bool shipped;
    ServiceStatus expected;
  };
  using S = ServiceStatus;
  const Row rows[] = {
      {{true, "enabled", "active"}, true, S::enabled},
      {{true, "enabled-runtime", "activating"}, true, S::enabled},
      {{true, "enabled", "reloading"}, false, S::enabled},
      {{true, "enabled", "failed"}, true, S::notRegistered},
      {{true, "enabled", "inactive"}, true, S::notRegistered},
      {{true, "enabled", "deactivating"}, true, S::notRegistered},
      {{true, "disabled", "active"}, true, S::notRegistered},
      {{true, "disabled", "inactive"}, false, S::notRegistered},
      {{true, "static", "active"}, true, S::notRegistered},
      {{true, std::nullopt, "inactive"}, true, S::notRegistered},
      {{true, std::nullopt, "inactive"}, false, S::notFound},
      {{true, "masked", "inactive"}, true, S::notFound},
      {{true, "masked-runtime", "inactive"}, true, S::notFound},
      {{false, std::nullopt, "inactive"}, true, S::notFound},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(helperServiceStatus(row.unit, row.shipped), row.expected)
        << row.unit.unitFileState.value_or("-") << "/" << row.unit.activeState << " shipped " << row.shipped;
  }
}

TEST(StepFailure, DescribesHowTheStepEnded) {
  const PrivilegedStep step{"enable the helper", {"/usr/bin/pkexec", "/usr/bin/systemctl"}};
  struct Row {
    ProcessExit exit;
    const char* text;
  };
  // The exit fields are started, exit code, signal and start error. The codes 126 and 127 get
  // texts of their own because pkexec uses them for a dismissed prompt and a missing
  // authorization; other codes are reported by number, and a signal comes before the exit code,
  // which is -1 then.
  const Row rows[] = {
      {{false, -1, 0, "No such file or directory"}, "Could not run /usr/bin/pkexec: No such file or directory"},
      {{true, 126, 0, {}}, "The authorization to enable the helper was dismissed."},
      {{true, 127, 0, {}}, "Not authorized to enable the helper."},
      {{true, 1, 0, {}}, "Could not enable the helper (exit status 1)."},
      {{true, -1, SIGKILL, {}}, "Could not enable the helper: stopped by signal 9."},
  };
  for (const Row& row : rows) EXPECT_EQ(describeStepFailure(step, row.exit).description, row.text);
}

struct HelperService : ::testing::Test {
  test::TempDir dir;
  FakeClock clock;
  ManualRunLoop loop{clock};
  ScriptedBus bus;
  ScriptedRunner runner;
  // The initializer reads `dir`, so `dir` has to stay declared above it: members are initialized
  // in the order of their declaration.
  SystemdHelperSettings settings = [this] {
    SystemdHelperSettings s;
    s.unitName = "org.avrine.Avrine.helper.service";
    s.setupProgram = dir / "build/bin/avrine-helper";
    s.buildFolderApp = dir / "build/bin/avrine";
    return s;
  }();
  std::vector<std::optional<ServiceError>> decisions;
  // Declared last and so destroyed first, while the bus, runner and loop it was built with, and
  // the `decisions` its handler writes to, still exist.
  std::unique_ptr<SystemdHelperService> service;

  void SetUp() override {
    // An empty file is enough, since the scripted runner never executes it. Without it the helper
    // would count as missing and the service as notFound.
    test::writeFile(settings.setupProgram, "");
    make();
  }

  // Builds the service anew from the current `settings`; a test that changes them has to call this
  // again for the change to reach the service.
  void make() {
    service = std::make_unique<SystemdHelperService>(settings, bus, runner, loop);
    service->setApprovalHandler([this](std::optional<ServiceError> e) { decisions.push_back(std::move(e)); });
  }

  std::vector<std::string> argv(std::size_t i) const { return runner.runs.at(i).argv; }

  // The outer optional tells whether the completion ran, the inner one holds its error. An empty
  // result therefore means still waiting, while a result holding nullopt means success, which is
  // kCompleted.
  std::optional<std::optional<ServiceError>> unregister() {
    std::optional<std::optional<ServiceError>> result;
    service->unregisterService([&](std::optional<ServiceError> e) {
      EXPECT_FALSE(result.has_value()) << "completion ran twice";
      result = std::move(e);
    });
    loop.runPending();
    return result;
  }
};

TEST_F(HelperService, RegisterRunsTheHelpersOwnSetupInOneAuthorizedStep) {
  EXPECT_EQ(service->status(), ServiceStatus::notRegistered);
  EXPECT_EQ(service->buildFolderApp(), settings.buildFolderApp);
  EXPECT_EQ(service->registerService(), std::nullopt);
  EXPECT_EQ(service->status(), ServiceStatus::requiresApproval) << "waiting for polkit";
  ASSERT_EQ(runner.runs.size(), 1u);
  // From a build folder the helper beside the app installs itself for that app.
  EXPECT_EQ(argv(0), (std::vector<std::string>{"/usr/bin/pkexec", settings.setupProgram.string(), "--setup", "install",
                                               "--app-path", settings.buildFolderApp.string()}));
  EXPECT_EQ(service->registerService(), std::nullopt) << "a second request joins the waiting one";
  EXPECT_EQ(runner.runs.size(), 1u);
  EXPECT_TRUE(decisions.empty());

  // The scripted bus does not follow the setup, so the states a successful install leaves behind
  // are set by hand. Once the step has ended, status() goes by these again and no longer says
  // requiresApproval.
  bus.set("enabled", "active");
  runner.finish(0, 0);
  EXPECT_FALSE(service->pending());
  EXPECT_EQ(decisions, (std::vector<std::optional<ServiceError>>{std::nullopt}));
  EXPECT_EQ(service->status(), ServiceStatus::enabled);
  EXPECT_EQ(service->registerService(), std::nullopt);
  EXPECT_EQ(runner.runs.size(), 1u) << "nothing to do once enabled";
}

TEST_F(HelperService, FromThePackageTheInstalledUnitIsOnlyEnabled) {
  settings.setupProgram = dir / "usr/libexec/avrine/avrine-helper";
  // An empty path marks the packaged case: buildFolderApp() gives nullopt and the step becomes
  // "--setup enable", with no "--app-path".
  settings.buildFolderApp.clear();
  test::writeFile(settings.setupProgram, "");
  make();
  EXPECT_EQ(service->buildFolderApp(), std::nullopt);
  bus.set("disabled", "inactive");
  EXPECT_EQ(service->registerService(), std::nullopt);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(argv(0),
            (std::vector<std::string>{"/usr/bin/pkexec", settings.setupProgram.string(), "--setup", "enable"}));

  // A crashed helper is set up (and so started) again.
  runner.finish(0, 0);
  bus.set("enabled", "failed");
  EXPECT_EQ(service->status(), ServiceStatus::notRegistered);
  EXPECT_EQ(service->registerService(), std::nullopt);
  ASSERT_EQ(runner.runs.size(), 2u);
  // Index 3 is the setup's verb, after pkexec, the helper's path and "--setup".
  EXPECT_EQ(argv(1).at(3), "enable");
}

// A helper that is enabled and runs may serve another build or user. Asked for by the user it is set up
// anew (the setup replaces what differs and restarts it), for the user's answer to the prompt; the app's own
// registrations leave it alone. Without systemd, or with the unit masked, the press says why.
TEST_F(HelperService, AtTheUsersRequestARunningHelperIsSetUpAgain) {
  bus.set("enabled", "active");
  EXPECT_EQ(service->registerService(), std::nullopt);
  EXPECT_TRUE(runner.runs.empty()) << "no prompt unless the user asked";

  EXPECT_EQ(service->registerServiceAtUsersRequest(), std::nullopt);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(argv(0), service->installStep().argv);
  EXPECT_EQ(service->status(), ServiceStatus::requiresApproval);
  EXPECT_EQ(service->registerServiceAtUsersRequest(), std::nullopt) << "a second press joins the waiting one";
  EXPECT_EQ(runner.runs.size(), 1u);
  // Dismissing the prompt ends the step without touching the unit, so the status falls back from
  // requiresApproval to what the bus still says, enabled and active.
  runner.runs.at(0).done(ProcessExit{true, 126, 0, {}});
  EXPECT_EQ(decisions, (std::vector<std::optional<ServiceError>>{
                           ServiceError{"The authorization to install the Avrine helper was dismissed."}}));
  EXPECT_EQ(service->status(), ServiceStatus::enabled) << "the helper that ran is still there";

  EXPECT_EQ(service->registerServiceAtUsersRequest(), std::nullopt);
  ASSERT_EQ(runner.runs.size(), 2u);
  runner.finish(1, 0);
  EXPECT_EQ(decisions.back(), std::nullopt);

  // Neither a masked unit nor an absent systemd can be helped by a prompt, so the error comes back
  // from the call itself and the number of runs stays at 2.
  bus.set("masked", "inactive");
  EXPECT_EQ(service->registerServiceAtUsersRequest(), ServiceError{"The Avrine helper is masked in systemd."});
  bus.file = kNoServer;
  EXPECT_EQ(service->registerServiceAtUsersRequest(), ServiceError{"systemd is not available on this system."});
  EXPECT_EQ(runner.runs.size(), 2u);
}

TEST(HelperSettingsForTheApp, InstalledOrBuildFolder) {
  test::TempDir dir;
  test::writeFile(dir / "usr/libexec/avrine/avrine-helper", "");
  test::writeFile(dir / "home/u/avrine/build/release/bin/avrine-helper", "");
  // The app lies in usr/bin below a prefix from the list, and the helper exists in that prefix's
  // libexec, so the package's own unit is used and no build folder app is set.
  const auto installed = helperSettingsFor(dir / "usr/bin/avrine", {dir / "usr"});
  EXPECT_EQ(installed.setupProgram, dir / "usr/libexec/avrine/avrine-helper");
  EXPECT_TRUE(installed.buildFolderApp.empty());
  // An installed tree whose unit systemd does not read (an update's own prefix) installs its helper for itself.
  const auto elsewhere = helperSettingsFor(dir / "usr/bin/avrine", {"/usr", "/usr/local"});
  EXPECT_EQ(elsewhere.setupProgram, dir / "usr/libexec/avrine/avrine-helper");
  EXPECT_EQ(elsewhere.buildFolderApp, dir / "usr/bin/avrine");
  // No helper lies in a libexec folder next to this bin folder, so the one beside the app is taken
  // and the app's own path is passed on for the install.
  const auto built = helperSettingsFor(dir / "home/u/avrine/build/release/bin/avrine");
  EXPECT_EQ(built.setupProgram, dir / "home/u/avrine/build/release/bin/avrine-helper");
  EXPECT_EQ(built.buildFolderApp, dir / "home/u/avrine/build/release/bin/avrine");
  // A prefix without the helper (a copy of the app alone) counts as a build folder, whose helper is missing.
  const auto alone = helperSettingsFor(dir / "opt/bin/avrine");
  EXPECT_EQ(alone.setupProgram, dir / "opt/bin/avrine-helper");
}

TEST_F(HelperService, DismissedOrFailedStepEndsTheRegistration) {
  for (int code : {126, 127, 1}) {
    SCOPED_TRACE(code);
    decisions.clear();
    // Cleared so that the step of this pass is again run 0. That a new step starts at all shows
    // that the failure before it left nothing pending.
    runner.runs.clear();
    EXPECT_EQ(service->registerService(), std::nullopt);
    runner.finish(0, code);
    EXPECT_EQ(runner.runs.size(), 1u) << "the remaining steps are not run";
    ASSERT_EQ(decisions.size(), 1u);
    ASSERT_TRUE(decisions[0].has_value());
    EXPECT_EQ(*decisions[0], describeStepFailure(service->installStep(), ProcessExit{true, code, 0, {}}));
    // The unit file is still missing but the helper's program exists, so the service can be
    // registered again and is not notFound.
    EXPECT_EQ(service->status(), ServiceStatus::notRegistered);
  }
}

TEST_F(HelperService, UnregisterStopsAndDisablesAndCompletesOnce) {
  bus.set("enabled", "active");
  std::optional<std::optional<ServiceError>> result;
  service->unregisterService([&](std::optional<ServiceError> e) { result = std::move(e); });
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(argv(0),
            (std::vector<std::string>{"/usr/bin/pkexec", settings.setupProgram.string(), "--setup", "remove"}));
  // A waiting removal shows the same status as a waiting registration, since both wait for the
  // prompt. A registration may join a waiting registration, but during a removal it is refused
  // with an error.
  EXPECT_EQ(service->status(), ServiceStatus::requiresApproval);
  EXPECT_TRUE(service->registerService().has_value()) << "no registration while a removal waits";
  EXPECT_EQ(runner.runs.size(), 1u);
  // Draining the loop must not complete the removal early; it completes when its step ends.
  loop.runPending();
  EXPECT_FALSE(result.has_value());

  bus.set("disabled", nullptr);
  runner.finish(0, 0);
  EXPECT_EQ(result, kCompleted);
  EXPECT_EQ(service->status(), ServiceStatus::notRegistered);
  EXPECT_TRUE(decisions.empty()) << "a removal is reported through its completion only";
}

TEST_F(HelperService, UnregisterOutcomes) {
  bus.set("disabled", "inactive");
  // The unit is neither enabled nor running, so the removal succeeds through the loop without
  // asking the user for an authorization.
  EXPECT_EQ(unregister(), kCompleted) << "nothing to stop";
  EXPECT_TRUE(runner.runs.empty());

  bus.set("disabled", "active");
  // This removal stays pending on purpose, to be in the way of the next one; its own outcome does
  // not matter here.
  service->unregisterService([](std::optional<ServiceError>) {});
  EXPECT_EQ(runner.runs.size(), 1u) << "a running unit is stopped even when not enabled";
  auto busy = unregister();
  // Both levels are checked: the completion ran, and it carried an error.
  ASSERT_TRUE(busy && *busy) << "a second removal while one waits fails";
  // Ends the waiting removal, so that the next failure comes from the absent systemd and not from
  // a removal still in progress.
  runner.finish(0, 126);

  bus.file = bus.active = kNoOwner;
  auto noSystemd = unregister();
  ASSERT_TRUE(noSystemd && *noSystemd);
}

TEST_F(HelperService, WithoutSystemdEverythingIsNotFound) {
  // Both answers fail to reach systemd. The helper's program is there, but without systemd that
  // does not make it registrable, and no prompt is shown.
  bus.file = bus.active = kNoServer;
  EXPECT_EQ(service->status(), ServiceStatus::notFound);
  EXPECT_EQ(service->registerService(), ServiceError{"systemd is not available on this system."});
  EXPECT_TRUE(runner.runs.empty());
}

TEST_F(HelperService, MaskedOrMissingUnitIsNotFoundAndNotRegistered) {
  bus.set("masked", nullptr);
  EXPECT_EQ(service->status(), ServiceStatus::notFound);
  EXPECT_TRUE(service->registerService().has_value());

  bus.set(nullptr, nullptr);
  // With the unit file missing too, the program on disk is what separates notRegistered from
  // notFound. Removing it leaves nothing to install, so registering fails without starting a step.
  std::filesystem::remove(settings.setupProgram);
  EXPECT_EQ(service->status(), ServiceStatus::notFound);
  EXPECT_TRUE(service->registerService().has_value());
  EXPECT_TRUE(runner.runs.empty());
}

TEST_F(HelperService, StepEndingAfterTheServiceIsGoneIsIgnored) {
  EXPECT_EQ(service->registerService(), std::nullopt);
  // The runner still holds the step's callback. Calling it after this must neither reach into the
  // destroyed service nor report a decision to its handler.
  service.reset();
  runner.finish(0, 0);
  EXPECT_EQ(runner.runs.size(), 1u);
  EXPECT_TRUE(decisions.empty());
}

TEST(HelperServiceSettings, UnitNamesThatCouldBeReadAsOptionsOrPathsAreRefused) {
  FakeClock clock;
  ManualRunLoop loop{clock};
  ScriptedBus bus;
  ScriptedRunner runner;
  // The name must be a plain unit name: "--now.service" could pass for an option, "../x.service"
  // and "a/b.service" for paths, "helper" lacks the suffix and ".service" has nothing before it.
  // The constructor throws, so no step can ever be built from such a name.
  for (const char* name : {"--now.service", "../x.service", "a b.service", "helper", "a/b.service", ".service"}) {
    SystemdHelperSettings s;
    s.unitName = name;
    EXPECT_THROW(SystemdHelperService(s, bus, runner, loop), std::invalid_argument) << name;
  }
  // The default settings have to pass the same check, as the last test builds its service from
  // them.
  SystemdHelperSettings s;
  EXPECT_NO_THROW(SystemdHelperService(s, bus, runner, loop)) << s.unitName;
}

// The real bus backend with no bus to talk to.
TEST(SdBus, NoSystemBusMeansNotFound) {
  test::TempDir dir;
  const std::string address = "unix:path=" + (dir / "no-bus").string();
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Points to a socket that does not exist in the temporary folder. It is set before the bus
  // object is made, so the address applies whenever that object connects.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  SdBusSystemd bus;
  EXPECT_EQ(bus.unitFileState("org.avrine.Avrine.helper.service").error, SdBusSystemd::noServerError);
  EXPECT_FALSE(readUnitStates(bus, "org.avrine.Avrine.helper.service").reachable);
  FakeClock clock;
  ManualRunLoop loop{clock};
  ScriptedRunner runner;
  SystemdHelperService service({}, bus, runner, loop);
  EXPECT_EQ(service.status(), ServiceStatus::notFound);
  // Puts the environment back for later tests in the same process. A variable that was not set
  // before is removed, since an empty value would not be the same as none.
  saved ? setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1) : unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace avrine::test_systemd_helper_service
