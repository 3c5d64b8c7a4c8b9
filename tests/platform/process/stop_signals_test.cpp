#include "platform/process/stop_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace avrine::test_stop_signals {
namespace {

using namespace std::chrono_literals;

// What the waiter did, as its thread reports it. Waits are for events, with generous patience.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::optional<int> requested;
  std::function<void()> answer;
  std::optional<std::pair<int, std::string>> ended;

  StopSignalWaiter::Request request() {
    return [this](int signal, std::function<void()> answered) {
      std::lock_guard l(m);
      requested = signal;
      answer = std::move(answered);
      cv.notify_all();
    };
  }
  StopSignalWaiter::End end() {
    return [this](int signal, const char* reason) {
      std::lock_guard l(m);
      ended.emplace(signal, reason);
      cv.notify_all();
    };
  }
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock l(m);
    return cv.wait_for(l, 60s, done);
  }
};

// The test's own signals, blocked in this thread so that the waiter's thread inherits the mask.
class StopSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    sigemptyset(&set_);
    sigaddset(&set_, SIGUSR1);
    sigaddset(&set_, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

  StopSignalWaiter::Options options(Recorder& r, double patience) {
    StopSignalWaiter::Options o;
    o.signals = set_;
    o.patience = patience;
    o.end = r.end();
    return o;
  }

  sigset_t set_{}, old_{};
};

TEST_F(StopSignals, TheFirstSignalGoesToTheMainLoopAndASecondEndsTheProcess) {
  Recorder r;
  StopSignalWaiter waiter(options(r, 3600), r.request());
  waiter.raise(SIGUSR1);
  ASSERT_TRUE(r.waitFor([&] { return r.requested.has_value(); }));
  EXPECT_EQ(*r.requested, SIGUSR1);
  r.answer();  // the main loop took the stop, but its termination work hangs

  waiter.raise(SIGUSR2);
  ASSERT_TRUE(r.waitFor([&] { return r.ended.has_value(); }));
  EXPECT_EQ(r.ended->first, SIGUSR2);
  EXPECT_EQ(r.ended->second, "a second stop signal");
}

TEST_F(StopSignals, AMainLoopThatDoesNotAnswerIsNotWaitedFor) {
  Recorder r;
  StopSignalWaiter waiter(options(r, 0), r.request());
  waiter.raise(SIGUSR1);
  ASSERT_TRUE(r.waitFor([&] { return r.ended.has_value(); }));
  EXPECT_EQ(r.requested, SIGUSR1);
  EXPECT_EQ(r.ended->first, SIGUSR1);
  EXPECT_EQ(r.ended->second, "the main loop did not answer the stop signal");
}

TEST_F(StopSignals, AStopTheMainLoopTookEndsNothingAndALateAnswerIsHarmless) {
  Recorder r;
  std::function<void()> keep;
  {
    // A main loop that takes the stop at once: even no patience at all is then enough.
    StopSignalWaiter waiter(options(r, 0), [&r, &keep](int signal, std::function<void()> answered) {
      answered();
      keep = answered;
      r.request()(signal, std::move(answered));
    });
    waiter.raise(SIGUSR1);
    ASSERT_TRUE(r.waitFor([&] { return r.requested.has_value(); }));
  }
  EXPECT_FALSE(r.ended.has_value());
  keep();  // an answer that comes after the waiter is gone
}

}  // namespace
}  // namespace avrine::test_stop_signals
