/*
 * Runs a program as a child process and waits for its end, within a time limit if that is finite.
 * The child leads its own process group, so that a run past its limit can be stopped with the
 * processes it started there: first SIGTERM, then SIGKILL after a grace period. The scripted
 * runner starts nothing; it records each call and answers from a list.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/process/spawn_attributes.h"

extern char** environ;

namespace avrine {

namespace {

// Waits up to `seconds` for `pid` to end. True when it has ended (and has been reaped into `status`).
bool waitFor(pid_t pid, int pidfd, double seconds, int& status) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    pid_t r;
    do r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // An error other than EINTR also ends the wait, as there is no child left to reap; `status`
    // then keeps the caller's value.
    if (r == pid || r < 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // A pidfd turns readable when the process ends, so poll wakes at once; without one the child
    // is checked about every 10 ms.
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    }
  }
}

// Call this only before the child is reaped: until then its id cannot pass to another process.
void signalChild(pid_t pid, int sig) {
  ::kill(-pid, sig);  // its process group
  ::kill(pid, sig);
}

}  // namespace

// The pointers lead into `program` and `arguments`, which must stay alive and unchanged while the
// result is used.
std::vector<char*> spawnArgv(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Blocked and ignored signals would otherwise be inherited, and a child with SIGTERM blocked would
// not react to it. The caller destroys `attr`.
void initSpawnAttributes(posix_spawnattr_t& attr, short flags) {
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

ChildOutcome PosixSpawnRunner::run(const std::string& program, const std::vector<std::string>& arguments,
                                   double timeLimit) {
  std::vector<char*> argv = spawnArgv(program, arguments);
  posix_spawnattr_t attr;
  initSpawnAttributes(attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which the kill(-pid) in signalChild
  // relies on.
  posix_spawnattr_setpgroup(&attr, 0);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {false, "cannot run " + program + ": " + std::strerror(rc), 0, false};

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ChildOutcome outcome{true, "", 0, false};
  int status = 0;
  // Infinity cannot be converted to a clock duration, so this case waits without a deadline.
  if (std::isinf(timeLimit)) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else if (!waitFor(pid, pidfd, timeLimit, status)) {
    outcome.stoppedAtLimit = true;
    signalChild(pid, SIGTERM);
    if (!waitFor(pid, pidfd, killGrace_, status)) {
      signalChild(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // A death by signal gives the signal's number, for example 9 after SIGKILL.
  if (WIFEXITED(status))
    outcome.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    outcome.status = WTERMSIG(status);
  return outcome;
}

void ScriptedChildRunner::script(std::vector<ChildOutcome> outcomes) {
  std::lock_guard l(m_);
  outcomes_ = std::move(outcomes);
  next_ = 0;
}

std::vector<ScriptedChildRunner::Run> ScriptedChildRunner::runs() const {
  std::lock_guard l(m_);
  return runs_;
}

ChildOutcome ScriptedChildRunner::run(const std::string& program, const std::vector<std::string>& arguments,
                                      double timeLimit) {
  std::lock_guard l(m_);
  runs_.push_back({program, arguments, timeLimit});
  if (outcomes_.empty()) return exits(0);
  // The last outcome repeats: with two scripted, the third run and later ones get index 1.
  const auto& o = outcomes_[std::min(next_, outcomes_.size() - 1)];
  ++next_;
  return o;
}

}  // namespace avrine
