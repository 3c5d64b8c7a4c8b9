#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/run_loop.h"

namespace avrine {

// One size of the item's icon: rows of 32-bit ARGB pixels (alpha in the high byte, not premultiplied),
// as the tray protocols carry them.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
  bool operator==(const IconPixels&) const = default;
};

// The same picture at a few sizes, smallest first; shared, so that a look that comes back (an animation's
// steps) hands over the pixels drawn the first time instead of a copy. Null: no pixels.
using IconSizes = std::shared_ptr<const std::vector<IconPixels>>;

// Whether two icons show the same pixels: the same drawing, or equal ones.
bool sameIcon(const IconSizes& a, const IconSizes& b);

// What the menu-bar item shows.
struct StatusItemLook {
  IconSizes icon;
  // The same picture as a symbolic icon of our own, which trays draw in their own colours: its name
  // (ending in "-symbolic") and its SVG drawing in one colour. Empty: trays get the pixels.
  std::string iconName;
  std::string iconSvg;
  std::string label;  // the text beside the icon; empty: the icon alone
  std::string toolTipTitle;
  std::string toolTipBody;
  std::string accessibleName;
  bool operator==(const StatusItemLook& o) const {
    return sameIcon(icon, o.icon) && iconName == o.iconName && iconSvg == o.iconSvg && label == o.label &&
           toolTipTitle == o.toolTipTitle && toolTipBody == o.toolTipBody && accessibleName == o.accessibleName;
  }
};

// One entry of the item's menu: a command, a check item with its state, or a separator.
struct StatusMenuEntry {
  int id = 0;         // what onMenuEntry reports
  std::string label;  // empty: a separator
  bool enabled = true;
  std::optional<bool> checked;  // a check item and its state
  bool operator==(const StatusMenuEntry&) const = default;
};

// A point or rectangle in screen coordinates.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The menu-bar item as the desktop's tray holds it. Every call and every handler runs on the main thread.
class StatusItem {
 public:
  enum class Kind { statusNotifierItem, systemTray, simulated };

  virtual ~StatusItem() = default;
  virtual Kind kind() const = 0;
  // Whether the tray shows the label beside the icon; where it does not, callers put the text in the tooltip.
  virtual bool showsLabel() const = 0;
  // Shows the item with this look, or updates it.
  virtual void show(const StatusItemLook& look) = 0;
  virtual void hide() = 0;
  virtual bool isShown() const = 0;
  // Where the item stands on screen, when the tray says.
  virtual std::optional<ScreenRect> geometry() const = 0;
  // The item's menu. An item that hands it to the tray for the tray to show says so with true; otherwise
  // the tray asks for it through onContextMenu.
  virtual bool setMenu(const std::vector<StatusMenuEntry>& menu) = 0;
  // Whether the look now changes at a steady short cadence (an animation's steps) until told otherwise.
  // An item that answers the tray's reads of its look may then answer them at the next change, which
  // reads the look as it stands then, instead of waking for each read in between.
  virtual void setStepping(bool stepping) { (void)stepping; }

  // A click on the item; the point where the tray reported it, if it did.
  std::function<void(std::optional<ScreenPoint>)> onActivate;
  // The item's menu is asked for (right click).
  std::function<void(std::optional<ScreenPoint>)> onContextMenu;
  // An entry of the menu the tray showed was chosen.
  std::function<void(int id)> onMenuEntry;
};

// "statusNotifierItem", "systemTray", "simulated".
const char* kindName(StatusItem::Kind kind);

// Whether the session bus has a StatusNotifierWatcher with a host registered. Blocks for at most
// `timeoutSeconds`; false without a session bus.
bool statusNotifierHostPresent(double timeoutSeconds = 1.0);
// The program that owns the session's StatusNotifierWatcher (its process name, as /proc gives it);
// empty when there is none or it cannot be told.
std::string statusNotifierHostProgram(double timeoutSeconds = 1.0);
// Whether the tray of that program shows an item's label beside its icon: the AppIndicator hosts do,
// the panels of KDE, xfce, LXQt and the like show the icon alone.
bool hostShowsLabels(std::string_view program);

// Where our symbolic icons are written for the tray to find (the item names the folder as its icon
// theme path): under the user's runtime folder, else the cache folder.
std::filesystem::path defaultTrayIconFolder();

struct StatusNotifierOptions {
  std::string busAddress;            // empty: the session bus
  std::filesystem::path iconFolder;  // empty: defaultTrayIconFolder()
  bool showsLabel = false;           // whether the host shows the label (see hostShowsLabels)
};

// Our own org.kde.StatusNotifierItem on the session bus, registered with the StatusNotifierWatcher,
// with the AppIndicator label properties and its menu exported as com.canonical.dbusmenu. A worker
// thread owns the bus connection; clicks and menu choices come back to `main`.
std::unique_ptr<StatusItem> makeStatusNotifierItem(RunLoop& main, std::string id, std::string title,
                                                   StatusNotifierOptions options = {});

// QSystemTrayIcon: the icon and the tooltip; no label. Needs a QApplication.
std::unique_ptr<StatusItem> makeSystemTrayItem();

// Records what it was asked to show; tests click it through the handlers.
class SimStatusItem final : public StatusItem {
 public:
  explicit SimStatusItem(bool label = true) : label_(label) {}
  Kind kind() const override { return Kind::simulated; }
  bool showsLabel() const override { return label_; }
  void show(const StatusItemLook& look) override {
    look_ = look;
    shown_ = true;
    ++updates_;
  }
  void hide() override { shown_ = false; }
  bool isShown() const override { return shown_; }
  std::optional<ScreenRect> geometry() const override { return geometry_; }
  bool setMenu(const std::vector<StatusMenuEntry>& menu) override {
    menu_ = menu;
    return false;
  }
  void setStepping(bool stepping) override { stepping_ = stepping; }

  const StatusItemLook& look() const { return look_; }
  const std::vector<StatusMenuEntry>& menu() const { return menu_; }
  int updates() const { return updates_; }
  bool stepping() const { return stepping_; }
  void setGeometry(std::optional<ScreenRect> g) { geometry_ = g; }

 private:
  bool label_;
  bool shown_ = false;
  bool stepping_ = false;
  int updates_ = 0;
  StatusItemLook look_;
  std::vector<StatusMenuEntry> menu_;
  std::optional<ScreenRect> geometry_;
};

}  // namespace avrine
