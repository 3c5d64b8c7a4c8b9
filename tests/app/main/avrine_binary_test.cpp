#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace avrine {
namespace {

// The built `avrine`, started with its output on pipes and its log on standard error.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    const std::string exe = (test::binaryDir() / "bin" / "avrine").string();
    args.insert(args.begin(), exe);
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("AVRINE_LOG=", 0) != 0) env.emplace_back(*e);
    env.emplace_back("AVRINE_LOG=stderr");
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0) << exe;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Reads standard error until it holds `text`; false at its end or when nothing comes for a long while.
  bool waitForError(const std::string& text) {
    while (errText_.find(text) == std::string::npos) {
      pollfd p{err_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(err_, buf, sizeof buf);
      if (n <= 0) return false;
      errText_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // Waits for the exit; the exit code, or -signal when a signal ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    drain(out_, outText_);
    drain(err_, errText_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  const std::string& out() const { return outText_; }
  const std::string& err() const { return errText_; }

 private:
  static void drain(int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int out_ = -1, err_ = -1;
  std::string outText_, errText_;
};

TEST(AvrineProgramTest, VersionAndHelpAnswerWithoutStarting) {
  Program version({"--version"});
  EXPECT_EQ(version.wait(), 0);
  EXPECT_EQ(version.out(), std::string("avrine ") + AVRINE_VERSION + "\n");
  EXPECT_EQ(version.err().find("avrine starting"), std::string::npos);

  Program help({"--help"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_NE(help.out().find("--simulate"), std::string::npos);
}

TEST(AvrineProgramTest, DiagnosePrintsJsonAndExits) {
  Program p({"--diagnose"});
  EXPECT_EQ(p.wait(), 0);
  const auto json = nlohmann::json::parse(p.out(), nullptr, false);
  ASSERT_TRUE(json.is_object()) << p.out();
  EXPECT_EQ(json.value("version", ""), AVRINE_VERSION);
  EXPECT_NE(p.err().find("avrine starting"), std::string::npos) << p.err();
}

TEST(AvrineProgramTest, BadArgumentsFail) {
  Program p({"--no-such-option"});
  EXPECT_NE(p.wait(), 0);
  EXPECT_NE(p.err().find("--no-such-option"), std::string::npos) << p.err();
  EXPECT_TRUE(p.out().empty());
}

TEST(AvrineProgramTest, StopsCleanlyOnInterruptAndTerminate) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Program p({});
    ASSERT_TRUE(p.waitForError("avrine[avrine] info: avrine starting\n")) << p.err();
    p.signal(sig);
    EXPECT_EQ(p.wait(), 0);
    EXPECT_NE(p.err().find("avrine stopping"), std::string::npos) << p.err();
  }
}

TEST(AvrineProgramTest, DiagnoseShowsTheBatteryOfAFixtureTree) {
  Program p({"--diagnose", "--sysfs-root", test::fixture("sysfs/charge_based").string()});
  EXPECT_EQ(p.wait(), 0);
  const auto json = nlohmann::json::parse(p.out(), nullptr, false);
  ASSERT_TRUE(json.is_object()) << p.out();
  EXPECT_EQ(json["backend"], "linux");
  EXPECT_EQ(json["registry"]["AppleRawMaxCapacity"], 4780);
  EXPECT_EQ(json["powerSource"]["Power Source State"], "AC Power");
  EXPECT_EQ(json["reading"]["mah"], 3456);
  EXPECT_EQ(json["reading"]["charging"], true);
  EXPECT_EQ(json["reading"]["adapterWatts"], 65);
}

TEST(AvrineProgramTest, DiagnoseFallsBackToTheSimulatedBattery) {
  test::TempDir dir;
  ::setenv("AVRINE_SIM_STATE", (dir / "state.json").c_str(), 1);
  Program noBattery({"--diagnose", "--sysfs-root", test::fixture("sysfs/mains_only").string()});
  Program forced({"--diagnose", "--simulate=idle", "--sysfs-root", test::fixture("sysfs/charge_based").string()});
  ::unsetenv("AVRINE_SIM_STATE");
  for (Program* p : {&noBattery, &forced}) {
    EXPECT_EQ(p->wait(), 0);
    const auto json = nlohmann::json::parse(p->out(), nullptr, false);
    ASSERT_TRUE(json.is_object()) << p->out();
    EXPECT_EQ(json["backend"], "simulated");
    EXPECT_EQ(json["powerSource"]["Type"], "InternalBattery");
    EXPECT_TRUE(json["reading"].contains("mah")) << json.dump();
  }
  EXPECT_NE(noBattery.err().find("no system battery"), std::string::npos) << noBattery.err();
}

}  // namespace
}  // namespace avrine
