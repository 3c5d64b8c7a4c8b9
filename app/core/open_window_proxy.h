#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace avrine {

// The app's windows that code without a view of its own can ask for.
enum class WindowID { main, setup };

std::string_view text(WindowID id);
// Exactly "main" or "setup"; anything else gives none.
std::optional<WindowID> windowIDFromText(std::string_view text);

// Whether the app shows a Dock-style presence (a regular application with windows) or lives in the
// tray only (an accessory). On Linux there is nothing to switch; the backend logs the switches.
class ApplicationActivation {
 public:
  enum class Policy { regular, accessory };

  virtual ~ApplicationActivation() = default;
  virtual void setActivationPolicy(Policy policy) = 0;
  // Brings the app to the front even when another app is active.
  virtual void activateIgnoringOtherApps() = 0;
};

// The activation backend of this platform: it only says in the log what would switch.
class LoggingActivation final : public ApplicationActivation {
 public:
  void setActivationPolicy(Policy policy) override;
  void activateIgnoringOtherApps() override;
  Policy policy() const { return policy_; }

 private:
  Policy policy_ = Policy::accessory;
};

// The one router for window requests from launch, reopen, the URL scheme, notification responses and
// Shortcuts actions. It opens a window through the window-opening action that the tray item hands over,
// else through the delegate's fallback windows, else remembers the request until one of them exists.
// Main thread only.
class OpenWindowProxy {
 public:
  using Action = std::function<void(std::string_view windowID)>;
  using Fallback = std::function<void(WindowID)>;

  explicit OpenWindowProxy(ApplicationActivation* activation = nullptr) : activation_(activation) {}
  OpenWindowProxy(const OpenWindowProxy&) = delete;
  OpenWindowProxy& operator=(const OpenWindowProxy&) = delete;

  // The process-wide router.
  static OpenWindowProxy& shared();

  void setActivation(ApplicationActivation* activation) { activation_ = activation; }

  void open(WindowID id);
  // The first action handed over stays for the life of the process; queued requests open through it.
  void install(Action action);
  void setFallback(Fallback fallback) { fallback_ = std::move(fallback); }

  bool hasAction() const { return static_cast<bool>(action_); }
  bool hasFallback() const { return static_cast<bool>(fallback_); }
  const std::vector<WindowID>& pending() const { return pending_; }

 private:
  void openWithAction(WindowID id);

  ApplicationActivation* activation_;
  Action action_;
  std::vector<WindowID> pending_;
  Fallback fallback_;
};

}  // namespace avrine
