#include "widget/host/snapshot_source.h"

#include "platform/defaults/json_file_defaults.h"
#include "shared/records/shared_snapshot.h"

namespace avrine {

namespace {

// When the app last wrote to `store`; the distant past for nothing readable.
Date written(const Defaults& store) {
  const auto value = store.value(SharedSnapshot::kDefaultsKey);
  const Data* data = value ? std::get_if<Data>(&*value) : nullptr;
  if (!data) return Date::distantPast();
  const auto snapshot =
      SharedSnapshot::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  return snapshot ? snapshot->written : Date::distantPast();
}

}  // namespace

SnapshotSource::SnapshotSource(std::filesystem::path userFolder, std::filesystem::path simulatedFolder,
                               bool simulatedOnly) {
  if (!simulatedOnly) stores_.push_back(makeAppGroupDefaults(userFolder));
  stores_.push_back(makeAppGroupDefaults(simulatedFolder));
}

SnapshotSource::~SnapshotSource() = default;

const Defaults* SnapshotSource::current() const {
  const Defaults* best = stores_.front().get();
  Date newest = written(*best);
  for (std::size_t i = 1; i < stores_.size(); ++i) {
    const Date date = written(*stores_[i]);
    if (date > newest) {
      newest = date;
      best = stores_[i].get();
    }
  }
  return best;
}

std::vector<std::filesystem::path> SnapshotSource::files() const {
  std::vector<std::filesystem::path> out;
  for (const auto& s : stores_) out.push_back(s->path());
  return out;
}

}  // namespace avrine
