/*
 * Checks which thread counts as the GUI thread, and which Qt messages count as signs of work on a
 * wrong thread. The last test joins the two concerns: a real Qt warning raised on a worker must
 * surface as a test failure.
 */
#include "platform/runloop/gui_thread.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <string>
#include <thread>

namespace avrine::test_gui_thread {
namespace {

// The join comes before the return, so the worker has finished writing the captured local when it
// is read.
bool onGuiThreadIn(bool worker) {
  bool answer = false;
  if (!worker) return onGuiThread();
  std::thread([&] { answer = onGuiThread(); }).join();
  return answer;
}

TEST(GuiThreadTest, OnlyTheApplicationObjectsThreadIsTheGuiThread) {
  // Nothing here creates the application object; without one the thread checks below would have no
  // reference, so the test stops.
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_TRUE(onGuiThreadIn(false));
  EXPECT_FALSE(onGuiThreadIn(true));
  requireGuiThread("a view on its own thread");  // passes quietly
}

#ifndef NDEBUG
TEST(GuiThreadDeathTest, AViewEntryPointOffTheGuiThreadStopsTheDebugBuild) {
  // This style runs the death test in a freshly started copy of the test program instead of
  // continuing from a bare fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { requireGuiThread("PanelView::refresh"); }).join(),
               "PanelView::refresh ran off the GUI thread");
}
#endif

TEST(GuiThreadTest, ThreadParentAndTimerWarningsAreToldFromOthers) {
  struct Case {
    const char* message;
    bool thread;
  };
  // The layout and negative interval rows count as thread warnings although their text names no
  // thread. Font, plugin and painter messages, and an empty one, do not.
  const Case cases[] = {
      {"QObject::setParent: Cannot set parent, new parent is in a different thread", true},
      {"QObject::startTimer: Timers can only be used with threads started with QThread", true},
      {"QObject::startTimer: Timers cannot be started from another thread", true},
      {"QObject::killTimer: Timers cannot be stopped from another thread", true},
      {"QBasicTimer::start: QBasicTimer can only be used with threads started with QThread", true},
      {"QObject: Cannot create children for a parent that is in a different thread.\n(Parent is QWidget(0x1), "
       "parent's thread is QThread(0x2), current thread is QThread(0x3)",
       true},
      {"QSocketNotifier: Socket notifiers cannot be enabled or disabled from another thread", true},
      {"QPixmap: It is not safe to use pixmaps outside the GUI thread", true},
      {"QLayout::addChildLayout: layout \"\" already has a parent", true},
      {"QObject::startTimer: Timers cannot have negative intervals", true},
      {"QFont::setPointSizeF: Point size <= 0 (0.000000), must be greater than 0", false},
      {"This plugin does not support propagateSizeHints()", false},
      {"QPainter::begin: Paint device returned engine == 0, type: 2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isThreadWarning(c.message), c.thread) << c.message;
}

// A timer started on a thread Qt does not run: Qt warns that timers need a QThread.
void startTimerOffItsThread() {
  // A std::thread has no Qt event dispatcher, so start() warns and the timer never runs. The timer
  // is also destroyed on the thread that made it.
  std::thread([] {
    QTimer timer;
    timer.start(1000);
  }).join();
}

TEST(GuiThreadTest, TheTestMainFailsTheTestOnAQtThreadWarningFromAnyThread) {
  // The macro wants exactly one non-fatal failure containing this text. Its all-threads form is
  // needed because the warning is raised on the worker, not on the thread running the test.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(startTimerOffItsThread(), "Timers can only be used with threads");
}

}  // namespace
}  // namespace avrine::test_gui_thread
