/*
 * Ties the running application to its services: launch, quit, reopen, URLs and notification
 * responses come in here and are passed on to the container, the window router or the injected
 * Services. Launch publishes the delegate through sharedDelegate and installs the router's
 * fallback before any service starts, because static routing and window opening depend on them.
 * Callbacks that may outlive the delegate hold a weak pointer to self_ and check it before use.
 * Fallback windows are kept by identifier, and their closing decides whether the app stays a
 * regular one. Most work needs `container`; without it the methods do little or nothing.
 */
#include "app/core/app_delegate.h"

#include <cctype>

#include "app/core/app_container.h"
#include "app/integration/update_checker.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

// Set at the end of launching's first stage, not in the constructor, so a delegate that is built
// but not launched stays invisible to shared().
AppDelegate* sharedDelegate = nullptr;

// Digits, '+', '-' and '.' count only after the first character. The cast is needed because the
// <cctype> functions are undefined for negative char values.
bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!isSchemeChar(url[i], i == 0)) return std::nullopt;
  URLParts parts{std::string(url.substr(0, colon)), std::nullopt};
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return parts;
  // When no '/', '?' or '#' follows, npos - 2 is still a huge count, and substr cuts it to the end
  // of the text.
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // The last '@' ends the user part, so an earlier one stays inside it.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // A bracketed host keeps its brackets and the colons between them, so it must be handled
    // before the port search. With no ']' the length is npos + 1, which is 0, and no host results.
    authority = authority.substr(0, authority.find(']') + 1);
  } else if (auto port = authority.find(':'); port != std::string_view::npos) {
    authority = authority.substr(0, port);
  }
  if (!authority.empty()) parts.host = std::string(authority);
  return parts;
}

// services_ is declared before router_ in the class, so it is already filled when router_ is bound
// from it. Keep that order.
AppDelegate::AppDelegate(Services services)
    : services_(std::move(services)), router_(services_.router ? *services_.router : OpenWindowProxy::shared()) {}

// Nulling the pointer inside self_ first turns every callback that still manages to lock it into a
// no-op, before any member goes away.
AppDelegate::~AppDelegate() {
  *self_ = nullptr;
  // A delegate launched later may have taken the place; that one must stay.
  if (sharedDelegate == this) sharedDelegate = nullptr;
  intents_.reset();
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

// Launch -------------------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
  if (container) {
    std::weak_ptr<AppDelegate*> weak = self_;
    NotificationCenter::Delegate d;
    // The completion runs even when the delegate is gone, so the sender of the response still gets
    // its answer.
    d.didReceive = [weak](const NotificationResponse& response, std::function<void()> completion) {
      if (auto self = weak.lock(); self && *self) {
        (*self)->didReceive(response, std::move(completion));
      } else if (completion) {
        completion();
      }
    };
    d.willPresent = [](const NotificationRequest&) { return PresentationOptions{true, true, true}; };
    container->notifications().setDelegate(std::move(d));
  }

  sharedDelegate = this;
  std::weak_ptr<AppDelegate*> weak = self_;
  router_.setFallback([weak](WindowID id) {
    if (auto self = weak.lock(); self && *self) (*self)->openFallbackWindow(id);
  });
  // Setup is due while the login item is not enabled as the user left it: the registration below, at the
  // first launch, is the app's own doing, and the setup window is where the user sees it and can undo it.
  const ServiceStatus loginItemAtLaunch = services_.loginItem ? services_.loginItem->status() : ServiceStatus::notFound;
  setupLoginItem();

  // The fallback and the login item are set up even without a container; everything below needs
  // one.
  if (!container) return;
  AppContainer& c = *container;
  c.monitor().start();
  c.drainNotifier().start();
  c.updates().start();
  intents_ = installIntentHandlers(c, router_);

  // Without a tray item nothing else would ever open the main window.
  if (!c.settings().showInMenuBar.value()) router_.open(WindowID::main);

  // The setting is tested here, hence the literal true. Hardware with chargeVia "none" counts as
  // charge control off, so a missing helper alone does not bring up setup there.
  if (c.settings().showSetupAtLaunch.value() &&
      setupDueAtLaunch(true, loginItemAtLaunch, c.settings().charge->enabled && c.chargeHardware().chargeVia != "none",
                       c.charge().helper.status.value()))
    router_.open(WindowID::setup);
}

bool setupDueAtLaunch(bool showSetupAtLaunch, ServiceStatus loginItem, bool chargeControlOn, ServiceStatus helper) {
  if (!showSetupAtLaunch) return false;
  return loginItem != ServiceStatus::enabled || (chargeControlOn && helper != ServiceStatus::enabled);
}

// Registers the login item until it has worked once. After that the stored key stops it, so an
// item the user later turns off is not turned on again.
void AppDelegate::setupLoginItem() {
  if (!services_.defaults || !services_.loginItem) return;
  if (services_.defaults->boolOrFalse(kDidSetupLoginItemKey)) return;
  // The key stays unset on this path, so a later installed run with the same defaults still
  // registers.
  if (!services_.installed) {
    Logger::app().info("login item: run from a build folder, autostart left alone");
    return;
  }
  if (auto failure = services_.loginItem->registerService()) {
    // Nothing stored: the next launch tries again.
    Logger::app().error("login item: " + failure->description);
    return;
  }
  services_.defaults->setBool(kDidSetupLoginItemKey, true);
}

// Quit -----------------------------------------------------------------------------------------------

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(bool hasQuitReason) {
  // A quit by the system is never held up by a question.
  if (hasQuitReason) return TerminateReply::now;
  if (quitConfirmed || installerQuitting) return TerminateReply::now;
  // Only shapes the question; it does not decide the reply by itself. Consent is needed too, as a
  // stored "enabled" without it does not count.
  const bool chargeControlOn =
      container && container->settings().charge->enabled && container->settings().chargeConsent.value();
  if (!services_.confirmQuit) return TerminateReply::now;
  return services_.confirmQuit(chargeControlOn) ? TerminateReply::now : TerminateReply::cancel;
}

void AppDelegate::applicationWillTerminate() {
  if (!container) return;
  AppContainer& c = *container;
  c.monitor().saveState();
  // Widgets then show that their data is stale and that the app must be opened.
  c.sharedState().snapshot().written = Date::distantPast();
  // Saved before the reload, so that the distant-past date is already stored when timelines are
  // rebuilt.
  c.sharedState().save();
  if (c.sharedState().reloadTimelines) c.sharedState().reloadTimelines();
  c.charge().restoreOnQuit();
}

// Reopen and URLs ------------------------------------------------------------------------------------

bool AppDelegate::applicationShouldHandleReopen() {
  router_.open(WindowID::main);
  return true;
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) handleURL(url);
}

// Other schemes are ignored. Host "refresh" never opens a window; any other host, or none, opens
// the main one.
void AppDelegate::handleURL(std::string_view url) {
  const auto parts = parseURL(url);
  if (!parts || parts->scheme != kURLScheme) return;
  if (parts->host == "refresh") {
    // Limits how often a URL can force a sample: with a spacing of 30, a difference of 12 does
    // nothing and exactly 30 samples.
    if (container && container->clock().now() - container->monitor().lastSample() >= kRefreshSpacing)
      container->monitor().sample();
    return;
  }
  router_.open(WindowID::main);
}

// Notifications --------------------------------------------------------------------------------------

PresentationOptions AppDelegate::willPresent(const NotificationRequest&) const { return {true, true, true}; }

void AppDelegate::didReceive(const NotificationResponse& response, std::function<void()> completion) {
  std::optional<std::string> app;
  if (auto it = response.userInfo.find("app"); it != response.userInfo.end()) app = it->second;
  // Captures copies, since the response is only borrowed and the route may run after this call has
  // returned. The completion follows the routing.
  auto route = [action = response.actionIdentifier, category = response.categoryIdentifier, app,
                completion = std::move(completion)] {
    routeResponse(action, category, app);
    if (completion) completion();
  };
  if (services_.mainLoop) {
    services_.mainLoop->post(std::move(route));
  } else {
    route();
  }
}

// The order of the tests matters. "quit-app" wins over any category, and the categories
// "calendar", "summary" and "service" win over the remaining actions, so "snooze" in "summary"
// opens the overview.
void AppDelegate::routeResponse(const std::string& action, const std::string& category,
                                const std::optional<std::string>& app) {
  AppDelegate* delegate = shared();
  if (!delegate || !delegate->container) return;
  AppContainer& c = *delegate->container;
  OpenWindowProxy& router = delegate->router_;
  const bool dismissed = action == kDismissActionIdentifier;
  // The section is set before the window is opened, so it is already pending when the window comes
  // up.
  auto show = [&](std::optional<SidebarItem> section) {
    if (section) c.navigation().pending.set(section);
    router.open(WindowID::main);
  };

  if (action == "quit-app") {
    // The quitter looks the app up again now: whatever ran under that name when the alert was posted
    // may have ended, or its process id may name another program by now.
    if (app && c.quitter().quitApp(*app) == QuitResult::asked) return;
    // Reached with no app name or when the quitter did not ask the app to quit; the user gets the
    // app list instead.
    show(SidebarItem::apps);
  } else if (!dismissed && category == "calendar") {
    c.calendarWatch().openEvent();
  } else if (!dismissed && category == "summary") {
    show(SidebarItem::overview);
  } else if (!dismissed && category == "service") {
    show(SidebarItem::battery);
  } else if (action == "low-power") {
    c.charge().turnOnLowPowerModeNow();
  } else if (action == "snooze") {
    c.drainNotifier().state().snoozedUntil = c.clock().now() + kSnoozeSeconds;
    c.drainNotifier().saveState();
  } else if (action == "download") {
    UpdateChecker& updates = c.updates();
    std::weak_ptr<AppDelegate*> weak = delegate->self_;
    // The task may run after the delegate or its container is gone. `updates` belongs to the
    // container, so both are checked before it is touched.
    c.mainLoop().post([weak, &updates] {
      if (auto self = weak.lock(); self && *self && (*self)->container) updates.downloadAndInstall(false);
    });
    show(std::nullopt);
  } else if (action == "open") {
    show(std::nullopt);
  } else if (!dismissed) {
    show(SidebarItem::apps);
  }
}

// Fallback windows -----------------------------------------------------------------------------------

void AppDelegate::openFallbackWindow(WindowID id) {
  // Each identifier has at most one window. Closed windows stay in the map, so a second request
  // brings the old one back instead of building another.
  if (!container) return;
  if (auto it = fallbackWindows_.find(id); it != fallbackWindows_.end()) {
    it->second->bringToFront();
  } else if (services_.makeWindow) {
    std::weak_ptr<AppDelegate*> weak = self_;
    FallbackWindowHooks hooks;
    if (id == WindowID::setup) {
      // Looks the window up by identifier when called, because it does not exist yet while its
      // hooks are being made.
      hooks.onDone = [weak] {
        if (auto self = weak.lock(); self && *self)
          if (auto* window = (*self)->fallbackWindow(WindowID::setup)) window->close();
      };
    }
    hooks.willClose = [weak, id] {
      if (auto self = weak.lock(); self && *self) (*self)->windowWillClose(id);
    };
    auto window = services_.makeWindow(id, *container, std::move(hooks));
    // Returning here keeps null out of the map, which windowWillClose relies on when it
    // dereferences each entry, and leaves the activation policy alone.
    if (!window) {
      Logger::app().info(std::string("window ") + std::string(text(id)) + ": no display");
      return;
    }
    // `window` is empty after the move below, so the reference is taken first.
    FallbackWindow& shown = *window;
    fallbackWindows_[id] = std::move(window);
    shown.bringToFront();
  } else {
    return;
  }
  if (services_.activation) {
    services_.activation->setActivationPolicy(ApplicationActivation::Policy::regular);
    services_.activation->activateIgnoringOtherApps();
  }
}

void AppDelegate::windowWillClose(WindowID closing) {
  // The closing window may still report itself visible, so it is skipped by identifier.
  for (const auto& [id, window] : fallbackWindows_)
    if (id != closing && window->isVisible()) return;
  // Without a tray item the app keeps its regular policy.
  if (container && container->settings().showInMenuBar.value() && services_.activation)
    services_.activation->setActivationPolicy(ApplicationActivation::Policy::accessory);
}

FallbackWindow* AppDelegate::fallbackWindow(WindowID id) const {
  auto it = fallbackWindows_.find(id);
  return it == fallbackWindows_.end() ? nullptr : it->second.get();
}

}  // namespace avrine
