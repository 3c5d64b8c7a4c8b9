#include "app/ui/window/setup/setup_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <memory>

#include "app/core/app_container.h"
#include "app/ui/window/common/window_fit.h"
#include "platform/services/persisted_sim_service.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"
#include "tests/app/ui/qt_test_app.h"
#include "tests/app/ui/window/container_window_fixture.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_setup_view {
namespace {

using SetupView::Action;

TEST(SetupRowsTest, EachStatusHasItsTextColourAndButton) {
  L10n::ScopedOverride english("en");
  struct Case {
    ServiceStatus status;
    std::string login, helper;
    bool good;
    std::optional<std::string> loginButton, helperButton;
    Action loginAction, helperAction;
  };
  const std::vector<Case> cases{
      {ServiceStatus::enabled, "On", "Installed", true, "Turn Off", std::nullopt, Action::turnOff, Action::none},
      // Waiting for a prompt that is up already: nothing to press.
      {ServiceStatus::requiresApproval, "Waiting for your approval", "Waiting for your password", false, std::nullopt,
       std::nullopt, Action::none, Action::none},
      {ServiceStatus::notRegistered, "Off", "Not installed", false, "Turn On", "Install…", Action::turnOn,
       Action::install},
      {ServiceStatus::notFound, "Off", "Not installed", false, "Turn On", "Install…", Action::turnOn, Action::install},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.status));
    const auto login = SetupView::loginRow(c.status);
    EXPECT_EQ(login.symbol, "power");
    EXPECT_EQ(login.title, "Open at login");
    EXPECT_EQ(login.status, c.login);
    EXPECT_EQ(login.good, c.good);
    EXPECT_EQ(login.button, c.loginButton);
    EXPECT_EQ(login.action, c.loginAction);
    const auto helper = SetupView::helperRow(c.status);
    EXPECT_EQ(helper.symbol, "bolt.batteryblock");
    EXPECT_EQ(helper.title, "Charge Control helper");
    EXPECT_EQ(helper.status, c.helper);
    EXPECT_EQ(helper.good, c.good);
    EXPECT_EQ(helper.button, c.helperButton);
    EXPECT_EQ(helper.action, c.helperAction);

    // A battery whose driver lets nothing limit charging: nothing to install, whatever the helper's status.
    const auto uncontrollable = SetupView::helperRow(c.status, false);
    EXPECT_EQ(uncontrollable.title, "Charge Control helper");
    EXPECT_EQ(uncontrollable.status, "Not available on this laptop");
    EXPECT_THAT(uncontrollable.explanation, ::testing::StartsWith("The battery’s driver doesn’t let Linux limit"));
    EXPECT_FALSE(uncontrollable.good);
    EXPECT_EQ(uncontrollable.button, std::nullopt);
    EXPECT_EQ(uncontrollable.action, Action::none);
    // The simulated battery, shown because no battery of this machine could be read: named, not its driver.
    const auto simulated = SetupView::helperRow(c.status, false, true);
    EXPECT_EQ(simulated.status, "Not available with a simulated battery");
    EXPECT_EQ(simulated.explanation,
              "Avrine couldn’t read a battery on this machine, so it shows a simulated one. A simulated battery has "
              "no charging to limit.");
    EXPECT_EQ(simulated.button, std::nullopt);
  }
  // What comes back, and when: at once at a quit, within the watchdog's time after a crash.
  EXPECT_THAT(SetupView::helperRow(ServiceStatus::notRegistered).explanation,
              ::testing::HasSubstr("It puts charging back as it found it as soon as Avrine quits, or within 10 "
                                   "minutes if Avrine crashes or stops responding."));
}

// The rows' symbols (the accent one and the status's green or orange) stand out from the row's card at
// 3:1, light and dark, with plain Fusion's colours and with a desktop's pale accent.
TEST(SetupRowsTest, RowSymbolsStandOutFromTheirCard) {
  test::qtApp();
  const std::unique_ptr<QStyle> style(views::fusionStyle());
  QPalette pale = views::darkPalette();
  pale.setColor(QPalette::Highlight, QColor(0x1c, 0x3a, 0x5e));
  for (const auto& [look, pal] : std::vector<std::pair<const char*, QPalette>>{
           {"light", style->standardPalette()}, {"dark", views::darkPalette()}, {"dark, deep accent", pale}})
    for (const auto tint : {std::optional<views::Tint>(), std::optional(views::Tint::green),
                            std::optional(views::Tint::orange)})
      EXPECT_GE(views::contrast(SetupView::symbolColour(pal, tint), views::cardFill(pal)), 3.0)
          << look << ", " << (tint ? static_cast<int>(*tint) : -1);
}

class SetupWindowTest : public ContainerWindowTest<SetupWindowView> {
 protected:
  SetupWindowView& make() {
    SetupWindowView::Context context{container->settings(), container->charge(), &loginItem,
                                     [this] { ++doneCalls; }};
    view = std::make_unique<SetupWindowView>(std::move(context));
    return *view;
  }
  QString status(const char* row) const {
    auto* r = find<QWidget>(row);
    return r ? r->findChild<views::Text*>("status")->text() : QString();
  }
  QString errorText() const { return view->findChild<views::SymbolLabel*>("error")->title()->text(); }
  bool errorShown() const { return !view->findChild<views::SymbolLabel*>("error")->isHidden(); }

  int doneCalls = 0;
};

TEST_F(SetupWindowTest, BothReadyOfferOnlyToTurnAutostartOff) {
  loginItem.registerService();
  enableHelper();
  container->charge().helper.refreshStatus();
  auto& v = make();
  EXPECT_EQ(status("loginRow"), "On");
  EXPECT_EQ(status("helperRow"), "Installed");
  QApplication::processEvents();
  EXPECT_TRUE(find<QWidget>("helperRow")->findChildren<QPushButton*>("rowButton").isEmpty());
  const auto buttons = find<QWidget>("loginRow")->findChildren<QPushButton*>("rowButton");
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), "Turn Off");
  EXPECT_EQ(v.findChild<QPushButton*>("openLoginItems"), nullptr) << "no folder to open";
}

// The autostart row switches autostart itself, both ways, and says why when it could not.
TEST_F(SetupWindowTest, TurnOffRemovesAutostartAndAFailureSaysWhy) {
  loginItem.registerService();
  auto& v = make();
  loginItem.failNext(SimService::Operation::unregistration, ServiceError{"the entry is read-only"});
  v.turnOff();
  loop.runPending();
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(errorText(), "Couldn’t turn it off: the entry is read-only");
  EXPECT_EQ(status("loginRow"), "On");

  find<QWidget>("loginRow")->findChild<QPushButton*>("rowButton")->click();
  loop.runPending();
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(status("loginRow"), "Off");
  EXPECT_EQ(loginItem.status(), ServiceStatus::notRegistered);

  // A removal that answers after the window is gone changes nothing.
  loginItem.registerService();
  v.refresh();
  v.turnOff();
  view.reset();
  loop.runPending();
  EXPECT_EQ(loginItem.status(), ServiceStatus::notRegistered);
}

TEST_F(SetupWindowTest, AFailedTurnOnShowsWhyAndASuccessfulOneClearsIt) {
  auto& v = make();
  EXPECT_EQ(status("loginRow"), "Off");
  EXPECT_FALSE(errorShown());

  loginItem.failNext(SimService::Operation::registration, ServiceError{"the autostart folder is read-only"});
  v.turnOn();
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(errorText(), "Couldn’t turn it on: the autostart folder is read-only");
  EXPECT_EQ(status("loginRow"), "Off");

  v.turnOn();
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(status("loginRow"), "On");
}

TEST_F(SetupWindowTest, ApprovalElsewhereShowsOnceTheAppIsActiveAgain) {
  loginItem.setNeedsApproval(true);
  loginItem.registerService();
  auto& v = make();
  EXPECT_EQ(status("loginRow"), "Waiting for your approval");
  loginItem.approve();
  EXPECT_EQ(status("loginRow"), "Waiting for your approval") << "no refresh of its own";
  v.refresh();
  EXPECT_EQ(status("loginRow"), "On");
}

// Install registers the helper first; charge control is on only while the helper is installed or
// waiting for approval, so a failed install does not bring setup back at every launch.
TEST_F(SetupWindowTest, InstallTurnsChargeControlOnOnlyForAHelperThatRegistered) {
  const auto chargeOn = [&] { return container->settings().charge->enabled; };
  const auto setChargeOn = [&](bool on) {
    container->settings().charge.modify([on](ChargeSettings& c) { c.enabled = on; });
  };

  setChargeOn(false);
  helperDaemon.failNext(SimService::Operation::registration, ServiceError{"authentication dismissed"});
  make().install();
  EXPECT_FALSE(chargeOn()) << "the registration failed";
  EXPECT_EQ(container->charge().helper.lastError.value(), std::optional<std::string>("authentication dismissed"));
  EXPECT_EQ(status("helperRow"), "Not installed");

  helperDaemon.setNeedsApproval(true);
  view->install();
  EXPECT_TRUE(chargeOn()) << "waiting for approval";
  EXPECT_EQ(status("helperRow"), "Waiting for your password");
  helperDaemon.refuse(ServiceError{"refused"});
  loop.runPending();
  EXPECT_FALSE(chargeOn()) << "refused: back off";

  helperDaemon.setNeedsApproval(false);
  view->install();
  loop.runPending();
  EXPECT_TRUE(chargeOn());
  EXPECT_EQ(status("helperRow"), "Installed");
}

// An Install that cannot be done says why under the rows, as the Charging page's button does; a later
// attempt clears the line.
TEST_F(SetupWindowTest, AFailedInstallSaysWhy) {
  auto& v = make();
  EXPECT_FALSE(errorShown());
  helperDaemon.failNext(SimService::Operation::registration, ServiceError{"systemd is not running on this system"});
  v.install();
  loop.runPending();
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(errorText(), "The helper could not be installed: systemd is not running on this system");
  EXPECT_EQ(status("helperRow"), "Not installed");

  find<QWidget>("helperRow")->findChild<QPushButton*>("rowButton")->click();
  loop.runPending();
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(status("helperRow"), "Installed");
}

// On the simulated machine the helper is started by hand: Install says it is installed only once a helper
// answers, never at once.
TEST_F(SetupWindowTest, OnTheSimulatedMachineInstalledWaitsForAHelperThatAnswers) {
  bool serving = false;
  PersistedSimService simulatedHelper(loop, SimStateFile(dir / "state.json"), "helper", [&] { return serving; });
  auto p = platform();
  p.helperDaemon = &simulatedHelper;
  container = std::make_unique<AppContainer>(std::move(p));
  auto& v = make();

  v.install();
  EXPECT_EQ(status("helperRow"), "Waiting for your password") << "the registration is still being carried out";
  loop.runPending();
  EXPECT_EQ(status("helperRow"), "Not installed");
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(errorText(), QString::fromStdString("The helper could not be installed: " +
                                                PersistedSimService::notServingError.description));
  EXPECT_EQ(container->charge().helper.status.value(), ServiceStatus::notRegistered);

  // The helper started by hand: the next look finds it.
  serving = true;
  v.refresh();
  EXPECT_EQ(status("helperRow"), "Installed");
  serving = false;
  v.refresh();
  EXPECT_EQ(status("helperRow"), "Not installed") << "a helper that stopped is not installed";

  serving = true;
  find<QWidget>("helperRow")->findChild<QPushButton*>("rowButton")->click();
  loop.runPending();
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(status("helperRow"), "Installed");
  // The service is this test's: the window and the container go before it.
  view.reset();
  settle();
  container.reset();
}

TEST_F(SetupWindowTest, TheCheckboxIsTheOppositeOfShowSetupAtLaunchAndDoneRunsOnDone) {
  auto& v = make();
  auto* box = v.findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  box->setChecked(true);
  EXPECT_FALSE(container->settings().showSetupAtLaunch.value());
  EXPECT_EQ(defaults.boolValue("showSetupAtLaunch"), false);
  container->settings().showSetupAtLaunch.set(true);
  EXPECT_FALSE(box->isChecked());

  auto* done = v.findChild<QPushButton*>("done");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->isDefault()) << "Return presses it";
  done->click();
  EXPECT_EQ(doneCalls, 1);
}

// The app's window on a laptop whose battery's driver offers neither thresholds nor a charge behaviour.
TEST_F(SetupWindowTest, OnABatteryThatCannotBeControlledTheHelperIsNotOffered) {
  container.reset();
  auto p = platform();
  p.chargeHardware.chargeVia = "none";
  container = std::make_unique<AppContainer>(std::move(p));
  auto window = makeSetupWindow(*container);
  settle();
  auto* helper = window->findChild<QWidget*>("helperRow");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->findChild<views::Text*>("status")->text(), "Not available on this laptop");
  EXPECT_TRUE(helper->findChildren<QPushButton*>("rowButton").isEmpty());
  auto* login = window->findChild<QWidget*>("loginRow");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->findChildren<QPushButton*>("rowButton").size(), 1) << "autostart is still offered";
  window.reset();
  settle();
  container->history().waitIdle();
}

TEST_F(SetupWindowTest, TheWindowIsTitledAndFixedInWidth) {
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    L10n::setCurrentLocale(locale);
    auto window = makeSetupWindow(*container);
    EXPECT_EQ(window->width(), 520);
    EXPECT_EQ(window->windowTitle().toStdString(),
              std::string(locale) == "de_DE" ? "Avrine einrichten" : "Set Up Avrine");
    EXPECT_GT(window->height(), 200);
  }
}

// Rows rebuilt while the window is on the screen are measured with it at once, whatever the window
// manager does (none at all included): the window takes the height its new rows need, the same as a
// window opened with them, whether a row loses its button (its text gets wider, fewer lines) or gains one.
TEST_F(SetupWindowTest, RowsRebuiltWhileTheWindowIsShownAreMeasuredAtOnce) {
  struct Case {
    const char* name;
    ServiceStatus from, to;
  };
  const Case cases[] = {
      {"the helper's Install button goes", ServiceStatus::notRegistered, ServiceStatus::requiresApproval},
      {"the helper's Install button comes", ServiceStatus::requiresApproval, ServiceStatus::notRegistered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container->charge().helper.status.set(c.to);
    int wanted = 0;
    {
      auto opened = makeSetupWindow(*container);
      opened->show();
      wanted = opened->height();
      opened->close();
    }
    EXPECT_GT(wanted, 200) << "both rows count";

    container->charge().helper.status.set(c.from);
    auto window = makeSetupWindow(*container);
    window->show();
    container->charge().helper.status.set(c.to);
    for (const char* row : {"loginRow", "helperRow"}) {
      auto* r = window->findChild<QWidget*>(row);
      ASSERT_NE(r, nullptr) << row;
      EXPECT_FALSE(r->isHidden()) << row;
    }
    EXPECT_EQ(window->height(), wanted);
    window->close();
    settle();
  }
}

// Every shown label has the lines its text needs at its width, and the window stays on the screen: when
// the line under the rows appears after a failed Install, the window makes room for it instead of taking
// the lines from the rows above.
TEST_F(SetupWindowTest, NoTextIsCutWhenTheLineUnderTheRowsAppears) {
  const auto expectEveryTextFits = [](QWidget& window, const char* when) {
    SCOPED_TRACE(when);
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      EXPECT_LE(needed, label->height()) << label->text().toStdString();
      if (!label->wordWrap()) EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
    }
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_LE(window.height() + WindowFit::decorationHeight(window), screen.height());
  };
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    L10n::setCurrentLocale(locale);
    container->charge().helper.status.set(ServiceStatus::notRegistered);
    auto window = makeSetupWindow(*container);
    window->show();
    settle();
    expectEveryTextFits(*window, "opened");

    helperDaemon.failNext(SimService::Operation::registration,
                          ServiceError{"systemd is not running on this system, so no service can be installed"});
    window->findChild<SetupWindowView*>()->install();
    loop.runPending();
    settle();
    ASSERT_FALSE(window->findChild<views::SymbolLabel*>("error")->isHidden());
    expectEveryTextFits(*window, "after the failed install");
    window->close();
    settle();
  }
}

}  // namespace
}  // namespace avrine::test_setup_view
