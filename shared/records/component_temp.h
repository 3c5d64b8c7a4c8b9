#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shared/records/battery_health.h"
#include "shared/records/system_load.h"

namespace avrine {

// A component whose temperature is shown. Listed in display order.
enum class ComponentKind { cpu, gpu, ssd, battery };

// "cpu", "gpu", "ssd", "battery".
const char* toString(ComponentKind kind);

// The component a controller sensor key belongs to: "Tp" or "Te" CPU, "Tg" GPU, "TH0" SSD; none for any
// other key (battery temperatures come from the battery, never from a key).
std::optional<ComponentKind> componentKind(std::string_view sensorKey);

// The temperature of one component.
struct ComponentTemp {
  ComponentKind kind = ComponentKind::cpu;
  double celsius = 0;

  bool operator==(const ComponentTemp&) const = default;

  // CPU, GPU and SSD from the load, battery from the health, in that order, leaving out what is absent.
  static std::vector<ComponentTemp> list(const std::optional<SystemLoad>& load,
                                         const std::optional<BatteryHealth>& health);
};

}  // namespace avrine
