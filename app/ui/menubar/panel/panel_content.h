#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "shared/calendar/calendar.h"
#include "shared/records/charge_model.h"
#include "shared/records/estimate.h"
#include "shared/records/history_range.h"
#include "shared/records/network_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

// What the menu-bar panel shows, decided from the monitor's latest values, the settings, the panel's
// model and its live network state. Pure; the panel's widgets draw what these give.
namespace avrine {

// The panel's live network state, refreshed every 2 s while the panel is open.
struct PanelNetwork {
  std::optional<NetworkConnection> connection;
  std::optional<NetworkDelta> rate;  // the traffic of the last live interval
  NetworkDelta pending;              // since the monitor's last sample; added to today's stored traffic
  std::vector<AppNetwork> apps;      // live per-app traffic not yet stored
  bool operator==(const PanelNetwork&) const = default;
};

namespace PanelContent {

// Frame.
inline constexpr int kWidth = 596;  // two columns of 280, 12 between them and 12 on each side
inline constexpr int kColumnWidth = 280;
inline constexpr int kSpacing = 12;
// The scroll view's height: the content's, at least 200, at most the main screen's visible height less
// 24 (876 without a screen); the upper bound wins.
double panelHeight(double contentHeight, std::optional<double> screenVisibleHeight);

// Header.
struct Header {
  std::string headline;
  std::optional<std::string> percent;  // left out while held, not charging or without a battery
  std::optional<std::string> subline;
  std::optional<std::string> likelyRange;
  std::string accessibilityLabel;
  std::optional<std::string> toolTip;  // the actual charge behind the shown percent
  bool bar = false;                    // the time-left bar, while draining or charging
  bool operator==(const Header&) const = default;
};
Header header(const Estimate& estimate, const std::optional<Reading>& reading, Date now);

// Status rows, in their order.
enum class RowKind { powerDraw, powerFlow, system, network, adapter };
struct Row {
  RowKind kind;
  std::string symbol;
  std::string text;  // empty for the power flow, which its own view words
  std::optional<std::string> accessibilityLabel;
  bool operator==(const Row&) const = default;
};
// `liveRate` is the panel's live rate, `monitorDelta` the monitor's; the network row stands in for the
// connection card's rates only while that section is collapsed.
std::vector<Row> statusRows(const Estimate& estimate, const std::optional<Reading>& reading,
                            const std::optional<SystemLoad>& load, const std::optional<NetworkDelta>& liveRate,
                            const std::optional<NetworkDelta>& monitorDelta, bool connectionExpanded);

// "12 KB/s", "1.5 MB/s"; "—" for a rate that cannot be computed. Below 1 byte per second reads 0 KB/s.
std::string rateValue(double bytesPerSecond);
struct Rates {
  std::string down, up;
  bool operator==(const Rates&) const = default;
};
Rates rates(const NetworkDelta& delta);
std::string rateText(const Rates& r);         // "↓ 12 KB/s · ↑ 3 KB/s"
std::string rateSpokenLabel(const Rates& r);  // "Network: Download 12 KB/s, Upload 3 KB/s"

// The charge row: none unless charge control is on and the panel may start a Top Up.
struct ChargeRow {
  std::string title;   // "Charge limit 80%", "Topping up to 100%"
  std::string button;  // "Top Up", "Stop Top Up"
  bool start = true;   // what the button asks for
  bool operator==(const ChargeRow&) const = default;
};
std::optional<ChargeRow> chargeRow(const ChargeSettings& charge, bool canTopUp);

// Sections.
std::string chartTitle(const HistorySpan& span, const cal::Calendar& calendar);
struct ChartFrame {
  Date now;
  double window = 0;
  bool fixed = false;
  bool operator==(const ChartFrame&) const = default;
};
ChartFrame chartFrame(const HistorySpan& span, Date now);
bool showsChart(std::size_t pointCount);
// The battery as the header reads it now, for the chart's legend while the pointer is away
// (HistoryChart::livePoint); none for a chosen period that ended before now.
std::optional<HistoryPoint> livePoint(const Estimate& estimate, const std::optional<Reading>& reading,
                                      const HistorySpan& span, Date now);
bool showsHealth(const std::optional<Reading>& reading);

// What the connection card is given: the live rate only while the monitor has a delta of its own,
// today's stored traffic plus what is pending, and the live apps merged into today's top three.
struct ConnectionValues {
  std::optional<NetworkDelta> rate;
  NetworkDelta today;
  std::vector<AppNetwork> apps;
  bool operator==(const ConnectionValues&) const = default;
};
ConnectionValues connectionValues(const PanelNetwork& live, const std::optional<NetworkDelta>& monitorDelta,
                                  const NetworkDelta& storedToday, const std::vector<AppNetwork>& storedApps);

// The about section's update button and status line.
struct UpdateButton {
  std::string title;
  bool disabled = false;
  bool installs = false;  // else it checks
  bool operator==(const UpdateButton&) const = default;
};
UpdateButton updateButton(const std::optional<std::string>& availableVersion, bool checking, bool downloading);
std::optional<std::string> updateStatus(const std::optional<std::string>& message, std::optional<Date> lastChecked);

// The product's web page and its privacy page, as the build names them.
struct AboutPages {
  std::string website;
  std::string privacy;
};
// The about section's links, "Website" then "Privacy"; an address that is not a plain https one (none,
// another scheme, spaces or control characters) leaves its link out.
struct Link {
  std::string title;
  std::string url;
  bool operator==(const Link&) const = default;
};
std::vector<Link> aboutLinks(const AboutPages& pages);

}  // namespace PanelContent
}  // namespace avrine
