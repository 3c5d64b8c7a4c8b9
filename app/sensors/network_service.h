#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/net/interface_reader.h"
#include "shared/core/date.h"
#include "shared/records/network_records.h"

namespace avrine {

class HistoryStore;
class TopAppsService;

// Link counters and the current connection, from the machine's interfaces: Wi-Fi and Ethernet
// interfaces are counted, anything else (loopback, bridges, virtual pairs, tunnels) is not. Whether the
// path is metered is not known yet (never metered), and per-app traffic is not measured yet. Safe to
// call from any thread.
class NetworkService {
 public:
  using Apps = std::optional<std::pair<std::vector<AppNetwork>, std::int64_t>>;

  NetworkService(HistoryStore& history, TopAppsService& apps, std::unique_ptr<InterfaceReader> interfaces);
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
  HistoryStore& history_;
  TopAppsService& apps_;
  std::unique_ptr<InterfaceReader> interfaces_;
  mutable std::mutex lock_;
  bool expensive_ = false;
};

}  // namespace avrine
