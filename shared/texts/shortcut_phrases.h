#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shared/core/date.h"
#include "shared/records/battery_health.h"
#include "shared/records/estimate.h"
#include "shared/records/system_load.h"

// The one-sentence answers of the actions that scripts and the desktop run (`avrine do`, the D-Bus
// actions), and the label of a power state that the widgets show too. Pure functions of their arguments,
// every text localized.
namespace avrine::Phrases {

// A sentence with the seconds it speaks of, which the time-left action returns as its value.
struct TimeLeftAnswer {
  std::string text;
  std::optional<double> seconds;  // none when the sentence names no time
  bool operator==(const TimeLeftAnswer&) const = default;
};

// "2 h 5 min, until about 16:10", "80% in 35 min, at about 14:40", "Full in 1 h, at about 15:05"; the
// headline, with no seconds, while the estimate is settling or stale or names no time.
TimeLeftAnswer timeLeftAnswer(const Estimate& estimate, Date now);
// "On battery", "Plugged in, using the battery", "Charging", "On hold", "Not charging", "Fully charged",
// "No battery".
std::string powerStateLabel(PowerState state);
// "87% · On battery · Using 7.4 W · 92% capacity · 312 cycles", as far as known; "No battery" without one.
std::string batteryStatusSummary(const Estimate& estimate, const std::optional<BatteryHealth>& health);
// "Normal · CPU 48 °C · Battery 31 °C"; none when no component temperature is known at all.
std::optional<std::string> temperatureSummary(const std::optional<SystemLoad>& load,
                                              const std::optional<BatteryHealth>& health);
// "Charge Control is on: charging stops at 80%."
std::string chargeControlOnConfirmation(std::int64_t limit);
// "Charge limit set to 80%.", with a hint to turn charge control on when it is off.
std::string chargeLimitSetConfirmation(std::int64_t limit, bool controlOn);

}  // namespace avrine::Phrases
