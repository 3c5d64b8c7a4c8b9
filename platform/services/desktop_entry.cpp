/*
 * Gives the app a desktop entry of its own when it runs from a build folder, and withdraws it once
 * the system folders hold an installed one. Registration reads what is already at the target,
 * decides whether that file may be touched, rewrites the shipped entry with the build's paths and
 * replaces the target only when the text differs. The mark line put in while rewriting is what a
 * later run looks for to know the file as a build's.
 */
#include "platform/services/desktop_entry.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/files/path_text.h"
#include "platform/files/regular_file.h"
#include "platform/files/replace.h"
#include "platform/services/xdg_login_item.h"

namespace avrine {

namespace {

// Entries already on disk are known by this exact line: after a change to it they would count as
// the user's own and be left alone.
constexpr std::string_view kBuildMark = "X-Avrine-Build-Folder=true";

std::optional<std::string> readEntry(const std::filesystem::path& path) {
  RegularFileOptions options;
  options.maxBytes = 1024 * 1024;
  return readRegularFile(path, options);
}

}  // namespace

ApplicationFolders ApplicationFolders::fromEnvironment() {
  ApplicationFolders folders;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is passed over in favour of HOME. With neither usable, `user` stays
  // empty and registration does nothing.
  if (dataHome && *dataHome == '/') folders.user = std::filesystem::path(dataHome) / "applications";
  else if (home && *home == '/') folders.user = std::filesystem::path(home) / ".local/share/applications";
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  // Empty and relative items are skipped: "/usr/share::share" yields only /usr/share/applications.
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty() && dir.front() == '/') folders.system.push_back(std::filesystem::path(dir) / "applications");
  return folders;
}

std::optional<std::string> buildFolderDesktopEntry(const std::string& shipped, const std::filesystem::path& binFolder,
                                                   const std::filesystem::path& icon) {
  const auto app = desktopExecValue(binFolder / "avrine");
  const auto widgets = desktopExecValue(binFolder / "avrine-widgets");
  if (!app || !widgets || !icon.is_absolute() || unusablePathCharacter(icon.string())) return std::nullopt;
  std::stringstream in(shipped), out;
  for (std::string line; std::getline(in, line);) {
    // The longer name must be tested first, because its line also starts with "Exec=avrine". 19
    // and 11 are the lengths of the two prefixes, so arguments survive: "Exec=avrine %u" becomes
    // "Exec=", the quoted program and " %u".
    if (line.rfind("Exec=avrine-widgets", 0) == 0) line = "Exec=" + *widgets + line.substr(19);
    else if (line.rfind("Exec=avrine", 0) == 0) line = "Exec=" + *app + line.substr(11);
    else if (line.rfind("Icon=", 0) == 0) line = "Icon=" + icon.string();
    out << line << '\n';
    // Directly below the header, the mark belongs to the main group and not to an action group
    // further down.
    if (line == "[Desktop Entry]") out << kBuildMark << '\n';
  }
  return out.str();
}

bool isBuildFolderDesktopEntry(const std::string& entry) {
  // The newlines on both sides make it match a whole line only, never a part of a longer value.
  return entry.find("\n" + std::string(kBuildMark) + "\n") != std::string::npos;
}

DesktopEntryChange registerBuildFolderDesktopEntry(const std::filesystem::path& exe, const std::string& name,
                                                   const ApplicationFolders& folders, std::string* error) {
  if (folders.user.empty()) return DesktopEntryChange::none;
  const auto target = folders.user / name;
  const auto existing = readEntry(target);
  std::error_code ec;
  // A file that exists but could not be read counts as someone else's too, so it is not
  // overwritten.
  const bool someoneElses = std::filesystem::exists(target, ec) && !(existing && isBuildFolderDesktopEntry(*existing));
  if (someoneElses) return DesktopEntryChange::none;

  bool installed = false;
  for (const auto& folder : folders.system) installed = installed || std::filesystem::exists(folder / name, ec);
  // For /b/bin/avrine this is /b/resources/desktop.
  const auto resources = exe.parent_path().parent_path() / "resources" / "desktop";
  const auto shipped = readEntry(resources / name);
  if (installed || !shipped) {
    // The installed entry takes over from a build's.
    if (installed && existing && std::filesystem::remove(target, ec)) return DesktopEntryChange::removed;
    return DesktopEntryChange::none;
  }
  // An entry GLib would not load is no entry: refused, with the character that stands in the way.
  for (const auto& path : {exe.parent_path(), resources})
    if (const auto bad = unusablePathCharacter(path.string())) {
      if (error) *error = "the build folder's path holds " + *bad + ", which desktop entries cannot carry: " + path.string();
      return DesktopEntryChange::none;
    }
  const auto entry = buildFolderDesktopEntry(*shipped, exe.parent_path(), resources / "avrine.svg");
  // With the same text already in place nothing is written, so repeated starts report no change.
  if (!entry || existing == entry) return DesktopEntryChange::none;
  if (!replaceFileContents(target, *entry, 0644, error)) return DesktopEntryChange::none;
  return DesktopEntryChange::written;
}

}  // namespace avrine
