#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/main/command_line.h"

namespace avrine {

// Whether windows and a tray item can be shown: a display server (DISPLAY, WAYLAND_DISPLAY) or a Qt
// platform chosen by hand (QT_QPA_PLATFORM, e.g. offscreen).
bool displayAvailable();

// Whether the start runs without windows or a tray item: one sample, --headless, or no display.
bool runsHeadless(const CommandLine& commandLine);

// What a later start hands to the running app: its URLs, or a plain reopen.
std::vector<std::string> instanceRequest(const CommandLine& commandLine);

// Hands the start's request to the running app at `socketPath` (which may still be starting up) and
// answers the exit code: 0 when it took it, 1 (said in the log) when the request cannot go as it stands or
// nobody answers.
int handOverToRunningApp(const CommandLine& commandLine, const std::filesystem::path& socketPath);

// `avrine` after its command line, for a start that needs the app: hands the request to the running app
// when there is one; otherwise runs `avrine-gui` or `avrine-headless` in its place (same process, arguments
// and environment; the blocked signals stay blocked). Answers the exit code when it does not run them.
int startApp(const CommandLine& commandLine, char** argv);

}  // namespace avrine
