#include "app/ui/window/common/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace avrine::WindowFit {

Opening opening(QSize wanted, QSize minimum, const QRect& available, int decoration) {
  const QSize size(std::max(std::min(wanted.width(), available.width()), minimum.width()),
                   std::max(std::min(wanted.height(), available.height() - decoration), minimum.height()));
  const int x = available.left() + (available.width() - size.width()) / 2;
  const int y = available.top() + (available.height() - decoration - size.height()) / 2;
  return {size, {std::max(available.left(), x), std::max(available.top(), y)}};
}

int decorationHeight(const QWidget& window) {
  const int measured = window.frameGeometry().height() - window.geometry().height();
  if (measured > 0) return measured;
  // A title bar as tall as the style draws one, and the frame's border under the window.
  return window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
}

void openWithin(QWidget& window, QSize wanted) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    window.resize(wanted);
    return;
  }
  const Opening at = opening(wanted, window.minimumSize(), screen->availableGeometry(), decorationHeight(window));
  window.resize(at.size);
  // A window's position is its frame's: the title bar stands at `framed`.
  window.move(at.framed);
}

}  // namespace avrine::WindowFit
