#pragma once

#include <signal.h>

#include <functional>
#include <memory>

#include "app/core/app_delegate.h"
#include "app/main/command_line.h"

namespace avrine {

class AppContainer;
class ApplicationActivation;
class MainEventLoop;
class OpenWindowProxy;

// The windows and the tray item of a start with windows, kept alive by `keep`.
struct AppWindows {
  std::shared_ptr<void> keep;
  FallbackWindowFactory fallbackWindows;
  std::function<bool(bool chargeControlOn)> confirmQuit;
};

// What a start with windows adds to the app: its event loop, and once the container exists its windows
// and tray item. `quit` asks the app to quit and answers whether the quit goes ahead.
struct Windowing {
  std::function<std::unique_ptr<MainEventLoop>(int& argc, char** argv)> eventLoop;
  std::function<AppWindows(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
                           std::function<bool()> quit)>
      windows;
};

// The app's entry object. Picks the backends (this machine's, or the simulated machine's), then creates
// the application delegate and after it the one AppContainer, which it hands to the delegate; unless
// headless, the windows and the tray item too. Lives on the main thread for the life of the process.
class AvrineApp {
 public:
  // Throws std::runtime_error when a backend cannot be set up (a simulation scenario that does not load).
  // `windowing` is used unless `headless`.
  AvrineApp(const CommandLine& commandLine, bool headless, const Windowing* windowing, MainEventLoop& events);
  ~AvrineApp();
  AvrineApp(const AvrineApp&) = delete;
  AvrineApp& operator=(const AvrineApp&) = delete;

  AppDelegate& delegate();
  AppContainer& container();

  // Takes one sample, waits until the history has it, prints its status line. SIGINT or SIGTERM
  // (`stopSignals`) ends it at once.
  int runOnce(const sigset_t& stopSignals);
  // Finishes launching on the event loop and runs until SIGINT or SIGTERM (blocked in every thread,
  // `stopSignals`) or a quit from the tray; then does the termination work. A second signal, or a first
  // the main loop does not take within a few seconds, ends the process without it. With `headless` every sample
  // prints one status line on standard output.
  int run(const sigset_t& stopSignals);
  // What a later start handed over: "open <url>" or "reopen".
  void handleInstanceMessage(const std::string& message);
  // Whether the app runs on the simulated machine (asked for, or for lack of a battery).
  bool simulatedMachine() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The whole program after the command line: the event loop, one running app per user, the app.
int runAvrine(const CommandLine& commandLine, bool headless, const Windowing* windowing, const sigset_t& stopSignals,
              int& argc, char** argv);

// The whole of `avrine-gui` and `avrine-headless`, which `avrine` runs in its place: the command line
// again, the log, then the diagnosis or the app. Without `windowing` every start runs headless.
int runAppProgram(int argc, char** argv, const Windowing* windowing);

}  // namespace avrine
