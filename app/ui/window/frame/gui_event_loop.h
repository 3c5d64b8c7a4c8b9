#pragma once

#include <memory>
#include <string_view>

#include "platform/runloop/main_event_loop.h"

namespace avrine {

// Whether the app replaces the style the desktop chose, named as QStyle::name() gives it, with
// views::fusionStyle(): only plain Fusion (Qt's choice where the desktop names no style it has, as on
// GNOME), whose unchecked check boxes and radio buttons all but vanish on a dark window. Any other
// desktop style is the user's look and stays.
bool replacesStyle(std::string_view styleName);

// A loop with windows (QApplication) in the app's style. `argc` must outlive the loop.
std::unique_ptr<MainEventLoop> makeGuiEventLoop(int& argc, char** argv);

}  // namespace avrine
