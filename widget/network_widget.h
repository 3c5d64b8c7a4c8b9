#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/records/network_records.h"
#include "shared/records/shared_snapshot.h"
#include "widget/snapshot_widget.h"
#include "widget/widget_api.h"

// The network widget: the current download and upload rates, today's traffic per link and, in the
// medium size, the apps that moved the most data and a chart of the recent traffic; all as the app
// measured them, from its snapshot, so that the widget and the app's panel read the same figures.
namespace avrine::NetworkWidget {

inline constexpr const char* kKind = "AvrineNetworkWidget";
inline constexpr double kReload = 1800;

struct Entry final : widgets::Entry {
  SharedSnapshot snapshot;
};

SharedSnapshot sampleSnapshot(Date now);

// "1.2 MB", "0 kB": decimal units from kilobytes up, never a word for zero.
std::string byteText(std::int64_t bytes);
// "1.2 MB/s", or "—" for a rate that is absent or not a number.
std::string rateText(std::optional<double> bytesPerSecond);

struct ListRow {
  std::string label, value;
  bool operator==(const ListRow&) const = default;
};

struct Content {
  bool stale = false;
  bool tracking = false;  // the snapshot has a network part
  bool metered = false;   // "Metered connection" in the header
  bool refresh = false;   // the Refresh button
  std::optional<double> download, upload;
  std::string downloadText, uploadText;
  std::vector<NetworkLink> activeLinks;
  std::vector<ListRow> today;                  // one row per active link
  std::vector<ListRow> apps;                   // medium: up to four
  std::string appsEmpty;                       // medium: in place of an empty list of apps
  std::vector<std::pair<Date, double>> chart;  // medium: empty when there is nothing to draw
  std::optional<std::string> footer;
  bool footerInSmall = false;  // the small size shows the footer only with at most one active link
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
  bool shows(const SharedSnapshot& s, Date) const override { return s.network.has_value(); }
  double reloadAfter() const override { return kReload; }
};

}  // namespace avrine::NetworkWidget
