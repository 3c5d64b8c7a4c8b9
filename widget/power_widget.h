#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/records/shared_snapshot.h"
#include "widget/snapshot_widget.h"
#include "widget/widget_api.h"

// The power widget: the power figure of the published estimate with the power state in words and the
// adapter's rating, and in the medium size the power drawn on battery over the last eight hours with
// the stretches on external power along its foot.
namespace avrine::PowerWidget {

inline constexpr const char* kKind = "AvrinePowerWidget";
inline constexpr double kReload = 1800;

struct Entry final : widgets::Entry {
  SharedSnapshot snapshot;
};

SharedSnapshot sampleSnapshot(Date now);

struct StretchPoint {
  int segment = 0;  // from 1; a new one after every point on external power or without a power value
  HistoryPoint point;
  bool operator==(const StretchPoint&) const = default;
};
std::vector<StretchPoint> stretches(const std::vector<HistoryPoint>& recent);
// The top of the chart's scale: the peak with 15 % headroom, up to the next 10 W, at least 10.
double scaleTop(double peak);

struct Content {
  bool hint = false;   // "Open Avrine to update" in place of the figures and the chart
  std::string figure;  // "9.4 W", or "—"
  std::string state;   // the power state in words
  std::optional<std::string> adapter;
  bool chart = false;  // at least two on-battery points with a power value
  std::vector<StretchPoint> points;
  std::vector<Date> plugged;  // the points on external power
  double peak = 10, top = 10;
  std::string accessibilityValue;  // "Up to 17 watts"
  std::optional<std::string> updated;
  bool operator==(const Content&) const = default;
};
Content content(const Entry& entry);

class Widget final : public widgets::SnapshotWidget<Entry> {
 public:
  std::string kind() const override { return kKind; }
  std::string displayName() const override;
  std::string description() const override;
  std::vector<widgets::Family> families() const override;
  std::unique_ptr<QWidget> view(const widgets::Entry& entry, widgets::Family family) const override;

 private:
  SharedSnapshot sample(Date now) const override { return sampleSnapshot(now); }
  bool shows(const SharedSnapshot& s, Date now) const override { return !WidgetSnapshot::isStale(s, now); }
  double reloadAfter() const override { return kReload; }
};

}  // namespace avrine::PowerWidget
