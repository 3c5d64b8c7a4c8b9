/*
 * Exercises a login item whose whole state is one desktop file in the autostart folder:
 * registering writes it, unregistering removes it, and the status is worked out from what is on
 * disk. The fixture points XDG_CONFIG_HOME at a temporary folder, so the entry lands where each
 * test can read, replace or block it. Registering answers directly, while unregistering answers
 * through a callback that the manual run loop has to deliver. Two table tests cover the text rules
 * underneath: when an entry counts as hidden, and how a path becomes an Exec value or is refused.
 */
#include "platform/services/xdg_login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_xdg_login_item {
namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // Keeps the name as a bare pointer, so it must outlive the object. The old value is copied
  // before the change because setenv or unsetenv may invalidate what getenv returned. A null value
  // unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Member order matters: the folder must exist before its path goes into the environment, and the
// clock and loop before the item that uses them.
struct LoginItem : ::testing::Test {
  test::TempDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", dir.path().c_str()};
  FakeClock clock;
  ManualRunLoop loop{clock};
  XdgLoginItem item{"org.avrine.Avrine", "/opt/Avrine/bin/avrine", loop};
  std::filesystem::path entry = dir / "autostart/org.avrine.Avrine.desktop";

  // Returns the error handed to the callback. Since nullopt means success, the call count is what
  // tells a success from a callback that never ran; it must be 0 until the loop runs, then exactly
  // 1.
  std::optional<ServiceError> unregister() {
    int calls = 0;
    std::optional<ServiceError> result;
    item.unregisterService([&](std::optional<ServiceError> e) { ++calls, result = std::move(e); });
    EXPECT_EQ(calls, 0);
    loop.runPending();
    EXPECT_EQ(calls, 1);
    return result;
  }
};

TEST_F(LoginItem, RegisterWritesAnAutostartEntryAndUnregisterRemovesIt) {
  EXPECT_EQ(item.entryPath(), entry);
  EXPECT_EQ(item.status(), ServiceStatus::notRegistered);

  EXPECT_EQ(item.registerService(), std::nullopt);
  EXPECT_EQ(item.status(), ServiceStatus::enabled);
  EXPECT_EQ(test::readFile(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Avrine\n"
            "Exec=/opt/Avrine/bin/avrine\n");
  struct stat st {};
  ASSERT_EQ(stat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "autostart"), {}), 1) << "no temporary left";

  EXPECT_EQ(item.registerService(), std::nullopt) << "registering twice is harmless";
  EXPECT_EQ(unregister(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(item.status(), ServiceStatus::notRegistered);
  EXPECT_EQ(unregister(), std::nullopt) << "nothing to remove is no failure";
}

TEST_F(LoginItem, HiddenEntryCountsAsOffAndRegisteringReplacesIt) {
  // The file exists here, so the status below shows that presence alone does not count as enabled.
  test::writeFile(entry, "[Desktop Entry]\nType=Application\nExec=/usr/bin/avrine\nHidden=true\n");
  EXPECT_EQ(item.status(), ServiceStatus::notRegistered);
  EXPECT_EQ(item.registerService(), std::nullopt);
  EXPECT_EQ(item.status(), ServiceStatus::enabled);
  EXPECT_EQ(test::readFile(entry).find("Hidden"), std::string::npos);
}

TEST(DesktopEntry, HiddenIsReadFromTheDesktopEntryGroupOnly) {
  struct Row {
    const char* content;
    bool hidden;
  };
  const Row rows[] = {
      {"[Desktop Entry]\nExec=x\n", false},
      {"[Desktop Entry]\nHidden=true\n", true},
      {"[Desktop Entry]\nHidden = true \n", true},
      {"[Desktop Entry]\r\nHidden=true\r\n", true},
      {"[Desktop Entry]\nHidden=false\n", false},
      {"[Desktop Entry]\nHidden=True\n", false},  // booleans are lower case
      {"[Desktop Entry]\n# Hidden=true\n", false},
      {"[Desktop Entry]\nX-Hidden=true\n", false},
      {"[Desktop Action quit]\nHidden=true\n[Desktop Entry]\nExec=x\n", false},
      {"[Desktop Entry]\nHidden=true\nHidden=false\n", false},
  };
  for (const Row& row : rows) EXPECT_EQ(desktopEntryHidden(row.content), row.hidden) << row.content;
}

// Escaping happens in two layers: quoting puts a backslash before a double quote, backtick, dollar
// sign or backslash, then each backslash is doubled for the file's string format. So $HOME gets
// two backslashes in front, and the single backslash in a\b becomes four. A space or semicolon
// only brings the quotes, and nullopt marks a path that is refused.
TEST(DesktopEntry, ExecValueQuotesAndEscapesThePath) {
  struct Row {
    const char* path;
    std::optional<std::string> exec;
  };
  const Row rows[] = {
      {"/usr/bin/avrine", "/usr/bin/avrine"},
      {"/home/ann/My Apps/avrine", R"("/home/ann/My Apps/avrine")"},
      {"/opt/$HOME/avrine", R"("/opt/\\$HOME/avrine")"},
      {"/opt/a\"b`c/avrine", R"("/opt/a\\"b\\`c/avrine")"},
      {"/opt/a\\b/avrine", R"("/opt/a\\\\b/avrine")"},
      {"/opt/a;rm -rf ~/avrine", R"("/opt/a;rm -rf ~/avrine")"},
      {"/opt/café/avrine", "/opt/café/avrine"},
      {"/opt/100%/avrine", std::nullopt},
      {"/opt/%f dir/avrine", std::nullopt},
      {"/opt/caf\xe9/avrine", std::nullopt},
      {"avrine", std::nullopt},
      {"/opt/a\nExec=/bin/evil", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(desktopExecValue(row.path), row.exec) << row.path;
}

TEST_F(LoginItem, AnUnusablePathIsRefusedAndWritesNothing) {
  // Shares the fixture's id, so a write would land at the same entry, where the newline would turn
  // the rest of the path into a Hidden line of its own.
  XdgLoginItem bad{"org.avrine.Avrine", "/opt/a\nHidden=true", loop};
  EXPECT_TRUE(bad.registerService().has_value());
  EXPECT_FALSE(std::filesystem::exists(entry));
  // GLib would ignore an entry with these while the registration said it worked: the refusal names them.
  for (const auto& [path, named] : {std::pair{"/opt/100%/avrine", "“%”"},
                                    std::pair{"/opt/caf\xe9/avrine", "the byte 0xE9 (not UTF-8)"}}) {
    XdgLoginItem item{"org.avrine.Avrine", path, loop};
    const auto refused = item.registerService();
    ASSERT_TRUE(refused.has_value()) << path;
    EXPECT_NE(refused->description.find(std::string("The app’s path holds ") + named), std::string::npos)
        << refused->description;
    EXPECT_FALSE(std::filesystem::exists(entry));
  }
}

TEST_F(LoginItem, WriteFailureIsReported) {
  // A regular file takes the folder's name, so the entry cannot be created beneath it.
  test::writeFile(dir / "autostart", "a file where the folder should be");
  const auto error = item.registerService();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->description.find("autostart"), std::string::npos) << error->description;
  EXPECT_EQ(item.status(), ServiceStatus::notRegistered);
}

TEST_F(LoginItem, ConfigFolderFallsBackToHomeAndIsMissingWithoutEither) {
  test::TempDir home;
  ScopedEnv homeEnv("HOME", home.path().c_str());
  {
    // The item was built under the fixture's setting, yet its path follows this one: the
    // environment is looked up at each call. A relative value is passed over in favour of HOME.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(item.entryPath(), home / ".config/autostart/org.avrine.Avrine.desktop");
  }
  {
    ScopedEnv empty("XDG_CONFIG_HOME", "");
    EXPECT_EQ(item.entryPath(), home / ".config/autostart/org.avrine.Avrine.desktop");
  }
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(item.entryPath(), std::nullopt);
  EXPECT_EQ(item.status(), ServiceStatus::notFound);
  EXPECT_TRUE(item.registerService().has_value());
  // Having no folder at all is an error, unlike a missing entry in a known folder, which
  // unregisters without one.
  EXPECT_TRUE(unregister().has_value());
}

}  // namespace
}  // namespace avrine::test_xdg_login_item
