/*
 * Finds the controller's temperature and fan keys once in a background task, then answers reads
 * from the keys found. The constructor opens the connection and schedules the discovery; the task
 * publishes its lists under the lock and marks itself done. Until then the lists are empty and a
 * read reports nothing. The state is shared between service and task, so the task never touches
 * the service itself.
 */
#include "app/sensors/thermal_service.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "shared/core/logger.h"
#include "shared/records/component_temp.h"
#include "shared/smc/smc.h"
#include "shared/smc/smc_values.h"

namespace avrine {

// What the discovery task shares with the service; it outlives the service when the task is still queued.
struct ThermalService::State {
  std::unique_ptr<SMC> smc;  // set once, before the discovery is scheduled
  std::atomic<bool> cancelled{false};

  mutable std::mutex lock;  // guards the four lists and `done`
  mutable std::condition_variable doneChanged;
  bool done = false;
  std::vector<std::string> cpuKeys, gpuKeys, ssdKeys;
  std::vector<Fan> fanKeys;

  // Runs on each way out of the discovery, failures included; otherwise waitForDiscovery would
  // block forever. Notifying after the lock is released lets a woken waiter take it at once.
  void finish() {
    {
      std::lock_guard l(lock);
      done = true;
    }
    doneChanged.notify_all();
  }
};

namespace {

// A sensor value: one call with the size 4 that every sensor key has.
std::optional<double> readSensor(const SMC& smc, const std::string& key) {
  try {
    return decodeSensorValue(smc.read(key, 4));
  } catch (const SMCError&) {
    return std::nullopt;
  }
}

}  // namespace

ThermalService::ThermalService(std::shared_ptr<SMCTransport> transport, Background background)
    : state_(std::make_shared<State>()) {
  state_->smc = openSMCOnce(std::move(transport));
  auto task = [state = state_] { discover(*state); };
  if (background) {
    background(std::move(task));
  } else {
    thread_ = std::thread(std::move(task));
  }
}

ThermalService::~ThermalService() {
  // The discovery checks this flag before each key, so the join waits for at most the key in
  // progress and the publishing of results. A task on a supplied background is not waited for.
  state_->cancelled = true;
  if (thread_.joinable()) thread_.join();
}

void ThermalService::discover(State& state) {
  if (!state.smc) return state.finish();
  const SMC& smc = *state.smc;

  std::optional<std::uint32_t> count;
  try {
    count = decodeKeyCount(smc.read("#KEY"));
  } catch (const SMCError&) {
  }
  if (!count) return state.finish();

  std::vector<std::string> cpu, gpu, ssd;
  std::vector<Fan> fans;
  // The cap bounds the walk when the controller reports an implausibly large count.
  const std::uint32_t n = std::min(*count, kMaxKeys);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (state.cancelled) return state.finish();
    std::string key;
    SMCKeyInfo info;
    try {
      key = smc.keyAtIndex(i);
      info = smc.readKeyInfo(key);
    } catch (const SMCError&) {
      // One unreadable key is skipped and does not end the walk.
      continue;
    }
    if (info.dataType != "flt ") continue;
    if (const auto kind = componentKind(key)) {
      switch (*kind) {
        case ComponentKind::cpu: cpu.push_back(key); break;
        case ComponentKind::gpu: gpu.push_back(key); break;
        case ComponentKind::ssd: ssd.push_back(key); break;
        case ComponentKind::battery: break;
      }
    }
    // The maximum key is derived, not looked up: "F0Ac" pairs with "F0Mx". Should that key be
    // missing, the read in read() fails and the fan merely adds no maximum.
    if (key.size() == 4 && key[0] == 'F' && key.ends_with("Ac")) fans.push_back(Fan{key, key.substr(0, 2) + "Mx"});
  }

  char line[160];
  std::snprintf(line, sizeof line, "thermal sensors: %ld CPU, %ld GPU, %ld SSD, %ld fans",
                static_cast<long>(cpu.size()), static_cast<long>(gpu.size()), static_cast<long>(ssd.size()),
                static_cast<long>(fans.size()));
  {
    std::lock_guard l(state.lock);
    // Thinning the list limits the controller calls per sample while still covering the whole
    // range: 40 keys cut to 16 keep positions 0, 2, 5, 7, 10 and so on.
    state.cpuKeys = evenlySpaced(cpu, kMaxCPUKeys);
    state.gpuKeys = evenlySpaced(gpu, kMaxGPUKeys);
    state.ssdKeys = std::move(ssd);
    state.fanKeys = std::move(fans);
  }
  Logger::app().info(line);
  state.finish();
}

std::optional<double> ThermalService::hottest(const std::vector<std::string>& keys) const {
  if (!state_->smc) return std::nullopt;
  std::optional<double> best;
  for (const auto& key : keys) {
    const auto v = readSensor(*state_->smc, key);
    // Values outside the range count as no reading, so 4, 61 and 140 give 61.
    if (!v || *v < 10.0 || *v > 130.0) continue;
    if (!best || *v > *best) best = v;
  }
  return best;
}

ThermalService::Readings ThermalService::read() const {
  if (!state_->smc) return {};
  std::vector<std::string> cpu, gpu, ssd;
  std::vector<Fan> fans;
  {
    // The lists are copied so that the lock is not held during the controller calls that follow.
    std::lock_guard l(state_->lock);
    cpu = state_->cpuKeys;
    gpu = state_->gpuKeys;
    ssd = state_->ssdKeys;
    fans = state_->fanKeys;
  }

  Readings r;
  for (const auto& fan : fans) {
    const auto speed = readSensor(*state_->smc, fan.actual);
    if (!speed) continue;
    // Speed and maximum are chosen separately and may come from different fans: 1200 of 5000 and
    // 1500 of 4000 RPM report 1500 and 5000. A fan without a readable speed contributes no maximum
    // either.
    if (!r.fanRPM || *speed > *r.fanRPM) r.fanRPM = speed;
    const auto max = readSensor(*state_->smc, fan.max);
    if (max && (!r.fanMaxRPM || *max > *r.fanMaxRPM)) r.fanMaxRPM = max;
  }
  r.cpu = hottest(cpu);
  r.gpu = hottest(gpu);
  r.ssd = hottest(ssd);
  return r;
}

bool ThermalService::hasSMC() const { return state_->smc != nullptr; }

bool ThermalService::discovered() const {
  std::lock_guard l(state_->lock);
  return state_->done;
}

void ThermalService::waitForDiscovery() const {
  std::unique_lock l(state_->lock);
  state_->doneChanged.wait(l, [&] { return state_->done; });
}

std::vector<std::string> ThermalService::cpuKeys() const {
  std::lock_guard l(state_->lock);
  return state_->cpuKeys;
}

std::vector<std::string> ThermalService::gpuKeys() const {
  std::lock_guard l(state_->lock);
  return state_->gpuKeys;
}

std::vector<std::string> ThermalService::ssdKeys() const {
  std::lock_guard l(state_->lock);
  return state_->ssdKeys;
}

std::vector<ThermalService::Fan> ThermalService::fanKeys() const {
  std::lock_guard l(state_->lock);
  return state_->fanKeys;
}

}  // namespace avrine
