#pragma once

#include <memory>

#include "platform/runloop/main_event_loop.h"

namespace avrine {

// A loop with windows (QApplication). `argc` must outlive the loop.
std::unique_ptr<MainEventLoop> makeGuiEventLoop(int& argc, char** argv);

}  // namespace avrine
