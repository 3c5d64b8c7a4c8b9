#pragma once

#include <vector>

#include "shared/records/accessory_battery.h"
#include "shared/records/shared_snapshot.h"
#include "widget/snapshot_widget.h"
#include "widget/widget_api.h"

// The accessories widget: the battery levels of the accessories the app found, lowest first, at most
// four.
namespace avrine::AccessoriesWidget {

inline constexpr const char* kKind = "AvrineAccessoriesWidget";
inline constexpr double kReload = 3600;
inline constexpr std::size_t kMaxShown = 4;

struct Entry final : widgets::Entry {
  SharedSnapshot snapshot;
};

// A keyboard at 82 %, a mouse at 45 % and a touchpad at 17 %.
SharedSnapshot sampleSnapshot(Date now);

enum class Body { hint, list, none };
struct Content {
  Body body = Body::hint;
  std::vector<AccessoryBattery> shown;  // lowest first (equal levels as published), at most four
  bool operator==(const Content&) const = default;
};
Content content(const Entry& entry);

class Widget final : public widgets::SnapshotWidget<Entry> {
 public:
  std::string kind() const override { return kKind; }
  std::string displayName() const override;
  std::string description() const override;
  std::vector<widgets::Family> families() const override { return {widgets::Family::small}; }
  std::unique_ptr<QWidget> view(const widgets::Entry& entry, widgets::Family family) const override;

 private:
  SharedSnapshot sample(Date now) const override { return sampleSnapshot(now); }
  bool shows(const SharedSnapshot& s, Date) const override { return s.accessories && !s.accessories->empty(); }
  double reloadAfter() const override { return kReload; }
};

}  // namespace avrine::AccessoriesWidget
