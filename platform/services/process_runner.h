#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/run_loop.h"

namespace avrine {

// How a child process ended.
struct ProcessExit {
  bool started = false;  // false: it could not be started (`error` says why)
  int exitCode = -1;     // -1 when it was ended by a signal
  int signal = 0;
  std::string error;
  bool succeeded() const { return started && exitCode == 0; }
  bool operator==(const ProcessExit&) const = default;
};

// Runs the privileged steps of the service backends.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `argv` (argv[0] an absolute path; never a shell line) as a child process. `done` runs
  // exactly once on the main thread after it has ended, never before run() returns.
  virtual void run(std::vector<std::string> argv, std::function<void(ProcessExit)> done) = 0;
};

// posix_spawn with an argument vector and standard input from /dev/null; one waiting thread per
// child, which hands the result to the main thread.
class SpawnProcessRunner final : public ProcessRunner {
 public:
  explicit SpawnProcessRunner(RunLoop& loop) : loop_(loop) {}
  // Asks every child still running to end (SIGTERM) and waits for it.
  ~SpawnProcessRunner() override;

  void run(std::vector<std::string> argv, std::function<void(ProcessExit)> done) override;

  // Blocks until every child started so far has ended and its result is posted to the main thread.
  void waitIdle();

 private:
  struct Child {
    int pidfd = -1;  // signals through it cannot reach a reused pid
    std::atomic<bool> finished{false};
    std::thread waiter;
  };
  void reapFinished();
  RunLoop& loop_;
  std::mutex m_;
  std::list<Child> children_;
};

}  // namespace avrine
