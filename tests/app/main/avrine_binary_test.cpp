#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/instance/instance_socket.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/hostile_calendars.h"
#include "tests/support/patience.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace avrine::test_avrine_binary {
namespace {

constexpr int kPollPatienceMs = static_cast<int>(std::chrono::milliseconds(test::kPatience).count());

// Folders the program keeps its settings, history and runtime files in, instead of the user's.
struct Home {
  test::TempDir dir;
  std::filesystem::path config() const { return dir / "config"; }
  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path runtime() const { return dir / "run"; }
  Home() {
    std::filesystem::create_directories(config());
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
  }
  // The simulated machine's own data folder.
  std::filesystem::path simulated() const { return data() / "Avrine" / "Simulated"; }
  // The app's standard defaults as stored.
  nlohmann::json defaults() const { return parsed(config() / "avrine" / (std::string(AVRINE_APP_ID) + ".json")); }
  // What the simulated machine's estimator keeps.
  nlohmann::json simulatedState() const { return parsed(simulated() / (std::string(AVRINE_APP_ID) + ".json")); }
  static nlohmann::json parsed(const std::filesystem::path& file) {
    return nlohmann::json::parse(test::readFile(file), nullptr, false);
  }
};

// The built `avrine`, started with its output on pipes and its log on standard error, its files in `home`.
class Program {
 public:
  // `extraEnv`: more variables ("NAME=value") for the program's environment.
  explicit Program(std::vector<std::string> args, std::shared_ptr<Home> files = std::make_shared<Home>(),
                   const std::vector<std::string>& extraEnv = {})
      : home_(std::move(files)) {
    const Home& home = *home_;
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
    const std::vector<std::string> replaced = {
        "AVRINE_LOG=",       "XDG_CONFIG_HOME=",          "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=",
        "AVRINE_SIM_STATE=", "DBUS_SESSION_BUS_ADDRESS=", "LSAN_OPTIONS="};
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      bool keep = true;
      for (const auto& name : replaced) keep = keep && entry.rfind(name, 0) != 0;
      if (keep) env.emplace_back(*e);
    }
    env.emplace_back("AVRINE_LOG=stderr");
    // The windows load the font configuration library, whose own leaks are not ours to report.
    env.emplace_back("LSAN_OPTIONS=suppressions=" + test::fixture("app/lsan-third-party.supp").string());
    env.emplace_back("XDG_CONFIG_HOME=" + home.config().string());
    env.emplace_back("XDG_DATA_HOME=" + home.data().string());
    env.emplace_back("XDG_RUNTIME_DIR=" + home.runtime().string());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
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
      if (::poll(&p, 1, kPollPatienceMs) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(err_, buf, sizeof buf);
      if (n <= 0) return false;
      errText_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Reads standard output until it holds `lines` whole lines.
  bool waitForLines(std::size_t lines) {
    while (static_cast<std::size_t>(std::count(outText_.begin(), outText_.end(), '\n')) < lines) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, kPollPatienceMs) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      outText_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // The program the process runs now (`avrine` runs another in its place) and the files it has mapped.
  std::filesystem::path executable() const {
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe");
  }
  std::string maps() const { return test::readFile("/proc/" + std::to_string(pid_) + "/maps"); }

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

  std::shared_ptr<Home> home_;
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
  EXPECT_EQ(json["history"]["exists"], false) << "a fresh home has no history, and looking creates none";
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
    Program p({"--simulate"});
    ASSERT_TRUE(p.waitForError("avrine[avrine] info: avrine starting\n")) << p.err();
    // A start with windows runs the program that has them, in the same process.
    EXPECT_EQ(p.executable().filename(), "avrine-gui");
    EXPECT_NE(p.maps().find("libQt6Widgets"), std::string::npos);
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
  // The battery's files of /sys/class/power_supply as they read, the adapter as online.
  EXPECT_EQ(json["power_supply"]["name"], "BAT0");
  EXPECT_EQ(json["power_supply"]["status"], "Charging");
  EXPECT_EQ(json["power_supply"]["charge_now"], 3456000);
  EXPECT_EQ(json["power_supply"]["charge_full"], 4780000);
  EXPECT_EQ(json["power_supply"]["current_now"], 1500000);
  EXPECT_EQ(json["power_supply"].value("model_name", ""), "5B10W13930") << json.dump();
  EXPECT_FALSE(json.contains("simulated")) << json.dump();
  EXPECT_FALSE(json["sensors"].contains("simulated")) << json.dump();
  EXPECT_EQ(json["adapter"]["online"], true);
  EXPECT_EQ(json["reading"]["mah"], 3456);
  EXPECT_THAT(json["reading"]["date"].get<std::string>(),
              ::testing::MatchesRegex("^20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]Z$"));
  for (const char* borrowed : {"registry", "powerSource", "Apple", "smcKeys", "\"os"})
    EXPECT_EQ(json.dump().find(borrowed), std::string::npos) << borrowed << " in " << json.dump();
  EXPECT_EQ(json["reading"]["charging"], true);
  EXPECT_EQ(json["reading"]["adapterWatts"], 65);
  // The estimate a sample would publish: charging needs no confirmation, 3456 of 4780 mAh is 72 %.
  EXPECT_EQ(json["estimate"]["state"], "charging") << json.dump();
  EXPECT_EQ(json["estimate"]["displayPercent"], json["power_supply"]["capacity"]) << json.dump();
}

// How charging can be controlled, and a laptop's two batteries, each and as one.
TEST(AvrineProgramTest, DiagnoseSaysHowChargingIsControlledAndListsEveryBattery) {
  Program thresholds({"--diagnose", "--sysfs-root", test::fixture("sysfs/thresholds_old_names").string()});
  Program dual({"--diagnose", "--sysfs-root", test::fixture("sysfs/thresholds_dual").string()});
  Program neither({"--diagnose", "--sysfs-root", test::fixture("sysfs/no_charge_control").string()});
  std::vector<nlohmann::json> out;
  for (Program* p : {&thresholds, &dual, &neither}) {
    EXPECT_EQ(p->wait(), 0) << p->err();
    out.push_back(nlohmann::json::parse(p->out(), nullptr, false));
    ASSERT_TRUE(out.back().is_object()) << p->out();
  }
  EXPECT_EQ(
      out[0]["chargeControl"],
      (nlohmann::json{{"via", "thresholds"},
                      {"thresholds", {{"BAT0", {{"charge_start_threshold", 96}, {"charge_stop_threshold", 100}}}}}}));
  EXPECT_FALSE(out[0].contains("batteries")) << "one battery is the reading itself";

  EXPECT_EQ(out[1]["chargeControl"]["via"], "thresholds");
  EXPECT_EQ(out[1]["chargeControl"]["thresholds"].size(), 2u);
  // 1600 of 4000 mAh and 3800 of 4000 mAh: 5400 of 8000 mAh, 68 %, charging.
  ASSERT_EQ(out[1]["batteries"].size(), 2u) << out[1].dump();
  EXPECT_EQ(out[1]["batteries"][0]["name"], "BAT0");
  EXPECT_EQ(out[1]["batteries"][0]["capacity"], 40);
  EXPECT_EQ(out[1]["batteries"][1]["name"], "BAT1");
  EXPECT_EQ(out[1]["batteries"][1]["capacity"], 95);
  EXPECT_EQ(out[1]["reading"]["mah"], 5400) << out[1].dump();
  EXPECT_EQ(out[1]["reading"]["maxMah"], 8000);
  EXPECT_EQ(out[1]["reading"]["systemPercent"], 68);
  EXPECT_EQ(out[1]["reading"]["charging"], true);

  EXPECT_EQ(out[2]["chargeControl"], (nlohmann::json{{"via", "none"}, {"thresholds", nlohmann::json::object()}}));

  // A limit of 80 that something else set before Avrine.
  Program setElsewhere({"--diagnose", "--sysfs-root", test::fixture("sysfs/charge_behaviour").string()});
  EXPECT_EQ(setElsewhere.wait(), 0) << setElsewhere.err();
  const auto json = nlohmann::json::parse(setElsewhere.out(), nullptr, false);
  EXPECT_EQ(json["chargeControl"]["thresholdsSetElsewhere"], true) << setElsewhere.out();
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
    // The simulated battery has no files to show, and nothing of the simulated machine passes for this one's.
    EXPECT_FALSE(json.contains("power_supply")) << json.dump();
    EXPECT_TRUE(json.value("simulated", false)) << json.dump();
    EXPECT_TRUE(json["sensors"].value("simulated", false)) << json.dump();
    EXPECT_TRUE(json["reading"].contains("mah")) << json.dump();
    // Its connection is the one the app's views show.
    EXPECT_EQ(json["connection"]["kind"], "wifi") << json.dump();
    EXPECT_TRUE(json["history"]["path"].get<std::string>().ends_with("/Avrine/Simulated/avrine.sqlite")) << json.dump();
  }
  EXPECT_NE(noBattery.err().find("no system battery"), std::string::npos) << noBattery.err();
  // Said in the output, too: a battery that could not be read must not pass for a working one.
  EXPECT_EQ(nlohmann::json::parse(noBattery.out())["simulation"],
            "no system battery under " + test::fixture("sysfs/mains_only").string());
  EXPECT_EQ(nlohmann::json::parse(forced.out())["simulation"], "simulation asked for");
}

// A status line: the percent, the menu-bar text when there is one ("2:05", "~2:05", ">24h"), the
// headline in words and maybe the status line.
const char* kStatusLine = "^[0-9]+% · ([~>0-9][^ ·]*( [0-9][^ ·]*)* · )*[0-9A-Z][^·]*[a-z].*$";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

TEST(AvrineProgramTest, HeadlessPrintsAStatusLinePerSampleAndSavesItsStateOnTerminate) {
  auto home = std::make_shared<Home>();
  Program p({"--headless", "--simulate"}, home);
  ASSERT_TRUE(p.waitForLines(1)) << p.err();
  // The headless app maps none of the window system's libraries, and none of those of the update's
  // download, checks and unpacking before an update needs them.
  EXPECT_EQ(p.executable().filename(), "avrine-headless");
  const std::string maps = p.maps();
  EXPECT_NE(maps.find("libQt6Core"), std::string::npos);
  for (const char* library : {"libQt6Gui", "libQt6Widgets", "libX11", "libfontconfig", "libcurl", "libssl", "libcrypto",
                              "libgnutls", "libarchive", "avrine-crypto", "avrine-archive"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(), 0) << p.err();
  const auto printed = lines(p.out());
  ASSERT_FALSE(printed.empty());
  for (const auto& line : printed) EXPECT_THAT(line, ::testing::MatchesRegex(kStatusLine));

  // The simulated battery's estimator state stays with the simulated machine, apart from the real one's.
  const auto defaults = home->defaults();
  ASSERT_TRUE(defaults.is_object());
  EXPECT_FALSE(defaults.contains("estimatorState.v1"));
  EXPECT_TRUE(home->simulatedState().contains("estimatorState.v1"));
  EXPECT_TRUE(defaults.contains("dataLimitState.v1"));
  // Run from its build folder, it leaves autostart alone: an entry would point into a folder a clean removes.
  EXPECT_FALSE(defaults.contains("didSetupLoginItem"));
  EXPECT_FALSE(std::filesystem::exists(home->config() / "autostart"));
  EXPECT_NE(p.err().find("login item: run from a build folder, autostart left alone"), std::string::npos) << p.err();
  EXPECT_NE(p.err().find("avrine stopped"), std::string::npos) << p.err();
}

// The simulated machine writes its samples into its own history, never into the real battery's.
TEST(AvrineProgramTest, OnceWritesOneSampleToTheHistoryPrintsItAndExits) {
  auto home = std::make_shared<Home>();
  Program p({"--once", "--simulate"}, home);
  EXPECT_EQ(p.wait(), 0) << p.err();
  const auto printed = lines(p.out());
  ASSERT_EQ(printed.size(), 1u) << p.out();
  EXPECT_THAT(printed[0], ::testing::MatchesRegex(kStatusLine));

  EXPECT_FALSE(std::filesystem::exists(home->data() / "Avrine" / "avrine.sqlite"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((home->simulated() / "avrine.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sample", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 1);
  sqlite3_finalize(count);
  sqlite3_close(db);
  EXPECT_TRUE(home->simulatedState().contains("estimatorState.v1"));
  EXPECT_FALSE(home->defaults().contains("estimatorState.v1"));
}

// A real battery without a hardware-monitoring tree has no sensors: none are made up, shown or stored.
TEST(AvrineProgramTest, ARealBatteryWithoutSensorsStoresNoTemperaturesOrFans) {
  auto home = std::make_shared<Home>();
  Program p({"--once", "--sysfs-root", test::fixture("sysfs/charge_based").string()}, home);
  EXPECT_EQ(p.wait(), 0) << p.err();
  EXPECT_EQ(p.err().find("simulated controller"), std::string::npos) << p.err();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((home->data() / "Avrine" / "avrine.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* row = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT cpu_temp, gpu_temp, fan_rpm FROM sample", -1, &row, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
  for (int column = 0; column < 3; ++column) EXPECT_EQ(sqlite3_column_type(row, column), SQLITE_NULL) << column;
  EXPECT_EQ(sqlite3_step(row), SQLITE_DONE);
  sqlite3_finalize(row);
  sqlite3_close(db);
}

// The simulated battery's figures are made up, and the line on standard output says so.
TEST(AvrineProgramTest, TheStatusLineOfTheSimulatedBatterySaysItIsSimulated) {
  test::TempDir dir;
  ::setenv("AVRINE_SIM_STATE", (dir / "state.json").c_str(), 1);
  Program noBattery({"--once", "--sysfs-root", test::fixture("sysfs/mains_only").string()});
  Program asked({"--once", "--simulate"});
  Program real({"--once", "--sysfs-root", test::fixture("sysfs/charge_based").string()});
  ::unsetenv("AVRINE_SIM_STATE");
  struct Row {
    Program* program;
    const char* ending;  // null: the line says nothing of a simulation
  };
  for (const Row& row : {Row{&noBattery, " · Simulated battery: this machine’s battery could not be read"},
                         Row{&asked, " · Simulated battery"}, Row{&real, nullptr}}) {
    EXPECT_EQ(row.program->wait(), 0) << row.program->err();
    const auto printed = lines(row.program->out());
    ASSERT_EQ(printed.size(), 1u) << row.program->out();
    EXPECT_THAT(printed[0], ::testing::MatchesRegex(kStatusLine));
    if (row.ending) {
      EXPECT_THAT(printed[0], ::testing::EndsWith(row.ending));
    } else {
      EXPECT_THAT(printed[0], ::testing::Not(::testing::HasSubstr("imulated"))) << printed[0];
    }
  }
}

TEST(AvrineProgramTest, ALaterStartHandsItsURLToTheRunningAppAndExits) {
  auto home = std::make_shared<Home>();
  Program running({"--headless", "--simulate"}, home);
  ASSERT_TRUE(running.waitForLines(1)) << running.err();

  Program second({"avrine://refresh"}, home);
  EXPECT_EQ(second.wait(), 0) << second.err();
  EXPECT_TRUE(second.out().empty());
  EXPECT_NE(second.err().find("handed over to the running app"), std::string::npos) << second.err();

  running.signal(SIGTERM);
  EXPECT_EQ(running.wait(), 0) << running.err();
}

// Calendar files made to hold a reader for minutes (a rule that never happens, one counted from 1970 every
// second, a line of 15 MB, a zone that changes every minute since 1970) hold nothing of the app: it reads
// them off its main thread within bounds, so the status lines come and `avrine do` is answered as ever, the
// log counts the files cut short, and the app quits when told.
TEST(AvrineProgramTest, HostileCalendarFilesHoldNothingUp) {
  auto home = std::make_shared<Home>();
  const auto calendars = home->dir / "calendars";
  std::filesystem::create_directories(calendars);
  int n = 0;
  for (const auto& hostile : test::hostileCalendars())
    test::writeFile(calendars / ("hostile-" + std::to_string(++n) + ".ics"), hostile.text);
  test::writeFile(calendars / "flickering-zone.ics", test::flickeringZoneCalendar());
  std::filesystem::create_directories(home->config() / "avrine");
  test::writeFile(home->config() / "avrine" / (std::string(AVRINE_APP_ID) + ".json"),
                  nlohmann::json{{"calendarWarning", true}, {"calendarFolder", calendars.string()}}.dump());

  Program running({"--headless", "--simulate"}, home);
  ASSERT_TRUE(running.waitForLines(1)) << running.err();
  // One line for the whole read, counting the files set aside.
  EXPECT_TRUE(running.waitForError("calendar: " + calendars.string() + ": ") &&
              running.waitForError(" of 6 files read in part or not at all"))
      << running.err();
  Program status({"do", "get-battery-status"}, home);
  EXPECT_EQ(status.wait(), 0) << status.err();
  EXPECT_THAT(status.out(), ::testing::MatchesRegex("^[0-9]+% · On battery · .*\n$"));
  running.signal(SIGTERM);
  EXPECT_EQ(running.wait(), 0) << running.err();
}

// `avrine do` hands an action to the running app and prints its answer, or its failure with exit code 1.
TEST(AvrineProgramTest, DoRunsAnActionInTheRunningApp) {
  auto home = std::make_shared<Home>();
  Program nobody({"do", "get-battery-status"}, home);
  EXPECT_EQ(nobody.wait(), 1);
  EXPECT_EQ(nobody.err(), "Avrine isn’t running. Open it and try again.\n");
  EXPECT_TRUE(nobody.out().empty());
  // With --json the failure is JSON too, on standard output.
  Program nobodyJSON({"do", "--json", "get-battery-status"}, home);
  EXPECT_EQ(nobodyJSON.wait(), 1);
  EXPECT_EQ(nobodyJSON.out(),
            "{\"action\":\"get-battery-status\",\"error\":\"Avrine isn’t running. Open it and try again.\"}\n");
  EXPECT_TRUE(nobodyJSON.err().empty()) << nobodyJSON.err();

  Program running({"--headless", "--simulate"}, home);
  ASSERT_TRUE(running.waitForLines(1)) << running.err();

  Program status({"do", "get-battery-status"}, home);
  EXPECT_EQ(status.wait(), 0) << status.err();
  EXPECT_THAT(status.out(), ::testing::MatchesRegex("^[0-9]+% · On battery · .*\n$"));
  EXPECT_TRUE(status.err().empty()) << status.err();

  // With --json: the same answer with the value and the titles of its properties.
  Program json({"do", "get-battery-status", "--json"}, home);
  EXPECT_EQ(json.wait(), 0) << json.err();
  const auto reply = nlohmann::json::parse(json.out(), nullptr, false);
  ASSERT_TRUE(reply.is_object()) << json.out();
  EXPECT_EQ(reply["action"], "get-battery-status");
  EXPECT_THAT(reply["answer"].get<std::string>(), ::testing::StartsWith(reply["value"]["summary"].get<std::string>()));
  EXPECT_TRUE(reply["value"]["percent"].is_number_integer()) << json.out();
  EXPECT_EQ(reply["value"]["state"], "On battery");
  EXPECT_EQ(reply["type"], "Battery Status");
  EXPECT_EQ(reply["titles"]["health"], "Health (% of design capacity)");
  // Its figures are the simulated machine's.
  EXPECT_TRUE(reply.value("simulated", false)) << json.out();

  // The simulated machine's helper is not installed.
  Program topUp({"do", "start-top-up"}, home);
  EXPECT_EQ(topUp.wait(), 1);
  EXPECT_EQ(topUp.err(), "Charge Control needs the Avrine helper. Open Avrine › Charging to install or approve it.\n");
  EXPECT_TRUE(topUp.out().empty());
  Program topUpJSON({"do", "start-top-up", "--json"}, home);
  EXPECT_EQ(topUpJSON.wait(), 1);
  EXPECT_EQ(nlohmann::json::parse(topUpJSON.out(), nullptr, false),
            (nlohmann::json{{"action", "start-top-up"},
                            {"error",
                             "Charge Control needs the Avrine helper. Open Avrine › Charging to install or "
                             "approve it."},
                            {"simulated", true}}))
      << topUpJSON.out();

  Program off({"do", "set-charge-control", "on=false"}, home);
  EXPECT_EQ(off.wait(), 0) << off.err();
  EXPECT_EQ(off.out(), "Charge Control is off: the system charges normally, to 100%.\n");

  Program tooHigh({"do", "set-charge-limit", "limit=120"}, home);
  EXPECT_EQ(tooHigh.wait(), 2);
  EXPECT_EQ(tooHigh.err(), "avrine do: limit must be a whole number from 50 to 100, not “120”.\n");

  running.signal(SIGTERM);
  EXPECT_EQ(running.wait(), 0) << running.err();
  Program afterwards({"do", "get-battery-time-left"}, home);
  EXPECT_EQ(afterwards.wait(), 1);
  EXPECT_EQ(afterwards.err(), "Avrine isn’t running. Open it and try again.\n");
}

TEST(AvrineProgramTest, DoHelpAndShortcutsAnswerWithoutTheApp) {
  Program help({"do", "--help"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_NE(help.out().find("  set-charge-limit [limit=50…100]\n"), std::string::npos) << help.out();
  EXPECT_NE(help.out().find("      Set the charge limit to <limit>%\n"), std::string::npos) << help.out();
  EXPECT_NE(help.out().find("        health: Health (% of design capacity)\n"), std::string::npos) << help.out();
  Program shortcuts({"shortcuts"});
  EXPECT_EQ(shortcuts.wait(), 0);
  EXPECT_EQ(shortcuts.out().rfind("Battery Time Left     avrine do get-battery-time-left\n", 0), 0u) << shortcuts.out();
  EXPECT_TRUE(shortcuts.err().empty()) << shortcuts.err();
}

// What only talks to the user or hands a request to the running app loads none of the app's libraries:
// the dynamic loader lists every object it loads.
TEST(AvrineProgramTest, AnswersAndHandOversLoadNoWindowLibraries) {
  auto home = std::make_shared<Home>();
  const auto checkLoaded = [](const Program& p) {
    EXPECT_NE(p.err().find("file=libc.so.6"), std::string::npos) << p.err();
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6Core", "libsqlite3", "libcurl"})
      EXPECT_EQ(p.err().find(library), std::string::npos) << library;
  };
  const std::vector<std::vector<std::string>> alone = {
      {"--version"}, {"--help"}, {"do", "--help"}, {"shortcuts"}, {"do", "get-battery-status"}};
  for (const auto& args : alone) {
    SCOPED_TRACE(args.back());
    Program p(args, home, {"LD_DEBUG=files"});
    p.wait();
    checkLoaded(p);
  }

  // The running app's place, held here: a later start hands its URL over.
  FakeClock clock;
  ManualRunLoop loop(clock);
  std::vector<std::string> received;
  auto running = InstanceSocket::acquire(home->runtime() / "avrine" / "app.sock", loop,
                                         [&](std::string message) { received.push_back(std::move(message)); });
  ASSERT_TRUE(running);
  Program later({"avrine://refresh"}, home, {"LD_DEBUG=files"});
  EXPECT_EQ(later.wait(), 0) << later.err();
  checkLoaded(later);
  loop.runPending();
  EXPECT_THAT(received, ::testing::ElementsAre("open avrine://refresh"));
}

// A URL the running app could not take whole is refused with what is wrong with it, not taken for a
// running app that does not answer.
TEST(AvrineProgramTest, ALaterStartSaysWhatIsWrongWithItsURL) {
  auto home = std::make_shared<Home>();
  Program running({"--headless", "--simulate"}, home);
  ASSERT_TRUE(running.waitForLines(1)) << running.err();

  struct Case {
    std::string url;
    std::string says;
  };
  const std::vector<Case> cases{
      {"avrine://refresh\nreopen", "avrine: the URL holds a line break"},
      {"avrine://" + std::string(70000, 'x'), "avrine: the URL is 70015 bytes long, more than the 65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    Program second({c.url}, home);
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.err().find(c.says), std::string::npos) << second.err();
    EXPECT_EQ(second.err().find("does not answer"), std::string::npos) << second.err();
  }

  running.signal(SIGTERM);
  EXPECT_EQ(running.wait(), 0) << running.err();
}

// A battery whose status is a FIFO: a blocking open() would hold the sample for good.
TEST(AvrineProgramTest, OnceIsNotHeldByAnAttributeThatIsNoFile) {
  test::TempDir root;
  const auto battery = root / "class/power_supply/BAT0";
  test::writeFile(battery / "type", "Battery\n");
  test::writeFile(battery / "capacity", "57\n");
  ASSERT_EQ(::mkfifo((battery / "status").c_str(), 0600), 0);
  Program p({"--once", "--sysfs-root", root.path().string()});
  EXPECT_EQ(p.wait(), 0) << p.err();
  EXPECT_THAT(lines(p.out()), ::testing::ElementsAre(::testing::StartsWith("57%"))) << p.err();
}

// Another process holding the lock of the simulated machine's defaults files keeps every write of them
// waiting, and the app waits for its writes before it ends. The stop signals still end the program:
// `--once` at the first, the app at a second one once the main loop is stuck in its termination work.
TEST(AvrineProgramTest, StopSignalsEndAProgramWhoseMainThreadIsStuck) {
  struct HeldLocks {
    std::shared_ptr<Home> home = std::make_shared<Home>();
    std::vector<int> fds;
    HeldLocks() {
      std::filesystem::create_directories(home->simulated());
      for (const std::string& domain : {std::string(AVRINE_APP_ID), "group." + std::string(AVRINE_APP_ID)}) {
        const auto lock = home->simulated() / (domain + ".json.lock");
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        fds.push_back(fd);
      }
    }
    ~HeldLocks() {
      for (int fd : fds) ::close(fd);
    }
  };

  HeldLocks onceLocks;
  Program once({"--once", "--simulate"}, onceLocks.home);
  ASSERT_TRUE(once.waitForError("avrine starting")) << once.err();
  once.signal(SIGTERM);
  EXPECT_EQ(once.wait(), 128 + SIGTERM) << once.err();

  HeldLocks appLocks;
  Program app({"--headless", "--simulate"}, appLocks.home);
  ASSERT_TRUE(app.waitForError("avrine starting")) << app.err();
  app.signal(SIGINT);
  ASSERT_TRUE(app.waitForError("avrine stopping: interrupted")) << app.err();
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 128 + SIGTERM) << app.err();
  EXPECT_NE(app.err().find("avrine stopping at once: a second stop signal"), std::string::npos) << app.err();
  EXPECT_EQ(app.err().find("avrine stopped"), std::string::npos) << app.err();
}

}  // namespace
}  // namespace avrine::test_avrine_binary
