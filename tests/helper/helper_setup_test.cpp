#include "helper/helper_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_support.h"

namespace avrine::test_helper_setup {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kUnit = AVRINE_HELPER_ID ".service";

unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file under `root`, as paths of the system it stands for.
std::vector<std::string> filesUnder(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back("/" + e.path().lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> systemctlRuns(const ScriptedChildRunner& runner) {
  std::vector<std::string> out;
  for (const auto& run : runner.runs()) {
    std::string line = run.program;
    for (const auto& a : run.arguments) line += " " + a;
    out.push_back(line);
  }
  return out;
}

// The system's root as a scratch folder: the package's files already there, the built helper in a home.
struct HelperSetup : ::testing::Test {
  test::TempDir dir;
  std::filesystem::path root = dir / "root";
  std::filesystem::path builtHelper = dir / "home/u/avrine/build/release/bin/avrine-helper";
  std::filesystem::path builtApp = dir / "home/u/avrine/build/release/bin/avrine";
  HelperLayout layout;
  ScriptedChildRunner runner;

  void SetUp() override {
    test::writeFile(builtHelper, "the built helper");
    test::writeFile(root / "usr/libexec/avrine/avrine-helper", "the packaged helper");
    test::writeFile(root / ("usr/lib/systemd/system/" + kUnit), "the packaged unit");
  }

  std::string unitText() const { return test::readFile(root / ("etc/systemd/system/" + kUnit)); }
};

TEST_F(HelperSetup, FromABuildFolderTheHelperAndAUnitServingThatAppAreInstalled) {
  const auto plan = planHelperInstall(HelperInstallKind::buildFolder, layout, builtHelper, builtApp, 1000);
  ASSERT_TRUE(plan);
  ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);

  EXPECT_THAT(filesUnder(root),
              ElementsAre("/etc/systemd/system/" + kUnit, "/etc/systemd/system/" + kUnit + ".d/allowed-user.conf",
                          "/usr/lib/systemd/system/" + kUnit, "/usr/libexec/avrine/avrine-helper",
                          "/usr/local/libexec/avrine/avrine-helper"));
  EXPECT_EQ(test::readFile(root / "usr/local/libexec/avrine/avrine-helper"), "the built helper");
  EXPECT_EQ(modeOf(root / "usr/local/libexec/avrine/avrine-helper"), 0755u);
  EXPECT_EQ(modeOf(root / ("etc/systemd/system/" + kUnit)), 0644u);
  EXPECT_EQ(test::readFile(root / "usr/libexec/avrine/avrine-helper"), "the packaged helper") << "left alone";

  const std::string unit = unitText();
  EXPECT_THAT(unit, HasSubstr("\nExecStart=\"/usr/local/libexec/avrine/avrine-helper\" --socket /run/" AVRINE_HELPER_ID
                              "/helper.sock --allowed-uid ${AVRINE_HELPER_ALLOWED_UID} --app-path \"" +
                              builtApp.string() + "\"\n"));
  // The app's build stays visible to the helper's check of its peers, read-only.
  EXPECT_THAT(unit, HasSubstr("\nProtectHome=read-only\n"));
  // The thresholds found before the first change are kept where the strict file-system protection
  // still lets the helper write: its state folder, the default of --state-dir.
  EXPECT_THAT(unit, HasSubstr("\nProtectSystem=strict\n"));
  EXPECT_THAT(unit, HasSubstr("\nStateDirectory=" AVRINE_HELPER_ID "\nStateDirectoryMode=0700\n"));
  EXPECT_THAT(unit, HasSubstr("\nWantedBy=multi-user.target\n"));
  EXPECT_EQ(unit.find("@"), std::string::npos) << "no placeholder left";
  EXPECT_EQ(test::readFile(root / ("etc/systemd/system/" + kUnit + ".d/allowed-user.conf")),
            "[Service]\nEnvironment=AVRINE_HELPER_ALLOWED_UID=1000\n");
  EXPECT_THAT(systemctlRuns(runner),
              ElementsAre("/usr/bin/systemctl daemon-reload", "/usr/bin/systemctl enable --now -- " + kUnit));
}

TEST_F(HelperSetup, FromThePackageOnlyTheUsersDropInIsAdded) {
  const auto plan = planHelperInstall(HelperInstallKind::package, layout, root / "usr/libexec/avrine/avrine-helper",
                                      "/ignored", 1001);
  ASSERT_TRUE(plan);
  ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);
  EXPECT_THAT(filesUnder(root), ElementsAre("/etc/systemd/system/" + kUnit + ".d/allowed-user.conf",
                                            "/usr/lib/systemd/system/" + kUnit, "/usr/libexec/avrine/avrine-helper"));
  EXPECT_EQ(test::readFile(root / ("etc/systemd/system/" + kUnit + ".d/allowed-user.conf")),
            "[Service]\nEnvironment=AVRINE_HELPER_ALLOWED_UID=1001\n");
  EXPECT_THAT(systemctlRuns(runner),
              ElementsAre("/usr/bin/systemctl daemon-reload", "/usr/bin/systemctl enable --now -- " + kUnit));
}

TEST_F(HelperSetup, RemovalTakesAwayWhatTheInstallPutThereAndNothingElse) {
  struct Case {
    const char* name;
    HelperInstallKind kind;
  };
  for (const Case c : {Case{"build folder", HelperInstallKind::buildFolder}, Case{"package", HelperInstallKind::package}}) {
    SCOPED_TRACE(c.name);
    const auto before = filesUnder(root);
    // Someone else's file in a folder the install shares.
    test::writeFile(root / "etc/systemd/system/other.service", "not ours");
    const auto plan = planHelperInstall(c.kind, layout, builtHelper, builtApp, 1000);
    ASSERT_TRUE(plan);
    ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);
    ScriptedChildRunner removing;
    EXPECT_EQ(applyHelperRemoval(planHelperRemoval(layout, root), root, removing), std::nullopt);
    std::filesystem::remove(root / "etc/systemd/system/other.service");
    EXPECT_EQ(filesUnder(root), before);
    EXPECT_FALSE(std::filesystem::exists(root / ("etc/systemd/system/" + kUnit + ".d")));
    EXPECT_FALSE(std::filesystem::exists(root / "usr/local/libexec/avrine"));
    EXPECT_TRUE(std::filesystem::exists(root / "etc/systemd/system")) << "a system folder stays";
    EXPECT_THAT(systemctlRuns(removing),
                ElementsAre("/usr/bin/systemctl disable --now -- " + kUnit, "/usr/bin/systemctl daemon-reload"));
  }
}

TEST_F(HelperSetup, RemovalLeavesAUnitItDidNotWriteAndFilesBesideTheHelper) {
  test::writeFile(root / ("etc/systemd/system/" + kUnit), "[Service]\nExecStart=/opt/mine\n");
  test::writeFile(root / "usr/local/libexec/avrine/avrine-helper", "someone's own build");
  ScriptedChildRunner removing;
  EXPECT_EQ(applyHelperRemoval(planHelperRemoval(layout, root), root, removing), std::nullopt);
  EXPECT_EQ(unitText(), "[Service]\nExecStart=/opt/mine\n");
  EXPECT_EQ(test::readFile(root / "usr/local/libexec/avrine/avrine-helper"), "someone's own build");

  // Installed from a build folder, with a file of someone else's beside the helper: the folder stays.
  const auto plan = planHelperInstall(HelperInstallKind::buildFolder, layout, builtHelper, builtApp, 1000);
  ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);
  test::writeFile(root / "usr/local/libexec/avrine/notes.txt", "mine");
  EXPECT_EQ(applyHelperRemoval(planHelperRemoval(layout, root), root, removing), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(root / "usr/local/libexec/avrine/avrine-helper"));
  EXPECT_EQ(test::readFile(root / "usr/local/libexec/avrine/notes.txt"), "mine");
}

TEST_F(HelperSetup, AFailingSystemctlStopsTheInstallAndIsReported) {
  runner.script({ScriptedChildRunner::exits(0), ScriptedChildRunner::exits(1)});
  const auto plan = planHelperInstall(HelperInstallKind::package, layout, builtHelper, builtApp, 1000);
  EXPECT_EQ(applyHelperInstall(*plan, root, runner), "/usr/bin/systemctl enable --now -- " + kUnit + " failed (status 1)");
  ScriptedChildRunner missing;
  missing.script({ScriptedChildRunner::failsToStart("No such file or directory")});
  EXPECT_EQ(applyHelperInstall(*plan, root, missing), "cannot run /usr/bin/systemctl: No such file or directory");
  EXPECT_EQ(missing.runs().size(), 1u);
}

TEST(HelperUnitText, PathsAreOneQuotedWordOrRefused) {
  struct Case {
    std::string app;
    std::optional<std::string> word;
  };
  const Case cases[] = {
      {"/home/u/avrine/build/bin/avrine", "\"/home/u/avrine/build/bin/avrine\""},
      {"/home/u/my builds/avrine", "\"/home/u/my builds/avrine\""},
      {"/home/u/100%/$HOME/a\"b\\c", "\"/home/u/100%%/$$HOME/a\\\"b\\\\c\""},
      {"relative/avrine", std::nullopt},
      {"/home/u/caf\xe9/avrine", std::nullopt},
      {"/home/u/a\nExecStartPre=/bin/evil", std::nullopt},
      {"/home/u/a\tb", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    const auto unit = helperUnitText("/usr/local/libexec/avrine/avrine-helper", c.app, true);
    ASSERT_EQ(unit.has_value(), c.word.has_value());
    if (unit) {
      EXPECT_THAT(*unit, HasSubstr(" --app-path " + *c.word + "\n"));
    }
    EXPECT_EQ(planHelperInstall(HelperInstallKind::buildFolder, HelperLayout{}, "/b/avrine-helper", c.app, 1000)
                  .has_value(),
              c.word.has_value());
  }
}

}  // namespace
}  // namespace avrine::test_helper_setup
