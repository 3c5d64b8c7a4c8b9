#include "app/core/intent_handlers.h"

#include "app/core/app_container.h"

namespace avrine {

namespace {
IntentHandlers* current = nullptr;
}

IntentHandlers::IntentHandlers(AppContainer& container, OpenWindowProxy& router)
    : container_(container), router_(router) {
  chargeMirror_ = container_.settings().charge.subscribe([this](const ChargeSettings& c) { mirror(c.enabled); });
  mirror(container_.settings().charge->enabled);
  current = this;
}

IntentHandlers::~IntentHandlers() {
  if (current == this) current = nullptr;
}

IntentHandlers* IntentHandlers::installed() { return current; }

void IntentHandlers::mirror(bool on) {
  if (container_.appGroup().boolValue(kChargeControlOnKey) != on)
    container_.appGroup().setBool(kChargeControlOnKey, on);
}

void IntentHandlers::setChargeControl(bool on) {
  container_.settings().charge.modify([on](ChargeSettings& c) { c.enabled = on; });
  container_.monitor().sample();
}

void IntentHandlers::openApp() { router_.open(WindowID::main); }

std::unique_ptr<IntentHandlers> installIntentHandlers(AppContainer& container, OpenWindowProxy& router) {
  return std::make_unique<IntentHandlers>(container, router);
}

}  // namespace avrine
