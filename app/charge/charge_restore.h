#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/charge/charge_hardware.h"

namespace avrine {

// What the battery goes back to whenever the helper lets go: Charge Control switched off, Top Up, a limit
// of 100, a quit, or the helper's watchdog once the app has stopped answering. The helper gives back what
// it found before its first change; the app knows that only as far as it was told or could read it.
struct ChargeRestore {
  enum class Kind {
    normal,             // charging to 100%: the charge behaviour's default, or thresholds nobody had set
    ownThresholds,      // thresholds set before by something else (the values where the app read them)
    thresholdsUnknown,  // thresholds, and the helper has not said yet what it found
  };
  ChargeRestore() = default;
  ChargeRestore(Kind kind, std::optional<int> end = std::nullopt, std::optional<int> start = std::nullopt)
      : kind(kind), end(end), start(start) {}

  Kind kind = Kind::normal;
  std::optional<int> end;
  std::optional<int> start;
  bool operator==(const ChargeRestore&) const = default;
};

// While the helper is enabled only its word counts (`helperSays`, none until it answered): the thresholds
// may be its own by now, and what it found is kept where only it can read. Without the helper, the app's
// own look at the battery decides.
ChargeRestore chargeRestore(const ChargeHardware& hardware, bool helperEnabled, std::optional<bool> helperSays);

// The restore as a clause to go into a sentence: "the system charges normally, to 100%", "your own charge
// thresholds apply again (charging starts below 45% and stops at 95%)".
std::string restoredChargingText(const ChargeRestore& restore);

// Takes a battery's threshold files as the app read them ({"charge_control_end_threshold": 85, ...}) as
// the values found before the helper's change, when they hold a limit.
void takeFoundThresholds(ChargeHardware& hardware, const std::map<std::string, int>& files);

// Why there is no Charge Control here, on a machine that cannot have it: the battery's driver offers no
// control, or the battery shown is the simulated one because none of this machine's could be read.
std::string noChargeControlText(bool simulatedBattery);

}  // namespace avrine
