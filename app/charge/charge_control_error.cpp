#include "app/charge/charge_control_error.h"

#include "shared/l10n/l10n.h"

namespace avrine {

std::string ChargeControlError::description() const {
  switch (kind) {
    case Kind::notApplied: {
      // A read-back that failed too leaves nothing to show in brackets.
      std::string text = readBack.empty() ? L10n::tr("The battery controller didn’t take the change")
                                          : L10n::tr("The battery controller didn’t take the change (%@)", {readBack});
      // The helper's own words are a diagnosis, not a sentence for translation.
      if (helperError) text += ": " + *helperError;
      return text;
    }
    case Kind::timedOut: return L10n::tr("The Avrine helper didn’t answer in time.");
  }
  return {};
}

ChargeError toChargeError(const HelperCallError& error) {
  if (const auto* own = std::get_if<HelperClientError>(&error)) return *own;
  return std::get<IpcError>(error);
}

std::string describe(const ChargeError& error) {
  if (const auto* own = std::get_if<ChargeControlError>(&error)) return own->description();
  if (const auto* client = std::get_if<HelperClientError>(&error)) return client->description();
  return std::get<IpcError>(error).message;
}

bool isHelperUnreachable(const ChargeError& error) {
  if (const auto* own = std::get_if<ChargeControlError>(&error)) return own->kind == ChargeControlError::Kind::timedOut;
  if (const auto* ipc = std::get_if<IpcError>(&error)) {
    switch (ipc->code) {
      case ipc_error::interrupted:
      case ipc_error::invalid:
      case ipc_error::replyInvalid:
      case ipc_error::codeSigningRequirement: return true;
      default: return false;
    }
  }
  // The client's refusals (not enabled, a stale version) come from a helper that is there.
  return false;
}

bool isDiagnosis(const ChargeError& error) {
  // The client's refusals carry sentences written for the user.
  return !std::holds_alternative<HelperClientError>(error) && !isHelperUnreachable(error);
}

std::string chargeNotChangedText() {
  return L10n::tr(
      "Avrine couldn’t change how the battery charges. Try again; if this keeps happening, remove the helper and "
      "install it again.");
}

std::string helperNotRespondingText() {
  return L10n::tr("The charge helper isn’t responding. If this stays, remove the helper and install it again.");
}

std::string calibrationStoppedText() {
  return L10n::tr(
      "Calibration stopped: this laptop can’t run on battery while plugged in. Unplug it and start again to "
      "calibrate.");
}

}  // namespace avrine
