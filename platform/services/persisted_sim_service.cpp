/*
 * Keeps a simulated service's registration in the state file, by wrapping an in-memory SimService.
 * The constructor replays a saved registration into it, and each later registration or removal
 * writes its status back through save(). What callers see as the status is the wrapped one,
 * overlaid with a registration still under way and with whether the daemon answers.
 */
#include "platform/services/persisted_sim_service.h"

namespace avrine {

const ServiceError PersistedSimService::notServingError{
    "The simulated helper isn’t answering on its socket. Start it as the README’s “Charge control by hand on "
    "the simulated machine” says; Avrine finds it when it answers."};

PersistedSimService::PersistedSimService(RunLoop& loop, SimStateFile file, std::string name,
                                         std::function<bool()> serves)
    : loop_(loop), sim_(loop), file_(std::move(file)), name_(std::move(name)), serves_(std::move(serves)) {
  // The replay goes straight to sim_, so it neither writes the file nor calls the approval
  // handler.
  const auto state = file_.read();
  const auto services = state.find("services");
  if (services != state.end() && services->is_object()) {
    const auto entry = services->find(name_);
    if (entry != services->end() && *entry == "enabled") sim_.registerService();
  }
}

PersistedSimService::~PersistedSimService() { *alive_ = false; }

ServiceStatus PersistedSimService::status() {
  if (registering_) return ServiceStatus::requiresApproval;
  const ServiceStatus registered = sim_.status();
  // sim_ itself stays enabled, so the status turns back to enabled as soon as the daemon answers.
  if (registered == ServiceStatus::enabled && !serving()) return ServiceStatus::notRegistered;
  return registered;
}

std::optional<ServiceError> PersistedSimService::registerService() {
  if (registering_) return std::nullopt;
  // This asks status(), not sim_: a service registered but not answering goes through the steps
  // again and can end in notServingError.
  if (status() == ServiceStatus::enabled) return std::nullopt;
  if (sim_.status() == ServiceStatus::notFound) return sim_.registerService();
  // Like the authorized setup step of the real service, the registration finishes later.
  registering_ = true;
  loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); !a || !*a) return;
    // Cleared before the handler runs, so that status() no longer says requiresApproval there.
    registering_ = false;
    auto failure = sim_.registerService();
    // Saved before the daemon is asked for, so the registration is kept even when notServingError
    // is reported.
    save();
    if (!failure && !serving()) failure = notServingError;
    approvalDecided(std::move(failure));
  });
  return std::nullopt;
}

void PersistedSimService::unregisterService(ServiceCompletion completion) {
  sim_.unregisterService([this, alive = std::weak_ptr<bool>(alive_),
                          completion = std::move(completion)](std::optional<ServiceError> failure) {
    // sim_ runs this completion even after the service is gone; then there is nothing to save, but
    // the caller still hears.
    if (alive.lock()) save();
    if (completion) completion(std::move(failure));
  });
}

void PersistedSimService::save() {
  const std::string text = toString(sim_.status());
  file_.update([&](nlohmann::json& state) {
    // A value that is not an object is replaced, as indexing an array by name would throw. Other
    // services in a proper object are kept.
    if (!state.contains("services") || !state["services"].is_object()) state["services"] = nlohmann::json::object();
    state["services"][name_] = text;
  });
}

}  // namespace avrine
