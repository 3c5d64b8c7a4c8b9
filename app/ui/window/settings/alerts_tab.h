#pragma once

#include <optional>
#include <string>

namespace avrine::SettingsView {

// What the Alerts tab decides.

// Gigabytes as the byte-count formatter's decimal text: 5 reads "5 GB".
std::string dataLimitLabel(int gigabytes);

// The chip-temperature stepper in the unit of the locale temperatures are written in.
struct TemperatureStepper {
  bool fahrenheit = false;
  int value = 0;
  int minimum = 0;
  int maximum = 0;
  int step = 5;
  std::string label;  // "Alert above 95 °C"
  bool operator==(const TemperatureStepper&) const = default;
};
TemperatureStepper temperatureStepper(int thresholdCelsius, const std::string& locale = {});
// The Celsius threshold stored for a value shown in the stepper's unit.
int thresholdFromStepper(int value, bool fahrenheit);

// The Low Power Mode line of the Battery section: shown while the low-percentage alert is on and the
// charge settings turn Low Power Mode on at another percentage.
struct LowPowerLine {
  std::string caption;
  std::string button;
  bool operator==(const LowPowerLine&) const = default;
};
std::optional<LowPowerLine> lowPowerLine(bool lowPercentAlert, std::optional<int> lowPowerBelow,
                                         int lowPercentThreshold);

struct NetworkState {
  bool enabled = true;  // the switch and its picker
  std::string caption;
  bool operator==(const NetworkState&) const = default;
};
NetworkState network(bool trackNetwork);

}  // namespace avrine::SettingsView
