#pragma once

#include <optional>

#include "platform/defaults/defaults.h"
#include "shared/records/shared_snapshot.h"

namespace avrine {

// The app's writer of the widget snapshot into the app-group defaults (the store the widget host
// reads). It keeps only the encoder's text of the chart lists between saves.
class SharedSnapshotStore {
 public:
  explicit SharedSnapshotStore(Defaults& appGroup) : appGroup_(appGroup) {}

  // Replaces the stored snapshot with this one, as a data value holding its JSON. A snapshot that
  // cannot be encoded leaves the previous one in place; the next save tries again.
  void save(const SharedSnapshot& snapshot);
  // The stored snapshot as a reader decodes it; none when there is none or it does not decode.
  std::optional<SharedSnapshot> load() const;

 private:
  Defaults& appGroup_;
  SharedSnapshotEncoder encoder_;
};

}  // namespace avrine
