#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/app_shortcuts.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_desktop_entry {
namespace {

// The entry the desktop finds the app's URL scheme through: it must claim the scheme and pass the link on.
TEST(DesktopEntryTest, ClaimsTheSchemeAndPassesTheURL) {
  const std::string entry =
      test::readFile(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources/desktop/avrine.desktop");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/avrine;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=avrine %u\n"), std::string::npos);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
}

}  // namespace
}  // namespace avrine::test_desktop_entry

namespace avrine::test_desktop_entry {
namespace {

// The launcher's menu offers Top Up, charge control on and off, and opening: each runs a shortcut's
// command, or starts the app on a URL that opens its window.
TEST(DesktopEntryTest, ActionsRunTheShortcutsCommands) {
  const std::string entry =
      test::readFile(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources/desktop/avrine.desktop");
  EXPECT_NE(entry.find("\nActions=top-up;charge-control-on;charge-control-off;open;"), std::string::npos);
  std::vector<std::string> commands;
  for (const AppShortcut& s : appShortcuts()) commands.push_back(shortcutCommand(s));
  const std::pair<const char*, const char*> actions[] = {
      {"top-up", "Top Up"},
      {"charge-control-on", "Charge Control On"},
      {"charge-control-off", "Charge Control Off"},
  };
  for (const auto& [id, title] : actions) {
    const auto group = entry.find(std::string("\n[Desktop Action ") + id + "]\nName=" + title + "\n");
    ASSERT_NE(group, std::string::npos) << id;
    const auto exec = entry.find("\nExec=", group);
    const std::string command = entry.substr(exec + 6, entry.find('\n', exec + 6) - exec - 6);
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
  }
  EXPECT_NE(
      entry.find("\n[Desktop Action open]\nName=Open Avrine\nName[de]=Avrine öffnen\nExec=avrine avrine://open\n"),
      std::string::npos);
}

}  // namespace
}  // namespace avrine::test_desktop_entry
