#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "shared/core/date.h"
#include "shared/records/network_records.h"

namespace avrine {

class HistoryStore;
class TopAppsService;

// Link counters and the current connection, read from the kernel's interface statistics
// (<sysfs>/class/net/<interface>/statistics): an interface with a "wireless" folder is Wi-Fi, a
// physical Ethernet interface (type 1 with a device behind it) is Ethernet, anything else (loopback,
// bridges, virtual pairs, tunnels) is not counted. Whether the path is metered is not known yet
// (never metered), and per-app traffic is not measured yet. Safe to call from any thread.
class NetworkService {
 public:
  using Apps = std::optional<std::pair<std::vector<AppNetwork>, std::int64_t>>;

  NetworkService(HistoryStore& history, TopAppsService& apps, std::filesystem::path sysfsRoot = "/sys");
  NetworkService(const NetworkService&) = delete;
  NetworkService& operator=(const NetworkService&) = delete;

  // Every counted interface's cumulative counters; none when the interface list cannot be read.
  std::optional<std::vector<InterfaceBytes>> readInterfaceBytes() const;
  // Cumulative bytes summed per link; none when the interface list cannot be read.
  std::optional<NetworkCounters> counters();
  NetworkConnection connection();
  // The current path's metered flag.
  bool expensive() const;

  // The per-app traffic scan, when one is due.
  void scanIfDue(Date now);
  // Per-app traffic measured since the last call and the number of scans behind it.
  void pendingApps(std::function<void(Apps)> done);

 private:
  // Which link an interface belongs to; none for one that is not counted.
  std::optional<NetworkLink> linkOf(const std::string& name) const;

  HistoryStore& history_;
  TopAppsService& apps_;
  std::filesystem::path netRoot_;
  mutable std::mutex lock_;
  mutable std::map<std::string, std::optional<NetworkLink>> links_;
  bool expensive_ = false;
};

}  // namespace avrine
