#include "app/integration/shared_snapshot.h"

#include <exception>
#include <string>

namespace avrine {

void SharedSnapshotStore::save(const SharedSnapshot& snapshot) {
  std::string text;
  try {
    text = encoder_.encode(snapshot);
  } catch (const std::exception&) {
    // A text that is not valid UTF-8 cannot be written as JSON; dropped like an unavailable store.
    return;
  }
  appGroup_.setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
}

std::optional<SharedSnapshot> SharedSnapshotStore::load() const {
  const auto data = appGroup_.data(SharedSnapshot::kDefaultsKey);
  if (!data) return std::nullopt;
  return SharedSnapshot::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

}  // namespace avrine
