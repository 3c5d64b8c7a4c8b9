#pragma once

#include <QIcon>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/desktop_entries.h"

namespace avrine {

// How an app's row names it: the friendly label, and the name as measured as its tooltip when the two
// differ (empty otherwise).
struct AppLabel {
  std::string label;
  std::string tooltip;
  bool operator==(const AppLabel&) const = default;
};
// The label of the process's shared app directory (below).
AppLabel appLabel(const std::string& name);
// The tooltip of a row whose label is drawn `cut` short: the whole label, with the name as measured
// after it when the two differ; the label's own tooltip while it is drawn whole.
std::string appLabelTooltip(const AppLabel& label, bool cut);

// Apps as the desktop names and draws them, by the name the app lists hold: the desktop entry that
// launches the app (its Name in the user's language and its Icon from the icon theme), else the
// friendly process labels and the icon theme's icon of that name, else the name and the generic
// "gearshape" symbol. Found icons are cached until the desktop entries change. Main thread only.
class AppIcons {
 public:
  // The desktop id of the running app of a name, if one runs.
  using RunningDesktopId = std::function<std::optional<std::string>(const std::string& name)>;

  // Fixed entries (tests).
  explicit AppIcons(std::vector<DesktopEntry> entries, RunningDesktopId running = {});
  // The entries of the applications folders below `dataDirs`, read on first use and again when the
  // folders change (looked at no more often than `recheck`).
  explicit AppIcons(std::vector<std::filesystem::path> dataDirs,
                    std::chrono::steady_clock::duration recheck = std::chrono::seconds(2));
  // The entries of folders read by another user of them too (the app's widget naming), so that they are
  // read once for both.
  explicit AppIcons(std::shared_ptr<DesktopEntryFolders> folders);

  // The process's apps: the desktop entries of the data folders set last (none until set).
  static AppIcons& shared();
  static void setSharedDataDirs(std::vector<std::filesystem::path> dataDirs);
  static void setSharedFolders(std::shared_ptr<DesktopEntryFolders> folders);
  // Where the process's icons learn which apps run (the window installs the app quitter's lookup).
  void setRunning(RunningDesktopId running) { running_ = std::move(running); }

  AppLabel label(const std::string& name);
  QIcon appIcon(const std::string& name);
  std::optional<QIcon> findAppIcon(const std::string& name);
  bool cached(const std::string& name) const { return cache_.contains(name); }

 private:
  const std::vector<DesktopEntry>& entries();
  const DesktopEntry* entryFor(const std::string& name);

  std::shared_ptr<DesktopEntryFolders> folders_;
  std::vector<DesktopEntry> fixed_;
  int cachedReads_ = -1;
  RunningDesktopId running_;
  std::map<std::string, QIcon> cache_;
};

}  // namespace avrine
