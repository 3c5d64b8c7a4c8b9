#include "widget/host/snapshot_source.h"

#include <optional>
#include <tuple>
#include <utility>

#include "platform/defaults/json_file_defaults.h"
#include "shared/core/clock.h"
#include "shared/records/shared_snapshot.h"

namespace avrine {

namespace {

// When the app last wrote to `store`; none for nothing readable.
std::optional<Date> written(const Defaults& store) {
  const auto value = store.value(SharedSnapshot::kDefaultsKey);
  const Data* data = value ? std::get_if<Data>(&*value) : nullptr;
  if (!data) return std::nullopt;
  const auto snapshot =
      SharedSnapshot::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!snapshot) return std::nullopt;
  return snapshot->written;
}

// When the store's file last changed: it tells apart two snapshots of the same date, such as the ones
// the app leaves at quitting, dated in the distant past.
std::filesystem::file_time_type changed(const JsonFileDefaults& store) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(store.path(), ec);
  return ec ? std::filesystem::file_time_type::min() : t;
}

}  // namespace

SnapshotSource::SnapshotSource(std::filesystem::path userFolder, std::filesystem::path simulatedFolder,
                               bool simulatedOnly, const Clock& clock)
    : clock_(clock) {
  if (!simulatedOnly) stores_.push_back(makeAppGroupDefaults(userFolder));
  stores_.push_back(makeAppGroupDefaults(simulatedFolder));
}

SnapshotSource::~SnapshotSource() = default;

const Defaults* SnapshotSource::current() const {
  // A snapshot dated ahead of now (a clock set wrong when it was written, or a file made by hand) comes
  // after every snapshot dated as it could be, and before no snapshot at all.
  const Date latest = clock_.now() + kAheadTolerance;
  const auto rank = [&](const JsonFileDefaults& store) {
    const auto date = written(store);
    if (!date) return std::tuple(0, Date::distantPast(), std::filesystem::file_time_type::min());
    return std::tuple(*date > latest ? 1 : 2, *date, changed(store));
  };
  const Defaults* best = stores_.front().get();
  auto bestRank = rank(*stores_.front());
  for (std::size_t i = 1; i < stores_.size(); ++i) {
    const auto r = rank(*stores_[i]);
    if (r > bestRank) {
      bestRank = r;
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
