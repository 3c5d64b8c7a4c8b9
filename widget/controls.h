#pragma once

#include <string>

#include "shared/core/date.h"
#include "shared/records/shared_snapshot.h"

namespace avrine {
class Defaults;
}

// The two controls: charge control on or off, and until when the battery lasts. Their state comes
// from the app-group defaults; their actions (turning charge control on or off, opening the app) run
// in the app. On this desktop they are the tray menu's toggle and the desktop entry's actions.
namespace avrine::Controls {

inline constexpr const char* kChargeControlKind = "AvrineChargeControl";
inline constexpr const char* kTimeLeftKind = "AvrineBatteryTimeLeft";
inline constexpr const char* kChargeControlOnKey = "chargeControlOn";

// Whether charge control is on, as the app last mirrored it; off without a store or the key.
bool chargeControlOn(const Defaults* appGroup);
// "bolt.batteryblock.fill" while on, "bolt.batteryblock" while off.
std::string chargeControlSymbol(bool on);

// Until when the battery lasts, worded from the snapshot at `now`: the stale estimate once the
// snapshot is stale, else the estimate aged to now, in its clock-time form.
std::string timeLeftValue(const SharedSnapshot& snapshot, Date now);
// The gallery's value: "Until" three hours ahead.
std::string timeLeftPreview(Date now);

}  // namespace avrine::Controls
