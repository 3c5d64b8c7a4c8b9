#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "shared/core/date.h"
#include "shared/records/charge_control_status.h"

namespace avrine {

// The state of the power system as the estimator decides it per sample; stored as its case name.
enum class PowerState {
  discharging,    // on battery
  acDischarging,  // on external power, but the machine draws more than the adapter gives
  charging,
  hold,         // on external power, not charging, at or above the hold threshold
  notCharging,  // on external power, not charging, below the hold threshold
  full,
  noBattery,  // the reading has no usable charge level
};

std::string_view text(PowerState state);
std::optional<PowerState> powerStateFromText(std::string_view text);
// discharging or acDischarging: the battery is draining.
constexpr bool isDraining(PowerState s) { return s == PowerState::discharging || s == PowerState::acDischarging; }

void to_json(nlohmann::json& j, PowerState state);
void from_json(const nlohmann::json& j, PowerState& state);

// What the estimator publishes after every sample and what every view, alert and widget shows.
struct Estimate {
  PowerState state = PowerState::noBattery;    // the confirmed power state
  bool settling = false;                       // the current session is too young for firm figures
  bool stale = false;                          // set by readers of a stored estimate, never by the estimator
  double fraction = 0;                         // charge level, 0…1 (above 1 when only the system percent is known)
  std::optional<double> watts;                 // recent draw while draining, charging power while charging
  std::optional<Date> until;                   // displayed time of empty
  bool beyondDay = false;                      // draw too small or time too long to give a time of empty
  std::optional<Date> rangeStart;              // earliest likely time of empty
  std::optional<Date> rangeEnd;                // latest likely time of empty
  std::optional<Date> to80;                    // displayed time the charge target is reached
  std::optional<Date> full;                    // displayed time of full
  std::optional<std::int64_t> holdPercent;     // the level charging is held at (state hold only)
  std::optional<ChargeControlStatus> control;  // filled in by the sampling engine
  std::int64_t targetPercent = 80;             // the charge target in whole percent
  std::optional<std::int64_t> displayPercent;  // 100 when fully charged, else the system's percent

  // The whole percent every text, glyph and widget shows.
  std::int64_t percent() const;

  // Stands before the first sample and whenever a reading has no charge level.
  static const Estimate& placeholder();

  bool operator==(const Estimate&) const = default;
};

void to_json(nlohmann::json& j, const Estimate& e);
void from_json(const nlohmann::json& j, Estimate& e);

}  // namespace avrine
