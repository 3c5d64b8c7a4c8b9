/*
 * Checks where the app's modules are looked for, that one is loaded only at its first use, and
 * what a failed lookup says. The lookups open real modules from the build folder, and loading is a
 * state of the whole process. The first-use test must therefore run before the error test, which
 * opens avrine-archive as well.
 */
#include "platform/process/app_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/core/app_programs.h"
#include "platform/process/process_table.h"
#include "tests/support/test_support.h"

namespace avrine::test_app_modules {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The modules of a build folder, where this test program runs beside `avrine`.
fs::path builtModules() { return appModuleFolder(currentExecutable()); }

TEST(AppModules, AnInstalledAppAndTheProgramsItRunsShareOneFolderBelowThePrefix) {
  const fs::path prefix = "/opt/prefix";
  const fs::path folder = appModuleFolder(prefix / "bin/avrine");
  EXPECT_EQ(folder.filename(), "avrine");
  EXPECT_TRUE(folder.lexically_relative(prefix).string().starts_with("lib")) << folder;
  // Each companion's path is mapped back to the app program, and that must lead to the same folder
  // as the app itself.
  for (const auto program : {kGuiProgram, kHeadlessProgram})
    EXPECT_EQ(appModuleFolder(appProgramFor(companionProgram(prefix / "bin/avrine", program))), folder);
  // A build folder has them at the same place.
  for (const char* module : {"avrine-crypto.so", "avrine-archive.so"})
    EXPECT_TRUE(fs::exists(builtModules() / module)) << builtModules() / module;
}

TEST(AppModules, AModuleIsLoadedAtItsFirstUseAndKept) {
  // The kernel lists each file mapped into this process here, so the name appears once the module
  // is loaded.
  const auto mapped = [] { return test::readFile("/proc/self/maps").find("avrine-archive.so") != std::string::npos; };
  ASSERT_FALSE(mapped()) << "nothing of this program has used it yet";
  std::string error;
  void* first = moduleSymbol(builtModules(), "avrine-archive", "avrine_unpack_tarball", &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_TRUE(mapped());
  // This lookup is given no folder; getting the same address shows it reached the module already
  // loaded.
  EXPECT_EQ(appModuleSymbol("avrine-archive", "avrine_unpack_tarball", &error), first) << error;
}

TEST(AppModules, SaysWhyAModuleOrItsFunctionIsMissing) {
  test::TempDir dir;
  // An existing file that is no library, so loading fails for another reason than a missing file.
  test::writeFile(dir.path() / "avrine-broken.so", "not a library");
  const struct {
    fs::path folder;
    const char* module;
    const char* symbol;
    std::vector<std::string> said;
  } cases[] = {
      {dir.path(), "avrine-crypto", "avrine_crypto_functions",
       {"cannot load the module avrine-crypto", (dir.path() / "avrine-crypto.so").string(), "No such file"}},
      {dir.path(), "avrine-broken", "anything", {"cannot load the module avrine-broken", "avrine-broken.so"}},
      {builtModules(), "avrine-archive", "avrine_no_such_function", {"avrine-archive.so has no avrine_no_such_function"}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(moduleSymbol(c.folder, c.module, c.symbol, &error), nullptr) << c.module;
    // Only fragments are compared, since the rest of the message is the loader's own wording.
    for (const auto& part : c.said) EXPECT_THAT(error, HasSubstr(part)) << c.module;
  }
}

}  // namespace
}  // namespace avrine::test_app_modules
