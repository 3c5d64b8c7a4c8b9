/*
 * Turns an Estimate and its PowerState into JSON and back, and settles which whole percent is
 * shown. A state travels as text from one table that both directions use, and the Estimate
 * functions lean on the PowerState pair for their "state" member. A key written by to_json has to
 * be spelled the same in from_json.
 */
#include "shared/records/estimate.h"

#include <array>
#include <cmath>
#include <string>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// Indexed by the numeric value of PowerState, so the order must match the enum: "charging" sits at
// index 2 because it is the third enumerator. A state inserted in only one of the two would shift
// the texts after it.
constexpr std::array<std::string_view, 7> kPowerStateTexts = {"discharging", "acDischarging", "charging", "hold",
                                                              "notCharging", "full",          "noBattery"};

}  // namespace

std::string_view text(PowerState state) { return kPowerStateTexts[static_cast<std::size_t>(state)]; }

std::optional<PowerState> powerStateFromText(std::string_view t) {
  for (std::size_t i = 0; i < kPowerStateTexts.size(); ++i)
    if (kPowerStateTexts[i] == t) return static_cast<PowerState>(i);
  return std::nullopt;
}

void to_json(nlohmann::json& j, PowerState state) { j = std::string(text(state)); }

void from_json(const nlohmann::json& j, PowerState& state) {
  auto t = json::decodeValue<std::string>(j, "PowerState");
  auto s = powerStateFromText(t);
  // Thrown before the assignment, so an unknown text leaves the caller's state as it was.
  if (!s) throw json::DecodeError("PowerState: unknown state \"" + t + "\"");
  state = *s;
}

std::int64_t Estimate::percent() const {
  // The stored percent wins over the fraction: with displayPercent 100 and fraction 0.97 the
  // result is 100, not 97.
  if (displayPercent) return *displayPercent;
  // std::llround rounds half away from zero, not half to even: 0.825 gives 83.
  return std::llround(fraction * 100.0);
}

const Estimate& Estimate::placeholder() {
  // Built once on the first call; every caller gets a reference to this same object.
  static const Estimate kPlaceholder{};
  return kPlaceholder;
}

void to_json(nlohmann::json& j, const Estimate& e) {
  j = nlohmann::json::object();
  json::put(j, "state", e.state);
  json::put(j, "settling", e.settling);
  json::put(j, "stale", e.stale);
  json::put(j, "fraction", e.fraction);
  json::put(j, "watts", e.watts);
  json::put(j, "until", e.until);
  json::put(j, "beyondDay", e.beyondDay);
  json::put(j, "rangeStart", e.rangeStart);
  json::put(j, "rangeEnd", e.rangeEnd);
  json::put(j, "to80", e.to80);
  json::put(j, "full", e.full);
  json::put(j, "holdPercent", e.holdPercent);
  json::put(j, "control", e.control);
  json::put(j, "targetPercent", e.targetPercent);
  json::put(j, "displayPercent", e.displayPercent);
}

void from_json(const nlohmann::json& j, Estimate& e) {
  // Decoded into a local and moved over the target last, so an exception from one of the reads
  // leaves the caller's estimate untouched.
  Estimate out;
  json::require(j, "state", out.state);
  json::require(j, "settling", out.settling);
  json::require(j, "stale", out.stale);
  json::require(j, "fraction", out.fraction);
  json::optional(j, "watts", out.watts);
  json::optional(j, "until", out.until);
  json::require(j, "beyondDay", out.beyondDay);
  json::optional(j, "rangeStart", out.rangeStart);
  json::optional(j, "rangeEnd", out.rangeEnd);
  json::optional(j, "to80", out.to80);
  json::optional(j, "full", out.full);
  json::optional(j, "holdPercent", out.holdPercent);
  json::optional(j, "control", out.control);
  json::require(j, "targetPercent", out.targetPercent);
  json::optional(j, "displayPercent", out.displayPercent);
  e = std::move(out);
}

}  // namespace avrine
