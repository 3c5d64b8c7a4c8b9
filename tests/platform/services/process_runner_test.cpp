/*
 * Starts real child processes through SpawnProcessRunner and checks what it reports about their
 * end: exit codes, start failures and a terminating signal. The results are posted to the run
 * loop, so the tests first let the children end and then drain the loop, which fills `exits`
 * through the callback from record(). The last test puts SystemdHelperService on top of the real
 * runner, with a shell script as pkexec, to see the arguments just as a child process receives
 * them.
 */
#include "platform/services/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "platform/services/systemd_helper_service.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_process_runner {
namespace {

struct Runner : ::testing::Test {
  FakeClock clock;
  ManualRunLoop loop{clock};
  std::vector<ProcessExit> exits;
  std::function<void(ProcessExit)> record() {
    return [this](ProcessExit e) { exits.push_back(std::move(e)); };
  }
};

TEST_F(Runner, ReportsExitStatusAndStartFailuresOnTheMainThread) {
  SpawnProcessRunner runner(loop);
  runner.run({"/usr/bin/true"}, record());
  runner.run({"/usr/bin/false"}, record());
  runner.run({"/nonexistent/program"}, record());
  runner.run({"true"}, record());  // a bare name would be looked up on PATH
  runner.waitIdle();
  EXPECT_TRUE(exits.empty()) << "results arrive through the run loop";
  loop.runPending();
  ASSERT_EQ(exits.size(), 4u);
  // The two spawn failures are posted at once, the exits when the children end.
  std::vector<ProcessExit> started, failed;
  for (const auto& e : exits) (e.started ? started : failed).push_back(e);
  ASSERT_EQ(started.size(), 2u);
  // The two children may end in either order, so the sum is checked: 0 from true plus 1 from
  // false.
  EXPECT_EQ(started[0].exitCode + started[1].exitCode, 1);
  ASSERT_EQ(failed.size(), 2u);
  for (const auto& e : failed) EXPECT_FALSE(e.error.empty());
}

TEST_F(Runner, DestroyingTheRunnerEndsAChildStillWaiting) {
  {
    SpawnProcessRunner runner(loop);
    runner.run({"/usr/bin/sleep", "1000"}, record());
  }
  // The child would sleep far longer than the test, so a result that one drain can deliver shows
  // that the destructor ended it and posted its exit.
  loop.runPending();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].signal, SIGTERM);
  EXPECT_FALSE(exits[0].succeeded());
}

// systemd, as far as the registration asks it: the unit is never installed.
struct AbsentUnitBus final : SystemdBus {
  BusAnswer unitFileState(const std::string&) override { return {std::nullopt, "org.freedesktop.systemd1.NoSuchUnit"}; }
  BusAnswer activeState(const std::string&) override { return {std::nullopt, "org.freedesktop.systemd1.NoSuchUnit"}; }
};

// The privileged steps reach pkexec as separate arguments, whatever the paths hold.
TEST_F(Runner, PrivilegedStepsPassTheirArgumentsUntouched) {
  test::TempDir dir;
  const auto pkexec = dir / "pkexec";
  // Logs a call as one line with brackets around each argument, so an argument split at a space
  // would show up as extra brackets. The exit status is read from a file, which lets the test
  // change it between calls.
  test::writeFile(pkexec,
                  "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "printf '[%s]' \"$@\" >> \"$here/log\"\n"
                  "echo >> \"$here/log\"\n"
                  "exit $(cat \"$here/exit-code\")\n");
  chmod(pkexec.c_str(), 0755);
  test::writeFile(dir / "exit-code", "0");
  SystemdHelperSettings settings;
  settings.unitName = "org.avrine.Avrine.helper.service";
  settings.setupProgram = dir / "my apps; $(touch pwned)/avrine-helper";
  settings.buildFolderApp = dir / "my apps; $(touch pwned)/avrine";
  settings.pkexec = pkexec;
  test::writeFile(settings.setupProgram, "");

  AbsentUnitBus bus;
  SpawnProcessRunner runner(loop);
  SystemdHelperService service(settings, bus, runner, loop);
  std::vector<std::optional<ServiceError>> decisions;
  service.setApprovalHandler([&](std::optional<ServiceError> e) { decisions.push_back(std::move(e)); });
  // pending() turns false only after the child has ended and its result has been delivered, hence
  // waitIdle() before runPending().
  auto settle = [&] {
    while (service.pending()) {
      runner.waitIdle();
      loop.runPending();
    }
  };

  EXPECT_EQ(service.registerService(), std::nullopt);
  settle();
  EXPECT_EQ(decisions, (std::vector<std::optional<ServiceError>>{std::nullopt}));
  EXPECT_EQ(test::readFile(dir / "log"), "[" + settings.setupProgram.string() + "][--setup][install][--app-path][" +
                                             settings.buildFolderApp.string() + "]\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  // pkexec exits with 126 when the prompt is dismissed. The bus still reports no unit, so this
  // registration is not taken for done and starts a new step.
  test::writeFile(dir / "exit-code", "126");
  EXPECT_EQ(service.registerService(), std::nullopt);
  settle();
  ASSERT_EQ(decisions.size(), 2u);
  ASSERT_TRUE(decisions[1].has_value());
  EXPECT_EQ(decisions[1]->description, "The authorization to install the Avrine helper was dismissed.");
}

}  // namespace
}  // namespace avrine::test_process_runner
