#include "app/integration/shared_state_controller.h"

#include <cmath>

#include "app/history/history_store.h"
#include "shared/calendar/calendar.h"

namespace avrine {

namespace {

// Calls `done` once `count` replies have come.
std::function<void()> afterAll(int count, std::function<void()> done) {
  auto left = std::make_shared<int>(count);
  return [left, done = std::move(done)] {
    if (--*left == 0) done();
  };
}

bool timeMoved(const std::optional<Date>& a, const std::optional<Date>& b) {
  if (a.has_value() != b.has_value()) return true;
  return a && std::fabs(*a - *b) > SharedStateController::kTimeMoveThreshold;
}

std::int64_t chargeStep(double fraction) { return static_cast<std::int64_t>(std::trunc(fraction * 20)); }

}  // namespace

SharedStateController::SharedStateController(HistoryStore& history, Defaults& appGroup, WidgetHost& widgets,
                                             StartOfDay startOfDay)
    : reloadTimelines([this] { reloadAll(); }),
      reloadThermals([this] { reloadThermalWidgets(); }),
      history_(history),
      store_(appGroup),
      widgets_(widgets),
      startOfDay_(startOfDay ? std::move(startOfDay) : [](Date d) { return cal::Calendar::current().startOfDay(d); }) {}

SharedStateController::~SharedStateController() { *alive_ = false; }

void SharedStateController::update(const Estimate& estimate, const Reading& reading, const SystemLoad& load,
                                   const std::optional<NetworkDelta>& network, bool metered, Date now) {
  // The first sample after a sleep: everything the widgets show may be out of date.
  if (reading.gap) lastPublished_.reset();
  snapshot_.written = now;
  snapshot_.estimate = estimate;
  snapshot_.health = BatteryHealth::fromReading(reading);
  snapshot_.load = load;
  const bool networkAnew = network && !snapshot_.network;
  if (network)
    snapshot_.network = networkSummary(snapshot_.network, *network, metered, snapshot_.historyUpdated, now,
                                       [this](Date d) { return startOfDay(d); });
  else
    snapshot_.network.reset();
  window_.add(Sample{reading, load, network});
  window_.dropBefore(now - kChargeWindow);
  if (tracking) {
    const Tracking t = tracking();
    snapshot_.trackNetwork = t.network;
    snapshot_.trackTopApps = t.apps;
  }

  const bool thermal = thermalChange(lastPublishedLoad_, load);
  if (shouldReload(lastPublished_, lastReload_, estimate, now)) {
    lastPublished_ = estimate;
    lastPublishedLoad_ = load;
    lastReload_ = now;
    // The refresh saves the snapshot and reloads every timeline, the temperature widgets included.
    refresh(now);
    return;
  }
  // The widgets read the snapshot whole: a chart and an "Updated" time from before the estimate they stand
  // under would contradict it, so the history parts take in every sample, without reading the store.
  const bool folded = snapshot_.historyUpdated && fold(now, networkAnew);
  save();
  if (snapshot_.historyUpdated && !folded) readHistory(now, false);
  if (thermal && now - lastThermalReload_ >= kQuietReloadInterval) {
    lastThermalReload_ = now;
    lastPublishedLoad_ = load;
    if (reloadThermals) reloadThermals();
  }
}

void SharedStateController::setAccessories(const std::vector<AccessoryBattery>& accessories, Date now) {
  const auto previous = snapshot_.accessories;
  snapshot_.accessories = accessories;
  save();
  if (!AccessoryBattery::shouldReload(previous, accessories, now, lastAccessoryReload_)) return;
  lastAccessoryReload_ = now;
  widgets_.reloadTimelines(kAccessoriesWidgetKind);
}

void SharedStateController::refresh(Date now) { readHistory(now, true); }

void SharedStateController::readHistory(Date now, bool reload) {
  std::weak_ptr<bool> alive = alive_;
  const auto live = [alive] {
    auto a = alive.lock();
    return a && *a;
  };
  const Date chargeStart = now - kChargeWindow;
  const Date end = Date::distantFuture();

  auto finish = [this, live, now, reload] {
    if (!live()) return;
    snapshot_.historyUpdated = now;
    save();
    if (reload && reloadTimelines) reloadTimelines();
  };
  // Once both reads are in, the network figures follow while the snapshot still has a network part.
  auto arrived = afterAll(2, [this, live, now, finish] {
    if (!live()) return;
    if (snapshot_.network)
      refreshNetwork(now, finish);
    else
      finish();
  });

  // The charge points, the battery energy and the temperature points in one walk of the samples, with the
  // samples themselves, which the next ones are folded into.
  HistoryStore::SampleScan parts = sampleParts(now);
  parts.rowsFrom = chargeStart;
  history_.scan(std::move(parts), [this, live, arrived](HistoryStore::SampleScanResult r) {
    if (!live()) return;
    takeSampleParts(r);
    window_.reset(std::move(r.rows));
    arrived();
  });
  history_.topApps(chargeStart, end, kTopAppCount, [this, live, arrived](std::vector<AppEnergy> apps) {
    if (!live()) return;
    if (appName)
      for (auto& a : apps) a.app = appName(a.app);
    snapshot_.topApps = std::move(apps);
    arrived();
  });
}

void SharedStateController::refreshNetwork(Date now, std::function<void()> done) {
  std::weak_ptr<bool> alive = alive_;
  const auto live = [alive] {
    auto a = alive.lock();
    return a && *a;
  };
  const Date end = Date::distantFuture();
  auto arrived = afterAll(2, std::move(done));
  // Today's totals and the traffic series in one walk. A sample without traffic may have dropped the
  // network part meanwhile; it stays dropped.
  const Date today = startOfDay(now);
  HistoryStore::SampleScan traffic;
  traffic.networkTotals = DateInterval{today, end};
  traffic.network = HistoryStore::SampleScan::Series{now - kTemperatureWindow, end, kTrafficBuckets};
  history_.scan(std::move(traffic), [this, live, arrived](HistoryStore::SampleScanResult r) {
    if (!live()) return;
    if (snapshot_.network) {
      r.networkTotals.seconds = 0;
      snapshot_.network->today = r.networkTotals;
      snapshot_.network->recent = std::move(r.network);
    }
    arrived();
  });
  history_.networkApps(today, end, kTopAppCount, [this, live, arrived](std::vector<AppNetwork> apps) {
    if (!live()) return;
    if (appName)
      for (auto& a : apps) a.app = appName(a.app);
    if (snapshot_.network) snapshot_.network->topApps = std::move(apps);
    arrived();
  });
}

HistoryStore::SampleScan SharedStateController::sampleParts(Date now) {
  const Date end = Date::distantFuture();
  HistoryStore::SampleScan parts;
  parts.points.push_back({now - kChargeWindow, end, kChargeBuckets});
  parts.energy.push_back({now - kChargeWindow, end, kEnergyGapLimit});
  parts.load = HistoryStore::SampleScan::Series{now - kTemperatureWindow, end, kTemperatureBuckets};
  return parts;
}

void SharedStateController::takeSampleParts(HistoryStore::SampleScanResult& r) {
  snapshot_.recent = std::move(r.points.front());
  snapshot_.batteryJoules = r.energy.front().joules;
  snapshot_.batterySeconds = r.energy.front().seconds;
  snapshot_.thermals.clear();
  snapshot_.thermals.reserve(r.load.size());
  for (const auto& p : r.load) snapshot_.thermals.push_back({p.date, p.cpuTemp, p.gpuTemp, p.throttling});
}

bool SharedStateController::fold(Date now, bool networkAnew) {
  HistoryStore::SampleScan parts = sampleParts(now);
  const Date end = Date::distantFuture();
  const Date today = startOfDay(now);
  // Today's traffic totals grow by each sample's traffic (networkSummary); on a new day, and for a network
  // part made anew, they are counted again from the samples since midnight, which the window holds unless
  // the day began before them.
  const bool recount = snapshot_.network && (networkAnew || startOfDay(*snapshot_.historyUpdated) != today);
  if (recount && today < now - kChargeWindow) return false;
  if (snapshot_.network) {
    parts.network = HistoryStore::SampleScan::Series{now - kTemperatureWindow, end, kTrafficBuckets};
    if (recount) parts.networkTotals = DateInterval{today, end};
  }
  HistoryStore::SampleScanResult r = window_.scan(parts, now);
  takeSampleParts(r);
  if (snapshot_.network) {
    snapshot_.network->recent = std::move(r.network);
    if (recount) {
      r.networkTotals.seconds = 0;
      snapshot_.network->today = r.networkTotals;
    }
  }
  snapshot_.historyUpdated = now;
  return true;
}

Date SharedStateController::startOfDay(Date d) {
  std::string zone = cal::ZoneWatch::system().zoneId();
  // Today and the day before: around midnight both are asked for, the last sample's day and the new one.
  for (auto& day : days_)
    if (day && day->zone == zone && !(d < day->start) && d < day->next) return day->start;
  const Date start = startOfDay_(d);
  // A day lasts 23 to 25 hours: thirty hours on is inside the next one.
  days_[1] = std::move(days_[0]);
  days_[0] = Day{start, startOfDay_(start + 30 * 3600.0), std::move(zone)};
  return start;
}

void SharedStateController::reloadAll() { widgets_.reloadAllTimelines(); }

void SharedStateController::reloadThermalWidgets() {
  widgets_.reloadTimelines(kThermalsWidgetKind);
  widgets_.reloadTimelines(kComponentTempsWidgetKind);
}

void SharedStateController::save() { store_.save(snapshot_); }

bool SharedStateController::shouldReload(const std::optional<Estimate>& last, Date lastReload, const Estimate& estimate,
                                         Date now) {
  if (!last) return true;
  const double since = now - lastReload;
  if (estimate.state != last->state || estimate.settling != last->settling) return since >= kChangeSettleTime;
  if (since < kQuietReloadInterval) return false;
  return timeMoved(estimate.until, last->until) || timeMoved(estimate.to80, last->to80) ||
         timeMoved(estimate.full, last->full) || chargeStep(estimate.fraction) != chargeStep(last->fraction);
}

bool SharedStateController::thermalChange(const std::optional<SystemLoad>& previous, const SystemLoad& current) {
  if (!previous) return false;
  if ((previous->thermal >= 2) != (current.thermal >= 2)) return true;
  if (previous->cpuTemp && current.cpuTemp)
    return std::fabs(*current.cpuTemp - *previous->cpuTemp) >= kThermalTemperatureStep;
  return false;
}

NetworkSummary SharedStateController::networkSummary(const std::optional<NetworkSummary>& current,
                                                     const NetworkDelta& delta, bool metered,
                                                     const std::optional<Date>& historyUpdated, Date now,
                                                     const StartOfDay& startOfDay) {
  NetworkSummary s = current.value_or(NetworkSummary{});
  if (delta.seconds > 0) {
    s.rateIn = static_cast<double>(delta.wifiIn + delta.ethernetIn) / delta.seconds;
    s.rateOut = static_cast<double>(delta.wifiOut + delta.ethernetOut) / delta.seconds;
  } else {
    s.rateIn.reset();
    s.rateOut.reset();
  }
  if (historyUpdated && startOfDay(*historyUpdated) == startOfDay(now)) {
    s.today.wifiIn += delta.wifiIn;
    s.today.wifiOut += delta.wifiOut;
    s.today.ethernetIn += delta.ethernetIn;
    s.today.ethernetOut += delta.ethernetOut;
  }
  s.today.seconds = 0;
  s.metered = metered;
  return s;
}

}  // namespace avrine
