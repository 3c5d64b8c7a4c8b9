#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/intent_handlers.h"
#include "app/core/open_window_proxy.h"
#include "platform/defaults/defaults.h"
#include "platform/notify/notification_center.h"
#include "platform/services/service.h"
#include "shared/core/run_loop.h"

namespace avrine {

class AppContainer;

// Set by the panel's Quit button once the user has confirmed there; the quit decision then asks nothing.
inline std::atomic<bool> quitConfirmed{false};

// A window the delegate builds itself while no window-opening action is known. Closing only hides it.
class FallbackWindow {
 public:
  virtual ~FallbackWindow() = default;
  // Shows the window and makes it the key window.
  virtual void bringToFront() = 0;
  virtual bool isVisible() const = 0;
  virtual void close() = 0;
};

// What a fallback window calls back into.
struct FallbackWindowHooks {
  std::function<void()> onDone;     // the setup window's completion: closes it (empty for "main")
  std::function<void()> willClose;  // the window is about to close
};

// Whether the setup window opens at launch: while the user wants it, when the login item is not enabled
// (an app without one counts as not enabled) or charge control is on while its helper is not enabled.
bool setupDueAtLaunch(bool showSetupAtLaunch, ServiceStatus loginItem, bool chargeControlOn, ServiceStatus helper);

// Builds the fallback window for an identifier; none where there are no windows (headless).
using FallbackWindowFactory =
    std::function<std::unique_ptr<FallbackWindow>(WindowID, AppContainer&, FallbackWindowHooks)>;

// The application delegate: starts the services once launching has finished, opens the windows due at
// launch, registers the login item, decides whether a quit may proceed, does the termination work,
// answers reopen and the "avrine" URL scheme, and routes notification responses. Main thread only.
class AppDelegate {
 public:
  struct Services {
    RunLoop* mainLoop = nullptr;
    OpenWindowProxy* router = nullptr;  // none: OpenWindowProxy::shared()
    ApplicationActivation* activation = nullptr;
    Service* loginItem = nullptr;  // the app's own login item
    // The program runs from an installed tree. Run from a build folder it registers no login item: the
    // entry would point into a folder that a clean build removes.
    bool installed = true;
    Defaults* defaults = nullptr;  // the standard user defaults
    FallbackWindowFactory makeWindow;
    // Asks the user whether to quit; none (no way to ask) counts as yes.
    std::function<bool(bool chargeControlOn)> confirmQuit;
  };

  static constexpr const char* kDidSetupLoginItemKey = "didSetupLoginItem";
  static constexpr const char* kURLScheme = "avrine";
  static constexpr double kRefreshSpacing = 30;
  static constexpr double kSnoozeSeconds = 3600;

  explicit AppDelegate(Services services);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The delegate that finished launching, while it exists.
  static AppDelegate* shared();

  // Set once by the entry object, before launching finishes.
  AppContainer* container = nullptr;

  enum class TerminateReply { now, cancel };

  // Application events.
  void applicationDidFinishLaunching();
  // `hasQuitReason`: the system quits the app (logout, restart, shutdown).
  TerminateReply applicationShouldTerminate(bool hasQuitReason);
  void applicationWillTerminate();
  bool applicationShouldHandleReopen();
  void openURLs(const std::vector<std::string>& urls);

  // Notification-center delegate.
  PresentationOptions willPresent(const NotificationRequest& request) const;
  void didReceive(const NotificationResponse& response, std::function<void()> completion);
  // Routes one response through shared() and its container; nothing without either.
  static void routeResponse(const std::string& action, const std::string& category,
                            const std::optional<std::string>& app);

  // Fallback windows.
  void openFallbackWindow(WindowID id);
  void windowWillClose(WindowID closing);
  FallbackWindow* fallbackWindow(WindowID id) const;

 private:
  void setupLoginItem();
  void handleURL(std::string_view url);

  Services services_;
  OpenWindowProxy& router_;
  std::map<WindowID, std::unique_ptr<FallbackWindow>> fallbackWindows_;
  std::unique_ptr<IntentHandlers> intents_;
  std::shared_ptr<AppDelegate*> self_ = std::make_shared<AppDelegate*>(this);
};

// The parts of a URL the delegate looks at: its scheme, and its host (none without "//" or with an
// empty authority).
struct URLParts {
  std::string scheme;
  std::optional<std::string> host;
  bool operator==(const URLParts&) const = default;
};
std::optional<URLParts> parseURL(std::string_view url);

}  // namespace avrine
