#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace avrine::WindowFit {

// Where a window first opens on a screen whose work area (the screen less the desktop's panels) is
// `available`; `decoration` is the height the window manager's title bar and frame add.
struct Opening {
  QSize size;     // the window's own area, without the title bar
  QPoint framed;  // the top-left corner of the frame, title bar included
};

// The size asked for, as far as the work area holds it with its title bar, never below `minimum`;
// centred on the work area, the title bar never above its top nor the left edge beyond its left.
Opening opening(QSize wanted, QSize minimum, const QRect& available, int decoration);

// The height the window manager adds above and below a window's own area: measured once the window
// has been shown, the style's guess before.
int decorationHeight(const QWidget& window);

// Sizes and places a window that has not been shown yet by `opening`, on its screen.
void openWithin(QWidget& window, QSize wanted);

}  // namespace avrine::WindowFit
