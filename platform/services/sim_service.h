#pragma once

#include <deque>
#include <memory>

#include "platform/services/service.h"
#include "shared/core/run_loop.h"

namespace avrine {

// A service manager in memory: a state machine of the four statuses with the user's approval and
// failures injected by the test or the simulation.
//
//   notRegistered --register--> enabled                (no approval needed)
//   notRegistered --register--> requiresApproval       (approval needed)
//   requiresApproval --approve--> enabled
//   requiresApproval --refuse--> notRegistered
//   enabled --revokeApproval--> requiresApproval       (the user turned it off in the system's settings)
//   enabled | requiresApproval --unregister--> notRegistered
//   any --setPresent(false)--> notFound --setPresent(true)--> notRegistered
class SimService final : public Service {
 public:
  struct Options {
    bool present = true;         // false: the service's definition is missing (notFound)
    bool needsApproval = false;  // a registration waits for approve()
    // The system's answer to a registration that has to wait for approval: a failure (as a service
    // manager that asks in its settings answers) or a success that stays pending.
    bool failWhileAwaitingApproval = true;
  };
  enum class Operation { registration, unregistration };

  explicit SimService(RunLoop& loop);
  SimService(RunLoop& loop, Options options);
  ~SimService() override;

  ServiceStatus status() override;
  std::optional<ServiceError> registerService() override;
  void unregisterService(ServiceCompletion completion) override;
  void openApprovalSettings() override;

  // The user's side.
  void approve();
  void refuse(ServiceError why);
  void revokeApproval();
  void setPresent(bool present);
  void setNeedsApproval(bool needsApproval) { options_.needsApproval = needsApproval; }

  // The next `times` calls of `op` fail with `error` and change nothing.
  void failNext(Operation op, ServiceError error, int times = 1);

  int registerCount() const { return registerCount_; }
  int unregisterCount() const { return unregisterCount_; }
  int openApprovalSettingsCount() const { return openCount_; }

  static const ServiceError notFoundError;
  static const ServiceError approvalError;

 private:
  std::optional<ServiceError> takeFailure(Operation op);

  RunLoop& loop_;
  Options options_;
  ServiceStatus status_;
  std::deque<std::pair<Operation, ServiceError>> failures_;
  int registerCount_ = 0;
  int unregisterCount_ = 0;
  int openCount_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
