/*
 * Covers the way from an app's name to its icon and label. Desktop entries are read from a list of
 * folders, a name is matched against them to find an icon name, and the icon is then loaded and
 * cached. The tests follow these steps separately, with entry files written to a temporary folder
 * or entries given directly, so the applications installed on the machine play no part in the
 * matching.
 */
#include "app/ui/window/app_icons.h"

#include <gtest/gtest.h>

#include "tests/app/ui/qt_test_app.h"
#include "tests/support/test_support.h"

namespace avrine {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first, since the tests write into nested folders that do not exist
// yet.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  test::writeFile(file, text);
}

TEST(DesktopEntries, ReadsEachIdOnceFirstFolderWinning) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home", system = dir.path() / "system";
  // The same id exists in both folders. The home folder is listed first when reading, so its icon
  // wins; the %u placeholder is dropped from the program.
  write(home / "applications/firefox.desktop", "[Desktop Entry]\nIcon=firefox-home\nExec=firefox %u\n");
  write(system / "applications/firefox.desktop", "[Desktop Entry]\nIcon=firefox\nExec=/usr/lib/firefox/firefox\n");
  // The second section has an Icon of its own, which must not replace the one from the main
  // section.
  write(system / "applications/org.gnome.TextEditor.desktop",
        "[Desktop Entry]\nName=Text Editor\nIcon=org.gnome.TextEditor\nExec=gnome-text-editor %U\n"
        "[Desktop Action new-window]\nIcon=wrong\n");
  // A subfolder becomes part of the id, joined with a dash: kde-org.kde.kate. From the command,
  // env, the variable setting, the quotes and the folder are all skipped, which leaves kate.
  write(system / "applications/kde/org.kde.kate.desktop",
        "[Desktop Entry]\nIcon=kate\nExec=env QT_SCALE=1 \"/usr/bin/kate\" -b %U\nStartupWMClass=Kate\n");
  write(system / "applications/gone.desktop", "[Desktop Entry]\nIcon=gone\nHidden=true\n");
  write(system / "applications/noicon.desktop", "[Desktop Entry]\nExec=noicon\n");
  // The two system files that are hidden or have no icon yield no entry, and the folder that does
  // not exist is passed over.
  const auto entries = readDesktopEntries({home, system, dir.path() / "missing"});
  EXPECT_EQ(entries, (std::vector<DesktopEntry>{
                         {"firefox", "firefox-home", "firefox", ""},
                         {"kde-org.kde.kate", "kate", "kate", "Kate"},
                         {"org.gnome.TextEditor", "org.gnome.TextEditor", "gnome-text-editor", ""},
                     }));
}

TEST(DesktopEntries, MatchingANameToAnIcon) {
  // code and Code differ in case only, so a match that ignored case from the start could return
  // the wrong one of the two.
  const std::vector<DesktopEntry> entries = {
      {"org.gnome.TextEditor", "text-editor-icon", "gnome-text-editor", ""},
      {"com.example.Chat", "chat-icon", "chat", "ChatWindow"},
      {"code", "vscode", "code", ""},
      {"Code", "Code-upper", "Code", ""},
      {"kde-org.kde.kate", "kate", "kate", "Kate"},
  };
  const struct {
    const char* name;
    // The id of the running app, where known. It finds the icon for "editor", a name that matches
    // no entry by itself.
    std::optional<std::string> running;
    std::optional<std::string> icon;
  } rows[] = {
      {"gnome-text-editor", std::nullopt, "text-editor-icon"},  // the program
      {"TextEditor", std::nullopt, "text-editor-icon"},         // the last piece of a reverse-domain id
      {"Chat", std::nullopt, "chat-icon"},
      {"ChatWindow", std::nullopt, "chat-icon"},  // the window class
      {"code", std::nullopt, "vscode"},
      {"Code", std::nullopt, "Code-upper"},                    // the exact spelling first
      {"KATE", std::nullopt, "kate"},                          // then one that differs in case only
      {"editor", "org.gnome.TextEditor", "text-editor-icon"},  // the running app's own entry
      {"../code", std::nullopt, std::nullopt},
      {"/usr/bin/code", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"nothing", std::nullopt, std::nullopt},
  };
  // Names holding a path give no icon even though an entry called code exists; a name is never cut
  // down to its last part.
  for (const auto& r : rows) EXPECT_EQ(desktopIconName(entries, r.name, r.running), r.icon) << r.name;
}

TEST(AppIcons, AFoundIconIsCachedAMissingOneIsLookedUpAgain) {
  test::qtApp();
  test::TempDir dir;
  const fs::path png = dir.path() / "chat.png";
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
  int asked = 0;
  // The icon is given as the path of a real image, so the result does not hang on an installed
  // icon theme. The callback counts how often it is asked and never knows an answer.
  AppIcons icons({{"com.example.Chat", png.string(), "chat", ""}}, [&](const std::string&) {
    ++asked;
    return std::optional<std::string>();
  });
  EXPECT_FALSE(icons.appIcon("chat").isNull());
  EXPECT_TRUE(icons.cached("chat"));
  icons.appIcon("chat");
  EXPECT_EQ(asked, 1) << "a cached icon asks nothing";
  EXPECT_FALSE(icons.appIcon("no-such-app-anywhere").isNull()) << "the generic symbol";
  EXPECT_FALSE(icons.cached("no-such-app-anywhere"));
  icons.appIcon("no-such-app-anywhere");
  // One question for chat, whose icon was then cached, and one for each of the two lookups of the
  // missing app. The generic symbol is not cached, so an app that turns up later can still get its
  // icon.
  EXPECT_EQ(asked, 3);
}

TEST(AppLabels, TooltipOnlyWhenTheLabelDiffers) {
  EXPECT_EQ(appLabel("firefox"), (AppLabel{"firefox", ""}));
  // The shown label hides the process name here, so the tooltip carries it.
  EXPECT_EQ(appLabel("kthreadd"), (AppLabel{"Linux kernel", "kthreadd"}));
}

}  // namespace
}  // namespace avrine
