#include "app/integration/shared_state_controller.h"

namespace avrine {

SharedStateController::SharedStateController(HistoryStore& history, Defaults& appGroup,
                                             std::function<void()> reloadTimelines_,
                                             std::function<void(const std::string&)> reloadKind)
    : reloadTimelines(std::move(reloadTimelines_)),
      history_(history),
      store_(appGroup),
      reloadKind_(std::move(reloadKind)) {}

void SharedStateController::update(const Estimate& estimate, const Reading&, const SystemLoad&,
                                   const std::optional<NetworkDelta>&, bool, Date now) {
  const bool changed =
      !published_ || estimate.percent() != snapshot_.estimate.percent() || estimate.state != snapshot_.estimate.state;
  snapshot_.written = now;
  snapshot_.estimate = estimate;
  save();
  published_ = true;
  if (changed && reloadTimelines) reloadTimelines();
}

void SharedStateController::setAccessories(const std::vector<AccessoryBattery>& accessories, Date now) {
  const auto previous = snapshot_.accessories;
  snapshot_.accessories = accessories;
  save();
  if (!AccessoryBattery::shouldReload(previous, accessories, now, lastAccessoryReload_)) return;
  lastAccessoryReload_ = now;
  if (reloadKind_) reloadKind_(kAccessoriesWidgetKind);
}

void SharedStateController::save() { store_.save(snapshot_); }

}  // namespace avrine
