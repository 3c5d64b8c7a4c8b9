#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/process_table.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/core/serial_executor.h"
#include "shared/records/history_points.h"

namespace avrine {

// How much energy each app used since the previous measurement, from the process table's energy
// counters, and the name of the app each process belongs to. Scans and namings run one at a time on the
// service's own executor. A scan names a process once: its name is kept while the process (its pid and
// start time) lives and keeps its command name; one that runs another program is named again.
//
// Threads: `scanAsync` answers on the main run loop given at construction, never inside the call and
// never after the service is gone; a service made without one (a one-off reader) scans only in the
// caller's thread.
class TopAppsService {
 public:
  // One process incarnation: a process id the system reuses for a new process is a new key.
  struct Key {
    int pid = 0;
    std::uint64_t start = 0;
    auto operator<=>(const Key&) const = default;
  };

  explicit TopAppsService(std::unique_ptr<ProcessTable> processes = makeLinuxProcessTable())
      : processes_(std::move(processes)) {}
  TopAppsService(RunLoop& main, std::unique_ptr<ProcessTable> processes)
      : processes_(std::move(processes)), main_(&main) {}
  ~TopAppsService();
  TopAppsService(const TopAppsService&) = delete;
  TopAppsService& operator=(const TopAppsService&) = delete;

  // Runs `scan` on the service's executor; `done` receives the apps on the main run loop. Needs the
  // service's main run loop (std::logic_error without).
  void scanAsync(Date now, double maxGap, std::function<void(std::vector<AppEnergy>)> done);
  // The energy per app since the previous scan, largest first, equal totals by name; empty when there is
  // no previous scan at most `maxGap` seconds ago. Call on the executor (or where nothing else runs).
  std::vector<AppEnergy> scan(Date now, double maxGap);
  // The display name of a process; never empty. Call on the executor (or where nothing else runs).
  std::string appName(int pid);
  // The names of several processes, made on the executor; blocks the caller until they are.
  std::map<int, std::string> appNames(const std::vector<int>& pids);

  // The result of the last scan.
  std::vector<AppEnergy> lastApps() const;

  // The apps of one scan brought within what the battery gave over the same window (`drawnJoules` over
  // `drawnSeconds` on battery): the counters are estimates and can add up to more than the whole, and no
  // app used energy the battery did not give. Scaled alike, so their order and proportions stay; kept as
  // they are when they fit or when the battery's energy of the window is unknown (no time or no energy).
  static std::vector<AppEnergy> withinBattery(std::vector<AppEnergy> apps, double drawnJoules, double drawnSeconds);

  void waitIdle() { executor_.waitIdle(); }

 private:
  // A process as the last scan saw it.
  struct Seen {
    Key key;
    std::uint64_t energyNj = 0;
    std::string commandName;  // as the table gave it with the figures
    std::string name;         // empty until a scan names it
  };
  std::string appName(int pid, const std::string& knownCommandName);

  std::unique_ptr<ProcessTable> processes_;
  std::vector<Seen> seen_;  // in key order
  std::optional<Date> lastScan_;
  bool loggedListFailure_ = false;
  mutable std::mutex lastLock_;
  std::vector<AppEnergy> lastApps_;
  RunLoop* main_ = nullptr;
  // Cleared on the main thread when the service goes: answers still queued there are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SerialExecutor executor_;
};

}  // namespace avrine
