#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace avrine {

// Where the helper is installed from and which app it then serves.
enum class HelperInstallKind {
  package,      // the unit and the helper came with the package: only the user's drop-in is added
  buildFolder,  // the helper beside a built app is copied to /usr/local and a unit serves that app
};

// What an install puts on the system, relative to the system's root, and what it asks systemd.
struct HelperInstallPlan {
  struct File {
    std::filesystem::path path;                 // absolute, as on the running system
    std::string text;                           // the content, unless copied
    std::optional<std::filesystem::path> copy;  // the file whose bytes are installed
    unsigned mode = 0644;
    bool operator==(const File&) const = default;
  };
  std::vector<File> files;
  // Files of an earlier install that stand in the way of this one, removed before systemctl runs.
  std::vector<std::filesystem::path> removed;
  std::vector<std::vector<std::string>> systemctl;  // arguments after systemctl, in order
  // What the install changes of one already there, one line each, for the person who ran it.
  std::vector<std::string> replaced;
  // Why nothing may be done at all (a masked unit).
  std::optional<std::string> refusal;
};

// The installed locations, named by the build settings.
struct HelperLayout {
  std::string unitName = AVRINE_HELPER_ID ".service";
  std::filesystem::path unitDirectory = "/etc/systemd/system";
  std::filesystem::path buildFolderHelper = "/usr/local/libexec/avrine/avrine-helper";
};

// The unit that runs `helper` for the app at `app`, from the same template as the package's unit.
// Refuses (nullopt) a path a unit file cannot carry: relative, or with a control character.
std::optional<std::string> helperUnitText(const std::filesystem::path& helper, const std::filesystem::path& app,
                                          bool buildFolder);

// The drop-in that names the user the helper serves.
std::string allowedUserDropIn(uid_t uid);
std::filesystem::path allowedUserDropInPath(const HelperLayout& layout);

// `self` is the helper being installed (for a build folder, the one beside the app); `app` the app it
// serves (ignored for the package, whose unit names the installed app). Over an install already under
// `root`, every file that changes is named in `replaced`, and the helper is restarted after enabling: a
// running helper would go on serving the old app, user and program. The package's install takes away a
// build folder's unit, which would override the package's own.
std::optional<HelperInstallPlan> planHelperInstall(HelperInstallKind kind, const HelperLayout& layout,
                                                   const std::filesystem::path& self, const std::filesystem::path& app,
                                                   uid_t uid, const std::filesystem::path& root = "/");

// Why the unit cannot be installed or enabled under `root`: masked (its file in /etc or /run leads to
// /dev/null by an absolute or a relative link, or is empty), which only the administrator's own unmask
// should undo. None when it can.
std::optional<std::string> helperUnitMasked(const HelperLayout& layout, const std::filesystem::path& root);

// Undoes either install: stops and disables the unit, removes the drop-in, and the build folder's unit
// and helper where the unit is one a build-folder install wrote or is gone already (never the package's
// own files, nor a helper beside someone else's unit). Folders it leaves empty go too, when an install
// makes them.
HelperInstallPlan planHelperRemoval(const HelperLayout& layout, const std::filesystem::path& root);

// Carries a plan out under `root` ("/" on the system; a scratch folder in tests). A masked unit is refused
// before anything changes. Files are replaced atomically; systemctl runs only once every file is in place,
// and a failure stops the plan there.
// Returns an error message, or nothing on success.
std::optional<std::string> applyHelperInstall(const HelperInstallPlan& plan, const std::filesystem::path& root,
                                              ChildProcessRunner& runner,
                                              const std::filesystem::path& systemctl = "/usr/bin/systemctl");
std::optional<std::string> applyHelperRemoval(const HelperInstallPlan& plan, const std::filesystem::path& root,
                                              ChildProcessRunner& runner,
                                              const std::filesystem::path& systemctl = "/usr/bin/systemctl");

// `avrine-helper --setup install|enable|remove [--app-path APP]`, run as root through pkexec: the user
// it serves is the one pkexec names (PKEXEC_UID). Returns the exit status.
int helperSetupMain(int argc, const char* const* argv);

}  // namespace avrine
