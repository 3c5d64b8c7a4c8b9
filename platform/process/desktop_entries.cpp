/*
 * Reads desktop entries from the data folders and keeps the parsed list until a folder changes.
 * readDesktopEntries walks each applications folder, derives an id from each entry's path and
 * hands the text to parseDesktopEntry, which takes Exec apart through readExec and execWords.
 * DesktopEntryFolders repeats that read only when the folders' modification times differ from
 * those of the last one. Folders and files that cannot be read are skipped without an error.
 */
#include "platform/process/desktop_entries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace avrine {

namespace fs = std::filesystem;

namespace {

// Larger files are skipped before they are opened, which bounds the memory one entry can take.
constexpr std::uintmax_t kMaxEntrySize = 256 * 1024;

std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Exec's words: quotes and their backslash escapes undone.
std::vector<std::string> execWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // A backslash escapes only inside quotes; as the very last character it has nothing to escape
    // and is kept.
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      word += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      // Set even when nothing stands between the quotes, so "" yields an empty argument.
      inWord = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The program's file name and its arguments: a leading "env VAR=…" set aside, field codes ("%U")
// left out.
void readExec(const std::string& exec, DesktopEntry& entry) {
  // `env LANG=C /usr/bin/foo --new %U` gives the program "foo" and the single argument "--new".
  const auto words = execWords(exec);
  std::size_t i = 0;
  if (i < words.size() && fs::path(words[i]).filename() == "env") {
    ++i;
    while (i < words.size() && words[i].find('=') != std::string::npos) ++i;
  }
  if (i >= words.size()) return;
  entry.program = fs::path(words[i]).filename().string();
  for (++i; i < words.size(); ++i)
    if (!(words[i].size() == 2 && words[i][0] == '%')) entry.arguments.push_back(words[i]);
}

}  // namespace

const std::string& DesktopEntry::nameFor(std::string_view locale) const {
  // The encoding is dropped first: "de_DE.UTF-8" looks for "de_DE", then "de", then falls back to
  // the plain name.
  const std::string full(locale.substr(0, locale.find('.')));
  if (auto it = names.find(full); it != names.end()) return it->second;
  if (auto it = names.find(full.substr(0, full.find('_'))); it != names.end()) return it->second;
  return name;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string id, const std::string& text) {
  DesktopEntry entry;
  entry.id = std::move(id);
  std::istringstream in(text);
  std::string line;
  bool main = false, hidden = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as an entry's actions, have a Name and Exec of their own that must not
      // replace the app's.
      main = line == "[Desktop Entry]";
      continue;
    }
    if (!main) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "Name") entry.name = value;
    // "Name[de]" has 8 characters, so 2 are taken from position 5: "de". The check for the closing
    // bracket also keeps the subtraction from going below zero.
    if (key.starts_with("Name[") && key.back() == ']' && !value.empty())
      entry.names[key.substr(5, key.size() - 6)] = value;
    if (key == "Icon") entry.icon = value;
    if (key == "Exec") readExec(value, entry);
    if (key == "StartupWMClass") entry.startupWMClass = value;
    if (key == "Hidden" && value == "true") hidden = true;
  }
  if (hidden || (entry.icon.empty() && entry.name.empty())) return std::nullopt;
  return entry;
}

std::vector<DesktopEntry> readDesktopEntries(const std::vector<fs::path>& dataDirs) {
  std::vector<DesktopEntry> out;
  std::set<std::string> seen;
  for (const auto& dir : dataDirs) {
    const fs::path apps = dir / "applications";
    std::error_code ec;
    fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec), end;
    std::vector<std::pair<std::string, fs::path>> files;
    for (; !ec && it != end; it.increment(ec)) {
      // Depth 0 is the applications folder's own content, so files up to four subfolders down are
      // found and nothing deeper is entered.
      if (it.depth() > 3) it.disable_recursion_pending();
      const fs::path& file = it->path();
      if (file.extension() != ".desktop") continue;
      // "kde/foo.desktop" becomes the id "kde-foo".
      std::string id = file.lexically_relative(apps).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      files.emplace_back(std::move(id), file);
    }
    // Directory order is unspecified; sorting makes the result repeatable and settles which file
    // wins when "a-b.desktop" and "a/b.desktop" share an id.
    std::sort(files.begin(), files.end());
    for (auto& [id, file] : files) {
      // The id is claimed before the file is parsed, so a hidden entry in an earlier folder also
      // suppresses the same id in later ones.
      if (!seen.insert(id).second) continue;
      std::error_code fileError;
      if (!fs::is_regular_file(file, fileError) || fs::file_size(file, fileError) > kMaxEntrySize || fileError)
        continue;
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      if (auto entry = parseDesktopEntry(id, text.str())) out.push_back(std::move(*entry));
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
  while (at <= list.size()) {
    const auto colon = list.find(':', at);
    const std::string part = list.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // Empty and relative parts are dropped, so the result does not depend on the working
    // directory.
    if (!part.empty() && fs::path(part).is_absolute()) out.emplace_back(part);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return out;
}

DesktopEntryFolders::DesktopEntryFolders(std::vector<fs::path> dataDirs, std::chrono::steady_clock::duration recheck)
    : dataDirs_(std::move(dataDirs)), recheck_(recheck) {}

DesktopEntryFolders::Stamps DesktopEntryFolders::stamps() const {
  Stamps out;
  for (const auto& dir : dataDirs_) {
    std::error_code ec;
    const auto time = fs::last_write_time(dir / "applications", ec);
    // A missing folder is recorded as none, so its appearing later counts as a change.
    out.push_back(ec ? std::nullopt : std::optional(time));
  }
  return out;
}

const std::vector<DesktopEntry>& DesktopEntryFolders::entries() {
  const auto now = std::chrono::steady_clock::now();
  if (read_ && checked_ && now - *checked_ < recheck_) return entries_;
  checked_ = now;
  // Taken before the entries are read, so that a change made during the read can still show as a
  // difference at the next check.
  auto current = stamps();
  if (!read_ || *read_ != current) {
    entries_ = readDesktopEntries(dataDirs_);
    read_ = std::move(current);
    ++reads_;
  }
  return entries_;
}

}  // namespace avrine
