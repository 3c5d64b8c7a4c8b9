/*
 * Turns the shipped desktop entry into one that points into a build folder, and registers it for
 * the user in a scratch directory tree. The first test covers the text transformation alone; the
 * fixture's tests then run registration against a user folder and a system folder. What happens
 * depends on what those folders already hold: an entry of a build may be replaced or removed,
 * while one the user wrote stays.
 */
#include "platform/services/desktop_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/services/xdg_login_item.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_desktop_entry {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Reads the real file from the source tree, so a change to the shipped entry is tested here too.
std::string shippedEntry() {
  return test::readFile(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources/desktop/avrine.desktop");
}

TEST(BuildFolderDesktopEntry, EveryCommandAndTheIconPointIntoTheBuild) {
  const auto entry = buildFolderDesktopEntry(shippedEntry(), "/home/u/my avrine/build/bin",
                                             "/home/u/my avrine/build/resources/desktop/avrine.svg");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(isBuildFolderDesktopEntry(*entry));
  // Quoted as the entry's rules say (a space in the folder here).
  EXPECT_THAT(*entry, HasSubstr("\nExec=\"/home/u/my avrine/build/bin/avrine\" %u\n"));
  // Lines that name no program or icon pass through unchanged.
  EXPECT_THAT(*entry, HasSubstr("\nMimeType=x-scheme-handler/avrine;\n"));
  EXPECT_THAT(*entry, HasSubstr("\nIcon=/home/u/my avrine/build/resources/desktop/avrine.svg\n"));
  EXPECT_THAT(*entry, HasSubstr("\nExec=\"/home/u/my avrine/build/bin/avrine\" do start-top-up\n"));
  EXPECT_THAT(*entry,
              HasSubstr("\nExec=\"/home/u/my avrine/build/bin/avrine-widgets\" --control AvrineChargeControl\n"));
  // A command left bare would be looked up on the PATH and could start another copy than this
  // build's.
  EXPECT_THAT(*entry, Not(HasSubstr("Exec=avrine")));
  // The shipped text must not pass for a build's entry, since registration has to tell the two
  // apart.
  EXPECT_FALSE(isBuildFolderDesktopEntry(shippedEntry()));

  // A line break would end the value early and start a new line in the entry; a tab and a relative
  // folder are turned down as well. The result is then empty, not a partly rewritten entry.
  for (const char* folder : {"/home/u/a\nb", "/home/u/a\tb", "relative/bin"}) {
    EXPECT_EQ(buildFolderDesktopEntry(shippedEntry(), folder, "/i.svg"), std::nullopt) << folder;
  }
  EXPECT_EQ(buildFolderDesktopEntry(shippedEntry(), "/b/bin", "/i\n.svg"), std::nullopt);
}

// A build folder and a system, both in a scratch folder.
struct DesktopEntryRegistration : ::testing::Test {
  test::TempDir dir;
  std::filesystem::path build = dir / "src/build/release";
  // First the user's folder, then the list of system folders. userEntry below is built from this
  // member, so it must stay declared after it.
  ApplicationFolders folders{dir / "home/.local/share/applications", {dir / "usr/share/applications"}};
  std::filesystem::path userEntry = folders.user / "avrine.desktop";

  void SetUp() override {
    test::writeFile(build / "resources/desktop/avrine.desktop", shippedEntry());
    // An empty file is enough, as the program is never started; only its path matters.
    test::writeFile(build / "bin/avrine", "");
  }
  DesktopEntryChange registerRun(const std::filesystem::path& exe) {
    return registerBuildFolderDesktopEntry(exe, "avrine.desktop", folders);
  }
};

TEST_F(DesktopEntryRegistration, ABuildRunRegistersItsOwnEntryUntilAnInstalledOneTakesOver) {
  EXPECT_EQ(registerRun(build / "bin/avrine"), DesktopEntryChange::written);
  // The expected value goes through desktopExecValue because the scratch folder's path varies and
  // may need quoting.
  EXPECT_THAT(test::readFile(userEntry), HasSubstr("\nExec=" + *desktopExecValue(build / "bin/avrine") + " %u\n"));
  EXPECT_EQ(registerRun(build / "bin/avrine"), DesktopEntryChange::none) << "already there";

  // Another build of the same user moves the entry to itself.
  const auto other = dir / "src/other";
  // Only the entry is written for this second build, not a program, and registration still
  // succeeds.
  test::writeFile(other / "resources/desktop/avrine.desktop", shippedEntry());
  EXPECT_EQ(registerRun(other / "bin/avrine"), DesktopEntryChange::written);
  EXPECT_THAT(test::readFile(userEntry), HasSubstr((other / "bin/avrine").string()));

  // Installed: the build's entry goes, whichever of the two runs next, and none comes back.
  test::writeFile(folders.system[0] / "avrine.desktop", shippedEntry());
  // The system entry now exists, so the user's copy, last written by the other build, is removed
  // even though this run belongs to a different one.
  EXPECT_EQ(registerRun(build / "bin/avrine"), DesktopEntryChange::removed);
  EXPECT_FALSE(std::filesystem::exists(userEntry));
  EXPECT_EQ(registerRun(build / "bin/avrine"), DesktopEntryChange::none);
  EXPECT_FALSE(std::filesystem::exists(userEntry));
}

// A build folder whose path holds what no desktop entry can carry writes none (GLib would not load it) and
// says which character stands in the way.
TEST_F(DesktopEntryRegistration, ABuildFolderPathNoEntryCanCarryIsRefusedByItsCharacter) {
  // In UTF-8 the byte 0xE9 must be followed by two continuation bytes; here a slash follows, so
  // the path is not valid text and the message gives the byte in hex.
  for (const auto& [folder, named] : {std::pair{"100%", "“%”"}, std::pair{"caf\xe9", "the byte 0xE9 (not UTF-8)"}}) {
    const auto odd = dir / "src" / folder;
    test::writeFile(odd / "resources/desktop/avrine.desktop", shippedEntry());
    std::string error;
    EXPECT_EQ(registerBuildFolderDesktopEntry(odd / "bin/avrine", "avrine.desktop", folders, &error),
              DesktopEntryChange::none);
    // The message ends with the folder holding the program, not with the program's own path.
    EXPECT_EQ(error, std::string("the build folder's path holds ") + named +
                         ", which desktop entries cannot carry: " + (odd / "bin").string());
    EXPECT_FALSE(std::filesystem::exists(userEntry));
  }
}

TEST_F(DesktopEntryRegistration, TheUsersOwnEntryAndAnInstalledRunChangeNothing) {
  // This entry carries no sign of coming from a build, so it is kept byte for byte.
  test::writeFile(userEntry, "[Desktop Entry]\nExec=my-own-avrine %u\n");
  EXPECT_EQ(registerRun(build / "bin/avrine"), DesktopEntryChange::none);
  EXPECT_EQ(test::readFile(userEntry), "[Desktop Entry]\nExec=my-own-avrine %u\n");

  // Cleared first, so the check below shows that the installed run creates no user entry, not
  // merely that it leaves one alone.
  std::filesystem::remove(userEntry);
  test::writeFile(folders.system[0] / "avrine.desktop", shippedEntry());
  EXPECT_EQ(registerRun(dir / "usr/bin/avrine"), DesktopEntryChange::none);
  EXPECT_FALSE(std::filesystem::exists(userEntry));
}

}  // namespace
}  // namespace avrine::test_desktop_entry
