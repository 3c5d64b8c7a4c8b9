/*
 * Builds the tray item on a simulated status item and checks the tooltip, the menu and the windows
 * it leads to. Settings held by the container feed the tray, which passes its menu to the status
 * item; a choice reported by that item comes back through the tray and opens a window, calls a
 * callback or leaves things as they are. The fixture's container, activation log and router are
 * shared by the parts under test, so the policy and the handed-over action can be read from
 * outside. Window scenes are built before the tray that uses them. The menu's rows are also
 * checked on their own, without any tray.
 */
#include "app/ui/menubar/tray/tray_item.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QImage>

#include "app/core/app_delegate.h"
#include "app/ui/menubar/shell/gui_shell.h"
#include "app/ui/window/frame/main_window.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/frame/qt_fallback_window.h"
#include "app/ui/window/frame/scene_windows.h"
#include "app/ui/window/common/window_fit.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_tray_item {
namespace {

class TrayItemTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  // The QApplication must exist before any widget is made, so it comes before the container. The
  // setup setting is switched off here, before a test body can launch the app.
  TrayItemTest() {
    test::qtApp();
    container = makeContainer();
    container->settings().showSetupAtLaunch.set(false);
  }
  // A destructor's body runs before the members are destroyed, so events still queued are handled
  // while the container, activation and router exist.
  ~TrayItemTest() override { QApplication::processEvents(); }

  std::unique_ptr<AppContainer> container;
  LoggingActivation activation;
  // Holds the address of activation, so it must stay declared after it: members are destroyed in
  // reverse order and the router goes first.
  OpenWindowProxy router{&activation};
};

TEST_F(TrayItemTest, TheAppStartsWithItsTrayItemAndOpensTheMainWindowOnTheOpenURL) {
  GuiShell gui(
      *container, router, activation, [] { return true; }, std::make_unique<SimStatusItem>());
  EXPECT_TRUE(gui.trayShown());
  EXPECT_TRUE(router.hasAction()) << "the shown tray item hands over its window-opening action";

  AppDelegate::Services s;
  s.mainLoop = &loop;
  s.router = &router;
  s.activation = &activation;
  s.defaults = &defaults;
  // The delegate gets its windows from the shell, so the URL below opens the window that the real
  // GUI would show. The fixture keeps ownership of everything the services point to.
  s.makeWindow = gui.fallbackWindows();
  AppDelegate delegate(std::move(s));
  // Set before the launch call; the delegate works on the fixture's own container, passed as a
  // plain pointer.
  delegate.container = container.get();
  delegate.applicationDidFinishLaunching();
  delegate.openURLs({"avrine://open"});

  QWidget* main = nullptr;
  // Top-level widgets can include hidden ones, hence the visibility test beside the title. No
  // event loop runs between the URL and this search, so the window has to be up when openURLs
  // returns.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Avrine") main = w;
  ASSERT_NE(main, nullptr);
  // 1000 by 720 as far as the test's screen holds it.
  EXPECT_EQ(main->size(), WindowFit::opening({1000, 720}, {820, 560}, QGuiApplication::primaryScreen()->availableGeometry(),
                                                WindowFit::decorationHeight(*main))
                                 .size);
  EXPECT_EQ(activation.policy(), ApplicationActivation::Policy::regular);
  main->close();
  // The history is left idle before the delegate, the shell and the container are torn down.
  container->history().waitIdle();
}

TEST_F(TrayItemTest, TheTooltipFollowsTheEstimate) {
  SceneWindows scenes(*container, activation);
  TrayItem tray(
      *container, router, activation, scenes, [] {}, std::make_unique<SimStatusItem>(false));
  // Nothing has been sampled yet, so the tooltip speaks of a missing battery.
  EXPECT_EQ(tray.toolTip(), "No battery\nThis system has no battery, so Avrine has nothing to measure.");
  // One sample replaces that first estimate, and the tooltip has to follow without a call on the
  // tray. The reference to the estimate is taken only afterwards.
  container->monitor().sample();
  const Estimate& e = container->monitor().estimate.value();
  // This tray shows no label: the label's text leads the tooltip, the status line follows.
  const Date now = container->clock().now();
  const auto label = MenuBarLabel::content(e, MenuBarMode::timeLeft, true, now, false, 0).text;
  ASSERT_TRUE(label.has_value());
  // The expected text is put together from the same functions the app offers, which pins how the
  // two parts are joined. The literal "60% · " below pins the content too, so an error shared by
  // both sides would not go unnoticed.
  EXPECT_EQ(tray.toolTip().toStdString(), *label + "\n" + trayToolTip(e, now, Simulation::none));
  EXPECT_TRUE(label->starts_with("60% · "));
  container->history().waitIdle();
}

// A battery that could not be read must not pass for a working one: the tooltip says it is simulated.
TEST(TrayToolTipTest, SaysWhenTheBatteryIsSimulated) {
  const Estimate& placeholder = Estimate::placeholder();
  const Date now(7.0e8);
  struct Case {
    Simulation simulation;
    const char* language;
    std::string note;
  };
  const std::vector<Case> cases{
      {Simulation::none, "en", ""},
      {Simulation::asked, "en", "\nSimulated battery"},
      {Simulation::fallback, "en", "\nSimulated battery: this machine’s battery could not be read"},
      {Simulation::fallback, "de", "\nSimulierter Akku: der Akku dieses Geräts ist nicht lesbar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Lives for one round of the loop, so both tooltips compared below are written in the row's
    // language.
    L10n::ScopedOverride language(std::string(c.language));
    // Comparing with the unsimulated tooltip leaves just the added note to be checked: for a
    // fallback in German, the same text plus the line beginning "Simulierter Akku".
    EXPECT_EQ(trayToolTip(placeholder, now, c.simulation), trayToolTip(placeholder, now, Simulation::none) + c.note);
  }
}

TEST_F(TrayItemTest, TheItemIsShownWhileTheSettingIsOnAndHandsOverItsActionWhenShown) {
  // Switched off before the tray is built, so its constructor has to read the setting; the later
  // changes test that it also follows it.
  container->settings().showInMenuBar.set(false);
  SceneWindows scenes(*container, activation);
  TrayItem tray(
      *container, router, activation, scenes, [] {}, std::make_unique<SimStatusItem>(false));
  EXPECT_FALSE(tray.shown());
  EXPECT_FALSE(router.hasAction()) << "requests go to the fallback windows meanwhile";
  container->settings().showInMenuBar.set(true);
  EXPECT_TRUE(tray.shown());
  EXPECT_TRUE(router.hasAction());
  // Hidden again, the action handed over stays in use.
  container->settings().showInMenuBar.set(false);
  EXPECT_FALSE(tray.shown());
  EXPECT_TRUE(router.hasAction());
}

TEST_F(TrayItemTest, OpenAppShowsTheSceneMainWindowAsARegularApp) {
  SceneWindows scenes(*container, activation);
  TrayItem tray(
      *container, router, activation, scenes, [] {}, std::make_unique<SimStatusItem>(false));
  tray.openApp();
  // Fatal on failure, because the lines below dereference the window.
  ASSERT_NE(scenes.window(WindowID::main), nullptr);
  EXPECT_TRUE(scenes.window(WindowID::main)->isVisible());
  EXPECT_EQ(activation.policy(), ApplicationActivation::Policy::regular);
  scenes.window(WindowID::main)->close();
  // With its window closed the app gives up its regular policy again.
  EXPECT_EQ(activation.policy(), ApplicationActivation::Policy::accessory);
}

TEST(TrayMenuTest, ChargeControlAndTopUpAreCheckItemsWithTheirState) {
  struct Case {
    const char* name;
    bool on, toppingUp, canTopUp;
    // In these rows Top Up can be chosen when charge control is on and Top Up is allowed, or when
    // one is already running. The last row has canTopUp false and is still enabled, as otherwise a
    // running Top Up could not be stopped.
    bool topUpEnabled;
  };
  const Case cases[] = {
      {"charge control off: Top Up cannot be chosen", false, false, true, false},
      {"on, and Top Up allowed", true, false, true, true},
      {"on, without the right to Top Up", true, false, false, false},
      {"topping up: it can be stopped", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = TrayMenu::entries(c.on, c.toppingUp, c.canTopUp);
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.label);
    // The order matters beyond the labels: the empty ones take places 2 and 5, which puts Charge
    // Control at 3 and Top Up at 4, the indexes used by the other menu tests.
    EXPECT_EQ(labels, (std::vector<std::string>{"Open Avrine", "Show Panel", "", "Charge Control", "Top Up", "",
                                                "Settings…", "Quit Avrine"}));
    EXPECT_EQ(entries[3].checked, std::optional<bool>(c.on));
    EXPECT_EQ(entries[4].checked, std::optional<bool>(c.toppingUp));
    EXPECT_EQ(entries[4].enabled, c.topUpEnabled);
    // No value at all means an entry without a check mark, which differs from an unchecked one
    // holding false.
    EXPECT_FALSE(entries[0].checked.has_value());
  }
}

TEST(TrayMenuTest, OnALaptopWithoutChargeControlTheEntrySaysSoAndCannotBeChosen) {
  const auto entries = TrayMenu::entries(false, false, true, false);
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[3].id, TrayMenu::chargeControl);
  EXPECT_EQ(entries[3].label, "Charge Control isn’t available on this laptop") << "the Charging page's words";
  EXPECT_FALSE(entries[3].enabled);
  EXPECT_FALSE(entries[3].checked.has_value());
  EXPECT_FALSE(entries[4].enabled) << "nor Top Up";
  // The simulated battery, shown for want of a readable one, is the reason, not the laptop.
  const auto simulated = TrayMenu::entries(false, false, true, false, true);
  // Just the fifth argument differs from the call before, so it alone decides between the two
  // reasons.
  EXPECT_EQ(simulated[3].label, "Charge Control isn’t available with a simulated battery");
  EXPECT_FALSE(simulated[3].enabled);
}

TEST_F(TrayItemTest, TheMenuFollowsTheSettingsAndItsEntriesAct) {
  SceneWindows scenes(*container, activation);
  auto owned = std::make_unique<SimStatusItem>(false);
  // The reference is taken before ownership moves into the tray. It stays usable as long as the
  // tray keeps the item.
  SimStatusItem& item = *owned;
  int quits = 0, clicks = 0;
  TrayItem tray(
      *container, router, activation, scenes, [&] { ++quits; }, std::move(owned));
  // Choosing the panel in the menu involves no click on the icon, so the handler is called without
  // a point.
  tray.onClick = [&](std::optional<ScreenPoint> at) {
    ++clicks;
    EXPECT_FALSE(at.has_value());
  };
  bool toppedUp = false;
  // Two steps: the outer function is asked for the action, and the action it returns takes true to
  // start.
  tray.topUp = [&] { return std::function<void(bool)>([&](bool start) { toppedUp = start; }); };
  tray.updateMenu();
  ASSERT_EQ(item.menu().size(), 8u);
  EXPECT_EQ(item.menu(), tray.menuEntries());

  // Consent is given once and stays; from here on the enabled flag alone moves the check mark. The
  // item's menu is read straight after each change, with no further updateMenu call.
  container->settings().chargeConsent.set(true);
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });
  EXPECT_EQ(item.menu()[3].checked, std::optional<bool>(true)) << "Charge Control shows that it is on";
  EXPECT_TRUE(item.menu()[4].enabled);
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  EXPECT_EQ(item.menu()[3].checked, std::optional<bool>(false));
  EXPECT_FALSE(item.menu()[4].enabled);
  // Switched on again because Top Up is disabled while charge control is off.
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });

  // Chosen in the tray's menu, as the item reports it.
  item.onMenuEntry(TrayMenu::topUp);
  EXPECT_TRUE(toppedUp);
  item.onMenuEntry(TrayMenu::panel);
  EXPECT_EQ(clicks, 1);
  item.onMenuEntry(TrayMenu::quit);
  EXPECT_EQ(quits, 1);
  item.onMenuEntry(TrayMenu::openApp);
  EXPECT_EQ(activation.policy(), ApplicationActivation::Policy::regular);
  // Closes the window opened by the last entry before the scenes go out of scope. The list is a
  // copy, so closing windows does not disturb the loop.
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  container->history().waitIdle();
}

TEST_F(TrayItemTest, WhereChargeControlCannotWorkItsEntryIsDisabledAndDoesNothing) {
  AppPlatform p = platform();
  p.chargeHardware.chargeVia = "none";
  // The new container is complete before the assignment destroys the fixture's first one. The
  // setup setting was made on the old one and is therefore made again.
  container = std::make_unique<AppContainer>(std::move(p));
  container->settings().showSetupAtLaunch.set(false);
  SceneWindows scenes(*container, activation);
  auto owned = std::make_unique<SimStatusItem>(false);
  SimStatusItem& item = *owned;
  TrayItem tray(*container, router, activation, scenes, [] {}, std::move(owned));
  tray.updateMenu();
  ASSERT_EQ(item.menu().size(), 8u);
  EXPECT_FALSE(item.menu()[3].enabled);
  EXPECT_EQ(item.menu()[3].label, "Charge Control isn’t available on this laptop");
  // The simulated item reports the choice although the entry is disabled, so the tray itself has
  // to ignore it.
  item.onMenuEntry(TrayMenu::chargeControl);
  // Charge control counts as on only with both the flag and the consent, so the check holds if
  // either is missing.
  EXPECT_FALSE(container->settings().charge->enabled && container->settings().chargeConsent.value());
  EXPECT_EQ(scenes.window(WindowID::main), nullptr) << "no window opens for a consent that cannot help";
  container->history().waitIdle();
}

// Without the helper, switching charge control on could only fail: the entry opens the Charging page,
// where the missing helper is said and installed, instead of leaving the reason to the log.
TEST_F(TrayItemTest, ChargeControlWithoutTheHelperOpensTheChargingPage) {
  SceneWindows scenes(*container, activation);
  auto owned = std::make_unique<SimStatusItem>(false);
  SimStatusItem& item = *owned;
  TrayItem tray(*container, router, activation, scenes, [] {}, std::move(owned));
  tray.updateMenu();
  // States what the rest depends on: a fixture whose helper was enabled would take another path
  // and prove nothing here.
  ASSERT_NE(container->charge().helper.status.value(), ServiceStatus::enabled);
  ASSERT_TRUE(item.menu()[3].enabled) << "the helper can be installed";
  item.onMenuEntry(TrayMenu::chargeControl);
  ASSERT_NE(scenes.window(WindowID::main), nullptr);
  EXPECT_TRUE(scenes.window(WindowID::main)->isVisible());
  MainWindowView* view = mainWindowView(*scenes.window(WindowID::main));
  ASSERT_NE(view, nullptr);
  // A visible window is not enough; the choice must also have selected the Charging page.
  EXPECT_EQ(view->selection(), std::optional(SidebarItem::charging));
  EXPECT_FALSE(container->settings().charge->enabled && container->settings().chargeConsent.value());
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  container->history().waitIdle();
}

}  // namespace
}  // namespace avrine::test_tray_item
