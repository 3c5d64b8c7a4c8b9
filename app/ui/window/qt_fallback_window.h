#pragma once

#include "app/core/app_delegate.h"

namespace avrine {

// The application delegate's fallback windows as Qt top-level windows.
FallbackWindowFactory qtFallbackWindowFactory();

}  // namespace avrine
