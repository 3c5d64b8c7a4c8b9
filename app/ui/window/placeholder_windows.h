#pragma once

#include <QWidget>
#include <memory>

#include "app/core/open_window_proxy.h"

namespace avrine {

class AppContainer;

// The window "setup" until its pages exist, and the main window's sizes.
namespace placeholder {
inline constexpr int kMainWidth = 1000;
inline constexpr int kMainHeight = 720;
inline constexpr int kMainMinimumWidth = 820;
inline constexpr int kMainMinimumHeight = 560;
}  // namespace placeholder

// Builds the setup window: "Set Up Avrine", sized to its content and centred. `onDone` (may be empty) is
// what finishing the setup does.
std::unique_ptr<QWidget> makePlaceholderWindow(WindowID id, AppContainer& container, std::function<void()> onDone = {});

}  // namespace avrine
