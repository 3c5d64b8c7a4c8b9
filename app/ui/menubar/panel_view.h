#pragma once

#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/menubar/panel_activity.h"
#include "app/ui/menubar/panel_content.h"
#include "app/ui/menubar/panel_view_model.h"
#include "platform/defaults/defaults.h"
#include "platform/tray/status_item.h"

class QAbstractButton;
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

// The panel's card: its content 12 inside a rounded panel of the palette.
class PanelCard : public QFrame {
 public:
  explicit PanelCard(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The panel's circular icon button: a symbol on a circle that brightens under the pointer; its title
// is its tooltip and spoken name.
class PanelIconButton : public QWidget {
 public:
  PanelIconButton(const std::string& title, const std::string& systemImage, std::function<void()> action,
                  QWidget* parent = nullptr);
  QSize sizeHint() const override { return {30, 30}; }
  void click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string systemImage_;
  std::function<void()> action_;
  bool hovering_ = false;
};

// A collapsible section of the panel: a title with a disclosure chevron over its content, on a card;
// its expanded state lives in the defaults under `key`, so the panel reopens with the same sections open.
class PanelSection : public PanelCard {
 public:
  PanelSection(const std::string& title, Defaults& defaults, std::string key, bool expandedByDefault,
               QWidget* parent = nullptr);
  void setTitle(const std::string& title);
  bool expanded() const;
  void setExpanded(bool expanded);
  QVBoxLayout* body() const { return body_; }
  QAbstractButton* header() const { return header_; }
  std::function<void(bool)> onToggle;

 private:
  Defaults& defaults_;
  std::string key_;
  bool default_;
  QAbstractButton* header_;
  QWidget* content_;
  QVBoxLayout* body_;
};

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
  // Rebuilds every part from the current values.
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
  void rebuildHeader(Date now);
  void rebuildStatus(Date now);
  void rebuildSections(Date now);
  void rebuildAbout();
  void rebuildNotices(Date now);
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
  bool stale_ = false;  // something changed while the panel was closed
  std::vector<Subscription> subscriptions_;
  std::unique_ptr<WindowVisibilityReader> visibility_;
};

// Where the panel opens: under (or above) the tray item when the tray says where it stands, else at
// the click, else at the pointer; kept on the screen's available area.
ScreenRect panelPlacement(std::optional<ScreenRect> item, std::optional<ScreenPoint> click, ScreenPoint pointer,
                          ScreenRect available, int width, int height);

// The panel as a frameless popup: it closes on a click outside and on Escape.
class PanelWindow : public QWidget {
 public:
  PanelWindow(PanelView::Inputs inputs);
  PanelView& view() { return *view_; }
  // Opens at the item or the click; a second call while open closes it.
  void toggle(std::optional<ScreenRect> item, std::optional<ScreenPoint> click);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // An open panel that grows or shrinks stays at its item: above an item at the screen's foot it grows upwards.
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Anchor {
    std::optional<ScreenRect> item;
    std::optional<ScreenPoint> click;
    ScreenPoint pointer;
  };
  void place();

  PanelView* view_;
  Anchor anchor_;
};

}  // namespace avrine
