/*
 * Names component kinds, sorts sensor keys into them by prefix, and gathers the temperatures at
 * hand into one list.
 */
#include "shared/records/component_temp.h"

namespace avrine {

const char* toString(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::cpu: return "cpu";
    case ComponentKind::gpu: return "gpu";
    case ComponentKind::ssd: return "ssd";
    case ComponentKind::battery: return "battery";
  }
  // Reached only by a value outside the enumerators.
  return "cpu";
}

std::optional<ComponentKind> componentKind(std::string_view key) {
  // Prefixes are case-sensitive, so "Tp01" is the CPU and "tp01" gives none; battery is never
  // returned here.
  if (key.starts_with("Tp") || key.starts_with("Te")) return ComponentKind::cpu;
  if (key.starts_with("Tg")) return ComponentKind::gpu;
  if (key.starts_with("TH0")) return ComponentKind::ssd;
  return std::nullopt;
}

std::vector<ComponentTemp> ComponentTemp::list(const std::optional<SystemLoad>& load,
                                               const std::optional<BatteryHealth>& health) {
  std::vector<ComponentTemp> out;
  auto add = [&](ComponentKind kind, const std::optional<double>& celsius) {
    // An absent temperature adds no entry, so the list may be empty; what is there stays in the
    // order CPU, GPU, SSD, battery.
    if (celsius) out.push_back(ComponentTemp{kind, *celsius});
  };
  if (load) {
    add(ComponentKind::cpu, load->cpuTemp);
    add(ComponentKind::gpu, load->gpuTemp);
    add(ComponentKind::ssd, load->ssdTemp);
  }
  if (health) add(ComponentKind::battery, health->temperature);
  return out;
}

}  // namespace avrine
