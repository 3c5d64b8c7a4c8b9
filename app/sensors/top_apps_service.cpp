/*
 * Measures the energy of apps by comparing the energy counters of processes between two scans. A
 * scan matches each process with its record from the previous one, names those that used energy,
 * sums them by name and keeps the new records as the next baseline. The baseline has no lock, so
 * scans must not overlap; asynchronous ones run on the service's executor and answer through the
 * main loop. Only the last result is guarded by a mutex.
 */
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
  // Queued scans use the members of this service, so they must finish before any of these is
  // destroyed.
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

std::vector<AppEnergy> TopAppsService::withinBattery(std::vector<AppEnergy> apps, double drawnJoules,
                                                    double drawnSeconds) {
  // Written as negated comparisons so that NaN also counts as unknown.
  if (!(drawnJoules > 0) || !(drawnSeconds > 0)) return apps;
  double total = 0;
  for (const auto& a : apps) total += a.joules;
  if (total <= drawnJoules) return apps;
  // Apps of 6 and 4 joules against 5 drawn are scaled by 0.5 to 3 and 2.
  const double scale = drawnJoules / total;
  for (auto& a : apps) a.joules *= scale;
  return apps;
}

std::vector<AppEnergy> TopAppsService::scan(Date now, double maxGap) {
  // Decides only whether differences count as a result. The baseline is renewed in either case, so
  // the scan after a long gap works again.
  const bool usable = lastScan_ && now - *lastScan_ <= maxGap;
  lastScan_ = now;

  auto pids = processes_->listAllPids();
  if (!pids) {
    if (!loggedListFailure_) Logger::app().notice("top apps: the process list cannot be read");
    loggedListFailure_ = true;
    // A failed listing goes on as an empty one, which also empties the baseline: the next scan
    // finds no known process and reports no apps.
    pids.emplace();
  }
  const int self = processes_->ownPid();
  std::vector<Seen> seen;
  seen.reserve(pids->size());
  // Energy by the index of its process in `seen`, in the order of the list.
  std::vector<std::pair<std::size_t, double>> counted;
  for (const int pid : *pids) {
    if (pid <= 0 || pid == self) continue;
    auto usage = processes_->usage(pid);
    if (!usage) continue;
    Seen entry{{pid, usage->start}, usage->energyNj, std::move(usage->commandName), {}};
    const auto before =
        std::lower_bound(seen_.begin(), seen_.end(), entry.key, [](const Seen& s, const Key& k) { return s.key < k; });
    // lower_bound gives the first key not below the wanted one, so equality must still be checked.
    // A reused pid has another start time and counts as unknown, which keeps it from inheriting
    // the old process's counter.
    const bool known = before != seen_.end() && before->key == entry.key;
    if (known && before->commandName == entry.commandName) entry.name = std::move(before->name);
    // Requiring growth also keeps the unsigned subtraction from wrapping when a counter went back.
    // Growth from 5000000000 to 8500000000 nJ counts as 3.5 J.
    if (known && usable && entry.energyNj > before->energyNj) {
      // Naming is put off until a process has used energy, which spares the lookups for idle ones.
      if (entry.name.empty()) entry.name = appName(pid, entry.commandName);
      counted.emplace_back(seen.size(), double(entry.energyNj - before->energyNj) / 1e9);
    }
    seen.push_back(std::move(entry));
  }
  // Sums per app in the order of the list, so that each total is the same whatever the grouping.
  std::stable_sort(counted.begin(), counted.end(),
                   [&](const auto& a, const auto& b) { return seen[a.first].name < seen[b.first].name; });
  std::vector<AppEnergy> apps;
  // The inner loop advances the shared index over a run of equal names, so each pass of the outer
  // loop handles one app.
  for (std::size_t i = 0; i < counted.size();) {
    const std::string& name = seen[counted[i].first].name;
    double joules = 0;
    for (; i < counted.size() && seen[counted[i].first].name == name; ++i) joules += counted[i].second;
    if (joules > kMinimumJoules) apps.push_back({name, joules});
  }
  // The binary search of the next scan relies on this order. It must come after the summing,
  // because counted refers to positions in the unsorted list.
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.key < b.key; });
  seen_ = std::move(seen);

  // Equal totals in name order, so that a result never depends on the order of the process list.
  std::stable_sort(apps.begin(), apps.end(),
                   [](const AppEnergy& a, const AppEnergy& b) { return a.joules > b.joules; });
  {
    std::lock_guard l(lastLock_);
    lastApps_ = apps;
  }
  return apps;
}

std::string TopAppsService::appName(int pid) { return appName(pid, {}); }

std::string TopAppsService::appName(int pid, const std::string& knownCommandName) {
  app_naming::FactSource source;
  source.pid = pid;
  source.path = [&] { return processes_->executablePath(pid); };
  source.arguments = [&] { return processes_->arguments(pid); };
  source.cgroup = [&] { return processes_->cgroup(pid); };
  source.commandName = [&]() -> std::optional<std::string> {
    if (!knownCommandName.empty()) return knownCommandName;
    return processes_->commandName(pid);
  };
  return app_naming::appName(source);
}

std::map<int, std::string> TopAppsService::appNames(const std::vector<int>& pids) {
  auto work = [this, pids] {
    std::map<int, std::string> names;
    for (const int pid : pids)
      if (!names.count(pid)) names[pid] = appName(pid);
    return names;
  };
  // Waiting here for a task queued behind the current one would deadlock the serial executor.
  if (executor_.isCurrent()) return work();
  return executor_.async(std::move(work)).get();
}

std::vector<AppEnergy> TopAppsService::lastApps() const {
  std::lock_guard l(lastLock_);
  return lastApps_;
}

}  // namespace avrine
