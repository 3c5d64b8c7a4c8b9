#include "app/sensors/top_apps_service.h"

#include <algorithm>
#include <stdexcept>

#include "app/sensors/app_naming.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr double kMinimumJoules = 0.01;

}  // namespace

TopAppsService::~TopAppsService() {
  *alive_ = false;
  executor_.waitIdle();
}

void TopAppsService::scanAsync(Date now, double maxGap, std::function<void(std::vector<AppEnergy>)> done) {
  if (!main_) throw std::logic_error("top apps: an asynchronous scan needs the main run loop");
  executor_.submit([this, now, maxGap, done = std::move(done)] {
    auto apps = scan(now, maxGap);
    main_->post([alive = std::weak_ptr<bool>(alive_), done, apps = std::move(apps)]() mutable {
      const auto a = alive.lock();
      if (a && *a && done) done(std::move(apps));
    });
  });
}

std::vector<AppEnergy> TopAppsService::scan(Date now, double maxGap) {
  const bool usable = lastScan_ && now - *lastScan_ <= maxGap;
  lastScan_ = now;
  if (!usable) baseline_.clear();

  auto pids = processes_->listAllPids();
  if (!pids) {
    if (!loggedListFailure_) Logger::app().error("top apps: the process list cannot be read");
    loggedListFailure_ = true;
    pids.emplace();
  }
  const int self = processes_->ownPid();
  std::map<Key, std::uint64_t> counters;
  std::map<std::string, double> joules;
  for (const int pid : *pids) {
    if (pid <= 0 || pid == self) continue;
    const auto usage = processes_->usage(pid);
    if (!usage) continue;
    const Key key{pid, usage->start};
    counters[key] = usage->energyNj;
    if (baseline_.empty()) continue;
    const auto before = baseline_.find(key);
    if (before == baseline_.end() || usage->energyNj <= before->second) continue;
    joules[appName(pid)] += double(usage->energyNj - before->second) / 1e9;
  }
  baseline_ = std::move(counters);

  std::vector<AppEnergy> apps;
  for (const auto& [name, j] : joules)
    if (j > kMinimumJoules) apps.push_back({name, j});
  // Equal totals in name order, so that a result never depends on the order of the process list.
  std::stable_sort(apps.begin(), apps.end(),
                   [](const AppEnergy& a, const AppEnergy& b) { return a.joules > b.joules; });
  {
    std::lock_guard l(lastLock_);
    lastApps_ = apps;
  }
  return apps;
}

std::string TopAppsService::appName(int pid) {
  app_naming::ProcessFacts facts;
  facts.pid = pid;
  facts.path = processes_->executablePath(pid);
  if (facts.path && app_naming::interpreterKind(*facts.path) != app_naming::InterpreterKind::neither)
    facts.arguments = processes_->arguments(pid);
  facts.cgroup = processes_->cgroup(pid);
  facts.commandName = processes_->commandName(pid);
  return app_naming::appName(facts);
}

std::map<int, std::string> TopAppsService::appNames(const std::vector<int>& pids) {
  auto work = [this, pids] {
    std::map<int, std::string> names;
    for (const int pid : pids)
      if (!names.count(pid)) names[pid] = appName(pid);
    return names;
  };
  if (executor_.isCurrent()) return work();
  return executor_.async(std::move(work)).get();
}

std::vector<AppEnergy> TopAppsService::lastApps() const {
  std::lock_guard l(lastLock_);
  return lastApps_;
}

}  // namespace avrine
