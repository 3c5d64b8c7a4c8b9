#pragma once

#include <memory>
#include <string>

#include "platform/services/service.h"
#include "platform/services/sim_service.h"
#include "platform/simstate/sim_state.h"

namespace avrine {

// The simulated machine's service manager as the app sees it across restarts: a SimService whose
// registration is kept in the simulated machine's state file ("services": {"<name>": "enabled"}), as
// a real service manager keeps a registered daemon registered when the app quits.
class PersistedSimService final : public Service {
 public:
  PersistedSimService(RunLoop& loop, SimStateFile file, std::string name);
  ~PersistedSimService() override;

  ServiceStatus status() override;
  std::optional<ServiceError> registerService() override;
  void unregisterService(ServiceCompletion completion) override;
  void openApprovalSettings() override { sim_.openApprovalSettings(); }

 private:
  void save();

  SimService sim_;
  SimStateFile file_;
  std::string name_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
