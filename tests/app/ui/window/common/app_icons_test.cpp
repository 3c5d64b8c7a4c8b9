#include "app/ui/window/common/app_icons.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "tests/app/ui/qt_test_app.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_app_icons {
namespace {

namespace fs = std::filesystem;

const std::vector<DesktopEntry> kEntries = {
    {"org.mozilla.firefox", "Firefox", {{"de", "Firefox-Browser"}}, "org.mozilla.firefox", "flatpak", {}, ""},
    {"org.gnome.TextEditor", "Text Editor", {{"de", "Texteditor"}}, "text-editor-icon", "gnome-text-editor", {}, ""},
    {"kde-org.kde.kate", "", {}, "kate", "kate", {}, "Kate"},
};

// A row's label is the entry's Name in the user's language, else the process label, else the name; the
// name as measured is the tooltip when it differs.
TEST(AppLabels, TheDesktopsNameInTheUsersLanguageElseTheProcessLabel) {
  test::qtApp();
  L10n::setResourceDirectory(fs::path(AVRINE_SOURCE_DIR) / "resources");
  AppIcons icons(kEntries);
  const struct {
    const char* name;
    AppLabel en, de;
  } rows[] = {
      {"firefox", {"Firefox", "firefox"}, {"Firefox-Browser", "firefox"}},
      {"TextEditor", {"Text Editor", "TextEditor"}, {"Texteditor", "TextEditor"}},
      {"kate", {"kate", ""}, {"kate", ""}},  // an entry without a Name names nothing
      {"pipewire", {"Sound", "pipewire"}, {"Ton", "pipewire"}},
      {"thunderbird", {"thunderbird", ""}, {"thunderbird", ""}},
  };
  for (const char* locale : {"en_US", "de_DE"}) {
    L10n::ScopedOverride bound(std::string(locale).substr(0, 2), std::string(locale));
    for (const auto& r : rows)
      EXPECT_EQ(icons.label(r.name), std::string(locale) == "de_DE" ? r.de : r.en) << r.name << " " << locale;
  }
}

TEST(AppIcons, AFoundIconIsCachedAMissingOneIsLookedUpAgain) {
  test::qtApp();
  test::TempDir dir;
  const fs::path png = dir.path() / "chat.png";
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
  int asked = 0;
  AppIcons icons({{"com.example.Chat", "Chat", {}, png.string(), "chat", {}, ""}}, [&](const std::string&) {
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
  EXPECT_EQ(asked, 3);
}

// Icons come from the icon theme by the entry's Icon, and the entries are read again once their
// folder changes, dropping the icons found before.
TEST(AppIcons, ThemeIconsOfTheEntriesFoldersFollowTheirChanges) {
  test::qtApp();
  test::TempDir dir;
  const fs::path theme = dir.path() / "icons" / "fixture";
  fs::create_directories(theme / "16x16" / "apps");
  test::writeFile(theme / "index.theme",
                  "[Icon Theme]\nName=fixture\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString((theme / "16x16" / "apps" / "fixture-mail.png").string())));
  const QStringList paths = QIcon::themeSearchPaths();
  const QString themeName = QIcon::themeName();
  QIcon::setThemeSearchPaths({QString::fromStdString((dir.path() / "icons").string())});
  QIcon::setThemeName("fixture");

  const fs::path apps = dir.path() / "data" / "applications";
  fs::create_directories(apps);
  AppIcons icons(std::vector<fs::path>{dir.path() / "data"}, std::chrono::seconds(0));
  EXPECT_EQ(icons.label("thunderbird").label, "thunderbird");

  const auto entry = [&](const char* icon) {
    test::writeFile(apps / "org.mozilla.Thunderbird.desktop",
                    std::string("[Desktop Entry]\nName=Thunderbird\nIcon=") + icon + "\nExec=thunderbird %u\n");
    // Moved on by hand: two writes may fall within one tick of the file system's clock.
    fs::last_write_time(apps, fs::last_write_time(apps) + std::chrono::seconds(1));
  };
  entry("fixture-mail");
  EXPECT_EQ(icons.label("thunderbird").label, "Thunderbird");
  EXPECT_EQ(icons.appIcon("thunderbird").pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
  EXPECT_TRUE(icons.cached("thunderbird"));

  entry("no-such-icon");
  icons.appIcon("thunderbird");
  EXPECT_FALSE(icons.cached("thunderbird")) << "the icon found before went with the entry";

  QIcon::setThemeSearchPaths(paths);
  QIcon::setThemeName(themeName);
}

// The windows and the widgets' names use one reader of the folders: what one has read, the other does not
// read again.
TEST(AppIcons, FoldersSharedWithAnotherReaderAreReadOnceForBoth) {
  test::qtApp();
  L10n::setResourceDirectory(fs::path(AVRINE_SOURCE_DIR) / "resources");
  L10n::ScopedOverride bound("en", "en_US");
  test::TempDir dir;
  const fs::path apps = dir.path() / "applications";
  fs::create_directories(apps);
  test::writeFile(apps / "org.mozilla.Thunderbird.desktop", "[Desktop Entry]\nName=Thunderbird\nExec=thunderbird %u\n");
  auto folders = std::make_shared<DesktopEntryFolders>(std::vector<fs::path>{dir.path()}, std::chrono::hours(1));
  ASSERT_EQ(folders->entries().size(), 1u);
  AppIcons icons(folders);
  EXPECT_EQ(icons.label("thunderbird").label, "Thunderbird");
  icons.appIcon("thunderbird");
  EXPECT_EQ(folders->reads(), 1) << "the icons read the folders again";
}

}  // namespace
}  // namespace avrine::test_app_icons
