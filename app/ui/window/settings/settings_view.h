#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "app/ui/window/settings/alerts_tab.h"
#include "app/ui/window/settings/general_tab.h"
#include "app/ui/window/settings/history_tab.h"
#include "app/ui/window/settings/updates_tab.h"
#include "platform/calendar/event_store.h"
#include "platform/services/service.h"
#include "shared/core/date.h"
#include "shared/core/observable.h"
#include "shared/records/app_settings.h"

class QTabWidget;
class QVBoxLayout;

namespace avrine {

class AppContainer;
class NotificationCenter;
class SettingsStore;
class UpdateChecker;

// What the settings window decides, apart from drawing it.
namespace SettingsView {

// The tabs in their order, with their tags as stored under kTabKey.
enum class Tab { general, alerts, updates, history };
inline constexpr const char* kTabKey = "settings.tab";
std::string_view tag(Tab tab);
// An unknown or missing tag reads as General.
Tab tabFromTag(const std::optional<std::string>& tag);
std::string tabTitle(Tab tab);
std::string tabSymbol(Tab tab);

// The window's fixed width and the least height it can be made.
inline constexpr int kWidth = 560;
inline constexpr int kMinimumHeight = 240;
// The height the window may take on its screen's available area below the title bar; none without a
// screen.
std::optional<int> roomOnScreen(const QWidget& window);
// The window's height: as tall as the tallest of what it shows needs (`needs`, each with the window's
// chrome; the window passes every tab's), within `room` and never below kMinimumHeight. Only a tab
// taller than the room scrolls.
int windowHeight(const std::vector<int>& needs, std::optional<int> room);

}  // namespace SettingsView

// The settings window's content: four tabs (General, Alerts, Updates, History); every control writes
// its setting at once. The selected tab is kept in the defaults. Main thread only.
class SettingsWindowView final : public QWidget {
 public:
  struct Context {
    SettingsStore& settings;
    HistoryStore& history;
    UpdateChecker& updates;
    NotificationCenter* notifications = nullptr;  // for whether notifications are off; none: they are on
    Service* loginItem = nullptr;                 // none: "Open at login" stays off
    std::string updateHost;                       // the update server's host
    std::string version;                          // the running version
    // Asks for a folder with a message and the confirm button's title; none when the user cancelled.
    // Tests answer without a dialog.
    std::function<std::optional<std::filesystem::path>(const std::string& message, const std::string& confirm)>
        chooseFolder;
    // Posts the test notification.
    std::function<void()> sendTestNotification;
    // Opens the desktop's own notification settings; none where the desktop has none Avrine knows.
    std::function<void()> openNotificationSettings;
    // The calendar the warning reads, for its access; none: never readable.
    EventStore* calendar = nullptr;
    // The desktop's own calendar folder, taken when the warning is turned on without one; none or
    // empty: there is none.
    std::function<std::filesystem::path()> defaultCalendarFolder;
  };

  explicit SettingsWindowView(Context context, QWidget* parent = nullptr);
  ~SettingsWindowView() override;

  SettingsView::Tab tab() const;
  void setTab(SettingsView::Tab tab);

  // The actions of the window's buttons.
  void setLoginItem(bool on);
  void checkNow();
  void exportCSV();
  void alignLowPowerThreshold();
  void sendTestNotification();
  void refreshNotificationStatus();
  void chooseCalendarFolder();
  // Turning the calendar warning on: the desktop's calendar folder when none is chosen, else the folder
  // dialog while the calendar cannot be read.
  void requestCalendarAccess();

  bool launchAtLogin() const { return launchAtLogin_; }
  const std::optional<std::string>& exportMessage() const { return exportMessage_; }
  bool notificationsOff() const { return notificationsOff_; }

 protected:
  bool event(QEvent* event) override;
  // Shown, the window's frame is known: the window is fitted to its screen again.
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildGeneral();
  QWidget* buildAlerts();
  QWidget* buildUpdates();
  QWidget* buildHistory();
  // `fit`: the window takes its height again (rebuilding every tab fits once, after the last).
  void rebuildTab(SettingsView::Tab tab, bool fit = true);
  void rebuildAll();
  // One size for every tab: the tallest, as far as the screen allows.
  void fitToTabs();
  CalendarAuthorization calendarStatus() const;

  Context context_;
  bool launchAtLogin_ = false;
  std::optional<std::string> exportMessage_;
  bool notificationsOff_ = false;
  QTabWidget* tabs_ = nullptr;
  std::vector<Subscription> subscriptions_;
  QMetaObject::Connection activation_;
  // Answers of exports still running reach this view only while it lives.
  std::shared_ptr<SettingsWindowView*> self_;
};

// The settings window: "Avrine Settings", 560 wide, as tall as its tallest tab up to the screen's
// available height, whichever tab is selected; a tab taller than that scrolls.
std::unique_ptr<QWidget> makeSettingsWindow(AppContainer& container);

}  // namespace avrine
