/*
 * Reads the link counters on a timer, turns them into a rate and a remainder the history lacks,
 * and adds per-app traffic that arrives through a callback. A pass goes from runPass() to
 * finishPass(), which alone arms the next one, so each path through a live pass has to end there.
 * Every start and stop takes a new run number, and delayed callbacks compare theirs with it before
 * they touch the state.
 */
#include "app/ui/window/network/network_live.h"

#include "shared/records/network_delta.h"

namespace avrine {

NetworkLiveLoop::NetworkLiveLoop(Sources sources, RunLoop& main, const Clock& clock, std::function<void()> changed)
    : sources_(std::move(sources)), main_(main), clock_(clock), changed_(std::move(changed)) {}

// A callback that has locked the handle keeps it alive past this object, so the pointer inside is
// cleared for that callback to see.
NetworkLiveLoop::~NetworkLiveLoop() { *self_ = nullptr; }

void NetworkLiveLoop::setVisible(bool visible) {
  if (visible == running_) return;
  ++run_;
  timer_.cancel();
  running_ = visible;
  if (!visible) return;
  live_ = {};
  previous_.reset();
  first_ = true;
  appsDue_ = false;
  lastScans_ = 0;
  pass_ = 0;
  notify();
  runPass(run_);
}

void NetworkLiveLoop::modelReloaded() {
  if (!running_) return;
  const auto last = sources_.lastCounters();
  live_.pending = previous_ && last ? makeNetworkDelta(last, previous_->first, 0) : NetworkDelta{};
  live_.apps.clear();
  appsDue_ = true;
  notify();
}

void NetworkLiveLoop::runPass(std::uint64_t run) {
  if (run != run_ || !running_) return;
  if (const auto counters = sources_.readNetwork()) {
    const double now = clock_.monotonic();
    if (previous_) live_.rate = makeNetworkDelta(previous_->first, *counters, std::max(0.0, now - previous_->second));
    const auto last = sources_.lastCounters();
    live_.pending = last ? makeNetworkDelta(last, *counters, 0) : NetworkDelta{};
    previous_ = {*counters, now};
  } else {
    // A failed reading drops the baseline too, so the next good one gives no rate and the one
    // after it does.
    live_ = {};
    previous_.reset();
  }
  notify();
  // Passes 0, 2, 4 and so on read the apps; an odd pass does so only when a reload has made the
  // list due.
  if (pass_ % 2 != 0 && !appsDue_) {
    finishPass(run);
    return;
  }
  appsDue_ = false;
  std::weak_ptr<NetworkLiveLoop*> weak = self_;
  sources_.readNetworkApps([weak, run](Apps result) {
    const auto self = weak.lock();
    if (!self || !*self) return;
    NetworkLiveLoop& loop = **self;
    if (run != loop.run_) return;
    if (!result) {
      loop.live_.apps.clear();
      loop.notify();
      loop.finishPass(run);
      return;
    }
    const std::int64_t scans = result->second;
    auto apply = [weak, run, scans, apps = std::move(result->first)] {
      const auto self = weak.lock();
      if (!self || !*self || run != (*self)->run_) return;
      NetworkLiveLoop& loop = **self;
      loop.first_ = false;
      loop.appsDue_ = false;  // the list matches the stored scans the reload brought
      loop.lastScans_ = scans;
      loop.live_.apps = apps;
      loop.notify();
      loop.finishPass(run);
    };
    // The result waits for the reload to finish, because modelReloaded() can empty the app list
    // during it.
    if (loop.first_ || scans != loop.lastScans_) {
      loop.sources_.reloadModel(loop.clock_.now(), std::move(apply));
    } else {
      apply();
    }
  });
}

void NetworkLiveLoop::finishPass(std::uint64_t run) {
  if (run != run_) return;
  ++pass_;
  std::weak_ptr<NetworkLiveLoop*> weak = self_;
  timer_ = main_.oneShot(kInterval, kTolerance, [weak, run] {
    if (const auto self = weak.lock(); self && *self) (*self)->runPass(run);
  });
}

void NetworkLiveLoop::notify() {
  if (changed_) changed_();
}

}  // namespace avrine
