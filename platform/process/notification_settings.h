#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrine {

// The program that opens the desktop's own notification settings, with its arguments.
struct SettingsCommand {
  std::filesystem::path program;  // absolute
  std::vector<std::string> arguments;
  bool operator==(const SettingsCommand&) const = default;
};

// Where the desktops named in `currentDesktop` (XDG_CURRENT_DESKTOP: names separated by ':') keep their
// notification settings: GNOME (and desktops built on it) in its Settings app, KDE Plasma in System
// Settings, Xfce in its notification daemon's settings. The first of them whose program `find` locates
// (a name looked up in PATH); none on any other desktop, or when the program is not installed.
std::optional<SettingsCommand> notificationSettingsCommand(
    std::string_view currentDesktop,
    const std::function<std::optional<std::filesystem::path>(const std::string& name)>& find);

// The same for this session: $XDG_CURRENT_DESKTOP, and the programs found in $PATH.
std::optional<SettingsCommand> notificationSettingsCommand();

}  // namespace avrine
