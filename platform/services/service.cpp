/*
 * Names each status as text; PersistedSimService stores these names and restores a registration
 * only from "enabled".
 */
#include "platform/services/service.h"

namespace avrine {

const char* toString(ServiceStatus status) {
  switch (status) {
    case ServiceStatus::notRegistered: return "notRegistered";
    case ServiceStatus::enabled: return "enabled";
    case ServiceStatus::requiresApproval: return "requiresApproval";
    case ServiceStatus::notFound: return "notFound";
  }
  return "?";
}

}  // namespace avrine
