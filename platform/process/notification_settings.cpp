/*
 * Finds the program that opens the current desktop's notification settings, without starting it.
 * The overload that takes no arguments reads the environment and passes the other one a PATH
 * search as `find`; that one tries the desktop names in order against a fixed table.
 */
#include "platform/process/notification_settings.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace avrine {

namespace {

struct DesktopSettings {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it
  const char* program;
  std::vector<std::string> arguments;
};

const std::vector<DesktopSettings>& knownDesktops() {
  static const std::vector<DesktopSettings> known = {
      {"GNOME", "gnome-control-center", {"notifications"}},
      {"Unity", "gnome-control-center", {"notifications"}},
      {"KDE", "systemsettings", {"kcm_notifications"}},
      {"XFCE", "xfce4-notifyd-config", {}},
  };
  return known;
}

// Ignores letter case, so "gnome" matches "GNOME". The casts are needed because tolower is
// undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<SettingsCommand> notificationSettingsCommand(
    std::string_view currentDesktop,
    const std::function<std::optional<std::filesystem::path>(const std::string& name)>& find) {
  while (!currentDesktop.empty()) {
    const auto colon = currentDesktop.find(':');
    const std::string_view name = currentDesktop.substr(0, colon);
    for (const auto& d : knownDesktops()) {
      if (!sameName(name, d.desktop)) continue;
      // A matching desktop whose program is not found does not end the search: later names still
      // get their turn.
      if (auto program = find(d.program); program && program->is_absolute())
        return SettingsCommand{*program, d.arguments};
    }
    // The last name has no colon, and npos + 1 is 0: without this case substr would give the same
    // text again and the loop would never end.
    currentDesktop = colon == std::string_view::npos ? std::string_view() : currentDesktop.substr(colon + 1);
  }
  return std::nullopt;
}

std::optional<SettingsCommand> notificationSettingsCommand() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const char* path = std::getenv("PATH");
  const std::string folders = path && *path ? path : "/usr/bin:/bin";
  return notificationSettingsCommand(desktop ? desktop : "", [&folders](const std::string& name) {
    std::size_t start = 0;
    while (start <= folders.size()) {
      const auto end = folders.find(':', start);
      const std::filesystem::path candidate =
          std::filesystem::path(folders.substr(start, end == std::string::npos ? std::string::npos : end - start)) /
          name;
      // An empty or relative PATH entry makes a relative candidate, which is passed over.
      if (candidate.is_absolute() && ::access(candidate.c_str(), X_OK) == 0) return std::optional(candidate);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return std::optional<std::filesystem::path>();
  });
}

}  // namespace avrine
