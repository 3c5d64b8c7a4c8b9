/*
 * Gives a load sample its localised thermal label and converts the sample to and from a JSON
 * object.
 */
#include "shared/records/system_load.h"

#include "shared/core/json_coding.h"
#include "shared/l10n/l10n.h"

namespace avrine {

std::string SystemLoad::thermalLabel() const {
  switch (thermal) {
    case 0: return L10n::tr("temperature normal");
    case 1: return L10n::tr("warm");
    case 2: return L10n::tr("hot, slowing down");
    // Catches 3 and also any value outside 0...3, a negative one included, so an unexpected
    // reading shows as the hottest state and not as a normal one.
    default: return L10n::tr("very hot, throttling");
  }
}

void to_json(nlohmann::json& j, const SystemLoad& l) {
  j = nlohmann::json::object();
  json::put(j, "cpu", l.cpu);
  json::put(j, "load1", l.load1);
  json::put(j, "thermal", l.thermal);
  json::put(j, "lowPower", l.lowPower);
  json::put(j, "cpuTemp", l.cpuTemp);
  json::put(j, "gpuTemp", l.gpuTemp);
  json::put(j, "fanRPM", l.fanRPM);
  json::put(j, "fanMaxRPM", l.fanMaxRPM);
  json::put(j, "ssdTemp", l.ssdTemp);
}

// The key strings must stay the same as those in to_json, or records already written no longer
// read back into the same fields.
void from_json(const nlohmann::json& j, SystemLoad& l) {
  json::optional(j, "cpu", l.cpu);
  json::optional(j, "load1", l.load1);
  json::require(j, "thermal", l.thermal);
  json::require(j, "lowPower", l.lowPower);
  json::optional(j, "cpuTemp", l.cpuTemp);
  json::optional(j, "gpuTemp", l.gpuTemp);
  json::optional(j, "fanRPM", l.fanRPM);
  json::optional(j, "fanMaxRPM", l.fanMaxRPM);
  json::optional(j, "ssdTemp", l.ssdTemp);
}

}  // namespace avrine
