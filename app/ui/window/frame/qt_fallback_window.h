#pragma once

#include <functional>

#include "app/core/app_delegate.h"

namespace avrine {

// The application delegate's fallback windows as Qt top-level windows; the main window's Settings
// button calls `openSettings`.
FallbackWindowFactory qtFallbackWindowFactory(std::function<void()> openSettings = {});

}  // namespace avrine
