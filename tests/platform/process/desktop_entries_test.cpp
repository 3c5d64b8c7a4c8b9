/*
 * Checks how desktop entries are found, parsed, named in a language and kept in memory. Entry
 * files are written into temporary folders and read back, either directly with readDesktopEntries
 * or through DesktopEntryFolders, which keeps the result. The latter reads again only when its
 * recheck interval has passed and a folder's time has changed, so those tests control both.
 */
#include "platform/process/desktop_entries.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace avrine::test_desktop_entries {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  test::writeFile(file, text);
}

TEST(DesktopEntries, ReadsEachIdOnceFirstFolderWinning) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home", system = dir.path() / "system";
  write(home / "applications/firefox.desktop", "[Desktop Entry]\nName=Firefox\nIcon=firefox-home\nExec=firefox %u\n");
  write(system / "applications/firefox.desktop", "[Desktop Entry]\nIcon=firefox\nExec=/usr/lib/firefox/firefox\n");
  // The action group has its own Name and Icon; only those of the main group may end up in the
  // entry.
  write(system / "applications/org.gnome.TextEditor.desktop",
        "[Desktop Entry]\nName=Text Editor\nName[de]=Texteditor\nIcon=org.gnome.TextEditor\n"
        "Exec=gnome-text-editor %U\n[Desktop Action new-window]\nName=New Window\nIcon=wrong\n");
  // The subfolder becomes part of the id, joined with a dash. In the command, env and its
  // assignment are passed over, so kate is the program and -b its argument.
  write(system / "applications/kde/org.kde.kate.desktop",
        "[Desktop Entry]\nIcon=kate\nExec=env QT_SCALE=1 \"/usr/bin/kate\" -b %U\nStartupWMClass=Kate\n");
  // The quotes keep the path with its space as one argument, and the %F placeholder is dropped.
  write(system / "applications/diffview.desktop",
        "[Desktop Entry]\nName=Diff Viewer\nExec=python3 \"/usr/share/diff view/diffview.py\" --new %F\n");
  write(system / "applications/gone.desktop", "[Desktop Entry]\nIcon=gone\nHidden=true\n");
  write(system / "applications/nameless.desktop", "[Desktop Entry]\nExec=nameless\n");
  // A folder that does not exist adds nothing and does not disturb the others.
  const auto entries = readDesktopEntries({home, system, dir.path() / "missing"});
  // The home folder's firefox replaces the system one whole, with no fields merged, and comes
  // first; the others follow by id. The hidden entry is left out, as is the one with neither name
  // nor icon, while kate stays with an icon alone.
  EXPECT_EQ(entries,
            (std::vector<DesktopEntry>{
                {"firefox", "Firefox", {}, "firefox-home", "firefox", {}, ""},
                {"diffview", "Diff Viewer", {}, "", "python3", {"/usr/share/diff view/diffview.py", "--new"}, ""},
                {"kde-org.kde.kate", "", {}, "kate", "kate", {"-b"}, "Kate"},
                {"org.gnome.TextEditor",
                 "Text Editor",
                 {{"de", "Texteditor"}},
                 "org.gnome.TextEditor",
                 "gnome-text-editor",
                 {},
                 ""},
            }));
}

TEST(DesktopEntries, TheNameInTheUsersLanguage) {
  const auto entry = parseDesktopEntry(
      "mail", "[Desktop Entry]\nName=Mail\nName[de]=E-Mail\nName[pt_BR]=Correio\nName[pt]=Correio electrónico\n");
  ASSERT_TRUE(entry);
  // The encoding is ignored and the full locale tried first, then the language: pt_BR.UTF-8 finds
  // pt_BR, while pt_PT falls back to pt. Without either, the plain Name is used.
  const std::pair<const char*, const char*> rows[] = {
      {"de_DE", "E-Mail"}, {"de", "E-Mail"}, {"pt_BR.UTF-8", "Correio"}, {"pt_PT", "Correio electrónico"},
      {"en_US", "Mail"},   {"", "Mail"},
  };
  for (const auto& [locale, name] : rows) EXPECT_EQ(entry->nameFor(locale), name) << locale;
}

// The folders are read once, and again only after an entry was added, replaced or removed.
TEST(DesktopEntries, FoldersAreReadAgainOnlyWhenTheyChange) {
  test::TempDir dir;
  write(dir.path() / "applications/one.desktop", "[Desktop Entry]\nName=One\n");
  // An interval of zero makes each call look at the folder times, so the read count depends on
  // those alone.
  DesktopEntryFolders folders({dir.path()}, std::chrono::seconds(0));
  ASSERT_EQ(folders.entries().size(), 1u);
  folders.entries();
  EXPECT_EQ(folders.reads(), 1);

  write(dir.path() / "applications/two.desktop", "[Desktop Entry]\nName=Two\n");
  // A folder's time has the file system's resolution; an entry written within the same tick is
  // seen once the folder's time moves on.
  fs::last_write_time(dir.path() / "applications",
                      fs::last_write_time(dir.path() / "applications") + std::chrono::seconds(1));
  EXPECT_EQ(folders.entries().size(), 2u);
  EXPECT_EQ(folders.reads(), 2);
  folders.entries();
  EXPECT_EQ(folders.reads(), 2);

  // Within the recheck interval nothing is looked at, not even the folders' times.
  DesktopEntryFolders patient({dir.path()}, std::chrono::hours(1));
  patient.entries();
  fs::remove(dir.path() / "applications/two.desktop");
  // The file is gone from the disk, but the hour has not passed, so both entries of the first read
  // remain.
  EXPECT_EQ(patient.entries().size(), 2u);
  EXPECT_EQ(patient.reads(), 1);
}

}  // namespace
}  // namespace avrine::test_desktop_entries
