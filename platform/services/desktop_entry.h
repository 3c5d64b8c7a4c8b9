#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace avrine {

// Where desktops look for application entries: the user's folder first, then the system's.
struct ApplicationFolders {
  std::filesystem::path user;                 // $XDG_DATA_HOME/applications
  std::vector<std::filesystem::path> system;  // each of $XDG_DATA_DIRS, plus /applications
  static ApplicationFolders fromEnvironment();
};

// The app's desktop entry for a run from a build folder: the shipped entry with every command and the
// icon pointing into the build, marked as such. None for a folder a desktop entry cannot name (a
// relative one, or one with a control character in it).
std::optional<std::string> buildFolderDesktopEntry(const std::string& shipped, const std::filesystem::path& binFolder,
                                                   const std::filesystem::path& icon);

// Whether a desktop entry is one a build-folder run wrote.
bool isBuildFolderDesktopEntry(const std::string& entry);

enum class DesktopEntryChange { none, written, removed };

// Makes the app's links and widget clicks reach a build-folder run: it writes the build's entry under
// the user's folder, unless an installed entry exists, which then takes over (a build's entry left from
// before is removed). Only the app at `exe` whose build holds the shipped entry at
// `<bin>/../resources/desktop/<name>` is a build-folder run; an installed app changes nothing. An entry
// of the user's own at that name is never touched. Why a write failed, or which character of the build
// folder's path no entry can carry, goes to `error`.
DesktopEntryChange registerBuildFolderDesktopEntry(const std::filesystem::path& exe, const std::string& name,
                                                   const ApplicationFolders& folders, std::string* error = nullptr);

}  // namespace avrine
