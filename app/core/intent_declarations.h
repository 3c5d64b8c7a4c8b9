#pragma once

#include <vector>

#include "platform/intents/intent.h"

namespace avrine {

// The actions the app offers to scripts and the desktop, by their D-Bus method names.
namespace intents {
inline constexpr const char* kGetBatteryTimeLeft = "GetBatteryTimeLeft";
inline constexpr const char* kGetBatteryStatus = "GetBatteryStatus";
inline constexpr const char* kGetTemperature = "GetTemperature";
inline constexpr const char* kStartTopUp = "StartTopUp";
inline constexpr const char* kStopTopUp = "StopTopUp";
inline constexpr const char* kSetChargeLimit = "SetChargeLimit";
inline constexpr const char* kSetChargeControl = "SetChargeControl";
// The two controls of the widget host: the charge-control toggle and the time-left button.
inline constexpr const char* kChargeControlToggle = "ChargeControlToggle";
inline constexpr const char* kOpenAvrine = "OpenAvrine";
}  // namespace intents

// Every action with its title and parameters: what `avrine do`, its help and the D-Bus interface offer.
const std::vector<IntentDeclaration>& appIntentDeclarations();

}  // namespace avrine
