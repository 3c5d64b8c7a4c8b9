#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "app/sensors/accessory_service.h"
#include "platform/defaults/defaults.h"
#include "shared/core/date.h"
#include "shared/records/estimate.h"

namespace avrine {

// What the app publishes for the widgets.
struct SharedSnapshot {
  Date written = Date::distantPast();  // when the snapshot was made
  Estimate estimate = Estimate::placeholder();
  std::vector<AccessoryBattery> accessories;

  bool operator==(const SharedSnapshot&) const = default;
};

void to_json(nlohmann::json& j, const SharedSnapshot& s);
void from_json(const nlohmann::json& j, SharedSnapshot& s);

// The snapshot's place in the app-group defaults.
class SharedSnapshotStore {
 public:
  static constexpr const char* kDefaultsKey = "snapshot.v1";

  explicit SharedSnapshotStore(Defaults& appGroup) : appGroup_(appGroup) {}

  // Writes the snapshot as JSON; an encoding failure writes nothing.
  void save(const SharedSnapshot& snapshot);
  std::optional<SharedSnapshot> load() const;

 private:
  Defaults& appGroup_;
};

}  // namespace avrine
