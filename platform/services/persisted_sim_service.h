#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/services/service.h"
#include "platform/services/sim_service.h"
#include "platform/simstate/sim_state.h"

namespace avrine {

// The simulated machine's service manager as the app sees it across restarts: a SimService whose
// registration is kept in the simulated machine's state file ("services": {"<name>": "enabled"}), as
// a real service manager keeps a registered daemon registered when the app quits.
//
// It takes the steps systemd's helper service takes: a registration is carried out later on the main
// loop (status requiresApproval until then) and ends in the approval handler, and a registered daemon
// counts as enabled only while `serves` says it answers, as a unit counts only while it runs. So
// nothing reports the helper installed before a helper is there to take commands.
class PersistedSimService final : public Service {
 public:
  // `serves` answers whether the daemon takes requests right now; empty: it always does.
  PersistedSimService(RunLoop& loop, SimStateFile file, std::string name, std::function<bool()> serves = {});
  ~PersistedSimService() override;

  ServiceStatus status() override;
  std::optional<ServiceError> registerService() override;
  void unregisterService(ServiceCompletion completion) override;
  void openApprovalSettings() override { sim_.openApprovalSettings(); }
  bool approvesInSettings() const override { return false; }

  static const ServiceError notServingError;

 private:
  void save();
  bool serving() const { return !serves_ || serves_(); }

  RunLoop& loop_;
  SimService sim_;
  SimStateFile file_;
  std::string name_;
  std::function<bool()> serves_;
  bool registering_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
