/*
 * Runs the panel's timed work between opening and closing and publishes the results through two
 * observables. Opening bumps a session number, reloads the model and starts two chains of one-shot
 * timers: one moves the text clock on, the other reads the network and arms its own successor
 * through nextPass. The network callbacks carry the session they began in and a weak pointer, so
 * an answer that arrives after a close, a reopening or destruction is dropped.
 */
#include "app/ui/menubar/panel/panel_activity.h"

#include <cmath>

#include "app/sensors/accessory_service.h"
#include "shared/records/network_delta.h"

namespace avrine {

namespace {

// self_ goes with its owner, so a failed lock means the PanelActivity is gone and the callback
// must not touch it.
PanelActivity* liveActivity(const std::weak_ptr<PanelActivity*>& weak) {
  const auto self = weak.lock();
  return self ? *self : nullptr;
}

}  // namespace

// now is declared before in_, so it reads the clock before inputs is moved from.
PanelActivity::PanelActivity(Inputs inputs) : now(inputs.clock.now()), in_(std::move(inputs)) {
  // Keyed by the revision while open: every sample stored meanwhile reloads the model.
  revision_ = in_.monitor.revision.subscribe([this](std::int64_t) {
    if (visible_) in_.model.reload(in_.clock.now());
  });
}

PanelActivity::~PanelActivity() = default;

void PanelActivity::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  ++session_;
  live_.cancel();
  minute_.cancel();
  if (!visible) return;

  const Date t = in_.clock.now();
  now.set(t);
  in_.model.reload(t);
  if (in_.accessories) in_.accessories->refresh(t, kAccessoryInterval);
  // An old baseline would spread the first rate over the time the panel was closed.
  previous_.reset();
  firstAnswer_ = true;
  scans_ = 0;
  pass_ = 0;
  network.modify([](PanelNetwork& n) { n.rate.reset(); });
  armMinute();
  livePass(session_);
}

void PanelActivity::armMinute() {
  const double t = in_.clock.now().unix();
  // At 125 s this waits 55 s; exactly on a boundary, at 120 s, it waits the full 60 and not 0.
  const double toBoundary = 60 - std::fmod(t, 60.0);
  std::weak_ptr<PanelActivity*> weak = self_;
  minute_ = in_.loop.oneShot(toBoundary, 0, [weak] {
    if (auto* self = liveActivity(weak); self && self->visible_) {
      self->now.set(self->in_.clock.now());
      self->armMinute();
    }
  });
}

void PanelActivity::livePass(std::uint64_t session) {
  if (!current(session)) return;
  const Date t = in_.clock.now();
  PanelNetwork n = network.value();
  n.connection = in_.monitor.readConnection ? in_.monitor.readConnection() : std::nullopt;
  const auto counters = in_.monitor.readNetwork ? in_.monitor.readNetwork() : std::nullopt;
  // The baseline goes too, so the next good read only sets a new one and the rate returns a pass
  // later.
  if (!counters) {
    n.rate.reset();
    n.pending = {};
    previous_.reset();
  } else {
    n.rate.reset();
    if (previous_) n.rate = makeNetworkDelta(previous_->counters, *counters, t - previous_->at);
    // What the next sample will store.
    n.pending = makeNetworkDelta(in_.monitor.lastCounters(), *counters, 0);
    previous_ = Previous{*counters, t};
  }
  network.set(std::move(n));

  const bool even = pass_ % 2 == 0;
  if (even && in_.connectionExpanded && in_.connectionExpanded() && in_.monitor.readNetworkApps) {
    std::weak_ptr<PanelActivity*> weak = self_;
    in_.monitor.readNetworkApps([weak, session](BatteryMonitor::NetworkApps answer) {
      if (auto* self = liveActivity(weak)) self->appsAnswered(session, std::move(answer));
    });
    // No timer is armed here: appsAnswered leads to nextPass, so passes do not overlap however
    // long the answer takes.
    return;
  }
  nextPass(session);
}

void PanelActivity::appsAnswered(std::uint64_t session, BatteryMonitor::NetworkApps answer) {
  if (!current(session)) return;
  if (!answer) {
    network.modify([](PanelNetwork& n) { n.apps.clear(); });
    nextPass(session);
    return;
  }
  auto apply = [this, session, answer = std::move(*answer)]() mutable {
    if (!current(session)) return;
    network.modify([&](PanelNetwork& n) { n.apps = std::move(answer.first); });
    scans_ = answer.second;
    firstAnswer_ = false;
    nextPass(session);
  };
  // New per-app traffic was stored: today's figures in the history changed.
  if (firstAnswer_ || answer->second != scans_) {
    // The new app list waits for the reload, so live and stored figures change together. After a
    // scan count of 7, another 7 is applied at once, while 8 reloads first.
    std::weak_ptr<PanelActivity*> weak = self_;
    in_.model.reload(in_.clock.now(), [weak, apply = std::move(apply)]() mutable {
      if (liveActivity(weak)) apply();
    });
    return;
  }
  apply();
}

void PanelActivity::nextPass(std::uint64_t session) {
  ++pass_;
  std::weak_ptr<PanelActivity*> weak = self_;
  live_ = in_.loop.oneShot(kInterval, kTolerance, [weak, session] {
    if (auto* self = liveActivity(weak)) self->livePass(session);
  });
}

}  // namespace avrine
