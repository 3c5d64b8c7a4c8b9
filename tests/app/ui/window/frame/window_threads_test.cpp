#include <gtest/gtest.h>

#include <QApplication>

#include "app/history/main_view_model.h"
#include "app/sensors/network_service.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/network/network_live.h"
#include "app/ui/window/apps/apps_page.h"
#include "app/ui/window/network/network_page.h"
#include "app/ui/window/thermals/thermals_page.h"
#include "platform/process/process_table.h"
#include "platform/tools/process_traffic.h"
#include "tests/app/ui/window/container_window_fixture.h"

namespace avrine::test_window_threads {
namespace {

// The main window on a whole container whose services answer from their own threads: the network
// service scans per-app traffic on its scan thread (a baseline is stored first, so every per-app
// question runs a scan there) and the energy per app is measured on the top-apps executor, over the
// simulated machine's processes. The test's thread is the GUI thread; the widgets' thread checks and the
// test main's handler of Qt's thread warnings stop the test where an answer touches a page from another
// thread.
class WindowThreadsTest : public ContainerWindowTest<MainWindowView> {
 protected:
  void SetUp() override {
    ContainerWindowTest::SetUp();
    container.reset();
    AppPlatform p = platform();
    p.traffic = std::make_shared<SimTrafficTool>(clock);
    p.processes = std::make_unique<SimProcessTable>(clock);
    container = std::make_unique<AppContainer>(std::move(p));
    container->network().scanIfDue(clock.now());
    drain();
    view = std::make_unique<MainWindowView>(mainWindowContext());
    view->resize(1000, 720);
    view->show();
    settle();
  }
  void TearDown() override {
    if (view) view->close();
    view.reset();
    drain();
    ContainerWindowTest::TearDown();
  }

  // Waits until the services' threads and the store are idle, then delivers what they posted, until
  // nothing more comes.
  void drain() {
    for (int round = 0; round < 100; ++round) {
      container->network().waitIdle();
      container->monitor().topApps().waitIdle();
      container->history().waitIdle();
      settle();
      if (loop.runPending() == 0) return;
    }
    ADD_FAILURE() << "the answers did not settle";
  }
};

TEST_F(WindowThreadsTest, TheNetworkPagesPerAppAnswersComeFromTheScanThreadOnTheMainLoop) {
  ASSERT_GT(container->network().storedScans(), 0) << "a stored scan leaves the baseline";
  view->select(SidebarItem::network);
  settle();
  auto* network = dynamic_cast<NetworkPage*>(view->page());
  ASSERT_NE(network, nullptr);
  ASSERT_TRUE(network->live()->running());

  // The first answer reloads the model first, the ones after it are applied at once; every second pass
  // asks.
  for (int pass = 0; pass < 8; ++pass) {
    drain();
    loop.advance(NetworkLiveLoop::kInterval);
  }
  drain();
  EXPECT_GE(network->live()->passes(), 8);
  EXPECT_FALSE(network->live()->live().apps.empty()) << "the per-app answers arrived";
}

TEST_F(WindowThreadsTest, TheAppsPageShowsEnergyMeasuredOnTheTopAppsExecutor) {
  view->select(SidebarItem::apps);
  settle();
  ASSERT_NE(dynamic_cast<AppsPage*>(view->page()), nullptr);
  BatteryMonitor& monitor = container->monitor();

  // On battery: the first sample's scan takes the counters, the next one (a scan spacing later) the
  // energy since, which lands in the history; the sample after that reloads the window's model.
  monitor.sample();
  drain();
  loop.advance(BatteryMonitor::kTopAppsSpacing + 10);
  monitor.sample();
  drain();
  loop.advance(60);
  monitor.sample();
  drain();
  ASSERT_NE(view->model(), nullptr);
  EXPECT_FALSE(view->model()->apps.value().empty()) << "the energy per app reached the apps page's model";
  EXPECT_NE(dynamic_cast<AppsPage*>(view->page()), nullptr);
}

}  // namespace
}  // namespace avrine::test_window_threads
