#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/interface_reader.h"
#include "platform/net/network_path.h"
#include "platform/tools/process_traffic.h"
#include "shared/core/clock.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/core/serial_executor.h"
#include "shared/records/network_records.h"

namespace avrine {

class HistoryStore;
class TopAppsService;

// Link counters, the current connection and per-app traffic. Wi-Fi and Ethernet interfaces are counted,
// anything else (loopback, bridges, virtual pairs, tunnels) is not. The connection's kind and metered
// flag follow the path monitor; per-app traffic comes from the traffic tool, measured against the
// previous listing, kept until a scheduled scan stores it. Safe to call from any thread.
//
// Threads: scans run on the service's own executor; the path monitor's news is taken under a lock on
// the monitor's thread. Every answer (`pendingApps`) is posted to the main run loop, never given inside
// the call, and none arrives after the service is gone.
class NetworkService {
 public:
  using Apps = std::optional<std::pair<std::vector<AppNetwork>, std::int64_t>>;

  struct Backends {
    std::unique_ptr<InterfaceReader> interfaces;
    std::shared_ptr<PathMonitor> path;            // none: never connected
    std::shared_ptr<WifiFigures> wifi;            // none: no Wi-Fi figures
    std::shared_ptr<ProcessTrafficTool> traffic;  // none: no per-app figures
    const Clock* clock = nullptr;                 // the system clock when none
  };

  // One process's traffic since the baseline.
  struct ProcessDelta {
    std::int32_t pid = 0;
    std::int64_t bytesIn = 0;
    std::int64_t bytesOut = 0;
    bool operator==(const ProcessDelta&) const = default;
  };

  static constexpr double kScanSpacing = 290;
  static constexpr double kBaselineMaxAge = 3600;
  static constexpr double kToolTimeLimit = 5;

  NetworkService(HistoryStore& history, TopAppsService& apps, RunLoop& main, Backends backends);
  ~NetworkService();
  NetworkService(const NetworkService&) = delete;
  NetworkService& operator=(const NetworkService&) = delete;

  // Cumulative bytes summed per link; none when the interface list cannot be read.
  std::optional<NetworkCounters> counters();
  NetworkConnection connection();
  // The current path's metered flag.
  bool expensive() const;

  // Starts a per-app scan that stores what was measured, unless one runs or the last started less than
  // 290 s before `now`. Main thread.
  void scanIfDue(Date now);
  // Runs an extra scan (once a scan has given rows) and answers the traffic measured but not stored yet
  // with the number of stored scans, on the main run loop.
  void pendingApps(std::function<void(Apps)> done);

  // Waits until every started scan has finished (tests, teardown).
  void waitIdle() { scans_.waitIdle(); }
  std::int64_t storedScans() const;

  // The connection a path gives: its first Wi-Fi or wired interface decides the kind (other when it has
  // neither, none when the path is not satisfied); Wi-Fi figures only for Wi-Fi, the signal only when
  // negative.
  static NetworkConnection connectionOf(const NetworkPath& path, WifiFigures* wifi);

  // The listing's rows, after its last header.
  static std::vector<ProcessBytes> parseTrafficListing(std::string_view text);
  // Two listings taken one after the other, merged, by pid.
  static std::vector<ProcessBytes> mergeRuns(const std::vector<ProcessBytes>& first,
                                             const std::vector<ProcessBytes>& second);
  static std::vector<ProcessBytes> newBaseline(const std::vector<ProcessBytes>& previous,
                                               const std::vector<ProcessBytes>& rows);
  static std::vector<ProcessDelta> processDeltas(const std::vector<ProcessBytes>& baseline,
                                                 const std::vector<ProcessBytes>& rows);

 private:
  void pathChanged(const NetworkPath& path);
  // One measurement into `unsaved`; false when the tool gave no rows.
  bool scan();
  void flush(Date at, bool measured);
  std::vector<ProcessBytes> readTrafficListing();
  std::vector<ProcessBytes> runTool();
  std::vector<ProcessDelta> advanceBaseline(const std::vector<ProcessBytes>& rows, Date now);

  HistoryStore& history_;
  TopAppsService& apps_;
  RunLoop& main_;
  Backends backends_;
  mutable std::mutex lock_;
  NetworkPath path_;
  bool scanning_ = false;
  Date lastScan_ = Date::distantPast();
  std::vector<ProcessBytes> baseline_;
  Date baselineDate_ = Date::distantPast();
  std::vector<ProcessBytes> latestRows_;
  std::vector<AppNetwork> unsaved_;
  // Shared with the store's answers, which may arrive after the service is gone.
  std::shared_ptr<std::atomic<std::int64_t>> storedScans_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::mutex readLock_;
  bool loggedScanFailure_ = false;
  // Read and cleared on the main thread only: answers posted before the service went are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SerialExecutor scans_;
};

}  // namespace avrine
