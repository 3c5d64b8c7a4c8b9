#pragma once

#include <QWidget>
#include <memory>

#include "app/core/open_window_proxy.h"

namespace avrine {

class AppContainer;

// The windows "main" and "setup" until their pages exist: titled and sized as the real ones will be,
// with a line saying what is to come.
namespace placeholder {
inline constexpr int kMainWidth = 1000;
inline constexpr int kMainHeight = 720;
inline constexpr int kMainMinimumWidth = 820;
inline constexpr int kMainMinimumHeight = 560;
}  // namespace placeholder

// Builds the content and frame of a window: "Avrine" at 1000 by 720 (at least 820 by 560) for main;
// "Set Up Avrine", sized to its content and centred, for setup. `onDone` (setup only, may be empty)
// is what finishing the setup does.
std::unique_ptr<QWidget> makePlaceholderWindow(WindowID id, AppContainer& container, std::function<void()> onDone = {});

}  // namespace avrine
