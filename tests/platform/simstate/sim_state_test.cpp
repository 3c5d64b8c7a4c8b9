#include "platform/simstate/sim_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "tests/support/test_support.h"

namespace avrine::test_sim_state {
namespace {

namespace fs = std::filesystem;

// A user who owns nothing here.
constexpr uid_t kStranger = 65534;

bool isRegular(const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)); }

// The root helper works in a folder of the user's; what the user puts there must not make it write
// through a link, block on a pipe, read without end or take a file of someone else's for the state.
// Each row prepares the folder, then the helper side reads and changes the state.
TEST(SimStateFile, WhatTheUserPutsInTheFolderIsNeverFollowedWaitedOnOrReadWhole) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& victim)> prepare;
    bool changes;  // whether the change goes through
  };
  const Row rows[] = {
      {"a link at the temporary name", [](auto& f, auto& victim) { fs::create_symlink(victim, f / "state.json.tmp"); },
       true},
      {"a link at the lock", [](auto& f, auto& victim) { fs::create_symlink(victim, f / "state.json.lock"); }, false},
      {"a link at the lock to a file not there yet",
       [](auto& f, auto& victim) { fs::create_symlink(victim.string() + "-new", f / "state.json.lock"); }, false},
      {"a link at the state", [](auto& f, auto& victim) { fs::create_symlink(victim, f / "state.json"); }, true},
      {"a link to an endless device", [](auto& f, auto&) { fs::create_symlink("/dev/zero", f / "state.json"); }, true},
      {"a pipe at the state", [](auto& f, auto&) { ASSERT_EQ(::mkfifo((f / "state.json").c_str(), 0644), 0); }, true},
      {"a pipe at the lock", [](auto& f, auto&) { ASSERT_EQ(::mkfifo((f / "state.json.lock").c_str(), 0644), 0); },
       false},
      {"a pipe at the temporary name",
       [](auto& f, auto&) { ASSERT_EQ(::mkfifo((f / "state.json.tmp").c_str(), 0644), 0); }, true},
      {"a state file past the size limit",
       [](auto& f, auto&) {
         test::writeFile(f / "state.json",
                         "{\"smc\":{\"CHTE\":\"" + std::string(SimStateFile::maxFileSize, '0') + "\"}}");
       },
       true},
      {"a state file nested deeper than the state ever is",
       [](auto& f, auto&) {
         test::writeFile(f / "state.json", R"({"smc":{"CHTE":"01000000"},"deep":)" + std::string(2000, '[') +
                                               std::string(2000, ']') + "}");
       },
       true},
      {"a state file of another user",
       [](auto& f, auto&) {
         test::writeFile(f / "state.json", R"({"smc":{"CHTE":"01000000"}})");
         ASSERT_EQ(::chown((f / "state.json").c_str(), kStranger, kStranger), 0);
       },
       true},
      {"a lock of another user",
       [](auto& f, auto&) {
         test::writeFile(f / "state.json.lock", "");
         ASSERT_EQ(::chown((f / "state.json.lock").c_str(), kStranger, kStranger), 0);
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const auto folder = dir / "sim";
    fs::create_directories(folder);
    const auto victim = dir / "victim";
    test::writeFile(victim, "secret");
    ::chmod(victim.c_str(), 0600);
    row.prepare(folder, victim);
    if (::testing::Test::HasFatalFailure()) return;

    SimStateFile state(folder / "state.json");
    EXPECT_EQ(state.read(), nlohmann::json::object());  // nothing readable is there, and it answers at once
    EXPECT_EQ(state.update([](nlohmann::json& s) { s["smc"]["CHTE"] = "01000000"; }), row.changes);
    EXPECT_EQ(test::readFile(victim), "secret");
    EXPECT_FALSE(fs::exists(victim.string() + "-new"));
    if (row.changes) {
      EXPECT_TRUE(isRegular(folder / "state.json"));
      EXPECT_LT(fs::file_size(folder / "state.json"), 100u) << "only what was changed is written";
      EXPECT_TRUE(state.chargeInhibited());
      EXPECT_EQ(SimStateFile(folder / "state.json").read()["smc"]["CHTE"], "01000000");
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "state.json.tmp")));
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "state.json")));
    }
  }
}

// The folder itself must be the user's own and not a link to some other place.
TEST(SimStateFile, AFolderThatIsALinkOrSomeoneElsesIsNotUsed) {
  test::TempDir dir;
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "sim");
  SimStateFile linked(dir / "sim/state.json");
  EXPECT_FALSE(linked.update([](nlohmann::json& s) { s["x"] = 1; }));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  fs::create_directories(dir / "theirs");
  SimStateFile theirs(dir / "theirs/state.json", kStranger);
  EXPECT_FALSE(theirs.update([](nlohmann::json& s) { s["x"] = 1; }));
  EXPECT_TRUE(fs::is_empty(dir / "theirs"));
}

// The helper runs as root in the user's folder: what it creates there is the user's, so that the user's
// app can go on changing it and the folder holds nothing of root's.
TEST(SimStateFile, WhatTheRootHelperCreatesBelongsToTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the helper has";
  test::TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), kStranger, kStranger), 0);
  SimStateFile state(dir / "sim/state.json", kStranger);
  ASSERT_TRUE(state.update([](nlohmann::json& s) { s["smc"]["CHIE"] = "08"; }));
  for (const char* name : {"sim", "sim/state.json", "sim/state.json.lock"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kStranger) << name;
  }
  EXPECT_TRUE(state.adapterOff());
}

// A lock the user holds for good makes a change fail after a bounded wait instead of hanging it.
TEST(SimStateFile, ALockHeldForGoodFailsTheChangeInsteadOfHangingIt) {
  test::TempDir dir;
  SimStateFile state(dir / "state.json");
  ASSERT_TRUE(state.update([](nlohmann::json& s) { s["smc"]["CHTE"] = "00000000"; }));
  const int held = ::open((dir / "state.json.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_FALSE(state.update([](nlohmann::json& s) { s["smc"]["CHTE"] = "01000000"; }));
  ::close(held);
  EXPECT_TRUE(state.update([](nlohmann::json& s) { s["smc"]["CHTE"] = "01000000"; }));
  EXPECT_TRUE(state.chargeInhibited());
}

// An edit that leaves the object as the file holds it writes nothing. A change puts a new version in
// place, which a fresh reader (a process started again) finds, leaves nothing else in the folder, and
// keeps the version it replaced open only until that is released.
TEST(SimStateFile, AnEditThatChangesNothingWritesNothing) {
  test::TempDir dir;
  const auto path = dir / "sim/state.json";
  const auto version = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return std::tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  };
  // Descriptors of this process on a version of the state no longer in the folder.
  const auto replacedOpen = [&] {
    int n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = fs::read_symlink(fd.path(), ec).string();
      n += target.starts_with(path.string()) && target.ends_with(" (deleted)");
    }
    return n;
  };
  SimStateFile state(path);
  ASSERT_TRUE(state.update([](nlohmann::json& s) { s["smc"]["CHIE"] = "08"; }));
  const auto first = version();
  ASSERT_TRUE(state.update([](nlohmann::json& s) { s["smc"]["CHIE"] = "08"; }));
  ASSERT_TRUE(state.update([](nlohmann::json&) {}));
  EXPECT_EQ(version(), first);

  ASSERT_TRUE(state.update([](nlohmann::json& s) { s["smc"]["CHIE"] = "00"; }));
  EXPECT_NE(version(), first);
  EXPECT_EQ(SimStateFile(path).read(), (nlohmann::json{{"smc", {{"CHIE", "00"}}}}));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"state.json", "state.json.lock"}));
  EXPECT_EQ(replacedOpen(), 1);
  state.releaseReplaced();
  EXPECT_EQ(replacedOpen(), 0);
  EXPECT_EQ(state.smcValue("CHIE"), "00");
}

// The parsed object is kept while the file is unchanged; whatever another process writes is seen at
// the next read, however quickly the versions follow each other.
TEST(SimStateFile, ChangesByOthersAreSeenAtTheNextRead) {
  test::TempDir dir;
  SimStateFile mine(dir / "state.json");
  SimStateFile theirs(dir / "state.json");
  for (int i = 0; i < 200; ++i) {
    const std::string value = i % 2 ? "02" : "00";  // same size every time
    ASSERT_TRUE(theirs.update([&](nlohmann::json& s) { s["smc"]["CH0B"] = value; }));
    ASSERT_EQ(mine.smcValue("CH0B"), value) << i;
    ASSERT_TRUE(mine.update([&](nlohmann::json& s) { s["battery"]["n"] = i; }));
    ASSERT_EQ(theirs.read()["battery"]["n"], i);
  }
  // Edited in place by hand, same inode: seen too.
  test::writeFile(dir / "state.json", R"({"smc":{"CHIE":"08"}})");
  EXPECT_TRUE(mine.adapterOff());
}

}  // namespace
}  // namespace avrine::test_sim_state
