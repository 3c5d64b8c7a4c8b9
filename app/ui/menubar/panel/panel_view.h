#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/menubar/panel/panel_activity.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/panel/panel_pieces.h"
#include "app/ui/menubar/panel/panel_view_model.h"
#include "platform/defaults/defaults.h"

class QScrollArea;
class QVBoxLayout;

namespace avrine {

class AccessoryService;
class AppQuitter;
class BatteryMonitor;
class CalendarWatch;
class SettingsStore;
class SleepWatch;
class UpdateChecker;
class WindowVisibilityReader;

// The menu-bar panel: the header, the notices, the status card with the charge row and status rows,
// two columns of sections (chart and connection; apps, health, accessories, widget hint and about) and
// the footer. It reads the app's services and its own model and live state; it refreshes only while
// its window is seen. Main thread only.
class PanelView : public QWidget {
 public:
  struct Inputs {
    BatteryMonitor& monitor;
    SettingsStore& settings;
    Defaults& defaults;  // the panel's own switches
    RunLoop& loop;
    const Clock& clock;
    HistoryStore& history;
    std::function<void()> onOpenApp = {};
    std::function<void(bool)> onTopUp = {};  // empty: charge control may not be used from here
    std::function<void()> onOpenSettings = {};
    // Asks whether to quit; then asks the app to quit, which answers whether it goes ahead.
    std::function<bool(bool chargeControlOn)> confirmQuit = {};
    std::function<bool()> quit = {};
    UpdateChecker* updates = nullptr;
    AccessoryService* accessories = nullptr;
    CalendarWatch* calendar = nullptr;
    SleepWatch* sleep = nullptr;
    AppQuitter* quitter = nullptr;  // the apps section's quit buttons; none: no quit buttons
    // The about section's web pages (shown only for an https address) and how one is opened.
    PanelContent::AboutPages pages = {};
    std::function<void(const std::string& url)> openURL = {};
  };

  static constexpr const char* kShowConnection = "panel.showConnection";
  static constexpr const char* kShowChart = "panel.showChart";
  static constexpr const char* kShowApps = "panel.showApps";
  static constexpr const char* kShowHealth = "panel.showHealth";
  static constexpr const char* kShowAccessories = "panel.showAccessories";
  static constexpr const char* kShowAbout = "panel.showAbout";

  explicit PanelView(Inputs inputs, QWidget* parent = nullptr);
  ~PanelView() override;

  PanelViewModel& model() { return model_; }
  PanelActivity& activity() { return activity_; }
  Observable<bool>& isVisibleState() { return isVisible_; }
  // Whether and how the charge row may start or stop a Top Up (empty: it may not).
  void setTopUp(std::function<void(bool)> onTopUp);
  // Brings every part up to date with the current values; each changes its own widgets in place.
  void refresh();
  // The quit button's path.
  void quitFromPanel();
  // The height the panel's window takes.
  int panelHeight() const;
  // The height the whole content takes at the panel's width, however much of it the screen shows.
  int contentHeight() const { return static_cast<int>(contentHeight_); }
  QWidget* content() const { return content_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Parts;
  void contentResized();
  bool sectionSetting(const char* key, bool fallback) const;

  Inputs in_;
  PanelViewModel model_;
  PanelActivity activity_;
  Observable<bool> isVisible_{true};
  std::unique_ptr<Parts> parts_;
  QScrollArea* scroll_;
  QWidget* content_;
  double contentHeight_ = 600;
  bool measuring_ = false;
  bool atFoot_ = false;  // the reader scrolled to the panel's foot
  bool stale_ = false;  // something changed while the panel was closed
  std::vector<Subscription> subscriptions_;
  std::unique_ptr<WindowVisibilityReader> visibility_;
};

}  // namespace avrine
