#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process/process_control.h"
#include "platform/process/process_table.h"
#include "shared/core/logger.h"

namespace avrine {

// One running app as the quitter sees it, named the way the energy measurement names apps.
struct RunningAppInfo {
  std::optional<std::string> name;        // the app name the energy lists record for the process
  std::optional<std::string> bundleName;  // the short name of its desktop app id ("TextEditor")
  std::optional<std::string> bundleID;    // its desktop app id ("org.gnome.TextEditor"); none unless launched as an app
  bool regular = false;                   // the app's own top process, not one of its helpers
  bool terminated = false;
  bool operator==(const RunningAppInfo&) const = default;
};

// A running app and the process incarnation that stands for it.
struct RunningApp {
  RunningAppInfo info;
  ProcessStatus process;
  bool operator==(const RunningApp&) const = default;
};

// What came of a quit request.
enum class QuitResult {
  asked,     // the app was asked to quit
  notFound,  // no quittable app of that name runs (any more)
  refused,   // the system refused the request
};

// Finds the running app behind a name of the energy lists and asks it to quit, politely (never by
// force). Only the user's own ordinary apps are offered: never this app or its helpers, never process 1,
// a session leader, another user's process or one of the desktop's own components. Main thread.
class AppQuitter {
 public:
  // `processes` and `control` must outlive the quitter; `ownBundleID` is this app's desktop app id.
  AppQuitter(ProcessTable& processes, ProcessControl& control, std::optional<std::string> ownBundleID = "avrine",
             const Logger& log = Logger::app());

  // The desktop's own components, which are never quit.
  static const std::set<std::string>& protectedBundleIDs();

  // The first record of `list` that is named `name` (by its name or its bundle name), is a regular app
  // that has not ended, has a bundle id that is neither this app's nor one of its sub-ids ("avrine.x")
  // and is not protected.
  static std::optional<RunningAppInfo> match(const std::string& name, const std::vector<RunningAppInfo>& list,
                                             const std::optional<std::string>& ownBundleID);

  // The user's own running processes that could be apps, in process id order.
  std::vector<RunningApp> runningApps();
  // The app to quit for a name; none when nothing quittable matches.
  std::optional<RunningApp> runningApp(const std::string& name);
  // Asks the app of that name to quit, and logs the outcome.
  QuitResult quitApp(const std::string& name);
  // True when the request was made.
  bool quit(const std::string& name) { return quitApp(name) == QuitResult::asked; }

 private:
  ProcessTable& processes_;
  ProcessControl& control_;
  std::optional<std::string> ownBundleID_;
  const Logger& log_;
};

}  // namespace avrine
