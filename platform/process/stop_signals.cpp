/*
 * Turns the first stop signal into a request to the main loop and forces an end when that goes
 * unanswered or a second signal comes. The waiter's thread polls a signalfd for the signals and an
 * eventfd that wakes it for the main loop's answer or for the destructor; two atomic flags tell
 * which it was.
 */
#include "platform/process/stop_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "shared/core/logger.h"

namespace avrine {

// What the main loop's answer needs, alive as long as the answer may come.
struct StopSignalWaiter::Shared {
  std::atomic<bool> answered{false};
  int wake = -1;  // eventfd: the main loop answered, or the waiter is being stopped
  std::atomic<bool> stopping{false};

  // Runs when the last owner lets go, so a late answer that holds a reference never writes to a
  // closed descriptor.
  ~Shared() {
    if (wake >= 0) ::close(wake);
  }
  void poke() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
  }
};

StopSignalWaiter::StopSignalWaiter(Options options, Request request)
    : options_(std::move(options)), request_(std::move(request)), shared_(std::make_shared<Shared>()) {
  // Made before the thread starts, since run polls it from its first pass.
  shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake < 0) throw std::runtime_error(std::string("stop signals: eventfd: ") + std::strerror(errno));
  thread_ = std::thread([this] { run(); });
}

StopSignalWaiter::~StopSignalWaiter() {
  // The flag is set before the poke, so the woken thread finds it.
  shared_->stopping = true;
  shared_->poke();
  thread_.join();
}

void StopSignalWaiter::raise(int signal) { ::pthread_kill(thread_.native_handle(), signal); }

void StopSignalWaiter::endProcess(int signal, const char* reason) {
  Logger::app().notice(std::string("avrine stopping at once: ") + reason);
  // _Exit skips destructors and atexit handlers, which might wait on whatever is stuck. SIGTERM,
  // 15, gives 143.
  std::_Exit(128 + signal);
}

void StopSignalWaiter::run() {
  // The signals stay blocked; the descriptor reads them instead of their being delivered.
  pthread_sigmask(SIG_BLOCK, &options_.signals, nullptr);
  const int fd = ::signalfd(-1, &options_.signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    Logger::app().error(std::string("stop signals: signalfd: ") + std::strerror(errno));
    return;
  }
  using Clock = std::chrono::steady_clock;
  int first = 0;
  Clock::time_point deadline{};
  for (;;) {
    int timeout = -1;
    if (first && !shared_->answered) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A negative timeout would make poll wait without limit, so a passed deadline becomes 0.
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {shared_->wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (shared_->stopping) break;
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd's counter; otherwise each later poll would return at once.
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(shared_->wake, &count, sizeof count);
    }
    signalfd_siginfo info{};
    if ((fds[0].revents & POLLIN) && ::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int signal = static_cast<int>(info.ssi_signo);
      // This holds even after the main loop has answered, so a stop that hangs midway can still be
      // cut short.
      if (first) {
        options_.end(signal, "a second stop signal");
        break;
      }
      first = signal;
      deadline = Clock::now() + std::chrono::milliseconds(std::llround(options_.patience * 1000));
      // The callback holds only a weak reference, so an answer after the waiter is gone does
      // nothing.
      std::weak_ptr<Shared> weak = shared_;
      request_(signal, [weak] {
        if (auto shared = weak.lock()) {
          shared->answered = true;
          shared->poke();
        }
      });
      continue;
    }
    if (first && !shared_->answered && Clock::now() >= deadline) {
      options_.end(first, "the main loop did not answer the stop signal");
      break;
    }
  }
  ::close(fd);
}

// Call this before starting other threads: one started earlier keeps its own mask and could take
// the signal's default action, which ends the process.
sigset_t blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace avrine
