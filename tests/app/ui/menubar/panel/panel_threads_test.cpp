#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

#include "app/sensors/network_service.h"
#include "app/ui/menubar/panel/panel_view.h"
#include "platform/tools/process_traffic.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_panel_threads {
namespace {

// The panel open on a whole container whose network service measures per-app traffic on its own scan
// thread: with a baseline stored, every per-app question of the panel's live loop runs a scan there and
// its answer starts on that thread. The test's thread is the GUI thread; the widgets' thread checks and
// the test main's handler of Qt's thread warnings stop the test where an answer touches the panel from
// the scan thread.
class PanelThreadsTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  PanelThreadsTest() {
    test::qtApp();
    AppPlatform p = platform();
    p.traffic = std::make_shared<SimTrafficTool>(clock);
    container = std::make_unique<AppContainer>(std::move(p));
    container->network().scanIfDue(clock.now());
    settle();
  }
  ~PanelThreadsTest() override {
    panel.reset();
    settle();
  }

  // Waits until the scan thread and the store are idle, then delivers what they posted, until nothing
  // more comes.
  void settle() {
    for (int round = 0; round < 100; ++round) {
      container->network().waitIdle();
      container->history().waitIdle();
      QApplication::processEvents();
      if (loop.runPending() == 0) return;
    }
    ADD_FAILURE() << "the answers did not settle";
  }

  std::unique_ptr<AppContainer> container;
  std::unique_ptr<PanelView> panel;
};

TEST_F(PanelThreadsTest, PerAppAnswersFromTheScanThreadReachTheOpenPanelOnTheMainLoop) {
  ASSERT_GT(container->network().storedScans(), 0) << "a stored scan leaves the baseline";
  panel = std::make_unique<PanelView>(
      PanelView::Inputs{container->monitor(), container->settings(), defaults, loop, clock, container->history()});
  panel->show();
  panel->isVisibleState().set(true);
  ASSERT_TRUE(panel->activity().visible());

  // Long enough for the first answer (which reloads the model first) and several after it (which the
  // panel applies at once): every second pass of the live loop asks.
  for (int pass = 0; pass < 8; ++pass) {
    settle();
    loop.advance(PanelActivity::kInterval);
  }
  settle();
  EXPECT_GE(panel->activity().passes(), 8);
  EXPECT_FALSE(panel->activity().network->apps.empty()) << "the per-app answers arrived";
  panel->isVisibleState().set(false);
}

}  // namespace
}  // namespace avrine::test_panel_threads
