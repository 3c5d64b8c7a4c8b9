/*
 * Builds real Qt windows over a test container and checks how they open, close, come back and
 * report whether they can be seen. The factory functions are tested directly first, then through
 * SceneWindows, which finds its windows by name and keeps them between openings. Activation stands
 * in for the platform's application control, so a test reads the policy changes from a list.
 * Window state reaches the visibility reader through Qt events, which is why those tests process
 * events after each change and before each check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "app/ui/window/frame/main_window.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/frame/qt_fallback_window.h"
#include "app/ui/window/frame/scene_windows.h"
#include "app/ui/window/common/window_fit.h"
#include "app/ui/window/setup/setup_view.h"
#include "app/ui/window/common/window_visibility_reader.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_windows {
namespace {

// Keeps the calls in order as words. The tests compare the whole list, so an additional event
// fails them just as a missing one does.
struct Activation final : ApplicationActivation {
  std::vector<std::string> events;
  void setActivationPolicy(Policy p) override { events.push_back(p == Policy::regular ? "regular" : "accessory"); }
  void activateIgnoringOtherApps() override { events.push_back("activate"); }
};

class WindowsTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  // Qt widgets need an application object before the first one is built, so qtApp() comes first.
  WindowsTest() {
    test::qtApp();
    container = makeContainer();
  }
  // Runs before the members are destroyed: events still queued by a test's windows are delivered
  // while the container and the activation exist.
  ~WindowsTest() override { QApplication::processEvents(); }

  std::unique_ptr<AppContainer> container;
  Activation activation;
};

TEST_F(WindowsTest, WindowsHaveTheirTitlesAndSizes) {
  auto main = makeMainWindow(*container, true);
  EXPECT_EQ(main->windowTitle(), "Avrine");
  // 1000 by 720 as far as the test's screen holds it.
  EXPECT_EQ(main->size(), WindowFit::opening({1000, 720}, {820, 560}, QGuiApplication::primaryScreen()->availableGeometry(),
                                                WindowFit::decorationHeight(*main))
                                 .size);
  // The same 820 by 560 that the opening size above is given as its lower bound.
  EXPECT_EQ(main->minimumSize(), QSize(820, 560));

  auto setup = makeSetupWindow(*container);
  EXPECT_EQ(setup->width(), 520);
  EXPECT_EQ(setup->windowTitle(), "Set Up Avrine");
}

TEST_F(WindowsTest, FallbackWindowsHideOnCloseAndTellTheDelegate) {
  int closing = 0;
  bool done = false;
  // The first hook is for finishing, the second for closing. A plain close must run the second
  // once and leave `done` false.
  auto window = qtFallbackWindowFactory()(WindowID::setup, *container,
                                          FallbackWindowHooks{[&] { done = true; }, [&] { ++closing; }});
  window->bringToFront();
  EXPECT_TRUE(window->isVisible());
  window->close();
  EXPECT_EQ(closing, 1);
  EXPECT_FALSE(window->isVisible());
  window->bringToFront();
  EXPECT_TRUE(window->isVisible()) << "closing only hid it";
  EXPECT_FALSE(done);
  window->close();
}

TEST_F(WindowsTest, TheFallbackMainWindowsSettingsButtonWorks) {
  int opened = 0;
  auto window = qtFallbackWindowFactory([&] { ++opened; })(WindowID::main, *container, {});
  window->bringToFront();
  MainWindowView* view = nullptr;
  // The window is looked up among Qt's top-level widgets; asking for a visible one passes over a
  // hidden window of the same name.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "main" && top->isVisible()) view = mainWindowView(*top);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->settingsButton()->isEnabled()) << "an enabled button, not a greyed one";
  view->settingsButton()->click();
  EXPECT_EQ(opened, 1);
  window->close();
}

TEST_F(WindowsTest, SceneWindowsOpenByNameAndReturnToAccessoryWhenHidden) {
  SceneWindows scenes(*container, activation);
  scenes.open("panel");
  EXPECT_EQ(scenes.window(WindowID::main), nullptr);
  scenes.open("main");
  QWidget* main = scenes.window(WindowID::main);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->isVisible());
  scenes.open("main");
  EXPECT_EQ(scenes.window(WindowID::main), main) << "built once";

  main->close();
  // The whole list is this one word, so opening the window twice recorded nothing here, neither
  // "regular" nor "activate".
  EXPECT_EQ(activation.events, std::vector<std::string>{"accessory"});

  container->settings().showInMenuBar.set(false);
  scenes.open("setup");
  scenes.window(WindowID::setup)->close();
  EXPECT_EQ(activation.events, std::vector<std::string>{"accessory"}) << "no tray item: stays regular";
}

TEST_F(WindowsTest, VisibilityReaderFollowsShowMinimiseAndClose) {
  QWidget window;
  auto* view = new QWidget(&window);
  Observable<bool> visible{true};
  std::vector<bool> heard;
  auto sub = visible.subscribe([&](bool v) { heard.push_back(v); });
  // Starting from true shows that the reader corrects the value when it is built, without waiting
  // for an event.
  WindowVisibilityReader reader(view, visible);
  EXPECT_FALSE(visible.value()) << "not in a shown window yet";

  window.show();
  QApplication::processEvents();
  ASSERT_TRUE(window.windowHandle());
  EXPECT_TRUE(visible.value());

  window.showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(visible.value());

  window.showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(visible.value());

  window.close();
  QApplication::processEvents();
  EXPECT_FALSE(visible.value());
  // Written only when the value changed.
  for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_NE(heard[i], heard[i - 1]);
}

TEST_F(WindowsTest, VisibilityReaderFollowsTheViewIntoAnotherWindow) {
  QWidget first, second;
  auto* view = new QWidget(&first);
  Observable<bool> visible;
  WindowVisibilityReader reader(view, visible);
  second.show();
  QApplication::processEvents();
  EXPECT_FALSE(visible.value());
  // The reader follows the view, not the window it began in. setParent() hides a widget, so the
  // view needs its own show() although `second` is already on screen.
  view->setParent(&second);
  view->show();
  QApplication::processEvents();
  EXPECT_TRUE(visible.value());
  second.hide();
  QApplication::processEvents();
  EXPECT_FALSE(visible.value());
}

TEST_F(WindowsTest, TheMainWindowsSettingsButtonOpensTheOneSettingsWindow) {
  SceneWindows scenes(*container, activation);
  scenes.open("main");
  MainWindowView* view = mainWindowView(*scenes.window(WindowID::main));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->settingsButton()->isEnabled());
  view->settingsButton()->click();
  QWidget* settings = scenes.settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  // Closing must only hide the window: the click after it has to bring back the same pointer.
  settings->close();
  view->settingsButton()->click();
  EXPECT_EQ(scenes.settingsWindow(), settings) << "one window, shown again";
  EXPECT_TRUE(settings->isVisible());
  settings->close();
}

}  // namespace
}  // namespace avrine::test_windows
