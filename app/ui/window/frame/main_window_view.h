#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/charge/charge_hardware.h"
#include "app/core/app_navigation.h"
#include "app/core/battery_monitor.h"
#include "app/core/settings_store.h"
#include "app/history/main_view_model.h"
#include "app/ui/window/frame/model_reload.h"
#include "app/ui/window/common/page.h"
#include "shared/core/clock.h"
#include "shared/core/run_loop.h"

class QAction;
class QHBoxLayout;
class QListWidget;
class QMenuBar;
class QToolButton;

namespace avrine {

class AppQuitter;
class ChargeController;
class SleepWatch;
class WindowVisibilityReader;
namespace views {
class Text;
}

// What the main window is handed: the app's services, and how its model is reloaded.
struct MainWindowContext {
  BatteryMonitor& monitor;
  SettingsStore& settings;
  AppNavigation& navigation;
  ChargeController& charge;
  SleepWatch* sleep = nullptr;  // absent in the fallback window
  const Clock& clock;
  // Where the window's model loads from and lands on; without them the pages show their empty states.
  HistoryStore* history = nullptr;
  RunLoop* mainLoop = nullptr;
  // Opens the settings window; empty while the app has none.
  std::function<void()> openSettings;
  // What the charging page may offer besides holding and releasing charging.
  ChargeHardware chargeHardware;
  // What the apps, network and thermals pages quit apps with and run their live figures on.
  AppQuitter* quitter = nullptr;
  // The app menu's "Check for Updates…": starts a check the user asked for; empty disables the command.
  std::function<void()> checkForUpdates{};
};

// The content of the main window: a sidebar of the eight sections and the page of the selected one,
// with the section's title and the settings button above it. It reloads the window's model while it is
// visible (see ModelReloadTask) and takes the sections that notifications and Shortcuts leave in
// AppNavigation. Every new window starts on the overview. Main thread only.
class MainWindowView : public QWidget {
 public:
  explicit MainWindowView(MainWindowContext context, QWidget* parent = nullptr);
  ~MainWindowView() override;

  std::optional<SidebarItem> selection() const { return selection_; }
  void select(std::optional<SidebarItem> item);
  Page* page() const { return page_; }
  QString title() const;
  QToolButton* settingsButton() const { return settingsButton_; }
  // What the settings button does; empty disables it.
  void setOpenSettings(std::function<void()> open);
  QListWidget* sidebar() const { return sidebar_; }
  // The app's own command, with its shortcut. It sits in the window's menu bar where the desktop shows
  // menu bars outside the window (a global menu), and in the menu of the sidebar's footer button
  // otherwise; exactly one of the two exists.
  QAction* checkForUpdatesAction() const { return checkForUpdates_; }
  QMenuBar* menuBar() const { return menuBar_; }
  QToolButton* footerMenuButton() const { return footerMenu_; }
  const PageData& data() const { return data_; }
  // The window's model, shared by its pages; none without a history.
  MainViewModel* model() const { return model_.get(); }

  // Whether the window is on screen, kept by the visibility reader.
  Observable<bool> isVisible{true};

  static constexpr int kSidebarMinimum = 170, kSidebarIdeal = 190, kSidebarMaximum = 240;
  static constexpr const char* kCheckForUpdatesShortcut = "Ctrl+U";

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The page title starts where the page's column starts, however wide the window.
  void alignTitle();
  // The sidebar's selected row on a fill its highlighted text reads on, from the window's palette.
  void applySelectionFill();
  void applyPendingNavigation();
  void buildPage();
  void refreshPage();
  void reload();
  // Page evaluations asked for while a load lands one list after the other run once, after it.
  void refreshSoon();
  void armMinuteTimer();

  MainWindowContext context_;
  std::optional<SidebarItem> selection_ = SidebarItem::overview;
  PageData data_;
  QListWidget* sidebar_;
  views::Text* title_;
  QToolButton* settingsButton_;
  QAction* checkForUpdates_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QToolButton* footerMenu_ = nullptr;
  QWidget* detail_;
  QHBoxLayout* toolbar_ = nullptr;
  QWidget* column_ = nullptr;  // the page's centred column, where it has one
  Page* page_ = nullptr;
  QTimer minute_;
  std::unique_ptr<WindowVisibilityReader> visibility_;
  std::unique_ptr<MainViewModel> model_;
  std::unique_ptr<ModelReloadTask> reloadTask_;
  bool shown_ = false;
  bool refreshQueued_ = false;
  std::vector<Subscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
