#pragma once

#include <optional>
#include <string>

#include "shared/records/battery_health.h"
#include "shared/records/shared_snapshot.h"
#include "widget/snapshot_widget.h"
#include "widget/widget_api.h"

// The battery health widget: the maximum capacity against the design capacity with a bar, the cycles
// and temperature, and the service verdict. It has no staleness rule: health changes slowly.
namespace avrine::HealthWidget {

inline constexpr const char* kKind = "AvrineBatteryHealthWidget";
inline constexpr double kReload = 1800;

struct Entry final : widgets::Entry {
  SharedSnapshot snapshot;
};

SharedSnapshot sampleSnapshot(Date now);

struct Content {
  bool hint = false;                   // no health to show
  std::string figure;                  // "91%", or "—"
  std::optional<double> bar;           // the capacity, when known
  bool barOrange = false;              // below the service limit
  std::optional<std::string> details;  // "312 cycles · 31 °C"
  std::string verdict;
  std::string verdictSymbol;
  bool verdictPrimary = false;  // a warning, in the primary style; else secondary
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
  bool shows(const SharedSnapshot& s, Date) const override { return s.health.has_value(); }
  double reloadAfter() const override { return kReload; }
};

}  // namespace avrine::HealthWidget
