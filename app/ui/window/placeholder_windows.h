#pragma once

#include <QWidget>
#include <memory>

#include "app/core/open_window_proxy.h"

namespace avrine {

class AppContainer;

// The main window's sizes.
namespace placeholder {
inline constexpr int kMainWidth = 1000;
inline constexpr int kMainHeight = 720;
inline constexpr int kMainMinimumWidth = 820;
inline constexpr int kMainMinimumHeight = 560;
}  // namespace placeholder

}  // namespace avrine
