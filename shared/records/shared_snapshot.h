#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/date.h"
#include "shared/records/accessory_battery.h"
#include "shared/records/battery_health.h"
#include "shared/records/estimate.h"
#include "shared/records/history_points.h"
#include "shared/records/network_records.h"
#include "shared/records/system_load.h"

namespace avrine {

// What the app publishes for its widgets: the latest estimate and what the widgets draw besides it.
// The app is its only writer (SharedSnapshotStore), the widget host its only reader; both compile this
// definition and its coding.
//
// Stored in the app-group defaults under kDefaultsKey as a data value holding the JSON text. Keys equal
// the field names; dates are seconds since 1 January 2001. Decoding needs `written` and `estimate`;
// `recent`, `topApps` and `thermals` read as empty lists and every other field as none when absent or
// null; a present value of the wrong type fails the whole record.
struct SharedSnapshot {
  static constexpr const char* kDefaultsKey = "snapshot.v1";

  Date written = Date::distantPast();  // the sample's time; the distant past once the app has quit
  Estimate estimate = Estimate::placeholder();
  std::vector<HistoryPoint> recent;  // charge points of the last 8 hours
  std::vector<AppEnergy> topApps;    // the five apps that used the most energy in the last 8 hours
  std::optional<BatteryHealth> health;
  std::optional<SystemLoad> load;
  std::optional<Date> historyUpdated;    // the time the last history refresh was made for
  std::optional<double> batteryJoules;   // drawn while discharging in the last 8 hours
  std::optional<double> batterySeconds;  // the discharging time those joules cover
  std::vector<ThermalPoint> thermals;    // temperature points of the last 4 hours
  // None until the first accessory update; an empty list is a list (no accessories connected).
  std::optional<std::vector<AccessoryBattery>> accessories;
  std::optional<NetworkSummary> network;
  // The user's tracking settings, none in a snapshot of an app that did not say. Without a network part,
  // a snapshot that says the network is tracked has measured nothing yet (no link to count); apps that are
  // not tracked are not shown, though the last 8 hours may still hold some.
  std::optional<bool> trackNetwork;
  std::optional<bool> trackTopApps;

  bool operator==(const SharedSnapshot&) const = default;

  // Before the first sample, and what a reader falls back to when nothing can be read: written in the
  // distant past (so it is always stale), the placeholder estimate, nothing else.
  static const SharedSnapshot& empty();

  // The stored form and back; decode gives none for anything that does not decode.
  std::string encode() const;
  static std::optional<SharedSnapshot> decode(std::string_view json);
};

// SharedSnapshotEncoder writes the same members: a member added here is added there too.
void to_json(nlohmann::json& j, const SharedSnapshot& s);
void from_json(const nlohmann::json& j, SharedSnapshot& s);

// Encodes one snapshot after another into the text encode() gives, keeping the text of the chart lists
// (the charge points, the temperature points and the traffic series) while they stay the same: those
// change with the history refresh, every few minutes, the rest at every sample, and they are most of the
// text. Throws as encode() does.
class SharedSnapshotEncoder {
 public:
  std::string encode(const SharedSnapshot& s);

 private:
  template <class T>
  class List {
   public:
    const std::string& text(const std::vector<T>& items);

   private:
    std::optional<std::vector<T>> items_;
    std::vector<std::string> itemTexts_;  // each item's own text, in the order of items_
    std::string text_;
  };

  List<HistoryPoint> recent_;
  List<ThermalPoint> thermals_;
  List<NetworkPoint> traffic_;
};

}  // namespace avrine
