#pragma once

#include <signal.h>

#include "app/main/command_line.h"

namespace avrine {

// Whether windows and a tray item can be shown: a display server (DISPLAY, WAYLAND_DISPLAY) or a Qt
// platform chosen by hand (QT_QPA_PLATFORM, e.g. offscreen).
bool displayAvailable();

// The program's entry object: picks the backends (the real machine, or the simulated one), builds the
// one AppContainer and the application delegate, and runs the app until SIGINT or SIGTERM (blocked in
// every thread, `stopSignals`) or a quit from the tray. With `headless` no window or tray item exists
// and every sample prints one status line on standard output. Returns the exit code.
int runAvrine(const CommandLine& commandLine, bool headless, const sigset_t& stopSignals, int& argc, char** argv);

}  // namespace avrine
