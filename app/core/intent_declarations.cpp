/*
 * Builds the table of actions offered to scripts and the desktop, one list shared by all callers.
 * Each entry ties a method name from the header to a title and parameters and, for some, a summary
 * phrase or the named fields of a result.
 */
#include "app/core/intent_declarations.h"

#include "shared/records/charge_model.h"

namespace avrine {

const std::vector<IntentDeclaration>& appIntentDeclarations() {
  using Kind = IntentParameter::Kind;
  // A function-local static is built once, on the first call, and lives until the program exits,
  // so callers may keep the returned reference. The limit parameter takes its bounds from
  // ChargeSettings, so changing those constants changes the range declared here too.
  static const std::vector<IntentDeclaration> declarations = {
      {intents::kGetBatteryTimeLeft,
       "Get Battery Time Left",
       {},
       {},
       IntentResult{{}, {{"minutes", "Time Left (minutes)"}}}},
      {intents::kGetBatteryStatus,
       "Get Battery Status",
       {},
       {},
       IntentResult{"Battery Status",
                    {{"percent", "Percent"},
                     {"state", "State"},
                     {"watts", "Watts"},
                     {"health", "Health (% of design capacity)"},
                     {"cycles", "Cycles"},
                     {"summary", {}}}}},
      {intents::kGetTemperature,
       "Get Temperature",
       {},
       {},
       IntentResult{{}, {{"celsius", "Temperature (°C)"}}},
       {"GetMacTemperature"}},
      {intents::kStartTopUp, "Start Top Up", {}},
      {intents::kStopTopUp, "Stop Top Up", {}},
      {intents::kSetChargeLimit,
       "Set Charge Limit",
       {{"limit", "Limit (%)", Kind::integer, IntentValue(std::int64_t{80}), ChargeSettings::kMinimumLimit,
         ChargeSettings::kMaximumLimit}},
       "Set the charge limit to %@%"},
      {intents::kSetChargeControl,
       "Turn Charge Control On or Off",
       {{"on", "On", Kind::boolean, IntentValue(true), 0, 0}},
       "Turn Charge Control on: %@"},
      {intents::kChargeControlToggle, "Charge Control", {{"value", "Charge Control", Kind::boolean, {}, 0, 0}}},
      {intents::kOpenAvrine, "Open Avrine", {}},
  };
  return declarations;
}

}  // namespace avrine
