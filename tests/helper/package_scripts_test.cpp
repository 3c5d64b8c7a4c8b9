#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace avrine::test_package_scripts {
namespace {

namespace fs = std::filesystem;

const std::string kUnit = std::string(AVRINE_HELPER_ID) + ".service";

// Runs one maintainer script of the package on the system under `root`, as dpkg does with DPKG_ROOT.
int runScript(const fs::path& root, const std::string& script, const std::string& action) {
  const fs::path file = test::binaryDir() / "debian" / script;
  const std::string command = "DPKG_ROOT='" + root.string() + "' sh '" + file.string() + "' " + action;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Everything below `root` that is not a folder.
std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory() || e.is_symlink()) out.push_back(e.path().lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A purge of the package with the helper enabled (the user's drop-in, the enable link, the thresholds it
// kept) leaves nothing of it behind; a helper a build folder installed under /etc is that build's, and
// stays with everything it needs.
TEST(PackageScripts, APurgeWithTheHelperEnabledLeavesNothingBehind) {
  struct Case {
    const char* what;
    bool buildFolderUnit;
    std::vector<std::string> left;  // sorted
  };
  const std::vector<Case> cases = {
      {"the package's helper", false, {"etc/keep.conf"}},
      {"a build folder's helper", true,
       {"etc/keep.conf", "etc/systemd/system/multi-user.target.wants/" + kUnit, "etc/systemd/system/" + kUnit,
        "etc/systemd/system/" + kUnit + ".d/allowed-user.conf",
        "var/lib/" + std::string(AVRINE_HELPER_ID) + "/thresholds.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    const fs::path etc = root / "etc/systemd/system";
    test::writeFile(root / "etc/keep.conf", "someone else's\n");
    test::writeFile(etc / (kUnit + ".d") / "allowed-user.conf",
                    "[Service]\nEnvironment=AVRINE_HELPER_ALLOWED_UID=1000\n");
    const fs::path unit = c.buildFolderUnit ? etc / kUnit : fs::path("/lib/systemd/system") / kUnit;
    if (c.buildFolderUnit) test::writeFile(unit, "# Installed by Avrine from a build folder.\n[Unit]\n");
    fs::create_directories(etc / "multi-user.target.wants");
    fs::create_symlink(unit, etc / "multi-user.target.wants" / kUnit);
    test::writeFile(root / "var/lib" / AVRINE_HELPER_ID / "thresholds.json", "{}");

    EXPECT_EQ(runScript(root.path(), "prerm", "remove"), 0);
    EXPECT_EQ(runScript(root.path(), "postrm", "remove"), 0);
    EXPECT_EQ(runScript(root.path(), "postrm", "purge"), 0);
    EXPECT_EQ(filesUnder(root.path()), c.left);
  }
}

// An upgrade keeps the helper enabled and its files where they are.
TEST(PackageScripts, AnUpgradeKeepsTheHelperEnabled) {
  test::TempDir root;
  const fs::path etc = root / "etc/systemd/system";
  test::writeFile(etc / (kUnit + ".d") / "allowed-user.conf", "[Service]\n");
  fs::create_directories(etc / "multi-user.target.wants");
  fs::create_symlink(fs::path("/lib/systemd/system") / kUnit, etc / "multi-user.target.wants" / kUnit);
  const auto before = filesUnder(root.path());
  EXPECT_EQ(runScript(root.path(), "prerm", "upgrade 0.2.0"), 0);
  EXPECT_EQ(runScript(root.path(), "postrm", "upgrade 0.2.0"), 0);
  EXPECT_EQ(runScript(root.path(), "postinst", "configure 0.1.0"), 0);
  EXPECT_EQ(filesUnder(root.path()), before);
}

}  // namespace
}  // namespace avrine::test_package_scripts
