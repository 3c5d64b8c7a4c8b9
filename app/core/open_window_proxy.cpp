/*
 * Sends each window request to the installed action, else to the fallback, else into a queue
 * without duplicates. Installing the action empties that queue in the order of the requests.
 */
#include "app/core/open_window_proxy.h"

#include <algorithm>
#include <utility>

#include "shared/core/logger.h"

namespace avrine {

std::string_view text(WindowID id) { return id == WindowID::main ? "main" : "setup"; }

std::optional<WindowID> windowIDFromText(std::string_view t) {
  if (t == "main") return WindowID::main;
  if (t == "setup") return WindowID::setup;
  return std::nullopt;
}

void LoggingActivation::setActivationPolicy(Policy policy) {
  if (policy == policy_) return;
  policy_ = policy;
  Logger::app().debug(policy == Policy::regular ? "activation: regular" : "activation: accessory");
}

void LoggingActivation::activateIgnoringOtherApps() { Logger::app().debug("activation: activate"); }

OpenWindowProxy& OpenWindowProxy::shared() {
  static OpenWindowProxy proxy;
  return proxy;
}

void OpenWindowProxy::open(WindowID id) {
  if (action_) {
    openWithAction(id);
  } else if (fallback_) {
    fallback_(id);
  } else if (std::find(pending_.begin(), pending_.end(), id) == pending_.end()) {
    pending_.push_back(id);
  }
}

void OpenWindowProxy::install(Action action) {
  // An empty function is refused, since calling it would throw.
  if (action_ || !action) return;
  action_ = std::move(action);
  // The queue is emptied before any window opens: an action that calls open() again goes straight
  // through `action_` and cannot disturb this loop.
  const auto queued = std::exchange(pending_, {});
  for (WindowID id : queued) openWithAction(id);
}

void OpenWindowProxy::openWithAction(WindowID id) {
  // The policy changes before the window opens, and the app comes to the front only afterwards,
  // when the window has been asked for.
  if (activation_) activation_->setActivationPolicy(ApplicationActivation::Policy::regular);
  action_(text(id));
  if (activation_) activation_->activateIgnoringOtherApps();
}

}  // namespace avrine
