/*
 * Runs real short-lived programs through PosixSpawnRunner and checks the status, arguments, launch
 * errors and time limits it reports. The last test covers ScriptedChildRunner, which runs nothing:
 * it hands out prepared outcomes and records each call, so that code which starts programs can be
 * tested without them.
 */
#include "platform/process/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <limits>

namespace avrine::test_child_process {
namespace {

TEST(PosixSpawnRunner, ReportsTheExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-c", "exit 0"}, 0},
      {{"-c", "exit 7"}, 7},
      {{"-c", "kill -USR1 $$"}, SIGUSR1},  // ended by a signal: its number
  };
  PosixSpawnRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto o = runner.run("/bin/sh", c.args, 30);
    EXPECT_TRUE(o.started);
    EXPECT_FALSE(o.stoppedAtLimit);
    EXPECT_EQ(o.status, c.status);
  }
}

TEST(PosixSpawnRunner, PassesArgumentsAsTheyAreWithoutAShell) {
  PosixSpawnRunner runner;
  // $1 must arrive as one argument with its space, quote and semicolon untouched.
  const auto o = runner.run("/bin/sh", {"-c", R"(test "$1" = 'a b;"c' && test $# = 1)", "sh", R"(a b;"c)"}, 30);
  EXPECT_EQ(o.status, 0);
}

TEST(PosixSpawnRunner, AProgramThatCannotStartIsReportedWithTheSystemsReason) {
  PosixSpawnRunner runner;
  const auto o = runner.run("/nonexistent/powerprofilesctl", {"set", "balanced"}, 30);
  EXPECT_FALSE(o.started);
  EXPECT_NE(o.launchError.find("No such file or directory"), std::string::npos) << o.launchError;
}

TEST(PosixSpawnRunner, AChildPastItsLimitIsStoppedWithSigtermThenSigkill) {
  PosixSpawnRunner runner(0.2);
  const auto stopped = runner.run("/bin/sleep", {"600"}, 0.1);
  EXPECT_TRUE(stopped.started);
  EXPECT_TRUE(stopped.stoppedAtLimit);
  // The child never exited by itself, so the status is the number of the signal that ended it.
  EXPECT_EQ(stopped.status, SIGTERM);

  // One that ignores SIGTERM (exec keeps the ignored disposition for sleep).
  const auto killed = runner.run("/bin/sh", {"-c", "trap '' TERM; exec sleep 600"}, 0.1);
  EXPECT_TRUE(killed.stoppedAtLimit);
  EXPECT_EQ(killed.status, SIGKILL);
}

TEST(PosixSpawnRunner, WithoutALimitItWaitsForTheChildToEnd) {
  PosixSpawnRunner runner(0.1);
  // The child lasts 0.3 s, longer than the 0.1 given to the constructor, so its own exit status
  // shows that this value alone stops nothing.
  const auto o = runner.run("/bin/sh", {"-c", "sleep 0.3; exit 5"}, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(o.started);
  EXPECT_FALSE(o.stoppedAtLimit);
  EXPECT_EQ(o.status, 5);
}

TEST(ScriptedChildRunner, AnswersInOrderRepeatsTheLastAndRecordsRuns) {
  ScriptedChildRunner runner;
  runner.script({ScriptedChildRunner::exits(1), ScriptedChildRunner::hangs()});
  EXPECT_EQ(runner.run("/p", {"a"}, 10).status, 1);
  EXPECT_TRUE(runner.run("/p", {"b"}, 10).stoppedAtLimit);
  EXPECT_TRUE(runner.run("/p", {"c"}, 10).stoppedAtLimit);
  // Three runs against two scripted answers: the repeated last answer is recorded like the others.
  ASSERT_EQ(runner.runs().size(), 3u);
  EXPECT_EQ(runner.runs()[0], (ScriptedChildRunner::Run{"/p", {"a"}, 10}));
}

}  // namespace
}  // namespace avrine::test_child_process
