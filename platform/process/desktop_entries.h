#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrine {

// What a freedesktop desktop entry says about the app it launches.
struct DesktopEntry {
  std::string id;                             // the file name without ".desktop", subfolders joined with "-"
  std::string name;                           // Name
  std::map<std::string, std::string> names;   // Name[LANG] by LANG ("de", "pt_BR")
  std::string icon;                           // a theme icon name or an absolute file
  std::string program;                        // the file name of Exec's program
  std::vector<std::string> arguments;         // Exec's words after the program, field codes left out
  std::string startupWMClass;
  bool operator==(const DesktopEntry&) const = default;

  // The Name for a locale ("de_DE"): Name[de_DE], else Name[de], else Name.
  const std::string& nameFor(std::string_view locale) const;
};

// The [Desktop Entry] group of one entry's text; none for an entry that is hidden or names neither an
// icon nor a name.
std::optional<DesktopEntry> parseDesktopEntry(std::string id, const std::string& text);

// The applications folders' desktop entries below `dataDirs`, the first folder winning for an id.
std::vector<DesktopEntry> readDesktopEntries(const std::vector<std::filesystem::path>& dataDirs);
// XDG_DATA_HOME (else ~/.local/share), then XDG_DATA_DIRS (else /usr/local/share and /usr/share).
std::vector<std::filesystem::path> xdgDataDirs();

// The desktop entries of a set of data folders, read on first use and again once an applications
// folder has changed (an entry added, removed or replaced). The folders' times are looked at no more
// often than `recheck`, so that a list asking for every row reads nothing. Not thread-safe.
class DesktopEntryFolders {
 public:
  explicit DesktopEntryFolders(std::vector<std::filesystem::path> dataDirs,
                               std::chrono::steady_clock::duration recheck = std::chrono::seconds(2));

  // The entries, read again first when a folder changed since the last read.
  const std::vector<DesktopEntry>& entries();
  // How many times the folders were read.
  int reads() const { return reads_; }

 private:
  using Stamps = std::vector<std::optional<std::filesystem::file_time_type>>;
  Stamps stamps() const;

  std::vector<std::filesystem::path> dataDirs_;
  std::chrono::steady_clock::duration recheck_;
  std::optional<std::chrono::steady_clock::time_point> checked_;
  std::optional<Stamps> read_;
  std::vector<DesktopEntry> entries_;
  int reads_ = 0;
};

}  // namespace avrine
