/*
 * Turns the error that ended a helper call into text to show: the client's own refusals are worded
 * here, while a connection error passes its message through unchanged.
 */
#include "app/charge/charge_helping.h"

#include "shared/l10n/l10n.h"

namespace avrine {

std::string HelperClientError::description() const {
  switch (kind) {
    case Kind::notEnabled:
      // Every other status, notRegistered included, gets the restarting text below.
      if (status == ServiceStatus::requiresApproval)
        return L10n::tr("Approve the Avrine helper in the authentication dialog.");
      return L10n::tr("The Avrine helper is restarting. Avrine tries again in a moment.");
    case Kind::versionMismatch: return L10n::tr("Updating the Avrine helper…");
  }
  return {};
}

std::string describe(const HelperCallError& error) {
  if (const auto* own = std::get_if<HelperClientError>(&error)) return own->description();
  return std::get<IpcError>(error).message;
}

}  // namespace avrine
