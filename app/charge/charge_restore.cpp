/*
 * Works out what the battery returns to when the helper lets go, and words it for the user.
 * takeFoundThresholds stores the limits read from the battery's files, chargeRestore weighs them
 * against the helper's answer, and restoredChargingText turns the outcome into a clause. The files
 * must be read before the helper changes them, or its own limit would pass for the one found.
 */
#include "app/charge/charge_restore.h"

#include "shared/l10n/l10n.h"

namespace avrine {

using L10n::tr;

ChargeRestore chargeRestore(const ChargeHardware& hardware, bool helperEnabled, std::optional<bool> helperSays) {
  if (hardware.chargeVia != "thresholds") return {};
  if (helperEnabled && !helperSays) return {ChargeRestore::Kind::thresholdsUnknown};
  // The check above makes this dereference valid. An enabled helper that says false gives the
  // normal restore even when the app's own flag is true.
  if (!(helperEnabled ? *helperSays : hardware.thresholdsSetElsewhere)) return {};
  ChargeRestore restore{ChargeRestore::Kind::ownThresholds};
  // Read by the app before the helper changed anything; the helper found the same.
  if (hardware.thresholdsSetElsewhere && hardware.foundEnd) {
    restore.end = hardware.foundEnd;
    restore.start = hardware.foundStart;
  }
  return restore;
}

std::string restoredChargingText(const ChargeRestore& restore) {
  switch (restore.kind) {
    case ChargeRestore::Kind::normal: return tr("the system charges normally, to 100%");
    case ChargeRestore::Kind::thresholdsUnknown:
      return tr("the battery’s charge thresholds are as Avrine found them");
    case ChargeRestore::Kind::ownThresholds: break;
  }
  if (!restore.end) return tr("your laptop’s own charge thresholds apply again");
  // A start of 0 starts charging at any level: only the end limits.
  if (restore.start && *restore.start > 0)
    return tr("your own charge thresholds apply again (charging starts below %lld% and stops at %lld%)",
              {std::int64_t(*restore.start), std::int64_t(*restore.end)});
  return tr("your own charge threshold applies again (charging stops at %lld%)", {std::int64_t(*restore.end)});
}

void takeFoundThresholds(ChargeHardware& hardware, const std::map<std::string, int>& files) {
  std::optional<int> end, start;
  for (const auto& [file, value] : files) {
    if (file.find("end") != std::string::npos || file.find("stop") != std::string::npos)
      end = value;
    else if (file.find("start") != std::string::npos)
      start = value;
  }
  // An end of 100 limits nothing, so the hardware record stays as it was, even if a start was
  // read. An end of 85 with a start of 40 is kept as both values, which chargeRestore uses only
  // while thresholdsSetElsewhere is true.
  if (!end || *end >= 100) return;
  hardware.foundEnd = end;
  hardware.foundStart = start;
}

std::string noChargeControlText(bool simulatedBattery) {
  if (simulatedBattery)
    return tr(
        "Avrine couldn’t read a battery on this machine, so it shows a simulated one. A simulated battery has no "
        "charging to limit.");
  return tr(
      "The battery’s driver doesn’t let Linux limit or stop charging: it offers neither charge thresholds nor a "
      "charge behaviour. The battery charges normally, to 100%.");
}

}  // namespace avrine
