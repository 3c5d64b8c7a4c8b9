#pragma once

#include <vector>

#include "shared/records/accessory_battery.h"
#include "shared/records/shared_snapshot.h"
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

// A keyboard at 82 %, a mouse at 45 % and a trackpad at 17 %.
SharedSnapshot sampleSnapshot(Date now);

enum class Body { hint, list, none };
struct Content {
  Body body = Body::hint;
  std::vector<AccessoryBattery> shown;  // lowest first (equal levels as published), at most four
  bool operator==(const Content&) const = default;
};
Content content(const Entry& entry);

class Widget final : public widgets::Widget {
 public:
  std::string kind() const override { return kKind; }
  std::string displayName() const override;
  std::string description() const override;
  std::vector<widgets::Family> families() const override { return {widgets::Family::small}; }
  std::shared_ptr<const widgets::Entry> placeholder(Date now, const nlohmann::json&) const override;
  std::shared_ptr<const widgets::Entry> snapshot(const widgets::Context& context, const nlohmann::json&) const override;
  Timer timeline(const widgets::Context& context, const nlohmann::json&,
                 std::function<void(widgets::Timeline)> done) const override;
  std::unique_ptr<QWidget> view(const widgets::Entry& entry, widgets::Family family) const override;
};

}  // namespace avrine::AccessoriesWidget
