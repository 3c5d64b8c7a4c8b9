#pragma once

#include <QIcon>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace avrine {

// How an app's row names it: the friendly label, and the name as measured as its tooltip when the two
// differ (empty otherwise).
struct AppLabel {
  std::string label;
  std::string tooltip;
  bool operator==(const AppLabel&) const = default;
};
AppLabel appLabel(const std::string& name);

// What a desktop entry says about the app it launches.
struct DesktopEntry {
  std::string id;       // the file name without ".desktop", subfolders joined with "-"
  std::string icon;     // a theme icon name or an absolute file
  std::string program;  // the file name of Exec's program
  std::string startupWMClass;
  bool operator==(const DesktopEntry&) const = default;
};

// The applications folders' desktop entries below `dataDirs`, the first folder winning for an id.
std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::filesystem::path>& dataDirs);
// XDG_DATA_HOME (else ~/.local/share), then XDG_DATA_DIRS (else /usr/local/share and /usr/share).
std::vector<std::filesystem::path> xdgDataDirs();

// The icon of the entry that stands for an app name: the entry of the running app's desktop id when
// one is given, else the first entry whose id, the last piece of a reverse-domain id, window class or
// program equals the name (the exact spelling before one that differs in case only). The name is only
// ever compared, never made into a path.
std::optional<std::string> desktopIconName(const std::vector<DesktopEntry>& entries, const std::string& name,
                                           const std::optional<std::string>& runningDesktopId);

// App icons by app name, cached for the process: the running app's desktop entry, else a desktop
// entry that matches the name, else the icon theme's icon of that name, else the generic "gearshape"
// symbol (not cached, so a later call looks again). Main thread only.
class AppIcons {
 public:
  // The desktop id of the running app of a name, if one runs.
  using RunningDesktopId = std::function<std::optional<std::string>(const std::string& name)>;

  AppIcons(std::vector<DesktopEntry> entries, RunningDesktopId running = {});

  // The process's icons: the desktop entries of the XDG data folders, read on first use.
  static AppIcons& shared();
  // Where the process's icons learn which apps run (the window installs the app quitter's lookup).
  void setRunning(RunningDesktopId running) { running_ = std::move(running); }

  QIcon appIcon(const std::string& name);
  std::optional<QIcon> findAppIcon(const std::string& name);
  bool cached(const std::string& name) const { return cache_.contains(name); }

 private:
  std::vector<DesktopEntry> entries_;
  RunningDesktopId running_;
  std::map<std::string, QIcon> cache_;
};

}  // namespace avrine
