#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shared/core/clock.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/records/network_records.h"

namespace avrine {

// What the network page knows that the history does not hold yet.
struct NetworkLive {
  std::optional<NetworkDelta> rate;  // between the loop's last two counter readings
  NetworkDelta pending;              // since the counters of the monitor's last sample; seconds 0
  std::vector<AppNetwork> apps;      // since the last stored per-app scan
  bool operator==(const NetworkLive&) const = default;
};

// The network page's live loop: while the page is visible it reads the link counters every pass and the
// per-app traffic every second pass, a pass starting 2 s after the previous one ended, and reloads the
// window's model on the first per-app result and whenever the count of stored per-app scans changes.
// Rates are timed on the monotonic clock, so a step of the wall clock cannot inflate them. Main thread.
class NetworkLiveLoop {
 public:
  using Apps = std::optional<std::pair<std::vector<AppNetwork>, std::int64_t>>;
  struct Sources {
    std::function<std::optional<NetworkCounters>()> readNetwork;
    std::function<std::optional<NetworkCounters>()> lastCounters;  // the counters of the monitor's last sample
    std::function<void(std::function<void(Apps)>)> readNetworkApps;
    std::function<void(Date now, std::function<void()> done)> reloadModel;
  };

  NetworkLiveLoop(Sources sources, RunLoop& main, const Clock& clock, std::function<void()> changed = {});
  ~NetworkLiveLoop();
  NetworkLiveLoop(const NetworkLiveLoop&) = delete;
  NetworkLiveLoop& operator=(const NetworkLiveLoop&) = delete;

  // Starts a fresh run when it becomes true (figures cleared), ends the running one when false.
  void setVisible(bool visible);
  // The model was reloaded (by anyone): what it now holds is taken out of the live figures at once, so
  // nothing is counted twice: the pending link traffic is measured again from the monitor's latest
  // counters and the per-app traffic is dropped until the next per-app result, read at the next pass.
  void modelReloaded();

  const NetworkLive& live() const { return live_; }
  bool running() const { return running_; }
  int passes() const { return pass_; }

  static constexpr double kInterval = 2;
  static constexpr double kTolerance = 0.2;

 private:
  void runPass(std::uint64_t run);
  void finishPass(std::uint64_t run);
  void notify();

  Sources sources_;
  RunLoop& main_;
  const Clock& clock_;
  std::function<void()> changed_;
  NetworkLive live_;
  bool running_ = false;
  std::uint64_t run_ = 0;  // the current run; callbacks of an ended run are dropped
  std::optional<std::pair<NetworkCounters, double>> previous_;  // counters and their monotonic time
  bool first_ = true;
  bool appsDue_ = false;
  std::int64_t lastScans_ = 0;
  int pass_ = 0;
  Timer timer_;
  std::shared_ptr<NetworkLiveLoop*> self_ = std::make_shared<NetworkLiveLoop*>(this);
};

}  // namespace avrine
