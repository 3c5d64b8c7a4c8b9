#include "platform/runloop/qt_run_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "shared/core/serial_executor.h"

namespace avrine::test_qt_run_loop {
namespace {

// One application object for the whole test program, as in the app.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const gQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until `done` holds; gives up after a generous bound so a fault fails instead of hanging.
template <class F>
bool spinUntil(F done) {
  QTimer guard;
  guard.setSingleShot(true);
  guard.start(5000);
  while (!done() && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

struct QtRunLoopTest : ::testing::Test {
  QtRunLoop loop;
  std::vector<std::string> log;
  // A short timer that marks the point by which earlier, shorter timers must have fired.
  void waitPast(double seconds) {
    bool passed = false;
    Timer sentinel = loop.oneShot(seconds, 0, [&] { passed = true; });
    ASSERT_TRUE(spinUntil([&] { return passed; }));
  }
};

TEST_F(QtRunLoopTest, PostedTasksRunOnTheMainThreadInOrder) {
  EXPECT_TRUE(loop.isMainThread());
  bool workerIsMain = true;
  std::vector<bool> onMain;
  loop.post([&] { log.push_back("main"), onMain.push_back(loop.isMainThread()); });
  {
    SerialExecutor worker;
    worker.submit([&] {
      workerIsMain = loop.isMainThread();
      for (int i = 0; i < 3; ++i)
        loop.post([&, i] { log.push_back("worker " + std::to_string(i)), onMain.push_back(loop.isMainThread()); });
    });
    worker.waitIdle();
  }
  EXPECT_TRUE(log.empty());  // nothing runs inside post()
  ASSERT_TRUE(spinUntil([&] { return log.size() == 4; }));
  EXPECT_FALSE(workerIsMain);
  EXPECT_EQ(log, (std::vector<std::string>{"main", "worker 0", "worker 1", "worker 2"}));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true, true}));
}

TEST_F(QtRunLoopTest, OneShotFiresOnceAndReportsItsSettings) {
  int fired = 0;
  Timer t = loop.oneShot(0.002, 0.5, [&] { ++fired; });
  EXPECT_TRUE(t.isActive());
  EXPECT_DOUBLE_EQ(t.interval(), 0.002);
  EXPECT_DOUBLE_EQ(t.tolerance(), 0.5);
  ASSERT_TRUE(spinUntil([&] { return fired > 0; }));
  EXPECT_FALSE(t.isActive());
  waitPast(0.01);
  EXPECT_EQ(fired, 1);
}

TEST_F(QtRunLoopTest, CancelledOrDroppedTimersNeverFire) {
  Timer kept = loop.oneShot(0.001, 0, [&] { log.push_back("cancelled"); });
  kept.cancel();
  EXPECT_FALSE(kept.isActive());
  kept.cancel();  // twice is harmless
  {
    Timer dropped = loop.delay(0.001, [&] { log.push_back("dropped"); });
  }
  Timer replaced = loop.oneShot(0.001, 0, [&] { log.push_back("replaced"); });
  replaced = loop.oneShot(0.002, 0, [&] { log.push_back("replacement"); });
  waitPast(0.01);
  EXPECT_EQ(log, (std::vector<std::string>{"replacement"}));
}

TEST_F(QtRunLoopTest, RepeatingTimerUntilItsCallbackCancelsIt) {
  int ticks = 0;
  Timer r;
  r = loop.repeating(0.001, 0, [&] {
    if (++ticks == 3) r.cancel();
  });
  ASSERT_TRUE(spinUntil([&] { return ticks == 3; }));
  EXPECT_FALSE(r.isActive());
  waitPast(0.01);
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtRunLoopTest, CallbackMayReplaceItsOwnTimer) {
  Timer t;
  t = loop.oneShot(0.001, 0, [&] {
    log.push_back("first");
    t = loop.oneShot(0.001, 0, [&] { log.push_back("second"); });
  });
  ASSERT_TRUE(spinUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST(QtRunLoopLifetimeTest, TimersAndTasksOutlivingTheLoopAreInert) {
  bool ran = false;
  Timer survivor;
  {
    QtRunLoop loop;
    survivor = loop.oneShot(0.001, 0, [&] { ran = true; });
    loop.post([&] { ran = true; });
  }
  EXPECT_FALSE(survivor.isActive());
  survivor.cancel();
  QtRunLoop other;
  bool passed = false;
  Timer sentinel = other.oneShot(0.01, 0, [&] { passed = true; });
  ASSERT_TRUE(spinUntil([&] { return passed; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace avrine::test_qt_run_loop
