#pragma once

#include <functional>
#include <memory>

#include "platform/power/power_source.h"
#include "shared/core/run_loop.h"
#include "shared/records/property_map.h"

namespace avrine {

// Thin access to the battery: the two dictionaries a Reading is built from, and the power-source change
// notification delivered on the main thread. Built once by the composition root, owned by the sampling
// engine. Main thread only.
class BatteryService {
 public:
  BatteryService(std::unique_ptr<PowerSource> source, RunLoop& mainLoop);
  BatteryService(const BatteryService&) = delete;
  BatteryService& operator=(const BatteryService&) = delete;

  // Called on the main thread for every power-source change once start() has run.
  std::function<void()> onChange;

  // Installs the change notification; a second call does nothing.
  void start();
  bool started() const { return started_; }

  PropertyMap readRegistry();
  PropertyMap readPowerSource();
  PowerSource::Dictionaries read() { return source_->read(); }

  PowerSource& source() { return *source_; }

 private:
  void notified();

  std::unique_ptr<PowerSource> source_;
  RunLoop& mainLoop_;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
