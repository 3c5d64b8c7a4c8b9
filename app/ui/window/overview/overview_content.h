#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ui/window/common/page.h"
#include "shared/views/layout_pieces.h"

// What the overview shows, decided from the estimate, the latest reading and load, and the window
// model's statistics. Pure; the page draws what these give.
namespace avrine::OverviewContent {

// One row of the header's facts table.
struct Fact {
  std::string label;
  std::string value;
  bool operator==(const Fact&) const = default;
};

// Energy left, capacity when full, the system's own estimate and the power source, as far as known.
std::vector<Fact> facts(const Reading& reading);
// "Today: 2 h 5 min on battery, 23% used", or "Plugged in all day so far" after a minute or less while the
// reading is not on battery: a laptop on battery now was not plugged in all day.
std::string todaySubtitle(const BatteryStats& stats, const std::optional<Reading>& reading);
// The eight statistic tiles, in their order.
std::vector<views::StatTileData> tiles(const Estimate& estimate, const std::optional<Reading>& reading,
                                       const std::optional<SystemLoad>& load, const BatteryStats& stats);

// The charge ring.
bool ringCharging(PowerState state);
views::Tint ringColor(double fraction, bool charging);
std::string ringAccessibilityLabel(const Estimate& estimate, bool charging);

// Which parts the page shows.
bool showsBar(const Estimate& estimate);
bool showsChart(const std::vector<HistoryPoint>& todayPoints);
bool showsTopApps(bool trackApps, const std::vector<AppEnergy>& apps);

inline constexpr double kTodayWindow = 28800;

// The header: the ring, then the sentences, then the facts beside them while the width holds the
// headline on one line at its full size next to the facts; below the sentences otherwise. The gaps
// after the ring and after the sentences are `kHeaderSpacing`; the facts stand `kFactsPadding` right of
// the divider at their leading edge.
inline constexpr int kRingSize = 128;
inline constexpr int kHeaderSpacing = 24;
inline constexpr int kFactsPadding = 16;
inline constexpr int kSentencesMinimum = 240;
bool factsBeside(int width, int headlineWidth, int factsWidth);

}  // namespace avrine::OverviewContent
