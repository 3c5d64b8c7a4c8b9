#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/integration/shared_snapshot.h"
#include "platform/defaults/defaults.h"
#include "shared/core/date.h"
#include "shared/records/accessory_battery.h"
#include "shared/records/estimate.h"
#include "shared/records/network_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

class HistoryStore;

// Publishes the widget snapshot in the app-group defaults and decides when the widget timelines
// reload. For now the snapshot carries the estimate and the accessories, and every timeline reloads
// when the shown percent or power state changes. Main thread only.
class SharedStateController {
 public:
  SharedStateController(HistoryStore& history, Defaults& appGroup, std::function<void()> reloadTimelines,
                        std::function<void(const std::string& kind)> reloadKind);
  SharedStateController(const SharedStateController&) = delete;
  SharedStateController& operator=(const SharedStateController&) = delete;

  static constexpr const char* kAccessoriesWidgetKind = "AvrineAccessoriesWidget";

  // Asks the widget host to reload every timeline.
  std::function<void()> reloadTimelines;

  // Per sample.
  void update(const Estimate& estimate, const Reading& reading, const SystemLoad& load,
              const std::optional<NetworkDelta>& network, bool metered, Date now);
  void setAccessories(const std::vector<AccessoryBattery>& accessories, Date now);

  SharedSnapshot& snapshot() { return snapshot_; }
  // Writes the snapshot as it is now.
  void save();
  bool published() const { return published_; }

 private:
  HistoryStore& history_;
  SharedSnapshotStore store_;
  std::function<void(const std::string&)> reloadKind_;
  SharedSnapshot snapshot_;
  bool published_ = false;
  Date lastAccessoryReload_ = Date::distantPast();
};

}  // namespace avrine
