/*
 * Parses process records from fixed text, then runs the Linux process control against the test's
 * own process and a forked child. A status read from the control is the token later handed to
 * terminate, so a signal depends on the start time as well as the process id.
 */
#include "platform/process/process_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/process/process_table.h"

namespace avrine::test_process_control {
namespace {

TEST(ProcessStatusParsing, StatAndStatus) {
  // The name itself holds spaces and parentheses, so fields count from the last ")": 17 is the
  // parent, 4200 the session, and 987654, field 22, the start time.
  const std::string stat =
      "4242 (a (b) c) S 17 4242 4200 0 -1 4194304 100 0 0 0 5 3 0 0 20 0 1 0 987654 1000 200 0 0 0 0 0 0";
  const std::string status = "Name:\ta\nUmask:\t0022\nState:\tS\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\n";
  const auto parsed = parseProcessStatus(4242, stat, status);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (ProcessStatus{4242, 17, 4200, 1000, 987654}));
  // Cut off before the start time, so there is no identity to return.
  EXPECT_FALSE(parseProcessStatus(1, "1 (x) S 0", status));
  // Without a Uid line the owner is unknown, and the whole parse fails.
  EXPECT_FALSE(parseProcessStatus(4242, stat, "Name:\ta\n"));
}

TEST(LinuxProcessControl, ReadsItsOwnProcess) {
  LinuxProcessControl control;
  const auto self = control.status(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->pid, ::getpid());
  EXPECT_EQ(self->parentPid, ::getppid());
  EXPECT_EQ(self->uid, control.ownUid());
  EXPECT_FALSE(control.status(0));
}

// A child that waits for its signal: the real pidfd path, with the identity check in front of it.
TEST(LinuxProcessControl, SignalsOnlyTheIncarnationAskedFor) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  LinuxProcessControl control;
  const auto status = control.status(child);  // the child exists once fork has returned
  ASSERT_TRUE(status);
  ProcessStatus other = *status;
  other.start += 1;  // the same id, another incarnation
  EXPECT_EQ(control.terminate(other), SignalOutcome::gone);
  EXPECT_EQ(control.terminate(*status), SignalOutcome::sent);
  int result = 0;
  // Reaping frees the process id; until then the dead child still holds it as a zombie. The last
  // terminate therefore meets no such process.
  ASSERT_EQ(::waitpid(child, &result, 0), child);
  EXPECT_TRUE(WIFSIGNALED(result));
  EXPECT_EQ(WTERMSIG(result), SIGTERM);
  EXPECT_EQ(control.terminate(*status), SignalOutcome::gone);
}

}  // namespace
}  // namespace avrine::test_process_control
