#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// What the menu-bar item shows.
struct StatusItemLook {
  std::vector<IconPixels> icon;  // the same picture at a few sizes, smallest first
  std::string label;             // the text beside the icon; empty: the icon alone
  std::string toolTipTitle;
  std::string toolTipBody;
  std::string accessibleName;
  bool operator==(const StatusItemLook&) const = default;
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

  // A click on the item; the point where the tray reported it, if it did.
  std::function<void(std::optional<ScreenPoint>)> onActivate;
  // The item's menu is asked for (right click).
  std::function<void(std::optional<ScreenPoint>)> onContextMenu;
};

// "statusNotifierItem", "systemTray", "simulated".
const char* kindName(StatusItem::Kind kind);

// Whether the session bus has a StatusNotifierWatcher with a host registered. Blocks for at most
// `timeoutSeconds`; false without a session bus.
bool statusNotifierHostPresent(double timeoutSeconds = 1.0);

// Our own org.kde.StatusNotifierItem on the session bus (or on `busAddress` when given), registered with
// the StatusNotifierWatcher, with the AppIndicator label properties. A worker thread owns the bus
// connection; clicks come back to `main`.
std::unique_ptr<StatusItem> makeStatusNotifierItem(RunLoop& main, std::string id, std::string title,
                                                   std::string busAddress = {});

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

  const StatusItemLook& look() const { return look_; }
  int updates() const { return updates_; }
  void setGeometry(std::optional<ScreenRect> g) { geometry_ = g; }

 private:
  bool label_;
  bool shown_ = false;
  int updates_ = 0;
  StatusItemLook look_;
  std::optional<ScreenRect> geometry_;
};

}  // namespace avrine
