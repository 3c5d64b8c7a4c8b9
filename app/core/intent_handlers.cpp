/*
 * Keeps the widget host's controls in step with the settings and the monitor. A change does no
 * work in its callback: it posts a job to the main loop, which reads the current values and asks
 * the host for a reload if what the control shows has changed or enough time has passed. The
 * toggle's value travels through the app group's stored key.
 */
#include "app/core/intent_handlers.h"

#include "app/core/app_container.h"

namespace avrine {

namespace {
IntentHandlers* current = nullptr;
}

IntentHandlers::IntentHandlers(AppContainer& container, OpenWindowProxy& router)
    : container_(container),
      router_(router),
      actions_(container.mainLoop(), router, [&container] { return &container; }) {
  // Settings and consent share one flag, so a change to both before the loop runs leads to a
  // single mirror job.
  chargeWatch_ = container_.settings().charge.subscribe(
      [this](const ChargeSettings&) { schedule(mirrorScheduled_, &IntentHandlers::publishMirror); });
  consentWatch_ = container_.settings().chargeConsent.subscribe(
      [this](bool) { schedule(mirrorScheduled_, &IntentHandlers::publishMirror); });
  estimateWatch_ = container_.monitor().estimate.subscribe(
      [this](const Estimate&) { schedule(timeLeftScheduled_, &IntentHandlers::reloadTimeLeftControl); });
  current = this;
  // Both controls are brought up to date at once, without waiting for a first change.
  publishMirror();
  reloadTimeLeftControl();
}

IntentHandlers::~IntentHandlers() {
  *alive_ = false;
  // A later instance may have taken the place already, and its registration must survive the end
  // of this one.
  if (current == this) current = nullptr;
}

IntentHandlers* IntentHandlers::installed() { return current; }

// A change is handled by one job on the main thread, which reads every value afresh.
void IntentHandlers::schedule(bool& scheduled, void (IntentHandlers::*job)()) {
  if (scheduled) return;
  scheduled = true;
  // The job holds its own share of `alive_`, because it can run after this object is gone;
  // `scheduled` refers to a member, so it may be touched only after that check.
  container_.mainLoop().post([this, alive = alive_, &scheduled, job] {
    if (!*alive) return;
    // Cleared before the job runs, so a change made during the job posts another one.
    scheduled = false;
    (this->*job)();
  });
}

void IntentHandlers::toggle(bool on, AppIntents::Done done) { actions_.setChargeControl(on, std::move(done)); }

void IntentHandlers::open() { router_.open(WindowID::main); }

void IntentHandlers::publishMirror() {
  publishChargeControlOn(container_.settings().charge->enabled && container_.settings().chargeConsent.value());
}

void IntentHandlers::publishChargeControlOn(bool on) {
  if (container_.appGroup().boolValue(kChargeControlOnKey) == on) return;
  // Stored before the reload, so a host that reads the key on reloading finds the new value.
  container_.appGroup().setBool(kChargeControlOnKey, on);
  reload(kChargeControlKind);
}

void IntentHandlers::reloadTimeLeftControl() {
  const PowerState state = container_.monitor().estimate->state;
  const Date now = container_.clock().now();
  // With a reload at 1000 s and the same power state, an estimate at 2000 s is skipped and one at
  // 2800 s passes. A skipped reload is not queued; a later estimate has to bring it.
  if (lastTimeLeftReload_ && lastTimeLeftReload_->first == state &&
      now - lastTimeLeftReload_->second < kTimeLeftReloadSpacing)
    return;
  lastTimeLeftReload_ = {state, now};
  reload(kTimeLeftKind);
}

// The widget host reloads a control by its kind, as it does a timeline.
void IntentHandlers::reload(const char* kind) {
  if (WidgetHost* widgets = container_.widgets()) widgets->reloadTimelines(kind);
}

std::unique_ptr<IntentHandlers> installIntentHandlers(AppContainer& container, OpenWindowProxy& router) {
  return std::make_unique<IntentHandlers>(container, router);
}

}  // namespace avrine
