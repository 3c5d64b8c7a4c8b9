/*
 * Turns an app name from the energy lists into one of the user's own processes and asks that
 * process to quit. Every request rebuilds the list from the process table, so nothing is
 * remembered between calls. The list carries the facts the choice depends on, `match` picks a
 * record from them without touching the system, and the process status found with that record is
 * what the request to end goes to.
 */
#include "app/sensors/app_quitter.h"

#include <map>

#include "app/sensors/app_naming.h"

namespace avrine {

AppQuitter::AppQuitter(ProcessTable& processes, ProcessControl& control, std::optional<std::string> ownBundleID,
                       const Logger& log)
    : processes_(processes), control_(control), ownBundleID_(std::move(ownBundleID)), log_(log) {}

const std::set<std::string>& AppQuitter::protectedBundleIDs() {
  static const std::set<std::string> ids = {"org.gnome.Shell", "org.kde.plasmashell", "org.kde.kwin", "xfce4-panel",
                                            "xfce4-session"};
  return ids;
}

std::optional<RunningAppInfo> AppQuitter::match(const std::string& name, const std::vector<RunningAppInfo>& list,
                                                const std::optional<std::string>& ownBundleID) {
  // A record that fails a test is skipped, not final, so a helper listed before its app's top
  // process does not hide the app.
  for (const auto& app : list) {
    if (app.bundleName != name && app.name != name) continue;
    if (!app.regular || app.terminated) continue;
    if (!app.bundleID) continue;
    // The added dot keeps the test to whole id parts: with "avrine" as own id, "avrine.x" is
    // skipped but "avrinex" can still match.
    if (ownBundleID && (*app.bundleID == *ownBundleID || app.bundleID->starts_with(*ownBundleID + "."))) continue;
    if (protectedBundleIDs().contains(*app.bundleID)) continue;
    return app;
  }
  return std::nullopt;
}

std::vector<RunningApp> AppQuitter::runningApps() {
  std::vector<RunningApp> out;
  const auto pids = processes_.listAllPids();
  if (!pids) return out;
  const std::uint32_t uid = control_.ownUid();
  const int own = processes_.ownPid();
  struct Candidate {
    ProcessStatus status;
    std::optional<std::string> cgroup;
  };
  std::vector<Candidate> candidates;
  std::map<int, std::optional<std::string>> cgroups;
  for (int pid : *pids) {
    const auto status = control_.status(pid);
    if (!status || status->uid != uid) continue;
    auto cgroup = processes_.cgroup(pid);
    // Recorded before the filter below, so that a skipped process, such as a session leader, can
    // still be found as a candidate's parent.
    cgroups[pid] = cgroup;
    // Process 1, session leaders and this program are the system's and the user's session's, not apps.
    if (pid <= 1 || pid == own || status->sessionId == pid) continue;
    candidates.push_back({*status, std::move(cgroup)});
  }
  for (auto& c : candidates) {
    const int pid = c.status.pid;
    app_naming::ProcessFacts facts;
    facts.pid = pid;
    facts.path = processes_.executablePath(pid);
    if (facts.path && app_naming::interpreterKind(*facts.path) != app_naming::InterpreterKind::neither)
      facts.arguments = processes_.arguments(pid);
    facts.cgroup = c.cgroup;
    facts.commandName = processes_.commandName(pid);
    RunningAppInfo info;
    info.name = app_naming::appName(facts);
    info.bundleName = app_naming::launchedAppName(c.cgroup);
    info.bundleID = app_naming::launchedAppId(c.cgroup);
    // The app's top process: its parent runs outside the app's own unit (helpers share it).
    const auto parent = cgroups.find(c.status.parentPid);
    // A parent missing from the map, such as one of another user, counts as outside the unit. If
    // 500 runs in unit A under such a parent and 501 is its child in A, 500 is regular and 501 is
    // not.
    info.regular = info.bundleID && (parent == cgroups.end() || parent->second != c.cgroup);
    out.push_back({std::move(info), c.status});
  }
  return out;
}

std::optional<RunningApp> AppQuitter::runningApp(const std::string& name) {
  const auto apps = runningApps();
  std::vector<RunningAppInfo> infos;
  infos.reserve(apps.size());
  for (const auto& app : apps) infos.push_back(app.info);
  const auto found = match(name, infos, ownBundleID_);
  if (!found) return std::nullopt;
  // `match` returns a copy of the first fitting record, and an equal record fits equally well, so
  // the first equal entry is the process that was chosen.
  for (const auto& app : apps)
    if (app.info == *found) return app;
  return std::nullopt;
}

QuitResult AppQuitter::quitApp(const std::string& name) {
  QuitResult result = QuitResult::notFound;
  if (const auto app = runningApp(name)) {
    // The process can end between the listing and the request; that gives the same answer as an
    // app that was never found.
    switch (control_.terminate(app->process)) {
      case SignalOutcome::sent: result = QuitResult::asked; break;
      case SignalOutcome::gone: result = QuitResult::notFound; break;
      case SignalOutcome::notPermitted:
      case SignalOutcome::failed: result = QuitResult::refused; break;
    }
  }
  log_.info("quit " + name + ": " + (result == QuitResult::asked ? "asked" : "not possible"));
  return result;
}

}  // namespace avrine
