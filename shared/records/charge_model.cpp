/*
 * Maps the charge-control records to and from JSON: light mode, calibration, top-up schedule, user
 * settings and policy flags. The settings are the outer record, and the light mode, calibration
 * and schedule nested in them have their converters here too. The two functions of a pair must use
 * the same keys, since a key renamed on one side would make stored settings unreadable or lose an
 * optional value.
 */
#include "shared/records/charge_model.h"

#include <algorithm>
#include <string>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// Indexed by the enum's value and searched for the reverse, so the order must be that of
// ChargeLightMode.
constexpr std::array<std::string_view, 3> kModeTexts = {"system", "showLimit", "off"};

}  // namespace

std::string_view text(ChargeLightMode mode) { return kModeTexts[static_cast<std::size_t>(mode)]; }

std::optional<ChargeLightMode> chargeLightModeFromText(std::string_view t) {
  for (std::size_t i = 0; i < kModeTexts.size(); ++i)
    if (kModeTexts[i] == t) return static_cast<ChargeLightMode>(i);
  return std::nullopt;
}

const std::array<ChargeLightMode, 3>& allChargeLightModes() {
  // Static storage keeps the returned reference valid after the call.
  static constexpr std::array<ChargeLightMode, 3> kAll = {ChargeLightMode::system, ChargeLightMode::showLimit,
                                                          ChargeLightMode::off};
  return kAll;
}

void to_json(nlohmann::json& j, ChargeLightMode mode) { j = std::string(text(mode)); }

void from_json(const nlohmann::json& j, ChargeLightMode& mode) {
  const auto t = json::decodeValue<std::string>(j, "ChargeLightMode");
  const auto m = chargeLightModeFromText(t);
  // Text outside the table fails the decode instead of falling back to a mode, and mode is
  // assigned only after the check.
  if (!m) throw json::DecodeError("ChargeLightMode: unknown mode \"" + t + "\"");
  mode = *m;
}

void to_json(nlohmann::json& j, const Calibration& c) {
  j = nlohmann::json::object();
  json::put(j, "step", c.step);
  json::put(j, "stepStarted", c.stepStarted);
  json::put(j, "started", c.started);
}

void from_json(const nlohmann::json& j, Calibration& c) {
  json::require(j, "step", c.step);
  json::require(j, "stepStarted", c.stepStarted);
  // Unlike the step and its start, the calibration's own start may be missing from the data.
  json::optional(j, "started", c.started);
}

void to_json(nlohmann::json& j, const TopUpSchedule& s) {
  j = nlohmann::json::object();
  // A set iterates in ascending order, so equal schedules are written alike, Monday to Friday as
  // [2, 3, 4, 5, 6].
  j["weekdays"] = std::vector<int>(s.weekdays.begin(), s.weekdays.end());
  json::put(j, "hour", s.hour);
  json::put(j, "minute", s.minute);
}

void from_json(const nlohmann::json& j, TopUpSchedule& s) {
  // Going through a vector accepts any order and repeats: [3, 2, 2] becomes {2, 3}.
  const auto days = json::require<std::vector<int>>(j, "weekdays");
  s.weekdays = std::set<int>(days.begin(), days.end());
  json::require(j, "hour", s.hour);
  json::require(j, "minute", s.minute);
}

void to_json(nlohmann::json& j, const ChargeSettings& s) {
  j = nlohmann::json::object();
  json::put(j, "enabled", s.enabled);
  json::put(j, "limit", s.limit);
  json::put(j, "sailing", s.sailing);
  json::put(j, "heatProtection", s.heatProtection);
  json::put(j, "stopWhileAsleep", s.stopWhileAsleep);
  json::put(j, "dischargeToLimit", s.dischargeToLimit);
  json::put(j, "topUpUntil", s.topUpUntil);
  json::put(j, "magSafe", s.chargeLight);
  json::put(j, "calibration", s.calibration);
  json::put(j, "topUpSchedule", s.topUpSchedule);
  json::put(j, "scheduledTopUpTarget", s.scheduledTopUpTarget);
  json::put(j, "lowPowerBelow", s.lowPowerBelow);
}

void from_json(const nlohmann::json& j, ChargeSettings& s) {
  // Decoding fills a fresh object that replaces s only at the end, so a throw halfway, say at
  // "magSafe", leaves the caller's settings whole rather than half updated.
  ChargeSettings out;
  json::require(j, "enabled", out.enabled);
  // Kept as stored, even outside what the settings page writes: the charge policy and the views bound
  // what they use. A number that is no whole number or does not fit fails the decode, never wraps.
  json::require(j, "limit", out.limit);
  json::require(j, "sailing", out.sailing);
  json::optional(j, "heatProtection", out.heatProtection);
  json::require(j, "stopWhileAsleep", out.stopWhileAsleep);
  json::require(j, "dischargeToLimit", out.dischargeToLimit);
  json::optional(j, "topUpUntil", out.topUpUntil);
  json::require(j, "magSafe", out.chargeLight);
  json::optional(j, "calibration", out.calibration);
  json::optional(j, "topUpSchedule", out.topUpSchedule);
  json::optional(j, "scheduledTopUpTarget", out.scheduledTopUpTarget);
  json::optional(j, "lowPowerBelow", out.lowPowerBelow);
  s = std::move(out);
}

void to_json(nlohmann::json& j, const ChargePolicyState& s) {
  j = nlohmann::json::object();
  json::put(j, "holding", s.holding);
  json::put(j, "heatPaused", s.heatPaused);
}

void from_json(const nlohmann::json& j, ChargePolicyState& s) {
  // Neither flag has a fallback here: an object with just one of them fails the decode.
  json::require(j, "holding", s.holding);
  json::require(j, "heatPaused", s.heatPaused);
}

}  // namespace avrine
