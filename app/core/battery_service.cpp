/*
 * Forwards battery reads to the power source and brings its change notifications to the main
 * thread, whichever thread they arrive on.
 */
#include "app/core/battery_service.h"

#include "shared/core/logger.h"

namespace avrine {

BatteryService::BatteryService(std::unique_ptr<PowerSource> source, RunLoop& mainLoop)
    : source_(std::move(source)), mainLoop_(mainLoop) {}

void BatteryService::start() {
  if (started_) return;
  // Set before the installation, so a failed one isn't tried again.
  started_ = true;
  // The source stops calling back when it is destroyed, and it dies with this object.
  if (!source_->startNotifications(mainLoop_, [this] { notified(); }))
    Logger::app().notice("power: no change notifications from the power supplies; sampling on the timer only");
}

PropertyMap BatteryService::readRegistry() { return source_->readRegistry(); }

PropertyMap BatteryService::readPowerSource() { return source_->readPowerSource(); }

void BatteryService::notified() {
  if (!mainLoop_.isMainThread()) {
    // The task may run after this object is gone; the weak pointer then fails to lock and `this`
    // stays untouched.
    mainLoop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) notified();
    });
    return;
  }
  if (onChange) onChange();
}

}  // namespace avrine
