#pragma once

#include <QWidget>
#include <optional>

#include "app/ui/menubar/panel/panel_view.h"
#include "platform/tray/status_item.h"

namespace avrine {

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
  // An open panel whose content shrinks (a section collapsed) shrinks with it at once.
  bool eventFilter(QObject* watched, QEvent* event) override;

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
