#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace avrine {

// Waits, on a thread of its own, for the signals that ask the program to stop (SIGINT and SIGTERM, blocked
// in every thread beforehand), and hands the first one to the main loop. The main loop may be the very
// thing that is stuck (a file that never answers, a deadlock), so the process ends without it when a second
// signal comes, or when the main loop has not taken the first within the patience.
class StopSignalWaiter {
 public:
  // Called on the waiter's thread for the first signal. It hands the stop to the main loop; the main loop
  // calls `answered` once it runs the stop, which may be after the waiter is gone.
  using Request = std::function<void(int signal, std::function<void()> answered)>;
  // Ends the process for `signal` (the real one never returns); `reason` is for the log.
  using End = std::function<void(int signal, const char* reason)>;

  struct Options {
    sigset_t signals{};
    double patience = 5;  // seconds
    End end = endProcess;
  };

  StopSignalWaiter(Options options, Request request);
  // Stops waiting; a signal that comes later stays pending.
  ~StopSignalWaiter();
  StopSignalWaiter(const StopSignalWaiter&) = delete;
  StopSignalWaiter& operator=(const StopSignalWaiter&) = delete;

  // Sends `signal` to the waiting thread alone, as if the system had sent it to the process.
  void raise(int signal);

  // Logs the reason and exits at once with 128 + signal, as a shell reports a process a signal ended.
  static void endProcess(int signal, const char* reason);

 private:
  struct Shared;
  void run();

  Options options_;
  Request request_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The signals that stop the program, blocked in the calling thread and every thread it starts later.
sigset_t blockStopSignals();

}  // namespace avrine
