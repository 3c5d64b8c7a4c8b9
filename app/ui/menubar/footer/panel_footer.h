#pragma once

#include <functional>

class QHBoxLayout;

namespace avrine {

// The panel's foot: the app's name and version, then the buttons that open the main window and the
// settings and that quit.
QHBoxLayout* panelFooter(std::function<void()> openApp, std::function<void()> openSettings,
                         std::function<void()> quit);

}  // namespace avrine
