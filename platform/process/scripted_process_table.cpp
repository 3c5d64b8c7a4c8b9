/*
 * Answers process queries from a table held in memory, either set by a caller or computed from a
 * clock. Per-process queries go through the virtual find, so the simulated table changes them all
 * by overriding that one method. Listing a simulated table first rebuilds it for the current
 * moment and stores it; queries for listed processes then read that copy until the next listing.
 * One mutex guards the stored table, the own pid and the simulation's start time.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/process/process_table.h"

namespace avrine {

void ScriptedProcessTable::set(std::optional<std::vector<ScriptedProcess>> processes) {
  std::lock_guard l(lock_);
  processes_ = std::move(processes);
}

void ScriptedProcessTable::setOwnPid(int pid) {
  std::lock_guard l(lock_);
  ownPid_ = pid;
}

// Returns a copy, which stays valid after the lock is released even if set replaces the table.
// With duplicate pids the first entry wins.
std::optional<ScriptedProcess> ScriptedProcessTable::find(int pid) {
  std::lock_guard l(lock_);
  if (!processes_) return std::nullopt;
  for (const auto& p : *processes_)
    if (p.pid == pid) return p;
  return std::nullopt;
}

std::optional<std::vector<int>> ScriptedProcessTable::listAllPids() {
  std::lock_guard l(lock_);
  if (!processes_) return std::nullopt;
  std::vector<int> pids;
  for (const auto& p : *processes_) pids.push_back(p.pid);
  return pids;
}

std::optional<ProcessUsage> ScriptedProcessTable::usage(int pid) {
  auto p = find(pid);
  if (!p) return std::nullopt;
  ProcessUsage usage = p->usage;
  // A name scripted in the usage wins. The entries from tableAt leave it empty, so they get theirs
  // here.
  if (usage.commandName.empty()) usage.commandName = p->name;
  return usage;
}

std::optional<std::string> ScriptedProcessTable::executablePath(int pid) {
  auto p = find(pid);
  if (!p) return std::nullopt;
  return p->path;
}

std::optional<std::vector<std::string>> ScriptedProcessTable::arguments(int pid) {
  auto p = find(pid);
  if (!p) return std::nullopt;
  return p->arguments;
}

std::optional<std::string> ScriptedProcessTable::cgroup(int pid) {
  auto p = find(pid);
  if (!p) return std::nullopt;
  return p->cgroup;
}

std::optional<std::string> ScriptedProcessTable::commandName(int pid) {
  auto p = find(pid);
  // An unnamed process answers like a missing one.
  if (!p || p->name.empty()) return std::nullopt;
  return p->name;
}

int ScriptedProcessTable::ownPid() {
  std::lock_guard l(lock_);
  return ownPid_;
}

namespace {

constexpr double kHour = 3600;
constexpr double kJobPeriod = 600;  // the short job runs for the first half of every ten minutes
constexpr double kJobWatts = 0.6;

// Nanojoules used after `t` seconds by a process of `watts` on average whose load swings by
// `swing` (a fraction) over the hour, starting at `phase` hours.
std::uint64_t energy(double watts, double swing, double phase, double t) {
  const double w = 2 * std::numbers::pi / kHour;
  const double a = w * phase * kHour;
  // The integral from 0 to t of watts * (1 + swing * sin(w * t + a)). Over a full hour the cosines
  // cancel, so 0.42 W gives 1512 J whatever the swing. A swing of at most 1 keeps the load from
  // going negative, so the counter never falls.
  const double joules = watts * (t + swing / w * (std::cos(a) - std::cos(w * t + a)));
  // Converting a negative double to an unsigned integer is undefined, hence the floor at zero.
  return static_cast<std::uint64_t>(std::max(0.0, joules) * 1e9);
}

std::string userScope(const std::string& unit) {
  return "/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit;
}

}  // namespace

// The result depends on t alone, so a moment can be computed without stepping through the earlier
// ones.
std::vector<ScriptedProcess> SimProcessTable::tableAt(double t) {
  // The apps together draw 1.6 to 2.5 W: within what the simulated laptop draws on battery at its
  // lightest (3 W), the rest going to the display and the system, as on a laptop.
  struct Cast {
    int pid;
    const char* path;
    std::vector<std::string> arguments;
    std::string cgroup;
    const char* name;
    double watts, swing, phase;
  };
  const std::vector<Cast> cast = {
      {1, "/usr/lib/systemd/systemd", {"--user"}, "/init.scope", "systemd", 0.004, 0.1, 0},
      {812,
       "/usr/bin/gnome-shell",
       {},
       userScope("session.slice/org.gnome.Shell@wayland.service"),
       "gnome-shell",
       0.18,
       0.4,
       0.1},
      {1404, "/usr/lib/firefox/firefox", {}, userScope("app-gnome-firefox-1404.scope"), "firefox", 0.42, 0.6, 0.3},
      {1450,
       "/usr/lib/firefox/firefox",
       {"-contentproc", "-isForBrowser"},
       userScope("app-gnome-firefox-1404.scope"),
       "Isolated Web Co",
       0.28,
       0.8,
       0.5},
      {1522, "/app/bin/chat", {}, userScope("app-flatpak-org.example.Chat-1522.scope"), "chat", 0.12, 0.5, 0.7},
      {1610, "/usr/share/code/code", {}, userScope("app-gnome-code-1610.scope"), "code", 0.24, 0.7, 0.2},
      {1688,
       "/usr/bin/python3.11",
       {"-m", "http.server", "8000"},
       userScope("vte-spawn-1.scope"),
       "python3",
       0.02,
       0.2,
       0},
      {1702, "/usr/bin/node", {"proj/web/dist/index.js"}, userScope("vte-spawn-2.scope"), "node", 0.1, 0.9, 0.6},
      {1750,
       "/usr/lib/jvm/java-17/bin/java",
       {"-Xmx2g", "-jar", "/opt/build/build-tool-2.1.0.jar"},
       userScope("vte-spawn-3.scope"),
       "java",
       0.36,
       0.9,
       0.9},
  };
  std::vector<ScriptedProcess> out;
  for (const auto& c : cast) {
    ScriptedProcess p;
    p.pid = c.pid;
    // The start time comes from the pid, 1404 * 7 = 9828 for instance, so the process stays one
    // incarnation from table to table.
    p.usage = {static_cast<std::uint64_t>(c.pid) * 7, energy(c.watts, c.swing, c.phase, t)};
    p.path = c.path;
    p.arguments = c.arguments;
    p.cgroup = c.cgroup;
    p.name = c.name;
    out.push_back(std::move(p));
  }
  // The short job: one incarnation per period, always under the same process id.
  const double period = std::floor(t / kJobPeriod);
  const double inPeriod = t - period * kJobPeriod;
  if (inPeriod < kJobPeriod / 2) {
    ScriptedProcess job;
    job.pid = kJobPid;
    // At t = 1330 the period is 2 and inPeriod is 130, so start is 2001 and the energy 0.6 W * 130
    // s = 78 J. The start differs in each period, which marks the reused pid as a new process
    // whose energy begins again at zero.
    job.usage = {static_cast<std::uint64_t>(period) * 1000 + 1, energy(kJobWatts, 0, 0, inPeriod)};
    job.path = "/usr/bin/rsync";
    job.arguments = {"-a", "src/", "backup/"};
    job.cgroup = userScope("vte-spawn-4.scope");
    job.name = "rsync";
    out.push_back(std::move(job));
  }
  return out;
}

std::uint64_t SimProcessTable::jobEnergyEver(double t) {
  const double period = std::floor(t / kJobPeriod);
  // Each finished period adds 300 s, the current one its elapsed time up to 300 s. At t = 1000
  // that is 300 + min(400, 300) = 600 s, or 360 J.
  const double ran = period * (kJobPeriod / 2) + std::min(t - period * kJobPeriod, kJobPeriod / 2);
  return energy(kJobWatts, 0, 0, ran);
}

double SimProcessTable::elapsed() {
  std::lock_guard l(lock_);
  const double now = clock_.continuous();
  // Time zero is the first call, not the construction of the table.
  if (!origin_) origin_ = now;
  return now - *origin_;
}

// The calls below each take and release the lock in turn. Holding it across them would deadlock,
// as the mutex is not recursive.
std::optional<std::vector<int>> SimProcessTable::listAllPids() {
  set(tableAt(elapsed()));
  return ScriptedProcessTable::listAllPids();
}

std::optional<ScriptedProcess> SimProcessTable::find(int pid) {
  // A listed process keeps its figures from the last list, even if the job has ended since. The
  // table computed for an unlisted pid is not stored.
  if (auto listed = ScriptedProcessTable::find(pid)) return listed;
  for (auto& p : tableAt(elapsed()))
    if (p.pid == pid) return std::move(p);
  return std::nullopt;
}

}  // namespace avrine
