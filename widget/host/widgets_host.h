#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "widget/host/placements.h"
#include "widget/host/timeline_runner.h"
#include "widget/widget_api.h"

namespace avrine {

class FileWatch;
class InstanceSocket;
class SnapshotSource;

namespace WidgetReload {
struct Message;
}

// One placed widget on the desktop: a frameless window kept below other windows, showing the view
// of the widget's current entry. Dragging moves it; a click opens the app's panel; the context menu
// changes its size and options or removes it.
class WidgetWindow : public QWidget {
 public:
  struct Hooks {
    std::function<void()> clicked;
    std::function<void()> refreshed;    // the widget's own Refresh button
    std::function<void(QPoint)> moved;  // where it was left after a drag
    std::function<void(widgets::Family)> resized;
    std::function<void(nlohmann::json)> configured;
    std::function<void()> removed;
    // Whether the desktop composites (draws the window's transparent corners as what lies below);
    // none: it does.
    std::function<bool()> composited;
  };

  WidgetWindow(const Placement& placement, const widgets::Widget& widget, Hooks hooks);
  void showEntry(const widgets::Entry& entry);
  void setPlacement(const Placement& placement);
  QWidget* view() const { return view_; }
  // The window's outline with its rounded corners cut off, as pixels: its shape where the desktop does not
  // composite.
  static QRegion roundShape(QSize size);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Cuts the corners off where nothing would show through them, else leaves the window whole.
  void fitShape();
  Placement placement_;
  const widgets::Widget& widget_;
  Hooks hooks_;
  QWidget* view_ = nullptr;
  std::optional<QPoint> pressedAt_;
  QPoint grabOffset_;
  bool dragged_ = false;
};

// The running host: a window and a timeline per placed widget, reloaded when the app signals and
// when the snapshot file changes.
class WidgetsHost {
 public:
  struct Services {
    widgets::Bundle* bundle = nullptr;
    PlacementStore* placements = nullptr;
    SnapshotSource* snapshots = nullptr;
    RunLoop* loop = nullptr;
    const Clock* clock = nullptr;
    std::function<void(const std::string& url)> openURL;
    // The part of the screen the widgets go on; none: the available area of the screen the host runs on.
    std::function<QRect()> screenArea;
    // Whether the desktop composites; none: it does. Without it the windows are cut to their rounded shape.
    std::function<bool()> composited;
    bool showWindows = true;  // false for tests that only watch the timelines
  };

  explicit WidgetsHost(Services services);
  ~WidgetsHost();
  WidgetsHost(const WidgetsHost&) = delete;
  WidgetsHost& operator=(const WidgetsHost&) = delete;

  // Watches the snapshot files and listens on `socketPath` for the app's signals. False when another
  // host already listens there.
  bool listen(const std::filesystem::path& socketPath);

  void handle(const WidgetReload::Message& message);
  // Takes a message from the app for the next turn of the loop. What is pending is merged: the placements
  // read once, every timeline reloaded once, or else each kind named once.
  void queue(const WidgetReload::Message& message);
  void reloadAll();
  void reload(const std::string& kind);
  // Brings the windows in line with the stored placements.
  void syncPlacements();

  struct Slot {
    Placement placement;
    std::unique_ptr<TimelineRunner> runner;
    std::unique_ptr<WidgetWindow> window;
  };
  const std::vector<std::unique_ptr<Slot>>& placed() const { return slots_; }
  // Gives the widget in `slot` the size `f`, moving the widgets it would cover; false (nothing
  // changed) when the screen has no room for that. What the widget's context menu does.
  bool resize(Slot& slot, widgets::Family f);

 private:
  widgets::Context context() const;
  std::unique_ptr<Slot> makeSlot(const Placement& placement, const widgets::Widget& widget);
  void store(const Placement& placement);
  QRect area() const;
  // Where the placed widgets stand, in the order of `slots_`.
  std::vector<QRect> placedRects() const;

  Services s_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<FileWatch>> watches_;
  std::unique_ptr<InstanceSocket> socket_;
  Timer pendingFileReload_;
  struct Pending {
    bool posted = false;
    bool placements = false;
    bool all = false;
    std::set<std::string> kinds;
  };
  Pending pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
