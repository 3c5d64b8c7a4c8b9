#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace avrine {

// The system part of a sample: how busy the machine was, how hot it runs and its power mode, read at
// sampling time. JSON keys equal the field names; "thermal" and "lowPower" are required, the optional
// fields are omitted when absent.
struct SystemLoad {
  std::optional<double> cpu;        // busy fraction 0...1 since the previous measurement
  std::optional<double> load1;      // one-minute load average
  int thermal = 0;                  // 0 nominal, 1 fair, 2 serious, 3 critical
  bool lowPower = false;            // Low Power Mode is on
  std::optional<double> cpuTemp;    // hottest valid CPU sensor, °C
  std::optional<double> gpuTemp;    // hottest valid GPU sensor, °C
  std::optional<double> fanRPM;     // the fastest fan
  std::optional<double> fanMaxRPM;  // the highest maximum among the fans
  std::optional<double> ssdTemp;    // hottest valid SSD sensor, °C

  bool operator==(const SystemLoad&) const = default;

  // The localised label of `thermal`: "temperature normal", "warm", "hot, slowing down", and
  // "very hot, throttling" for any other value.
  std::string thermalLabel() const;
};

void to_json(nlohmann::json& j, const SystemLoad& load);
void from_json(const nlohmann::json& j, SystemLoad& load);

}  // namespace avrine
