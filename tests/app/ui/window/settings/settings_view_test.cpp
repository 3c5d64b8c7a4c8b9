#include "app/ui/window/settings/settings_view.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QStyle>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <fstream>

#include "app/core/app_container.h"
#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
#include "app/ui/updates/update_banner.h"
#include "app/ui/window/common/form_controls.h"
#include "platform/log/log_sinks.h"
#include "platform/services/xdg_login_item.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"
#include "tests/app/ui/window/container_window_fixture.h"

namespace avrine::test_settings_view {
namespace {

using namespace SettingsView;

// For the functions that decide without a window; it needs nothing beyond what `Texts` sets up.
class SettingsDecisionsTest : public Texts {};

// The first argument stands for the menu bar switch and the second for network tracking. Each
// controls its own part of the state, and turning the first off also swaps the caption for one
// that says how to reach the panel.
TEST_F(SettingsDecisionsTest, GeneralFollowsTheMenuBarAndNetworkSwitches) {
  L10n::setCurrentLocale("en_US");
  const GeneralState shown = general(true, true);
  EXPECT_TRUE(shown.menuBarControlsEnabled);
  EXPECT_EQ(shown.menuBarCaption,
            "While charging, the tray shows the next milestone: 80% (or your charge limit), then full.");
  EXPECT_TRUE(shown.perAppNetworkEnabled);
  const GeneralState hidden = general(false, false);
  EXPECT_FALSE(hidden.menuBarControlsEnabled);
  EXPECT_EQ(hidden.menuBarCaption, "Open Avrine from your desktop’s app launcher, or run avrine, to see the panel.");
  EXPECT_FALSE(hidden.perAppNetworkEnabled);
}

// The sample clock time is 17:58 of today in the user's style, whatever the time now.
TEST_F(SettingsDecisionsTest, MenuBarModeLabelsShowTheSampleClockTime) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
      {"en_US", {"Time left (3:42)", "Clock time (5:58 PM)", "Both (3:42 · 5:58 PM)", "Icon only"}},
      {"de_DE", {"Restzeit (3:42)", "Uhrzeit (17:58)", "Beides (3:42 · 17:58)", "Nur Symbol"}},
  };
  for (const auto& [locale, labels] : cases) {
    SCOPED_TRACE(locale);
    L10n::setCurrentLocale(locale);
    std::vector<std::string> got;
    // This order fixes the indexes: `got[1]` is the label for the clock time, which the inner loop
    // takes apart.
    for (auto m : {MenuBarMode::timeLeft, MenuBarMode::until, MenuBarMode::both, MenuBarMode::iconOnly})
      got.push_back(menuBarModeLabel(m, kNow));
    EXPECT_EQ(got, labels);
    // The sample must not move with the hour, so three moments across one day have to give the
    // text found between the label's brackets. In "Uhrzeit (17:58)" the bracket is at 8 and the
    // length is 15, so 15 - 8 - 2 = 5 characters are taken: "17:58".
    for (double hour : {0.5, 12.0, 23.9})
      EXPECT_EQ(sampleClockTime(Date::fromUnix(1709596800 + hour * 3600)),
                got[1].substr(got[1].find('(') + 1, got[1].size() - got[1].find('(') - 2));
  }
}

// Units step by 1000, so 1000 GB reads 1 TB. Zero and negative limits both come out as 0 KB, so a
// stray negative number never shows a minus sign.
TEST_F(SettingsDecisionsTest, DataLimitsInDecimalUnits) {
  L10n::setCurrentLocale("en_US");
  const std::vector<std::pair<int, std::string>> cases{{1, "1\u00a0GB"},    {5, "5\u00a0GB"}, {20, "20\u00a0GB"},
                                                       {1000, "1\u00a0TB"}, {0, "0\u00a0KB"}, {-3, "0\u00a0KB"}};
  for (const auto& [gb, text] : cases) EXPECT_EQ(dataLimitLabel(gb), text) << gb;
}

// The threshold is stored in Celsius and only shown in Fahrenheit: 95 gives 95 × 9 / 5 + 32 = 203,
// and the limits 70 and 105 become 158 and 221.
TEST_F(SettingsDecisionsTest, TheTemperatureStepperUsesTheLocalesUnit) {
  const auto f = temperatureStepper(95, "en_US");
  EXPECT_TRUE(f.fahrenheit);
  EXPECT_EQ(f.value, 203);
  EXPECT_EQ(f.minimum, 158);
  EXPECT_EQ(f.maximum, 221);
  EXPECT_EQ(f.step, 5);
  L10n::setCurrentLocale("en_US");
  EXPECT_EQ(temperatureStepper(95, "en_US").label, "Alert above 203\u00a0°F");
  // One step up shows 208 and stores 98; the top, 221, stores 105.
  EXPECT_EQ(thresholdFromStepper(208, true), 98);
  EXPECT_EQ(thresholdFromStepper(221, true), 105);
  EXPECT_EQ(thresholdFromStepper(158, true), 70);

  // English is still the current locale here; the unit follows the locale passed in, so no
  // conversion takes place.
  const auto c = temperatureStepper(95, "de_DE");
  EXPECT_FALSE(c.fahrenheit);
  EXPECT_EQ(c.value, 95);
  EXPECT_EQ(c.minimum, 70);
  EXPECT_EQ(c.maximum, 105);
  EXPECT_EQ(thresholdFromStepper(100, false), 100);
}

// The arguments are the alert switch, the percentage where Power Saver turns on and the alert's
// own percentage. The line appears only if the alert is on, the automation is set and the two
// numbers differ; its button offers the alert's number.
TEST_F(SettingsDecisionsTest, TheLowPowerLineShowsOnlyWhenTheTwoPercentagesDiffer) {
  L10n::setCurrentLocale("en_US");
  EXPECT_EQ(lowPowerLine(true, 15, 20), (LowPowerLine{"Power Saver turns on at 15% (Charge Control).", "Use 20%"}));
  EXPECT_EQ(lowPowerLine(false, 15, 20), std::nullopt) << "the low-percentage alert is off";
  EXPECT_EQ(lowPowerLine(true, 20, 20), std::nullopt) << "already the same";
  EXPECT_EQ(lowPowerLine(true, std::nullopt, 20), std::nullopt) << "no Low Power Mode automation";
}

TEST_F(SettingsDecisionsTest, NetworkAndUpdatesStates) {
  L10n::setCurrentLocale("en_US");
  EXPECT_EQ(network(false), (NetworkState{false, "Needs “Track network usage”, in the General tab."}));
  EXPECT_TRUE(network(true).enabled);

  // The flags mean, in order, that automatic checks are on, that a check is running and that an
  // update is on offer. The first decides whether automatic installing can be changed, the second
  // renames and disables the button, and the third drops the message.
  const std::optional<std::string> latest = "Avrine 0.1.0 is the latest version.";
  EXPECT_EQ(updates(true, false, false, latest), (UpdatesState{true, "Check Now", true, latest}));
  EXPECT_EQ(updates(false, true, false, std::nullopt), (UpdatesState{false, "Checking…", false, std::nullopt}));
  EXPECT_EQ(updates(true, false, true, latest).message, std::nullopt) << "the banner shows instead";
  EXPECT_EQ(versionLabel(""), "Avrine 0");
}

// The selected tab's height, within the room the screen leaves, never below the least.
TEST_F(SettingsDecisionsTest, TheWindowTakesWhatItShowsNeedsWithinTheScreen) {
  struct Case {
    const char* name;
    std::vector<int> needs;
    std::optional<int> room;
    int height;
  };
  // The need is cut to the room first and raised to the least height last. So 1048 in a room of
  // 700 gives 700, but on a screen only 200 high the least height wins, even though it does not
  // fit. Without a screen nothing is cut.
  const std::vector<Case> cases{
      {"a tab that fits", {654}, 1200, 654},
      {"a tab taller than the screen", {1048}, 700, 700},
      {"no screen", {1048}, std::nullopt, 1048},
      {"a small tab keeps the least height", {120}, 700, kMinimumHeight},
      {"a screen shorter than the least height", {654}, 200, kMinimumHeight},
  };
  for (const auto& c : cases) EXPECT_EQ(windowHeight(c.needs, c.room), c.height) << c.name;
}

// The message names only the folder's last part, and a trailing slash must not leave that part
// blank. On an error the system's reason is shown if there is one; an unreadable file without a
// reason is named instead.
TEST_F(SettingsDecisionsTest, ExportResultsSayWhereWhatWasReplacedAndWhy) {
  L10n::setCurrentLocale("en_US");
  EXPECT_EQ(exportResult("/home/ada/Desktop", false, std::nullopt), "Exported to Desktop.");
  EXPECT_EQ(exportResult("/home/ada/Desktop/", false, std::nullopt), "Exported to Desktop.");
  EXPECT_EQ(exportResult("/home/ada/Desktop", true, std::nullopt),
            "Exported to Desktop, replacing the earlier export.");
  EXPECT_EQ(exportResult("/x", false,
                         HistoryExportError{HistoryExportError::Kind::unwritable, "samples.csv", "Permission denied"}),
            "Couldn’t export: Permission denied");
  EXPECT_EQ(exportResult("/x", false, HistoryExportError{HistoryExportError::Kind::unreadable, "daily.csv", {}}),
            "Couldn’t export: Couldn’t read daily.csv");
  EXPECT_EQ(exportPanelMessage(), "Choose a folder for samples.csv, app_usage.csv, app_net.csv and daily.csv");
}

// The tag is what gets stored, so it must lead back to the same tab. A missing or unknown tag,
// such as one that no longer names a tab, falls back to General.
TEST_F(SettingsDecisionsTest, TabsReadBackFromTheirTags) {
  for (Tab t : {Tab::general, Tab::alerts, Tab::updates, Tab::history}) EXPECT_EQ(tabFromTag(std::string(tag(t))), t);
  EXPECT_EQ(tabFromTag(std::nullopt), Tab::general);
  EXPECT_EQ(tabFromTag(std::string("shortcuts")), Tab::general);
}

// The window -----------------------------------------------------------------------------------------

class SettingsWindowTest : public ContainerWindowTest<SettingsWindowView> {
 protected:
  // Builds the view on the fixture's container, with `login` in place of the simulated login item
  // if given. The callbacks read the fixture's fields when they run, so a test can change `chosen`
  // or `desktopCalendar` after the view exists. Assigning `view` creates the new view before the
  // old one goes, so tests that reopen the window reset it first.
  SettingsWindowView& make(Service* login = nullptr) {
    SettingsWindowView::Context context{container->settings(),
                                        container->history(),
                                        container->updates(),
                                        &notifications,
                                        login ? login : &loginItem,
                                        "updates.example.org",
                                        "0.1.0",
                                        [this](const std::string&, const std::string&) {
                                          ++folderDialogs;
                                          return chosen;
                                        },
                                        [this] { ++testNotifications; },
                                        [this] { ++settingsOpened; },
                                        &container->calendar(),
                                        [this] { return desktopCalendar; }};
    view = std::make_unique<SettingsWindowView>(std::move(context));
    return *view;
  }
  // Lets the history store finish its work and delivers its answers.
  void finishWork() {
    // The order matters: the store must be idle before the loop runs, or its answers might not be
    // queued yet, and Qt's events come last so that the window has taken the answers in.
    container->history().waitIdle();
    loop.runPending();
    QApplication::processEvents();
  }

  // What the folder dialog returns; empty stands for a cancelled dialog.
  std::optional<std::filesystem::path> chosen;
  std::filesystem::path desktopCalendar;  // none
  // Counts the dialogs opened, so a test can also prove that none was.
  int folderDialogs = 0;
  int testNotifications = 0;
  int settingsOpened = 0;
};

TEST_F(SettingsWindowTest, TheChosenTabIsKeptAndReopened) {
  auto& v = make();
  EXPECT_EQ(v.tab(), Tab::general) << "the first opening";
  v.setTab(Tab::history);
  EXPECT_EQ(defaults.string("settings.tab"), std::optional<std::string>("history"));
  // The old view is destroyed first, so the new one can know the tab only from the stored value.
  view.reset();
  EXPECT_EQ(make().tab(), Tab::history);
  auto* tabs = find<QTabWidget>("tabs");
  ASSERT_NE(tabs, nullptr);
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
  EXPECT_EQ(titles, (QStringList{"General", "Alerts", "Updates", "History"}));
}

// A switch that depends on another is greyed out but keeps its state and its stored value, so
// turning the other one back on restores the user's choice. The controls are looked up by name
// again after a change rather than kept from before it.
TEST_F(SettingsWindowTest, DisabledControlsKeepTheirValues) {
  auto& s = container->settings();
  s.trackNetworkApps.set(true);
  make();
  EXPECT_TRUE(find<QComboBox>("menuBarMode")->isEnabled());
  s.showInMenuBar.set(false);
  EXPECT_FALSE(find<QComboBox>("menuBarMode")->isEnabled());
  EXPECT_FALSE(find<ToggleSwitch>("showPercentInMenuBar")->isEnabled());
  EXPECT_EQ(find<views::Text>("menuBarCaption")->text(),
            "Open Avrine from your desktop’s app launcher, or run avrine, to see the panel.");

  s.trackNetwork.set(false);
  EXPECT_FALSE(find<ToggleSwitch>("trackNetworkApps")->isEnabled());
  EXPECT_TRUE(find<ToggleSwitch>("trackNetworkApps")->isChecked());
  EXPECT_TRUE(s.trackNetworkApps.value());
  EXPECT_FALSE(find<ToggleSwitch>("dataLimitAlert")->isEnabled());
  EXPECT_EQ(find<views::Text>("networkCaption")->text(), "Needs “Track network usage”, in the General tab.");
  s.trackNetwork.set(true);
  EXPECT_TRUE(find<ToggleSwitch>("trackNetworkApps")->isEnabled());

  // Choosing a row writes its value at once.
  auto* mode = find<QComboBox>("menuBarMode");
  s.showInMenuBar.set(true);
  mode = find<QComboBox>("menuBarMode");
  mode->setCurrentIndex(3);
  // `setCurrentIndex` does not emit `activated`, which Qt reserves for a choice made by the user,
  // so the test emits it to stand in for a click on that row.
  emit mode->activated(3);
  EXPECT_EQ(s.menuBarMode.value(), MenuBarMode::iconOnly);
  EXPECT_EQ(defaults.string("menuBarMode"), std::optional<std::string>("iconOnly"));
}

TEST_F(SettingsWindowTest, AFailedLoginItemRequestIsLoggedAndTheSwitchShowsTheRealState) {
  auto sink = std::make_shared<CapturingLogSink>();
  // The log sink is shared by the process. It is put back on the last line, so use only checks
  // that continue after a failure in between; an `ASSERT` would leave the capturing sink in place.
  const auto previous = Logger::sink();
  Logger::setSink(sink);
  auto& v = make();
  EXPECT_FALSE(find<ToggleSwitch>("openAtLogin")->isChecked());

  // Only the next registration fails, so the second attempt further down goes through with nothing
  // reset.
  loginItem.failNext(SimService::Operation::registration, ServiceError{"not allowed"});
  find<ToggleSwitch>("openAtLogin")->setChecked(true);
  EXPECT_FALSE(v.launchAtLogin());
  EXPECT_FALSE(find<ToggleSwitch>("openAtLogin")->isChecked()) << "springs back";
  std::size_t errors = 0;
  for (const auto& line : sink->lines()) errors += line.message == "login item: not allowed";
  // Exactly one error: springing back must not count as a second request that fails and logs
  // again.
  EXPECT_EQ(errors, 1u);

  find<ToggleSwitch>("openAtLogin")->setChecked(true);
  EXPECT_TRUE(v.launchAtLogin());
  EXPECT_EQ(loginItem.status(), ServiceStatus::enabled);
  find<ToggleSwitch>("openAtLogin")->setChecked(false);
  // Unregistering is finished on the loop, so the status is read only after the pending work has
  // run.
  loop.runPending();
  EXPECT_EQ(loginItem.status(), ServiceStatus::notRegistered);
  Logger::setSink(previous);
}

// The real autostart entry in a temporary configuration folder: the switch reads what the file says.
TEST_F(SettingsWindowTest, TheAutostartEntryRoundTrips) {
  test::TempDir config;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied, because `setenv` may invalidate the pointer that `getenv` returned. No
  // value at all is kept apart from an empty one, so that the end of the test can restore either.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  // Set before the login item is created, so that the entry lands in the temporary folder and not
  // in the user's own configuration.
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  {
    XdgLoginItem item("org.avrine.Avrine", "/usr/bin/avrine", loop);
    auto& v = make(&item);
    EXPECT_FALSE(v.launchAtLogin());
    find<ToggleSwitch>("openAtLogin")->setChecked(true);
    EXPECT_TRUE(std::filesystem::exists(config / "autostart" / "org.avrine.Avrine.desktop"));
    EXPECT_EQ(item.status(), ServiceStatus::enabled);
    // The second view starts with no memory of the first, so its switch can only come from the
    // entry on disk. The view is also reset at the end of the block, since it holds a pointer to
    // `item` and must go first.
    view.reset();
    EXPECT_TRUE(make(&item).launchAtLogin()) << "read when the window is made";
    find<ToggleSwitch>("openAtLogin")->setChecked(false);
    loop.runPending();
    EXPECT_EQ(item.status(), ServiceStatus::notRegistered);
    view.reset();
  }
  before ? setenv("XDG_CONFIG_HOME", before->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsWindowTest, AlertRowsAppearWithTheirSwitches) {
  auto& s = container->settings();
  // 15 against the alert's 20 makes the two percentages differ, which is what brings up the button
  // that aligns them.
  s.charge.modify([](ChargeSettings& c) { c.lowPowerBelow = 15; });
  s.lowPercentThreshold.set(20);
  auto& v = make();
  v.setTab(Tab::alerts);
  EXPECT_NE(find<QComboBox>("lowPercentThreshold"), nullptr);
  auto* align = find<QPushButton>("alignLowPower");
  ASSERT_NE(align, nullptr);
  EXPECT_EQ(align->text(), "Use 20%");
  // The click writes the alert's 20 into the charge settings; the alert's own threshold is left
  // alone. With both equal the button has no reason to stay.
  align->click();
  EXPECT_EQ(s.charge->lowPowerBelow, std::optional<int>(20));
  EXPECT_EQ(find<QPushButton>("alignLowPower"), nullptr) << "the two are the same now";

  s.lowPercentAlert.set(false);
  // Here the row is removed, not greyed out as on the General tab, so the lookup finds nothing
  // while the setting keeps its 20.
  EXPECT_EQ(find<QComboBox>("lowPercentThreshold"), nullptr);
  EXPECT_EQ(s.lowPercentThreshold.value(), 20) << "kept while hidden";

  EXPECT_EQ(find<Stepper>("tempAlertThreshold"), nullptr);
  s.tempAlert.set(true);
  auto* stepper = find<Stepper>("tempAlertThreshold");
  ASSERT_NE(stepper, nullptr);
  EXPECT_EQ(stepper->value(), 203) << "en_US writes temperatures in Fahrenheit";
  stepper->plusButton()->click();
  // One step takes 203 °F to 208 °F, which is stored as 98 °C.
  EXPECT_EQ(s.tempAlertThreshold.value(), 98);

  find<QPushButton>("sendTest")->click();
  EXPECT_EQ(testNotifications, 1);
  EXPECT_FALSE(v.notificationsOff());
}

TEST_F(SettingsWindowTest, TurningTheCalendarWarningOnFindsAReadableFolder) {
  L10n::setCurrentLocale("en_US");
  test::TempDir calendars;
  auto& s = container->settings();
  auto& v = make();
  v.setTab(Tab::alerts);
  // Returns the note's text, or nothing when the note is not in the view, so one helper covers
  // both its wording and its absence.
  auto note = [this]() -> std::optional<std::string> {
    const auto* n = find<views::Text>("calendarAccess");
    return n ? std::optional(n->text().toStdString()) : std::nullopt;
  };

  // No folder anywhere and the dialog cancelled: the switch is on and says what it lacks.
  find<ToggleSwitch>("calendarWarning")->setChecked(true);
  EXPECT_TRUE(s.calendarWarning.value());
  EXPECT_EQ(s.calendarFolder.value(), "");
  EXPECT_EQ(note(), "Choose the folder that holds your calendar files (.ics).");

  // Turned on again, with the folder chosen in the dialog.
  find<ToggleSwitch>("calendarWarning")->setChecked(false);
  // The folder is looked for when the switch turns on, so it has to go off first for the dialog to
  // come up again.
  EXPECT_EQ(note(), std::nullopt) << "nothing to say while off";
  chosen = calendars.path();
  find<ToggleSwitch>("calendarWarning")->setChecked(true);
  EXPECT_EQ(s.calendarFolder.value(), calendars.path().string());
  EXPECT_EQ(container->calendar().authorizationStatus(), CalendarAuthorization::fullAccess);
  EXPECT_EQ(note(), std::nullopt) << "a readable folder needs no note";

  // A folder that went away is explained; cancelling the dialog changes nothing.
  s.calendarFolder.set((calendars / "gone").string());
  EXPECT_EQ(note(), "Avrine can’t read the calendar folder. Choose another one.");
  chosen.reset();
  v.chooseCalendarFolder();
  EXPECT_EQ(s.calendarFolder.value(), (calendars / "gone").string());
  L10n::setCurrentLocale(std::nullopt);
}

TEST_F(SettingsWindowTest, TheDesktopsCalendarFolderIsTakenWithoutAskingWhenNoneIsChosen) {
  test::TempDir desktop;
  desktopCalendar = desktop.path();
  auto& s = container->settings();
  make().setTab(Tab::alerts);
  // If the dialog were used by mistake, this path would end up in the setting and the check below
  // would show it.
  chosen = desktop / "never asked";
  find<ToggleSwitch>("calendarWarning")->setChecked(true);
  EXPECT_EQ(s.calendarFolder.value(), desktop.path().string());
  EXPECT_EQ(folderDialogs, 0);
  EXPECT_EQ(find<views::Text>("calendarAccess"), nullptr);

  // A folder the user chose stays, even an unreadable one: the dialog asks for a better one.
  s.calendarWarning.set(false);
  s.calendarFolder.set((desktop / "gone").string());
  // The desktop's folder is still available and readable here, yet it must not replace a folder
  // the user picked. The dialog is asked once, and cancelling it leaves the old path.
  chosen.reset();
  find<ToggleSwitch>("calendarWarning")->setChecked(true);
  EXPECT_EQ(folderDialogs, 1);
  EXPECT_EQ(s.calendarFolder.value(), (desktop / "gone").string());
}

// Goes through the outcomes in order: cancelled, written, written again over the first files, and
// refused by the file system. The second export depends on the files left by the first, so the
// order cannot be changed.
TEST_F(SettingsWindowTest, ExportsIntoAFolderOverAnEarlierExportAndIntoOneItCannotWrite) {
  test::TempDir out;
  auto& v = make();
  v.setTab(Tab::history);

  chosen.reset();
  v.exportCSV();
  QApplication::processEvents();
  EXPECT_EQ(v.exportMessage(), std::nullopt) << "cancelled";

  chosen = out / "Export";
  std::filesystem::create_directories(*chosen);
  v.exportCSV();
  // The files are written by the history store, so the message is complete only after its work and
  // answers have gone through.
  finishWork();
  ASSERT_TRUE(v.exportMessage().has_value());
  EXPECT_EQ(*v.exportMessage(), "Exported to Export.");
  for (const auto& name : exportFiles()) EXPECT_TRUE(std::filesystem::exists(*chosen / name)) << name;
  EXPECT_EQ(find<views::Text>("exportMessage")->text(), "Exported to Export.");

  v.exportCSV();
  finishWork();
  EXPECT_EQ(*v.exportMessage(), "Exported to Export, replacing the earlier export.");

  // The superuser may write regardless of a folder's mode, so the export would succeed and the
  // case would mean nothing.
  if (::geteuid() != 0) {
    chosen = out / "ReadOnly";
    std::filesystem::create_directories(*chosen);
    ::chmod(chosen->c_str(), 0500);
    v.exportCSV();
    finishWork();
    // Only the beginning is compared, since the reason after it comes from the system.
    EXPECT_EQ(v.exportMessage()->rfind("Couldn’t export: ", 0), 0u) << *v.exportMessage();
    ::chmod(chosen->c_str(), 0700);
  }
}

TEST_F(SettingsWindowTest, CheckNowAsksTheCheckerAndFollowsItsState) {
  auto& v = make();
  v.setTab(Tab::updates);
  auto* check = find<QPushButton>("checkNow");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->text(), "Check Now");
  // Sets the checker's state directly, so the button is tested without a real check running.
  container->updates().checking.set(true);
  check = find<QPushButton>("checkNow");
  EXPECT_EQ(check->text(), "Checking…");
  EXPECT_FALSE(check->isEnabled());
  container->updates().checking.set(false);

  container->settings().autoCheckUpdates.set(false);
  EXPECT_FALSE(find<ToggleSwitch>("autoInstallUpdates")->isEnabled());
  find<QPushButton>("checkNow")->click();
  QApplication::processEvents();
  // Only the presence of a message is checked, both in the checker and under the button, not its
  // wording or whether the check succeeded.
  ASSERT_TRUE(container->updates().message.value().has_value());
  EXPECT_NE(find<views::Text>("updateMessage"), nullptr);
}

TEST_F(SettingsWindowTest, TheUpdateBannerOffersTheUpdateAndCarriesItsOutcome) {
  auto& v = make();
  v.setTab(Tab::updates);
  UpdateChecker& u = container->updates();
  ASSERT_NE(find<UpdateBannerView>("updateBanner"), nullptr);
  // The banner stays in the tab and is hidden while there is no offer. `isHidden` looks at the
  // widget's own state; `isVisible` would be false in any case, because this view is not shown on
  // a screen.
  EXPECT_TRUE(find<UpdateBannerView>("updateBanner")->isHidden()) << "nothing on offer";

  UpdateInfo offer;
  // The offer is filled in as a complete one: its address is on the checker's own host and its
  // checksum has the 64 hexadecimal digits of a SHA-256.
  offer.version = "1.5";
  offer.url = "https://" + UpdateChecker::updateHost() + "/downloads/avrine-1.5.tar.gz";
  offer.sha256 = std::string(64, 'a');
  offer.notes = "Faster charts.";
  u.available.set(offer);
  auto* banner = find<UpdateBannerView>("updateBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isHidden());
  ASSERT_TRUE(banner->banner().has_value());
  EXPECT_EQ(banner->banner()->title, "Avrine 1.5 is available");
  EXPECT_EQ(banner->banner()->notes, "Faster charts.");
  {
    // Under the switches and the Check Now row, as one of the section's rows.
    auto* check = find<QPushButton>("checkNow");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(banner->parentWidget(), check->parentWidget());
    const auto* rows = qobject_cast<QBoxLayout*>(check->parentWidget()->layout());
    ASSERT_NE(rows, nullptr);
    // The banner is an item of the section's layout itself, while the button sits one level
    // deeper, inside a row's own layout, so the two are searched for in different ways. Starting
    // from -1 lets a miss be noticed: without the check on `checkRow`, a banner at 0 and a missing
    // button would still satisfy `checkRow + 1`.
    int checkRow = -1, bannerRow = -1;
    for (int i = 0; i < rows->count(); ++i) {
      if (rows->itemAt(i)->widget() == banner) bannerRow = i;
      if (auto* line = rows->itemAt(i)->layout(); line && line->indexOf(check) >= 0) checkRow = i;
    }
    EXPECT_GE(checkRow, 0);
    EXPECT_EQ(bannerRow, checkRow + 1);
  }

  // The outcome of a download shows in the banner, not under the check button.
  u.message.set("Downloading Avrine 1.5…");
  banner = find<UpdateBannerView>("updateBanner");
  EXPECT_EQ(banner->banner()->message, "Downloading Avrine 1.5…");
  EXPECT_EQ(find<views::Text>("updateMessage"), nullptr);
  u.message.set(std::nullopt);
  u.available.set(std::nullopt);
}

TEST_F(SettingsWindowTest, EveryTabDrawsInBothLanguages) {
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    L10n::setCurrentLocale(locale);
    // A new window is made for each language after the locale is set, so its title and texts are
    // built in that language.
    auto window = makeSettingsWindow(*container);
    EXPECT_EQ(window->windowTitle().toStdString(),
              std::string(locale) == "de_DE" ? "Avrine-Einstellungen" : "Avrine Settings");
    auto* v = window->findChild<SettingsWindowView*>();
    ASSERT_NE(v, nullptr);
    for (Tab t : {Tab::general, Tab::alerts, Tab::updates, Tab::history}) {
      v->setTab(t);
      EXPECT_EQ(window->width(), 560);
      EXPECT_GT(window->height(), 100);
    }
  }
}

// The cards under `page` (a card has no meta-object of its own for findChildren to tell it by).
std::vector<views::Card*> cardsIn(QWidget& page, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
  std::vector<views::Card*> cards;
  for (QWidget* w : page.findChildren<QWidget*>(options))
    if (auto* card = dynamic_cast<views::Card*>(w)) cards.push_back(card);
  return cards;
}

// The settings window speaks the main window's language: every section a card, every on/off setting a
// switch, and a switch that cannot be changed keeps a title that reads (4.5:1 on its card), light and dark.
TEST_F(SettingsWindowTest, EveryTabIsBuiltFromCardsAndSwitches) {
  auto& s = container->settings();
  // Both switches go off before the windows are made, so the rows that depend on them are disabled
  // and their titles can be checked in that state.
  s.showInMenuBar.set(false);
  s.trackNetwork.set(false);
  const std::unique_ptr<QStyle> style(views::fusionStyle());
  for (const auto& [look, palette] :
       std::vector<std::pair<const char*, QPalette>>{{"light", style->standardPalette()}, {"dark", views::darkPalette()}}) {
    SCOPED_TRACE(look);
    auto window = makeSettingsWindow(*container);
    window->setPalette(palette);
    auto* tabs = window->findChild<QTabWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    for (Tab t : {Tab::general, Tab::alerts, Tab::updates, Tab::history}) {
      SCOPED_TRACE(std::string(tag(t)));
      // The tab is reached by the enum's number, so the order of `Tab` must match the order of the
      // tabs. The page inside bears the tag as its object name.
      auto* page = tabs->widget(static_cast<int>(t))->findChild<QWidget*>(QString::fromLatin1(tag(t).data()));
      ASSERT_NE(page, nullptr);
      // Without a button the loop below would pass without having checked a thing.
      EXPECT_TRUE(page->findChildren<QAbstractButton*>().size() > 0);
      for (auto* button : page->findChildren<QAbstractButton*>()) {
        EXPECT_EQ(qobject_cast<QCheckBox*>(button), nullptr) << button->objectName().toStdString();
        EXPECT_EQ(qobject_cast<QRadioButton*>(button), nullptr) << button->objectName().toStdString();
      }
      for (auto* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_NE(dynamic_cast<views::Card*>(child), nullptr) << "outside a card: " << child->objectName().toStdString();
    }
    for (const char* name : {"showPercentInMenuBar", "trackNetworkApps", "dataLimitAlert"}) {
      auto* row = dynamic_cast<SwitchRow*>(window->findChild<QWidget*>(QString::fromLatin1(name) + "Row"));
      ASSERT_NE(row, nullptr) << name;
      EXPECT_FALSE(row->toggle()->isEnabled()) << name;
      // Given no colour group, the palette answers for the state the title is in now, so this is
      // the colour it is drawn with beside its disabled switch.
      const QColor title = row->title()->palette().color(QPalette::WindowText);
      EXPECT_GE(views::contrast(title, views::cardFill(palette)), 4.5) << name;
    }
  }
}

// Moving between the tabs never changes the window's size: it is as tall as the tallest tab, within the
// screen, whichever tab it opens on.
TEST_F(SettingsWindowTest, MovingBetweenTheTabsNeverChangesTheWindowsSize) {
  // Opens once on History and once on General, because a size taken from the tab shown first would
  // come out right for one and wrong for the other.
  for (Tab first : {Tab::history, Tab::general}) {
    SCOPED_TRACE(tag(first));
    defaults.setString(kTabKey, std::string(tag(first)));
    auto window = makeSettingsWindow(*container);
    window->show();
    auto* v = window->findChild<SettingsWindowView*>();
    ASSERT_NE(v, nullptr);
    QApplication::processEvents();
    // Without a screen the room becomes 0 and the height check fails, rather than passing
    // unnoticed.
    const int room = roomOnScreen(*window).value_or(0);
    const QSize opened = window->size();
    EXPECT_EQ(opened.width(), kWidth);
    EXPECT_LE(opened.height(), room);
    // The round visits the four tabs and comes back to two of them, so a size that grows on one
    // tab and sticks is caught too.
    for (Tab t : {Tab::history, Tab::general, Tab::updates, Tab::alerts, Tab::history, Tab::general}) {
      v->setTab(t);
      QApplication::processEvents();
      EXPECT_EQ(window->size(), opened) << tag(t);
      // The tab is shown whole, or the window takes the screen's height and the tab scrolls.
      auto* scroll = window->findChild<QTabWidget*>()->currentWidget();
      auto* page = static_cast<QScrollArea*>(scroll)->widget();
      // Captions wrap, so the height a page needs depends on its width; the plain size hint serves
      // only for a page without that dependence.
      const int needed = page->hasHeightForWidth() ? page->heightForWidth(page->width()) : page->sizeHint().height();
      if (window->height() < room) {
        EXPECT_GE(static_cast<QScrollArea*>(scroll)->viewport()->height(), needed) << tag(t);
      }
    }
    window->close();
    settle();
  }
}

// The tab bar keeps the window's margin, as the sections under it do on both sides, and every tab's
// last section ends inside the window.
TEST_F(SettingsWindowTest, TheTabBarAndTheSectionsKeepTheWindowsMargin) {
  auto window = makeSettingsWindow(*container);
  window->show();
  auto* v = window->findChild<SettingsWindowView*>();
  ASSERT_NE(v, nullptr);
  auto* tabs = window->findChild<QTabWidget*>("tabs");
  ASSERT_NE(tabs, nullptr);
  // Notes whether a tab has scrolled at all; if none did, the scroll bar checks in the loop would
  // never have run.
  bool scrolled = false;
  for (Tab t : {Tab::general, Tab::alerts, Tab::updates, Tab::history}) {
    SCOPED_TRACE(std::string(tag(t)));
    v->setTab(t);
    QApplication::processEvents();
    const QRect bar(tabs->tabBar()->mapTo(window.get(), QPoint(0, 0)), tabs->tabBar()->size());
    auto* page = tabs->currentWidget()->findChild<QWidget*>(QString::fromLatin1(tag(t).data()));
    ASSERT_NE(page, nullptr);
    const auto sections = cardsIn(*page, Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(sections.empty());
    const QRect first(sections.front()->mapTo(window.get(), QPoint(0, 0)), sections.front()->size());
    EXPECT_EQ(bar.left(), 16);
    EXPECT_EQ(bar.top(), 16);
    EXPECT_EQ(first.left(), bar.left());
    // A tab that scrolls has its scroll bar along the window's edge, and its sections keep the margin
    // from the scroll bar as they keep it from the window's other edge.
    auto* scroll = qobject_cast<QScrollArea*>(tabs->currentWidget());
    ASSERT_NE(scroll, nullptr);
    const QScrollBar* scrollBar = scroll->verticalScrollBar();
    const int scrollBarWidth = scrollBar->isVisible() ? scrollBar->width() : 0;
    // In a window 560 wide with a scroll bar of 14, the section ends at pixel 529: 560 - 1 - 529 =
    // 30, which is 16 + 14. The bar then starts at 546, and 546 - 1 - 529 leaves the same 16 as on
    // the left.
    EXPECT_EQ(window->width() - 1 - first.right(), 16 + scrollBarWidth);
    if (scrollBar->isVisible()) {
      const QRect along(scrollBar->mapTo(window.get(), QPoint(0, 0)), scrollBar->size());
      EXPECT_EQ(along.right(), window->width() - 1);
      EXPECT_EQ(along.left() - 1 - first.right(), first.left());
    }
    scrolled |= scrollBar->isVisible();
  }
  EXPECT_TRUE(scrolled) << "the Alerts tab is taller than the test screen";
}

// On a screen too short for a tab the window takes the screen's height and the tab scrolls: every
// section keeps the height its rows need (nothing squeezed, no empty boxes, no cut captions), and a
// tab that fits makes the window as tall as it is. The test screen is 600 pixels high; the Alerts tab
// needs about twice that.
TEST_F(SettingsWindowTest, EveryTabFitsTheScreenAndScrollsWhatIsTaller) {
  struct Case {
    const char* name;
    std::optional<Tab> from;  // switched to from this tab; none: opened on it
    Tab tab;
  };
  // Alerts and General are reached both by opening on them and by switching to them, since a page
  // laid out while the window is already up takes a different path from one shown at the start.
  const std::vector<Case> cases{{"general", {}, Tab::general},
                                {"alerts opened on it", {}, Tab::alerts},
                                {"alerts from general", Tab::general, Tab::alerts},
                                {"general from alerts", Tab::alerts, Tab::general},
                                {"updates", {}, Tab::updates},
                                {"history", {}, Tab::history}};
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + ", " + c.name);
      // The stored tag decides which tab the window opens on: the one to switch from if the case
      // names one, otherwise the tab under test.
      defaults.setString(kTabKey, std::string(tag(c.from.value_or(c.tab))));
      auto window = makeSettingsWindow(*container);
      window->show();
      auto* v = window->findChild<SettingsWindowView*>();
      ASSERT_NE(v, nullptr);
      if (c.from) v->setTab(c.tab);
      QApplication::processEvents();
      const int room = roomOnScreen(*window).value_or(0);
      ASSERT_GT(room, 0);
      EXPECT_LE(window->height(), room);
      EXPECT_EQ(window->width(), kWidth);
      // The window must not start above the usable part of the screen, where its top would be out
      // of reach.
      EXPECT_GE(window->y(), window->screen()->availableGeometry().top());

      auto* scroll = qobject_cast<QScrollArea*>(window->findChild<QTabWidget*>("tabs")->currentWidget());
      ASSERT_NE(scroll, nullptr);
      QWidget* page = scroll->widget();
      // Confirms that the intended tab is in front, as all later measurements are taken from this
      // page.
      ASSERT_EQ(page->objectName().toStdString(), std::string(tag(c.tab)));
      const int needed = page->hasHeightForWidth() ? page->heightForWidth(page->width()) : page->sizeHint().height();
      EXPECT_GE(page->height(), needed) << "the page is squeezed";
      // A maximum of 0 means the page does not scroll, so it must fit whole. Otherwise scrolling
      // is allowed only once the window has used up the screen's height.
      if (scroll->verticalScrollBar()->maximum() == 0) {
        EXPECT_GE(scroll->viewport()->height(), needed) << "a page that fits is shown whole";
      } else {
        EXPECT_EQ(window->height(), room) << "a page that scrolls takes the screen's height";
      }
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
      // The page as a whole can be tall enough while one section is squeezed, so each card is
      // measured, and then each row inside it.
      for (views::Card* card : cardsIn(*page)) {
        const std::string title = card->titleText() ? card->titleText()->text().toStdString() : std::string();
        if (card->hasHeightForWidth()) {
          EXPECT_GE(card->height(), card->heightForWidth(card->width())) << title;
        }
        EXPECT_GE(card->height(), card->minimumSizeHint().height()) << title;
        QWidget* body = card->content();
        for (QWidget* row : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          // A hidden row gets no place in the layout, so its size says nothing.
          if (row->isHidden()) continue;
          const int rowNeeds = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
          EXPECT_GE(row->height(), rowNeeds) << title << " / " << row->objectName().toStdString();
          EXPECT_LE(row->geometry().right(), body->contentsRect().right()) << row->objectName().toStdString();
        }
      }
      if (c.tab == Tab::alerts) {
        // The low-battery alerts of the Battery section, scrolled to, are there.
        auto* low = page->findChild<ToggleSwitch*>("lowBatteryAlert");
        ASSERT_NE(low, nullptr);
        // Scrolls just far enough to show the switch; its rectangle is then taken in viewport
        // coordinates and must lie fully inside.
        scroll->ensureWidgetVisible(low);
        QApplication::processEvents();
        const QRect shown(low->mapTo(scroll->viewport(), QPoint(0, 0)), low->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
      }
    }
  }
  L10n::setCurrentLocale("en_US");
}

}  // namespace
}  // namespace avrine::test_settings_view
