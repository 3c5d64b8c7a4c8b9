#pragma once

// What charge control is doing right now. It travels inside the published estimate and the widget
// snapshot, so the app and the widget plug-in must agree on its JSON form exactly.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <variant>

#include "shared/core/date.h"

namespace avrine {

// A step of a running battery calibration; in JSON its text.
enum class CalibrationStep {
  discharge,  // run the battery down to 15 % or less, from the battery even when plugged in
  charge,     // charge to 100 %
  hold,       // keep it at 100 % for an hour
};

std::string_view text(CalibrationStep step);
std::optional<CalibrationStep> calibrationStepFromText(std::string_view t);

void to_json(nlohmann::json& j, CalibrationStep step);
void from_json(const nlohmann::json& j, CalibrationStep& step);

struct ChargeControlStatus {
  // Cases in declaration order; the alternatives of Value follow it.
  enum class Case { off, charging, held, heatPaused, dischargingToLimit, topUp, calibrating, asleep };

  // Not acting: switched off, no enabled helper or no consent, or no usable charge in the reading.
  struct Off {
    bool operator==(const Off&) const = default;
  };
  // Charging towards the limit (which may be 100).
  struct Charging {
    int limit = 0;
    bool operator==(const Charging&) const = default;
  };
  // Stopped since the charge reached the limit; resumes once the charge is below resumeBelow.
  struct Held {
    int limit = 0;
    int resumeBelow = 0;
    bool operator==(const Held&) const = default;
  };
  // Paused because the battery is hot; the temperature of the sample.
  struct HeatPaused {
    double celsius = 0;
    bool operator==(const HeatPaused&) const = default;
  };
  // Plugged in but running from the battery until the charge is down to the limit.
  struct DischargingToLimit {
    int limit = 0;
    bool operator==(const DischargingToLimit&) const = default;
  };
  // Charging to 100 % until that time.
  struct TopUp {
    std::optional<Date> until;
    bool operator==(const TopUp&) const = default;
  };
  // A calibration step is running.
  struct Calibrating {
    CalibrationStep step = CalibrationStep::discharge;
    bool operator==(const Calibrating&) const = default;
  };
  // Charging stopped while the machine sleeps.
  struct Asleep {
    bool operator==(const Asleep&) const = default;
  };

  using Value = std::variant<Off, Charging, Held, HeatPaused, DischargingToLimit, TopUp, Calibrating, Asleep>;

  Value value;

  static ChargeControlStatus off() { return {Off{}}; }
  static ChargeControlStatus charging(int limit) { return {Charging{limit}}; }
  static ChargeControlStatus held(int limit, int resumeBelow) { return {Held{limit, resumeBelow}}; }
  static ChargeControlStatus heatPaused(double celsius) { return {HeatPaused{celsius}}; }
  static ChargeControlStatus dischargingToLimit(int limit) { return {DischargingToLimit{limit}}; }
  static ChargeControlStatus topUp(std::optional<Date> until) { return {TopUp{until}}; }
  static ChargeControlStatus calibrating(CalibrationStep step) { return {Calibrating{step}}; }
  static ChargeControlStatus asleep() { return {Asleep{}}; }

  Case kind() const { return static_cast<Case>(value.index()); }
  bool isOff() const { return kind() == Case::off; }

  // Reals and dates compare by value, so 36.2 °C and 36.25 °C are different statuses.
  bool operator==(const ChargeControlStatus&) const = default;
};

// The case name as it appears in JSON ("off", "charging", ...).
std::string_view caseName(ChargeControlStatus::Case c);

// {"case": {payload by label}}; the step of `calibrating` under "_0"; "until" left out when absent.
void to_json(nlohmann::json& j, const ChargeControlStatus& status);
// Exactly one of the eight case names must be present (other keys are ignored), else DecodeError with
// "Invalid number of keys found, expected one."; every payload key is required except "until".
void from_json(const nlohmann::json& j, ChargeControlStatus& status);

}  // namespace avrine
