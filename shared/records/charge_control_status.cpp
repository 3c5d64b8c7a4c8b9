/*
 * Writes and reads the charge-control status and the calibration step as JSON. A status becomes
 * one object under its case name: to_json picks the payload by the active variant alternative, and
 * from_json finds the single known name and rebuilds the alternative from what it holds. Both
 * directions rest on the same name table, and an unknown step or a malformed shape throws
 * DecodeError.
 */
#include "shared/records/charge_control_status.h"

#include <array>
#include <string>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

constexpr std::array<std::string_view, 3> kStepTexts = {"discharge", "charge", "hold"};
// Indexed by Case, which is itself the variant's index, so this order, the enum and the
// alternatives of Value must change together; held is 2 in all three.
constexpr std::array<std::string_view, 8> kCaseNames = {
    "off", "charging", "held", "heatPaused", "dischargingToLimit", "topUp", "calibrating", "asleep"};

}  // namespace

std::string_view text(CalibrationStep step) { return kStepTexts[static_cast<std::size_t>(step)]; }

std::optional<CalibrationStep> calibrationStepFromText(std::string_view t) {
  for (std::size_t i = 0; i < kStepTexts.size(); ++i)
    if (kStepTexts[i] == t) return static_cast<CalibrationStep>(i);
  return std::nullopt;
}

void to_json(nlohmann::json& j, CalibrationStep step) { j = std::string(text(step)); }

void from_json(const nlohmann::json& j, CalibrationStep& step) {
  const auto t = json::decodeValue<std::string>(j, "Calibration.Step");
  const auto s = calibrationStepFromText(t);
  // Checked before the assignment, so an unknown step leaves the caller's value as it was.
  if (!s) throw json::DecodeError("Calibration.Step: unknown step \"" + t + "\"");
  step = *s;
}

std::string_view caseName(ChargeControlStatus::Case c) { return kCaseNames[static_cast<std::size_t>(c)]; }

void to_json(nlohmann::json& j, const ChargeControlStatus& status) {
  using S = ChargeControlStatus;
  // Starts as an empty object because off and asleep add nothing to it, while from_json insists on
  // an object for them too.
  json::Json payload = json::Json::object();
  std::visit(
      [&payload](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, S::Charging> || std::is_same_v<T, S::DischargingToLimit>) {
          payload["limit"] = v.limit;
        } else if constexpr (std::is_same_v<T, S::Held>) {
          payload["limit"] = v.limit;
          payload["resumeBelow"] = v.resumeBelow;
        } else if constexpr (std::is_same_v<T, S::HeatPaused>) {
          payload["celsius"] = v.celsius;
        } else if constexpr (std::is_same_v<T, S::TopUp>) {
          json::put(payload, "until", v.until);
        } else if constexpr (std::is_same_v<T, S::Calibrating>) {
          payload["_0"] = v.step;
        }
      },
      status.value);
  j = json::encodeCase(caseName(status.kind()), std::move(payload));
}

void from_json(const nlohmann::json& j, ChargeControlStatus& status) {
  using S = ChargeControlStatus;
  if (!j.is_object()) throw json::DecodeError("ChargeControlStatus: expected an object");
  // Only the case names count: unknown keys beside them are ignored, as for every record.
  std::optional<S::Case> found;
  const json::Json* payload = nullptr;
  int known = 0;
  // Matches against the table are counted: {"off": {}, "x": 1} counts 1 and passes, {"off": {},
  // "held": {}} counts 2 and fails. A count of 1 also guarantees that found and payload are set.
  for (auto it = j.begin(); it != j.end(); ++it) {
    for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
      if (it.key() == kCaseNames[i]) {
        ++known;
        found = static_cast<S::Case>(i);
        payload = &it.value();
      }
    }
  }
  if (known != 1) throw json::DecodeError("Invalid number of keys found, expected one.");
  if (!payload->is_object())
    throw json::DecodeError("ChargeControlStatus: case \"" + std::string(caseName(*found)) + "\" must hold an object");
  const json::Json& p = *payload;
  // The payload is read in full before the assignment, so a missing or mistyped key throws with
  // status unchanged.
  switch (*found) {
    case S::Case::off: status = S::off(); break;
    case S::Case::charging: status = S::charging(json::require<int>(p, "limit")); break;
    case S::Case::held: status = S::held(json::require<int>(p, "limit"), json::require<int>(p, "resumeBelow")); break;
    case S::Case::heatPaused: status = S::heatPaused(json::require<double>(p, "celsius")); break;
    case S::Case::dischargingToLimit: status = S::dischargingToLimit(json::require<int>(p, "limit")); break;
    case S::Case::topUp: status = S::topUp(json::optional<Date>(p, "until")); break;
    case S::Case::calibrating: status = S::calibrating(json::require<CalibrationStep>(p, "_0")); break;
    case S::Case::asleep: status = S::asleep(); break;
  }
}

}  // namespace avrine
