/*
 * Finds an icon for an app known by a name. The desktop entries of the data folders are read into
 * one list, and their order there decides between several matches. A lookup turns the name into an
 * entry's icon name, loads that as a file or a theme icon, then tries the app name itself in the
 * theme, and ends at a generic symbol. Found icons stay in the cache, so later changes to the
 * running-app lookup don't affect them.
 */
#include "app/ui/window/app_icons.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>

#include "shared/texts/phrases.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxEntrySize = 256 * 1024;

// The casts matter: std::isspace is undefined for negative values, which UTF-8 bytes are where
// char is signed.
std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// The size check must come first, since std::equal reads as many characters from b as a has.
// Letters are folded byte by byte, so "É" and "é" in UTF-8 stay different.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The program's file name: Exec's first word, quotes and a leading "env VAR=…" set aside.
std::string programName(const std::string& exec) {
  // For example, env LANG=C "/opt/My App/run" %U splits into four words; "env" and "LANG=C" are
  // skipped and the result is "run". An Exec without a program gives an empty string.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : exec) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  std::size_t i = 0;
  // Comparing the file name also catches "/usr/bin/env".
  if (i < words.size() && fs::path(words[i]).filename() == "env") {
    ++i;
    while (i < words.size() && words[i].find('=') != std::string::npos) ++i;
  }
  return i < words.size() ? fs::path(words[i]).filename().string() : std::string();
}

std::optional<DesktopEntry> readEntry(const fs::path& file, std::string id) {
  std::error_code ec;
  // When file_size fails it returns the largest possible value, so that case is rejected as well.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxEntrySize || ec) return std::nullopt;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  DesktopEntry entry;
  entry.id = std::move(id);
  std::string line;
  bool main = false, hidden = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as "[Desktop Action new-window]", have an Icon and Exec of their own
      // that would otherwise overwrite the app's.
      main = line == "[Desktop Entry]";
      continue;
    }
    if (!main) continue;
    // Splitting at the first "=" leaves later ones, as in "Exec=env A=b app", in the value.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "Icon") entry.icon = value;
    if (key == "Exec") entry.program = programName(value);
    if (key == "StartupWMClass") entry.startupWMClass = value;
    if (key == "Hidden" && value == "true") hidden = true;
  }
  if (hidden) return std::nullopt;
  return entry;
}

// "org.gnome.Nautilus" gives "Nautilus". An id with fewer than two dots gives an empty string,
// which the matching skips.
std::string lastPiece(const std::string& id) {
  const auto dot = id.rfind('.');
  if (dot == std::string::npos || std::count(id.begin(), id.end(), '.') < 2) return std::string();
  return id.substr(dot + 1);
}

}  // namespace

AppLabel appLabel(const std::string& name) {
  AppLabel out{Phrases::processLabel(name), std::string()};
  if (out.label != name) out.tooltip = name;
  return out;
}

std::vector<DesktopEntry> readDesktopEntries(const std::vector<fs::path>& dataDirs) {
  std::vector<DesktopEntry> out;
  std::set<std::string> seen;
  for (const auto& dir : dataDirs) {
    const fs::path apps = dir / "applications";
    std::error_code ec;
    // A missing applications folder sets ec, so the loop is skipped and the next data folder is
    // tried. An error during the walk keeps the files found so far.
    fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec), end;
    std::vector<std::pair<std::string, fs::path>> files;
    for (; !ec && it != end; it.increment(ec)) {
      // Direct children have depth 0, so files up to four subfolders down are read and folders
      // below that are not entered.
      if (it.depth() > 3) it.disable_recursion_pending();
      const fs::path& file = it->path();
      if (file.extension() != ".desktop") continue;
      // "kde/viewer.desktop" becomes "kde-viewer".
      std::string id = file.lexically_relative(apps).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      files.emplace_back(std::move(id), file);
    }
    // Directory order is unspecified; sorting makes the first match the same from run to run.
    std::sort(files.begin(), files.end());
    for (auto& [id, file] : files) {
      // The id counts as seen before its file is read. An entry that is hidden or has no icon
      // therefore still masks the same id in later folders, which lets a user's folder switch off
      // a system entry.
      if (!seen.insert(id).second) continue;
      if (auto entry = readEntry(file, id); entry && !entry->icon.empty()) out.push_back(std::move(*entry));
    }
  }
  return out;
}

std::vector<fs::path> xdgDataDirs() {
  std::vector<fs::path> out;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) {
    out.emplace_back(home);
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    out.push_back(fs::path(user) / ".local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::size_t at = 0;
  // With "<=" a trailing colon yields one last empty part, which is skipped like other empty or
  // relative parts: "/a::b:/c" gives "/a" and "/c".
  while (at <= list.size()) {
    const auto colon = list.find(':', at);
    const std::string part = list.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!part.empty() && fs::path(part).is_absolute()) out.emplace_back(part);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return out;
}

std::optional<std::string> desktopIconName(const std::vector<DesktopEntry>& entries, const std::string& name,
                                           const std::optional<std::string>& runningDesktopId) {
  // A running id that no entry has falls through to matching by name.
  if (runningDesktopId)
    for (const auto& e : entries)
      if (e.id == *runningDesktopId) return e.icon;
  if (name.empty()) return std::nullopt;
  const auto keys = [](const DesktopEntry& e) {
    return std::array<std::string, 4>{e.id, lastPiece(e.id), e.startupWMClass, e.program};
  };
  // Entries form the outer loop, so an earlier entry that matches by program beats a later one
  // that matches by id. The case-blind pass starts after this one has gone through the whole list.
  for (const auto& e : entries)
    for (const auto& key : keys(e))
      if (!key.empty() && key == name) return e.icon;
  for (const auto& e : entries)
    for (const auto& key : keys(e))
      if (!key.empty() && equalsIgnoringCase(key, name)) return e.icon;
  return std::nullopt;
}

AppIcons::AppIcons(std::vector<DesktopEntry> entries, RunningDesktopId running)
    : entries_(std::move(entries)), running_(std::move(running)) {}

// The entries are read once, so an app installed later is not found by its desktop entry until the
// process restarts.
AppIcons& AppIcons::shared() {
  static AppIcons icons(readDesktopEntries(xdgDataDirs()));
  return icons;
}

std::optional<QIcon> AppIcons::findAppIcon(const std::string& name) {
  // Calling an empty std::function throws, hence the test.
  const auto iconName = desktopIconName(entries_, name, running_ ? running_(name) : std::nullopt);
  if (iconName) {
    // An entry may name a file of its own; anything else is a name in the icon theme.
    if (fs::path(*iconName).is_absolute()) {
      // An icon made from a path can be non-null although its image can't be loaded; having no
      // sizes reveals that, and the search goes on with the app name.
      QIcon icon(QString::fromStdString(*iconName));
      if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
    } else if (QIcon::hasThemeIcon(QString::fromStdString(*iconName))) {
      return QIcon::fromTheme(QString::fromStdString(*iconName));
    }
  }
  // Themes look names up as file names, so anything resembling a path is not passed on.
  const bool plainName = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  if (plainName && QIcon::hasThemeIcon(QString::fromStdString(name)))
    return QIcon::fromTheme(QString::fromStdString(name));
  return std::nullopt;
}

QIcon AppIcons::appIcon(const std::string& name) {
  if (const auto found = cache_.find(name); found != cache_.end()) return found->second;
  if (auto icon = findAppIcon(name)) {
    cache_[name] = *icon;
    return *icon;
  }
  return views::symbols::icon("gearshape", views::level(views::Level::secondary, QPalette()));
}

}  // namespace avrine
