#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/date.h"

namespace avrine {

// The two links whose traffic is tracked, in the order of the chart series. Coded as its text.
enum class NetworkLink { wifi, ethernet };

inline constexpr std::array<NetworkLink, 2> kAllNetworkLinks = {NetworkLink::wifi, NetworkLink::ethernet};

const char* toString(NetworkLink link);
// "wifi" or "ethernet"; any other text gives none.
std::optional<NetworkLink> networkLinkFromString(std::string_view text);

void to_json(nlohmann::json& j, const NetworkLink& link);
void from_json(const nlohmann::json& j, NetworkLink& link);

// One interface's cumulative counters as the kernel reports them.
struct InterfaceBytes {
  std::string name;  // interface name, e.g. wlan0
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;

  bool operator==(const InterfaceBytes&) const = default;
};

// Cumulative bytes summed per link.
struct NetworkCounters {
  std::uint64_t wifiIn = 0;
  std::uint64_t wifiOut = 0;
  std::uint64_t ethernetIn = 0;
  std::uint64_t ethernetOut = 0;

  bool operator==(const NetworkCounters&) const = default;
};

// Traffic over an interval per link and direction. `seconds` is 0 for totals over a period and when
// there was no previous reading.
struct NetworkDelta {
  std::int64_t wifiIn = 0;
  std::int64_t wifiOut = 0;
  std::int64_t ethernetIn = 0;
  std::int64_t ethernetOut = 0;
  double seconds = 0;

  bool operator==(const NetworkDelta&) const = default;
};

void to_json(nlohmann::json& j, const NetworkDelta& d);
void from_json(const nlohmann::json& j, NetworkDelta& d);

// Traffic of one chart bucket starting at `date`.
struct NetworkPoint {
  Date date;
  std::int64_t wifiIn = 0;
  std::int64_t wifiOut = 0;
  std::int64_t ethernetIn = 0;
  std::int64_t ethernetOut = 0;

  Date id() const { return date; }
  bool operator==(const NetworkPoint&) const = default;
};

void to_json(nlohmann::json& j, const NetworkPoint& p);
void from_json(const nlohmann::json& j, NetworkPoint& p);

// The traffic of one app, named as the per-app energy names it.
struct AppNetwork {
  std::string app;
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;

  const std::string& id() const { return app; }
  bool operator==(const AppNetwork&) const = default;

  // Adds each new value's bytes to the existing entry of the same app (existing names each app at
  // most once; new values may repeat one), then returns the first `limit` entries by total
  // descending, then app ascending.
  static std::vector<AppNetwork> merge(const std::vector<AppNetwork>& values, const std::vector<AppNetwork>& into,
                                       std::size_t limit);
};

void to_json(nlohmann::json& j, const AppNetwork& a);
void from_json(const nlohmann::json& j, AppNetwork& a);

// Sorts by total descending, then app ascending.
void sortByTraffic(std::vector<AppNetwork>& apps);

// One row of the per-process traffic listing.
struct ProcessBytes {
  std::int32_t pid = 0;
  std::string name;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;

  bool operator==(const ProcessBytes&) const = default;
};

// The network part of the widget snapshot.
struct NetworkSummary {
  std::optional<double> rateIn;  // bytes per second over both links; absent when the interval was not positive
  std::optional<double> rateOut;
  NetworkDelta today;
  std::vector<NetworkPoint> recent;
  std::vector<AppNetwork> topApps;
  bool metered = false;

  bool operator==(const NetworkSummary&) const = default;
};

// SharedSnapshotEncoder writes the same members: a member added here is added there too.
void to_json(nlohmann::json& j, const NetworkSummary& s);
void from_json(const nlohmann::json& j, NetworkSummary& s);

// The current connection; not persisted.
struct NetworkConnection {
  enum class Kind { none, wifi, ethernet, other };

  Kind kind = Kind::none;
  bool metered = false;
  std::optional<int> rssi;     // dBm; only negative values are present
  std::optional<double> mbps;  // Wi-Fi transmit rate

  bool operator==(const NetworkConnection&) const = default;
};

// The day's tally of bytes moved on metered connections.
struct DataLimitState {
  std::string day;  // "%04d-%02d-%02d" in the user's calendar and time zone
  std::int64_t meteredBytes = 0;
  bool notified = false;

  bool operator==(const DataLimitState&) const = default;
};

void to_json(nlohmann::json& j, const DataLimitState& s);
void from_json(const nlohmann::json& j, DataLimitState& s);

}  // namespace avrine
