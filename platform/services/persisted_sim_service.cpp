#include "platform/services/persisted_sim_service.h"

namespace avrine {

PersistedSimService::PersistedSimService(RunLoop& loop, SimStateFile file, std::string name)
    : sim_(loop), file_(std::move(file)), name_(std::move(name)) {
  const auto state = file_.read();
  const auto services = state.find("services");
  if (services != state.end() && services->is_object()) {
    const auto entry = services->find(name_);
    if (entry != services->end() && *entry == "enabled") sim_.registerService();
  }
}

PersistedSimService::~PersistedSimService() { *alive_ = false; }

ServiceStatus PersistedSimService::status() { return sim_.status(); }

std::optional<ServiceError> PersistedSimService::registerService() {
  auto failure = sim_.registerService();
  save();
  return failure;
}

void PersistedSimService::unregisterService(ServiceCompletion completion) {
  sim_.unregisterService([this, alive = std::weak_ptr<bool>(alive_),
                          completion = std::move(completion)](std::optional<ServiceError> failure) {
    if (alive.lock()) save();
    if (completion) completion(std::move(failure));
  });
}

void PersistedSimService::save() {
  const std::string text = toString(sim_.status());
  file_.update([&](nlohmann::json& state) {
    if (!state.contains("services") || !state["services"].is_object()) state["services"] = nlohmann::json::object();
    state["services"][name_] = text;
  });
}

}  // namespace avrine
