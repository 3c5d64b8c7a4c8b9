#pragma once

// Why carrying a command to the helper failed, with the text the charging page shows.

#include <optional>
#include <string>
#include <variant>

#include "app/charge/charge_helping.h"
#include "shared/ipc/ipc.h"

namespace avrine {

// The controller's own failures.
struct ChargeControlError {
  enum class Kind { notApplied, timedOut };

  Kind kind = Kind::timedOut;
  std::string readBack;                    // notApplied: what the helper read back
  std::optional<std::string> helperError;  // notApplied: the helper's own error text, when it gave one

  static ChargeControlError notApplied(std::string readBack, std::optional<std::string> helperError) {
    return {Kind::notApplied, std::move(readBack), std::move(helperError)};
  }
  static ChargeControlError timedOut() { return {Kind::timedOut, {}, std::nullopt}; }

  std::string description() const;
  bool operator==(const ChargeControlError&) const = default;
};

// Anything that can stop a helper call of the controller: its own failures, the helper client's refusals
// and the connection's errors.
using ChargeError = std::variant<ChargeControlError, HelperClientError, IpcError>;

ChargeError toChargeError(const HelperCallError& error);
std::string describe(const ChargeError& error);

// True when the failure says that the helper cannot be reached (no answer in time, or the connection
// broke or refused the helper), as opposed to a helper that answered but refused or failed.
bool isHelperUnreachable(const ChargeError& error);

// True when the failure's description is a diagnosis in the words of the battery's driver, the helper or
// the connection, which the user sees only as its detail.
bool isDiagnosis(const ChargeError& error);

// The text shown for a failure that isDiagnosis: what failed and what to do.
std::string chargeNotChangedText();

// The text shown for every failure that isHelperUnreachable.
std::string helperNotRespondingText();

// The text shown when a failed adapter-off write ends a calibration in its discharge step.
std::string calibrationStoppedText();

}  // namespace avrine
