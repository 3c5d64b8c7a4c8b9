/*
 * Runs installs and removals of the helper's systemd service against a scratch folder standing for
 * the system's root, with a scripted runner recording the systemctl commands instead of running
 * them. planHelperInstall and planHelperRemoval work out what to do, and applyHelperInstall and
 * applyHelperRemoval carry it out, returning nullopt on success and a message otherwise. The tests
 * then compare the tree, the file contents and the recorded commands. A plan made with the root
 * also reflects what is installed at that moment, so the starting state has to be in place before
 * planning.
 */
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

// Permission bits with setuid, setgid and sticky, without the file type. A file that cannot be
// examined gives 0, so a missing one shows up as a wrong mode.
unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file under `root`, as paths of the system it stands for.
std::vector<std::string> filesUnder(const std::filesystem::path& root) {
  std::vector<std::string> out;
  // Directories are left out, so a folder left behind empty does not show in the list; tests that
  // care about folders check them separately.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back("/" + e.path().lexically_relative(root).string());
  // Directory iteration has no fixed order, while ElementsAre compares position by position.
  std::sort(out.begin(), out.end());
  return out;
}

// Flattens each recorded run into one line, program and arguments joined by single spaces without
// quoting: "/usr/bin/systemctl" with {"daemon-reload"} becomes "/usr/bin/systemctl daemon-reload".
// The lines keep the order of the runs, which the tests rely on.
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
  // Declared first because the paths below are initialised from it, and members are initialised in
  // declaration order.
  test::TempDir dir;
  std::filesystem::path root = dir / "root";
  // Outside `root`, so it never appears in filesUnder(root), and an install has to copy it in.
  std::filesystem::path builtHelper = dir / "home/u/avrine/build/release/bin/avrine-helper";
  // No file is created here; the tests use the app's path only as text that ends up in the unit.
  std::filesystem::path builtApp = dir / "home/u/avrine/build/release/bin/avrine";
  // Holds the paths as the running system would see them, without the scratch root; the root is
  // passed separately when a plan is applied.
  HelperLayout layout;
  // A run without a script counts as a success, so only the failure test has to script outcomes.
  ScriptedChildRunner runner;

  void SetUp() override {
    test::writeFile(builtHelper, "the built helper");
    test::writeFile(root / "usr/libexec/avrine/avrine-helper", "the packaged helper");
    test::writeFile(root / ("usr/lib/systemd/system/" + kUnit), "the packaged unit");
  }

  // Reads the unit in /etc, which a build folder's install writes, not the packaged one under
  // /usr/lib.
  std::string unitText() const { return test::readFile(root / ("etc/systemd/system/" + kUnit)); }
};

TEST_F(HelperSetup, FromABuildFolderTheHelperAndAUnitServingThatAppAreInstalled) {
  const auto plan = planHelperInstall(HelperInstallKind::buildFolder, layout, builtHelper, builtApp, 1000);
  ASSERT_TRUE(plan);
  ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);

  // The unit's name is a prefix of its drop-in folder's name, so it sorts first. Both packaged
  // files are still listed: this install adds its own copies beside them.
  EXPECT_THAT(filesUnder(root),
              ElementsAre("/etc/systemd/system/" + kUnit, "/etc/systemd/system/" + kUnit + ".d/allowed-user.conf",
                          "/usr/lib/systemd/system/" + kUnit, "/usr/libexec/avrine/avrine-helper",
                          "/usr/local/libexec/avrine/avrine-helper"));
  EXPECT_EQ(test::readFile(root / "usr/local/libexec/avrine/avrine-helper"), "the built helper");
  EXPECT_EQ(modeOf(root / "usr/local/libexec/avrine/avrine-helper"), 0755u);
  EXPECT_EQ(modeOf(root / ("etc/systemd/system/" + kUnit)), 0644u);
  EXPECT_EQ(test::readFile(root / "usr/libexec/avrine/avrine-helper"), "the packaged helper") << "left alone";

  const std::string unit = unitText();
  // The user id stays a variable in the unit and gets its value from the drop-in checked below, so
  // the two names must match. The newlines at both ends of the expected text make it match a whole
  // line, with nothing added after the app's path.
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
  // The reload comes first so that systemd knows the newly written unit and drop-in before it is
  // told to enable and start the service.
  EXPECT_THAT(systemctlRuns(runner),
              ElementsAre("/usr/bin/systemctl daemon-reload", "/usr/bin/systemctl enable --now -- " + kUnit));
}

TEST_F(HelperSetup, FromThePackageOnlyTheUsersDropInIsAdded) {
  // The packaged helper and unit are already in place, so the app's path is not needed: nothing is
  // written except the drop-in with the user id.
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
    // Taken anew for each kind: both rounds share one root, so the second also starts from
    // whatever the first removal left.
    const auto before = filesUnder(root);
    // Someone else's file in a folder the install shares.
    test::writeFile(root / "etc/systemd/system/other.service", "not ours");
    const auto plan = planHelperInstall(c.kind, layout, builtHelper, builtApp, 1000);
    ASSERT_TRUE(plan);
    ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);
    // A runner of its own keeps the removal's commands apart from the install's, which pile up in
    // `runner` over both rounds.
    ScriptedChildRunner removing;
    EXPECT_EQ(applyHelperRemoval(planHelperRemoval(layout, root), root, removing), std::nullopt);
    // The test takes its own file away, since `before` was listed without it.
    std::filesystem::remove(root / "etc/systemd/system/other.service");
    EXPECT_EQ(filesUnder(root), before);
    // `before` lists files only, so an empty drop-in or helper folder left behind would go
    // unnoticed without these checks.
    EXPECT_FALSE(std::filesystem::exists(root / ("etc/systemd/system/" + kUnit + ".d")));
    EXPECT_FALSE(std::filesystem::exists(root / "usr/local/libexec/avrine"));
    EXPECT_TRUE(std::filesystem::exists(root / "etc/systemd/system")) << "a system folder stays";
    EXPECT_THAT(systemctlRuns(removing),
                ElementsAre("/usr/bin/systemctl disable --now -- " + kUnit, "/usr/bin/systemctl daemon-reload"));
  }
}

TEST_F(HelperSetup, RemovalLeavesAUnitItDidNotWriteAndFilesBesideTheHelper) {
  test::writeFile(root / ("etc/systemd/system/" + kUnit), "[Service]\nExecStart=/opt/mine\n");
  // This is the very path a build folder's install writes to, yet the helper stays because the
  // unit beside it is foreign. After an install whose unit was deleted, the helper does go, as a
  // later test shows.
  test::writeFile(root / "usr/local/libexec/avrine/avrine-helper", "someone's own build");
  ScriptedChildRunner removing;
  EXPECT_EQ(applyHelperRemoval(planHelperRemoval(layout, root), root, removing), std::nullopt);
  EXPECT_EQ(unitText(), "[Service]\nExecStart=/opt/mine\n");
  EXPECT_EQ(test::readFile(root / "usr/local/libexec/avrine/avrine-helper"), "someone's own build");

  // Installed from a build folder, with a file of someone else's beside the helper: the folder stays.
  const auto plan = planHelperInstall(HelperInstallKind::buildFolder, layout, builtHelper, builtApp, 1000);
  // The install writes its own unit and helper over the two foreign files from above, so the
  // removal that follows has something it recognises as its own.
  ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);
  test::writeFile(root / "usr/local/libexec/avrine/notes.txt", "mine");
  EXPECT_EQ(applyHelperRemoval(planHelperRemoval(layout, root), root, removing), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(root / "usr/local/libexec/avrine/avrine-helper"));
  EXPECT_EQ(test::readFile(root / "usr/local/libexec/avrine/notes.txt"), "mine");
}

TEST_F(HelperSetup, AFailingSystemctlStopsTheInstallAndIsReported) {
  // Outcomes are used up in the order of the runs: the reload succeeds and the enable exits with
  // 1, so the message names the enable.
  runner.script({ScriptedChildRunner::exits(0), ScriptedChildRunner::exits(1)});
  const auto plan = planHelperInstall(HelperInstallKind::package, layout, builtHelper, builtApp, 1000);
  EXPECT_EQ(applyHelperInstall(*plan, root, runner), "/usr/bin/systemctl enable --now -- " + kUnit + " failed (status 1)");
  // A program that cannot be started is reported differently from one that exits with a failure:
  // the message carries the start error instead of a status.
  ScriptedChildRunner missing;
  missing.script({ScriptedChildRunner::failsToStart("No such file or directory")});
  EXPECT_EQ(applyHelperInstall(*plan, root, missing), "cannot run /usr/bin/systemctl: No such file or directory");
  // The reload was the first command and failed, so the enable was never tried.
  EXPECT_EQ(missing.runs().size(), 1u);
}

// Installing over an install already there: a running helper would keep serving the old app, user and
// program, so whatever changes is named and the helper restarted; the package's enable takes away a build
// folder's unit that would override the package's own; the same install again changes nothing.
TEST_F(HelperSetup, AnInstallOverAnotherRestartsTheHelperAndSaysWhatItReplaced) {
  // Plans against the current root and applies at once, returning what the plan says it replaces
  // and the commands run. Each call has a fresh runner, so the commands belong to that install
  // alone.
  const auto install = [&](HelperInstallKind kind, const std::filesystem::path& app, uid_t uid) {
    ScriptedChildRunner systemctl;
    const auto plan = planHelperInstall(kind, layout, builtHelper, app, uid, root);
    EXPECT_TRUE(plan);
    // ASSERT_TRUE returns without a value and cannot be used in a lambda that returns one, so a
    // missing plan is left by hand before it is dereferenced.
    if (!plan) return std::pair{std::vector<std::string>{}, std::vector<std::string>{}};
    EXPECT_EQ(applyHelperInstall(*plan, root, systemctl), std::nullopt);
    return std::pair{plan->replaced, systemctlRuns(systemctl)};
  };
  const std::string reload = "/usr/bin/systemctl daemon-reload", enable = "/usr/bin/systemctl enable --now -- " + kUnit,
                    restart = "/usr/bin/systemctl restart -- " + kUnit;
  const std::string restarted = "restarted " + kUnit + " to serve what was installed";

  auto [replaced, runs] = install(HelperInstallKind::buildFolder, builtApp, 1000);
  EXPECT_THAT(replaced, ElementsAre()) << "nothing was there";
  EXPECT_THAT(runs, ElementsAre(reload, enable));

  // Same helper, app and user as before, so nothing is named and no restart follows.
  std::tie(replaced, runs) = install(HelperInstallKind::buildFolder, builtApp, 1000);
  EXPECT_THAT(replaced, ElementsAre()) << "the same install again";
  EXPECT_THAT(runs, ElementsAre(reload, enable));

  // A second build folder, run by another user, with a helper built anew.
  const auto otherApp = dir / "home/v/avrine/build/bin/avrine";
  // Together with the other app and user, this changes all three installed files, so each gets its
  // own line, and the restart comes last.
  test::writeFile(builtHelper, "the helper built again");
  std::tie(replaced, runs) = install(HelperInstallKind::buildFolder, otherApp, 1001);
  EXPECT_THAT(replaced, ElementsAre("replaced /usr/local/libexec/avrine/avrine-helper",
                                    "replaced /etc/systemd/system/" + kUnit + ", which served " + builtApp.string(),
                                    "replaced /etc/systemd/system/" + kUnit + ".d/allowed-user.conf, which named user 1000",
                                    restarted));
  EXPECT_THAT(runs, ElementsAre(reload, enable, restart));
  EXPECT_THAT(unitText(), HasSubstr("--app-path \"" + otherApp.string() + "\""));

  // The package's enable: its own unit serves again, not the build folder's in /etc.
  std::tie(replaced, runs) = install(HelperInstallKind::package, "/ignored", 1001);
  // The user is still 1001, so the drop-in is unchanged and not named; removing the overriding
  // unit is enough to require a restart.
  EXPECT_THAT(replaced, ElementsAre("removed /etc/systemd/system/" + kUnit + ", a build folder's unit serving " +
                                        otherApp.string() + ", which overrode the package's",
                                    restarted));
  EXPECT_THAT(runs, ElementsAre(reload, enable, restart));
  // The build folder's helper under /usr/local is gone as well, though the list above names only
  // its unit.
  EXPECT_THAT(filesUnder(root), ElementsAre("/etc/systemd/system/" + kUnit + ".d/allowed-user.conf",
                                            "/usr/lib/systemd/system/" + kUnit, "/usr/libexec/avrine/avrine-helper"));
}

// A masked unit is the administrator's word: neither install nor enable replaces or starts it, in any form
// systemd reads as masked (`systemctl --root` says "masked" for each).
TEST_F(HelperSetup, AMaskedUnitIsRefusedAndLeftAlone) {
  struct Form {
    const char* name;
    std::function<void(const std::filesystem::path& unit)> make;
    const char* how;
  };
  // Three steps up from etc/systemd/system reach the root, so "../../../dev/null" is /dev/null.
  // Six steps go past it, but on a running system ".." at / stays at /, so that link means
  // /dev/null too. In the scratch folder the same path would leave `root`, so it has to be judged
  // as the system would see it.
  const Form forms[] = {
      {"an absolute link to /dev/null", [](const auto& unit) { std::filesystem::create_symlink("/dev/null", unit); },
       "it leads to /dev/null"},
      {"a relative link to /dev/null",
       [](const auto& unit) { std::filesystem::create_symlink("../../../dev/null", unit); }, "it leads to /dev/null"},
      {"a relative link that climbs above the root",
       [](const auto& unit) { std::filesystem::create_symlink("../../../../../../dev/null", unit); },
       "it leads to /dev/null"},
      {"an empty unit file", [](const auto& unit) { test::writeFile(unit, ""); }, "it is empty"},
      {"a link to an empty file",
       [](const auto& unit) {
         test::writeFile(unit.parent_path() / "empty.service", "");
         std::filesystem::create_symlink("empty.service", unit);
       },
       "it leads to an empty file"},
  };
  for (const char* folder : {"etc/systemd/system", "run/systemd/system"}) {
    for (const auto& form : forms) {
      SCOPED_TRACE(std::string(folder) + ": " + form.name);
      std::filesystem::create_directories(root / folder);
      form.make(root / folder / kUnit);
      for (const auto kind : {HelperInstallKind::buildFolder, HelperInstallKind::package}) {
        ScriptedChildRunner systemctl;
        // Planning still succeeds; the refusal comes when the plan is applied, before any file is
        // written or command run.
        const auto plan = planHelperInstall(kind, layout, builtHelper, builtApp, 1000, root);
        ASSERT_TRUE(plan);
        EXPECT_EQ(applyHelperInstall(*plan, root, systemctl),
                  "/" + std::string(folder) + "/" + kUnit + " masks the helper (" + form.how +
                      "); unmask it first: systemctl unmask " + kUnit);
        EXPECT_TRUE(systemctl.runs().empty());
        EXPECT_FALSE(std::filesystem::exists(root / "usr/local/libexec/avrine"));
        EXPECT_FALSE(std::filesystem::exists(root / ("etc/systemd/system/" + kUnit + ".d")));
        std::error_code ec;
        // is_symlink looks at the link itself, so a link whose target does not exist still counts.
        // With an error code, file_size does not throw on a missing file but returns a huge value,
        // which fails the comparison with 0.
        EXPECT_TRUE(std::filesystem::is_symlink(root / folder / kUnit) ||
                    std::filesystem::file_size(root / folder / kUnit, ec) == 0);
      }
      // Removes the link, not its target. The next line does nothing for the forms that made no
      // empty.service.
      std::filesystem::remove(root / folder / kUnit);
      std::filesystem::remove(root / folder / "empty.service");
    }
  }
  // A link to a unit of substance masks nothing.
  std::filesystem::create_directories(root / "run/systemd/system");
  test::writeFile(root / "run/systemd/system/elsewhere.service", "[Service]\n");
  std::filesystem::create_symlink("elsewhere.service", root / "run/systemd/system" / kUnit);
  EXPECT_EQ(helperUnitMasked(layout, root), std::nullopt);
}

// The unit is gone already (removed by hand, or a removal cut short): the helper it ran goes all the same.
TEST_F(HelperSetup, RemovalTakesTheBuildFoldersHelperAlsoWhenItsUnitIsGone) {
  const auto plan = planHelperInstall(HelperInstallKind::buildFolder, layout, builtHelper, builtApp, 1000, root);
  ASSERT_EQ(applyHelperInstall(*plan, root, runner), std::nullopt);
  // The drop-in and the helper remain, as after a removal cut short; the list at the end shows
  // that both go.
  std::filesystem::remove(root / ("etc/systemd/system/" + kUnit));
  ScriptedChildRunner removing;
  EXPECT_EQ(applyHelperRemoval(planHelperRemoval(layout, root), root, removing), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(root / "usr/local/libexec/avrine"));
  EXPECT_THAT(filesUnder(root), ElementsAre("/usr/lib/systemd/system/" + kUnit, "/usr/libexec/avrine/avrine-helper"));
}

TEST(HelperUnitText, PathsAreOneQuotedWordOrRefused) {
  struct Case {
    std::string app;
    std::optional<std::string> word;
  };
  // systemd expands % and $ and reads quotes and backslashes itself, so each is escaped to stand
  // for itself: 100% becomes 100%%, $HOME becomes $$HOME, a quote gets a backslash and a backslash
  // is doubled. Spaces need only the surrounding quotes. Refused are a relative path, a lone 0xE9
  // byte, which is not valid UTF-8, a tab, and a newline, which would end the ExecStart line and
  // turn the rest into a directive.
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
    // Has to stop the test on a mismatch, because `c.word` is dereferenced below whenever there is
    // a unit.
    ASSERT_EQ(unit.has_value(), c.word.has_value());
    if (unit) {
      EXPECT_THAT(*unit, HasSubstr(" --app-path " + *c.word + "\n"));
    }
    // A path the unit text refuses yields no plan at all, so nothing can be applied from it.
    EXPECT_EQ(planHelperInstall(HelperInstallKind::buildFolder, HelperLayout{}, "/b/avrine-helper", c.app, 1000)
                  .has_value(),
              c.word.has_value());
  }
}

}  // namespace
}  // namespace avrine::test_helper_setup
