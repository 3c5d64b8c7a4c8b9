/*
 * Keeps the app's login item as a small desktop entry in the user's autostart folder. Nothing
 * about the entry is cached: status, registerService and unregisterService each work out its path
 * from the environment and act on the file itself, so edits made elsewhere show at the next call.
 * Registering turns the executable's path into an Exec value and puts a complete new file in
 * place; status looks at the file's presence and its Hidden key, not at which program it starts.
 */
#include "platform/services/xdg_login_item.h"

#include "platform/files/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/files/regular_file.h"

namespace avrine {

namespace {

// The result is a view into the argument and lives no longer than it does. Stripping the carriage
// return lets files with CRLF line ends match too.
std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A desktop entry is a few lines; whatever else sits at its name is no entry of ours.
std::optional<std::string> readLoginEntry(const std::filesystem::path& path) {
  RegularFileOptions options;
  options.maxBytes = 1024 * 1024;
  return readRegularFile(path, options);
}

// Takes the error number as a value, since errno can change before the message is built.
ServiceError failure(const std::string& what, int err) { return ServiceError{what + ": " + std::strerror(err)}; }

// Writes the whole file or nothing, so a session starting meanwhile never sees half an entry.
std::optional<ServiceError> writeAtomically(const std::filesystem::path& path, const std::string& content) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return failure("Could not create " + path.parent_path().string(), ec.value());
  // The temporary file sits in the target's own folder, because rename cannot cross file systems.
  // mkstemp replaces the X's in this string, which then names the file to rename or unlink.
  std::string tmp = path.string() + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return failure("Could not write " + path.string(), errno);
  // mkstemp creates the file readable by its owner only; this gives it the usual mode of a
  // configuration file.
  bool ok = fchmod(fd, 0644) == 0;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, so the loop goes on from done; a write of zero bytes
    // counts as failure, which keeps the loop from spinning.
    ok = n > 0;
    if (ok) done += std::size_t(n);
  }
  // The data is flushed before the rename, so that a crash does not leave the final name on a file
  // whose content never reached the disk.
  ok = ok && fsync(fd) == 0;
  // Saved at once because close and unlink may overwrite errno.
  const int err = errno;
  close(fd);
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    // With ok still true it was the rename that failed, and errno is its own; otherwise the saved
    // error of the earlier step applies.
    const int e = ok ? errno : err;
    unlink(tmp.c_str());
    return failure("Could not write " + path.string(), e);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> desktopExecValue(const std::filesystem::path& program) {
  const std::string path = program.string();
  if (!program.is_absolute() || unusablePathCharacter(path)) return std::nullopt;
  // Inside a quoted argument `"`, `` ` ``, `$` and `\` take a backslash.
  static constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
  const bool quote = path.find_first_of(reserved) != std::string::npos;
  std::string exec;
  if (quote) exec += '"';
  for (char c : path) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (quote) exec += '"';
  // The key file's own string escapes are undone before the quoting is read, so every backslash
  // is written twice.
  std::string value;
  // For /opt/a$b/avrine the quoting above gives "/opt/a\$b/avrine" and this loop
  // "/opt/a\\$b/avrine"; a single backslash in the path ends up as four.
  for (char c : exec) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

bool desktopEntryHidden(const std::string& content) {
  std::istringstream in(content);
  std::string line;
  bool inEntry = false;
  bool hidden = false;
  while (std::getline(in, line)) {
    const std::string_view l = trimmed(line);
    if (l.empty() || l.front() == '#') continue;
    if (l.front() == '[') {
      // Any other group header ends the entry, so a Hidden key in an action's group is not
      // counted.
      inEntry = l == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    // Spaces around the equals sign are allowed, the value must be exactly "true", and the last
    // Hidden line wins: "Hidden=true" followed by "Hidden=false" gives false.
    if (trimmed(l.substr(0, eq)) == "Hidden") hidden = trimmed(l.substr(eq + 1)) == "true";
  }
  return hidden;
}

XdgLoginItem::XdgLoginItem(std::string appId, std::filesystem::path executable, RunLoop& loop)
    : appId_(std::move(appId)), executable_(std::move(executable)), loop_(loop) {}

std::optional<std::filesystem::path> XdgLoginItem::entryPath() const {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (config && *config && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else if (home && *home && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  // The suffix is joined as text, so dots inside the app id are kept.
  return base / "autostart" / (appId_ + ".desktop");
}

ServiceStatus XdgLoginItem::status() {
  const auto path = entryPath();
  if (!path) return ServiceStatus::notFound;
  const auto content = readLoginEntry(*path);
  // A file that cannot be read counts as not registered, just like a missing one.
  if (!content || desktopEntryHidden(*content)) return ServiceStatus::notRegistered;
  return ServiceStatus::enabled;
}

std::optional<ServiceError> XdgLoginItem::registerService() {
  const auto path = entryPath();
  if (!path) return ServiceError{"There is no configuration folder to put the login item in."};
  const auto exec = desktopExecValue(executable_);
  // Asked before exec is tested, so that the message can name the offending character; a relative
  // path gets the general message below.
  if (const auto bad = unusablePathCharacter(executable_.string()))
    return ServiceError{"The app’s path holds " + *bad + ", which a login item cannot carry: " + executable_.string()};
  if (!exec) return ServiceError{"The app’s path cannot be used for a login item: " + executable_.string()};
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Avrine\n"
      "Exec=" +
      *exec + "\n";
  // Replaces whatever entry is there, so one that said Hidden=true counts as enabled again
  // afterwards.
  return writeAtomically(*path, entry);
}

void XdgLoginItem::unregisterService(ServiceCompletion completion) {
  std::optional<ServiceError> result;
  if (const auto path = entryPath()) {
    // An entry that is already gone is a success, so unregistering twice reports no error.
    if (unlink(path->c_str()) != 0 && errno != ENOENT) result = failure("Could not remove " + path->string(), errno);
  } else {
    result = ServiceError{"There is no configuration folder holding a login item."};
  }
  // The result is handed over through the run loop in every case, and the posted call holds no
  // reference to this object.
  loop_.post([completion = std::move(completion), result = std::move(result)]() mutable {
    if (completion) completion(std::move(result));
  });
}

}  // namespace avrine
