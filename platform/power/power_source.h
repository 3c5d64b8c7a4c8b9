#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/run_loop.h"
#include "shared/records/property_map.h"

namespace avrine {

// The machine's chargers: whether one is online (none when no charger says), and the watts of the one in
// use (else of any that gives them).
struct ChargerState {
  std::optional<bool> online;
  std::optional<std::int64_t> watts;
  bool operator==(const ChargerState&) const = default;
};

// The system's view of the internal battery, as two dictionaries with the battery controller's keys
// and units (the registry dictionary) and the power-source service's keys (the power-source dictionary),
// plus a change notification. Backends: LinuxPowerSource (sysfs power_supply) and SimBattery.
class PowerSource {
 public:
  virtual ~PowerSource() = default;

  // "linux" or "simulated".
  virtual std::string backendName() const = 0;

  // A fresh copy of the battery controller's properties; empty when there is no battery.
  virtual PropertyMap readRegistry() = 0;
  // The internal battery's power-source description; empty when there is none.
  virtual PropertyMap readPowerSource() = 0;
  // Each battery's own figures where the machine has several that the two dictionaries read as one:
  // "Name", "Current Capacity" (percent), "RawCurrentCapacity", "RawMaxCapacity",
  // "DesignCapacity" (mAh), "Amperage" (mA), "CycleCount", "IsCharging", "FullyCharged", "BatteryHealth".
  // Empty for a machine with one battery.
  virtual std::vector<PropertyMap> readBatteries() { return {}; }

  // Both, as a sample takes them; a backend that reads the system once for both says so here.
  struct Dictionaries {
    PropertyMap registry;
    PropertyMap powerSource;
  };
  virtual Dictionaries read() { return {readRegistry(), readPowerSource()}; }

  // Calls `onChange` on `runLoop`'s thread for every change of the power sources until the source is
  // destroyed. Returns false when the backend cannot deliver changes; the caller then relies on its timer.
  // Called at most once.
  virtual bool startNotifications(RunLoop& runLoop, std::function<void()> onChange) = 0;
};

}  // namespace avrine
