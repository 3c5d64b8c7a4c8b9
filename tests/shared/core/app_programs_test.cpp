/*
 * Checks how the path of the app's main program and the paths of its companion programs map to
 * each other, both in a flat build folder and under an installed prefix. companionProgram leads
 * from the app to a companion, appProgramFor leads back, and a path that names no companion is
 * answered with itself.
 */
#include "shared/core/app_programs.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace avrine::test_app_programs {
namespace {

namespace fs = std::filesystem;

TEST(AppPrograms, ABuildFolderKeepsThemSideBySide) {
  test::TempDir dir;
  const fs::path bin = dir.path() / "build/bin";
  fs::create_directories(bin);
  // The three programs exist here as files side by side. The installed case below creates none,
  // and there the same call answers with a separate folder.
  for (const char* name : {"avrine", "avrine-gui", "avrine-headless"}) test::writeFile(bin / name, "");
  EXPECT_EQ(companionProgram(bin / "avrine", kGuiProgram), bin / "avrine-gui");
  EXPECT_EQ(companionProgram(bin / "avrine", kHeadlessProgram), bin / "avrine-headless");
  EXPECT_EQ(appProgramFor(bin / "avrine-gui"), bin / "avrine");
  EXPECT_EQ(appProgramFor(bin / "avrine-headless"), bin / "avrine");
}

TEST(AppPrograms, AnInstalledAppAndTheProgramsItRunsFindEachOther) {
  test::TempDir dir;
  const fs::path app = dir.path() / "prefix/bin/avrine";
  for (const auto program : {kGuiProgram, kHeadlessProgram}) {
    const fs::path companion = companionProgram(app, program);
    EXPECT_EQ(companion.filename(), program);
    EXPECT_EQ(companion.parent_path().filename(), "avrine");  // the app's own folder of internal programs
    EXPECT_NE(companion.parent_path(), app.parent_path());
    EXPECT_EQ(appProgramFor(companion), app);
  }
}

TEST(AppPrograms, AnyOtherProgramIsItsOwnApp) {
  for (const fs::path exe : {"/usr/bin/avrine", "/opt/Avrine/bin/avrine", "/build/bin/test_app_main"})
    EXPECT_EQ(appProgramFor(exe), exe);
}

}  // namespace
}  // namespace avrine::test_app_programs
