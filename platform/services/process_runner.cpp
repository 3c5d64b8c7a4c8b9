/*
 * Starts child processes and brings their results back to the run loop. Each child gets a thread
 * that blocks in waitpid, marks the child finished and posts `done`. The list of children is
 * shared under the mutex; finished ones are joined and their descriptors closed at the next run(),
 * in waitIdle() or in the destructor.
 */
#include "platform/services/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace avrine {

namespace {

ProcessExit waitFor(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    // A signal handler can interrupt the wait without the child having ended, hence the retry on
    // EINTR.
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  ProcessExit exit;
  exit.started = true;
  if (r < 0) {
    exit.error = std::string("lost track of the process: ") + std::strerror(errno);
  } else if (WIFEXITED(status)) {
    exit.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

// Through syscall(): the C library's declarations are not usable from C++ on every system we build on.
int pidfdOpen(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }
void pidfdSignal(int pidfd, int sig) { syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

}  // namespace

SpawnProcessRunner::~SpawnProcessRunner() {
  std::list<Child> children;
  {
    std::lock_guard l(m_);
    // Swapping takes the children out under the lock but leaves each node at its address, so the
    // waiters' pointers to `finished` stay valid while the joins go on without the lock.
    children.swap(children_);
  }
  // All are signalled before the first join, so they wind down side by side: the wait is about
  // that of the slowest, not the sum.
  for (Child& c : children) {
    if (c.pidfd >= 0 && !c.finished) pidfdSignal(c.pidfd, SIGTERM);
  }
  for (Child& c : children) {
    if (c.waiter.joinable()) c.waiter.join();
    if (c.pidfd >= 0) close(c.pidfd);
  }
}

void SpawnProcessRunner::run(std::vector<std::string> argv, std::function<void(ProcessExit)> done) {
  reapFinished();
  ProcessExit failed;
  if (argv.empty() || argv.front().empty() || argv.front().front() != '/') {
    failed.error = "not an absolute program path";
    loop_.post([done = std::move(done), failed] { done(failed); });
    return;
  }
  std::vector<char*> args;
  // These pointers lead into argv's strings, which must stay unchanged until the spawn returns;
  // the list has to end with a null pointer.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so `r` and not errno gives the text.
  const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    failed.error = std::strerror(r);
    loop_.post([done = std::move(done), failed] { done(failed); });
    return;
  }
  // Held until `waiter` is assigned: a short-lived child may be marked finished at once, and
  // reapFinished() would otherwise join a thread not yet stored.
  std::lock_guard l(m_);
  Child& child = children_.emplace_back();
  // Opened before the waiter exists: until waitpid collects the child, its pid cannot be given to
  // another process.
  child.pidfd = pidfdOpen(pid);
  child.waiter = std::thread([this, pid, finished = &child.finished, done = std::move(done)]() mutable {
    const ProcessExit exit = waitFor(pid);
    *finished = true;
    loop_.post([done = std::move(done), exit] { done(exit); });
  });
}

void SpawnProcessRunner::waitIdle() {
  std::list<Child> children;
  {
    std::lock_guard l(m_);
    children.swap(children_);
  }
  for (Child& c : children) {
    if (c.waiter.joinable()) c.waiter.join();
    if (c.pidfd >= 0) close(c.pidfd);
  }
}

void SpawnProcessRunner::reapFinished() {
  std::list<Child> finished;
  {
    std::lock_guard l(m_);
    for (auto it = children_.begin(); it != children_.end();) {
      // Taken before the splice, after which `it` belongs to the other list.
      auto next = std::next(it);
      if (it->finished) finished.splice(finished.end(), children_, it);
      it = next;
    }
  }
  for (Child& c : finished) {
    c.waiter.join();
    if (c.pidfd >= 0) close(c.pidfd);
  }
}

}  // namespace avrine
