/*
 * Plays a service manager in memory, with one status that registration, removal and the user's
 * decisions move along. Registration answers at once, while removal is posted to the run loop and
 * changes the status there. Both first look in a queue of injected failures, and a failure found
 * there ends the operation before the status is touched.
 */
#include "platform/services/sim_service.h"

#include <algorithm>

namespace avrine {

const ServiceError SimService::notFoundError{"The service could not be found."};
const ServiceError SimService::approvalError{
    "Approve the helper in the authentication dialog that asks for your password."};

SimService::SimService(RunLoop& loop) : SimService(loop, Options{}) {}

SimService::SimService(RunLoop& loop, Options options)
    : loop_(loop),
      options_(options),
      status_(options.present ? ServiceStatus::notRegistered : ServiceStatus::notFound) {}

SimService::~SimService() { *alive_ = false; }

ServiceStatus SimService::status() { return status_; }

std::optional<ServiceError> SimService::registerService() {
  // Counted before anything can fail, so refused attempts are included.
  ++registerCount_;
  if (auto failure = takeFailure(Operation::registration)) return failure;
  switch (status_) {
    case ServiceStatus::notFound: return notFoundError;
    case ServiceStatus::enabled: return std::nullopt;
    case ServiceStatus::notRegistered:
      if (!options_.needsApproval) {
        status_ = ServiceStatus::enabled;
        return std::nullopt;
      }
      // The status moves even when approvalError is returned below. Falling through gives the
      // first request the same answer as a repeated one that still waits.
      status_ = ServiceStatus::requiresApproval;
      [[fallthrough]];
    case ServiceStatus::requiresApproval:
      if (options_.failWhileAwaitingApproval) return approvalError;
      return std::nullopt;
  }
  return std::nullopt;
}

void SimService::unregisterService(ServiceCompletion completion) {
  ++unregisterCount_;
  // Like the system's, the removal finishes later: the status changes when the completion runs.
  loop_.post([this, alive = std::weak_ptr<bool>(alive_), completion = std::move(completion)] {
    std::optional<ServiceError> failure;
    // If the service was destroyed in the meantime, no member may be touched, but the completion
    // still runs, with notFoundError.
    if (auto a = alive.lock(); a && *a) {
      failure = takeFailure(Operation::unregistration);
      if (!failure && status_ == ServiceStatus::notFound) failure = notFoundError;
      if (!failure) status_ = ServiceStatus::notRegistered;
    } else {
      failure = notFoundError;
    }
    if (completion) completion(std::move(failure));
  });
}

void SimService::openApprovalSettings() { ++openCount_; }

void SimService::approve() {
  if (status_ != ServiceStatus::requiresApproval) return;
  // Set before the handler is called, so a status read inside it is already the decided one.
  status_ = ServiceStatus::enabled;
  approvalDecided(std::nullopt);
}

void SimService::refuse(ServiceError why) {
  if (status_ != ServiceStatus::requiresApproval) return;
  status_ = ServiceStatus::notRegistered;
  approvalDecided(std::move(why));
}

void SimService::revokeApproval() {
  // Unlike approve() and refuse(), this does not call the approval handler.
  if (status_ == ServiceStatus::enabled) status_ = ServiceStatus::requiresApproval;
}

void SimService::setPresent(bool present) {
  options_.present = present;
  if (!present) {
    // This forgets a registration: after false and then true, an enabled service is notRegistered.
    // Passing true while it is present leaves the status alone.
    status_ = ServiceStatus::notFound;
  } else if (status_ == ServiceStatus::notFound) {
    status_ = ServiceStatus::notRegistered;
  }
}

void SimService::failNext(Operation op, ServiceError error, int times) {
  for (int i = 0; i < times; ++i) failures_.emplace_back(op, error);
}

std::optional<ServiceError> SimService::takeFailure(Operation op) {
  // The oldest failure for this operation is used, and those for the other keep their places: with
  // registration A, unregistration B and registration C queued, a removal takes B and leaves A and
  // C.
  auto it = std::find_if(failures_.begin(), failures_.end(), [op](const auto& f) { return f.first == op; });
  if (it == failures_.end()) return std::nullopt;
  // Copied out first, since erasing destroys the element.
  ServiceError e = it->second;
  failures_.erase(it);
  return e;
}

}  // namespace avrine
