#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ui/window/network/network_live.h"
#include "shared/calendar/calendar.h"
#include "shared/records/history_range.h"
#include "shared/records/network_records.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

// One app row of the "Apps using the most data" card.
struct NetworkAppRow {
  std::string app;
  std::string label;
  std::string tooltip;
  double share = 0;  // of the busiest listed app
  std::string total;
  std::string detail;  // "↓ 12 MB · ↑ 1 MB"
  bool operator==(const NetworkAppRow&) const = default;
};

// The window model's network figures of the shown span.
struct StoredNetwork {
  HistorySpan span;
  std::vector<NetworkPoint> points;
  NetworkDelta totals;
  std::vector<AppNetwork> apps;
};

// Everything the network page draws, from the monitor's last sample delta, the live figures and the
// stored ones. Live figures count only while the span reaches the present.
struct NetworkPageContent {
  bool trackingOff = false;                // the notice above everything
  std::vector<views::StatTileData> tiles;  // empty: no grid
  std::vector<NetworkLink> shownLinks;
  std::vector<NetworkPoint> series;
  bool chart = false;  // else "No network activity yet"
  std::string appsSubtitle;
  std::vector<NetworkAppRow> apps;
  std::string appsEmpty;   // in place of an empty list of apps
  std::string chartValue;  // the chart's accessibility value
  bool operator==(const NetworkPageContent&) const = default;
};

namespace NetworkContent {
NetworkPageContent content(const std::optional<NetworkDelta>& monitorNetwork, const NetworkLive& live,
                           const StoredNetwork& stored, Date now, const cal::Calendar& calendar);
// The chart's value axis under stacked counts up to `top` bytes: round values from 0 to the first at or
// above the top (1 KB at least), all in the unit of the highest and in one form: "0 MB", "2 MB", "4 MB";
// "0.0 MB", "2.5 MB", "5.0 MB".
std::vector<views::ChartCanvas::AxisMark> axisMarks(double top);
}  // namespace NetworkContent

}  // namespace avrine
