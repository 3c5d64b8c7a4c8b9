/*
 * Hosts the panel view in a popup and keeps that popup at its anchor. toggle() refreshes the view
 * so that its height is current, records the item, click and pointer, then places and shows the
 * window. Later size changes of the window or the view lead back to place(), which works from the
 * same recorded anchor.
 */
#include "app/ui/menubar/panel/panel_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

// An item at 1000,0 of 24 by 24 on a 1920 by 1080 area, with a panel of 640 by 700, gives x = 1000
// + 12 - 320 = 692 and y = 0 + 24 + 4 = 28.
ScreenRect panelPlacement(std::optional<ScreenRect> item, std::optional<ScreenPoint> click, ScreenPoint pointer,
                          ScreenRect available, int width, int height) {
  ScreenRect anchor = item ? *item : ScreenRect{click ? click->x : pointer.x, click ? click->y : pointer.y, 0, 0};
  const int gap = 4;
  int x = anchor.x + anchor.width / 2 - width / 2;
  // Below an item in the upper half of the screen, above one in the lower half.
  const bool below = anchor.y + anchor.height / 2 < available.y + available.height / 2;
  int y = below ? anchor.y + anchor.height + gap : anchor.y - height - gap;
  // The inner max keeps the upper bound from falling under the lower one, which std::clamp
  // requires: a panel wider than the area starts at its left edge.
  x = std::clamp(x, available.x, std::max(available.x, available.x + available.width - width));
  y = std::clamp(y, available.y, std::max(available.y, available.y + available.height - height));
  return {x, y, width, std::min(height, available.height)};
}

PanelWindow::PanelWindow(PanelView::Inputs inputs) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Its size is the view's, set by place(): a minimum from the layout would keep it tall once a section closes.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  view_ = new PanelView(std::move(inputs), this);
  layout->addWidget(view_);
  view_->installEventFilter(this);
  setAccessibleName(qs("Avrine"));
  // Named for the desktop too (window lists, tools that look windows up).
  setWindowTitle(qs("Avrine"));
}

void PanelWindow::toggle(std::optional<ScreenRect> item, std::optional<ScreenPoint> click) {
  if (isVisible()) {
    hide();
    return;
  }
  view_->refresh();
  const QPoint cursor = QCursor::pos();
  anchor_ = {item, click, {cursor.x(), cursor.y()}};
  place();
  show();
  raise();
  activateWindow();
}

void PanelWindow::place() {
  const Anchor& a = anchor_;
  QScreen* screen =
      QGuiApplication::screenAt(a.click ? QPoint(a.click->x, a.click->y) : QPoint(a.pointer.x, a.pointer.y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const ScreenRect at = panelPlacement(a.item, a.click, a.pointer, {r.x(), r.y(), r.width(), r.height()},
                                       view_->width(), view_->panelHeight());
  // Skipping an unchanged geometry ends the round from setGeometry() to resizeEvent() and back
  // here.
  if (geometry() != QRect(at.x, at.y, at.width, at.height)) setGeometry(at.x, at.y, at.width, at.height);
}

void PanelWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible()) place();
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize && isVisible()) place();
  return QWidget::eventFilter(watched, event);
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape)
    hide();
  else
    QWidget::keyPressEvent(event);
}

}  // namespace avrine
