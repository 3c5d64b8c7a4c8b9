#include "platform/process/notification_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace avrine::test_notification_settings {
namespace {

// Each desktop's own place for its notification settings, when its program is installed; none elsewhere.
TEST(NotificationSettingsTest, TheDesktopsOwnPlace) {
  const std::set<std::string> installed = {"gnome-control-center", "systemsettings", "xfce4-notifyd-config"};
  const auto find = [&installed](const std::string& name) -> std::optional<std::filesystem::path> {
    if (!installed.count(name)) return std::nullopt;
    return std::filesystem::path("/usr/bin") / name;
  };
  struct Row {
    const char* desktop;
    std::optional<SettingsCommand> command;
  };
  const Row rows[] = {
      {"GNOME", SettingsCommand{"/usr/bin/gnome-control-center", {"notifications"}}},
      {"ubuntu:GNOME", SettingsCommand{"/usr/bin/gnome-control-center", {"notifications"}}},
      {"KDE", SettingsCommand{"/usr/bin/systemsettings", {"kcm_notifications"}}},
      {"XFCE", SettingsCommand{"/usr/bin/xfce4-notifyd-config", {}}},
      {"xfce", SettingsCommand{"/usr/bin/xfce4-notifyd-config", {}}},
      {"sway", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(notificationSettingsCommand(row.desktop, find), row.command) << row.desktop;

  // A desktop whose program is missing offers nothing: the button is left out rather than failing.
  const auto nothing = [](const std::string&) -> std::optional<std::filesystem::path> { return std::nullopt; };
  EXPECT_EQ(notificationSettingsCommand("GNOME", nothing), std::nullopt);
  // A name found relative to the current folder is never run.
  const auto relative = [](const std::string& name) -> std::optional<std::filesystem::path> { return name; };
  EXPECT_EQ(notificationSettingsCommand("KDE", relative), std::nullopt);
}

}  // namespace
}  // namespace avrine::test_notification_settings
