#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process/process_table.h"
#include "tests/support/test_support.h"

namespace avrine::test_linux_process_table {
namespace {

namespace fs = std::filesystem;

// /proc/PID/stat with the given CPU ticks (user, system) and start time; the name has what trips a
// naive parser.
std::string statLine(int pid, std::uint64_t utime, std::uint64_t stime, std::uint64_t start) {
  return std::to_string(pid) + " (my (odd) name) S 1 10 10 0 -1 4194560 100 0 0 0 " + std::to_string(utime) + " " +
         std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 1000 200\n";
}

// The "cpu" line of /proc/stat with `busy` ticks of user time.
std::string procStat(std::uint64_t busy) {
  return "cpu  " + std::to_string(busy) + " 0 0 5000 0 0 0 0 0 0\ncpu0 1 0 0 0 0 0 0 0 0 0\n";
}

class LinuxProcessTableTest : public ::testing::Test {
 protected:
  LinuxProcessTableTest() {
    LinuxProcessTable::Options o;
    o.procRoot = root / "proc";
    o.sysRoot = root / "sys";
    o.clock = &clock;
    o.ticksPerSecond = 100;
    fs::create_directories(o.procRoot);
    table = std::make_unique<LinuxProcessTable>(o);
  }

  void writeProcess(int pid, std::uint64_t utime, std::uint64_t stime, std::uint64_t start) {
    test::writeFile(root / "proc" / std::to_string(pid) / "stat", statLine(pid, utime, stime, start));
  }
  void writePackage(std::uint64_t microjoules) {
    const auto zone = root / "sys/class/powercap/intel-rapl:0";
    test::writeFile(zone / "name", "package-0\n");
    test::writeFile(zone / "energy_uj", std::to_string(microjoules) + "\n");
    // A sub-zone of the package is part of it, not more of it.
    test::writeFile(root / "sys/class/powercap/intel-rapl:0:0/name", "core\n");
    test::writeFile(root / "sys/class/powercap/intel-rapl:0:0/energy_uj", "999999999\n");
  }
  void writeBattery(const std::string& status, const std::string& microwatts) {
    const auto bat = root / "sys/class/power_supply/BAT0";
    test::writeFile(bat / "type", "Battery\n");
    test::writeFile(bat / "status", status + "\n");
    test::writeFile(bat / "power_now", microwatts + "\n");
    test::writeFile(root / "sys/class/power_supply/hid-mouse/type", "Battery\n");
    test::writeFile(root / "sys/class/power_supply/hid-mouse/scope", "Device\n");
    test::writeFile(root / "sys/class/power_supply/hid-mouse/status", "Discharging\n");
    test::writeFile(root / "sys/class/power_supply/hid-mouse/power_now", "50000000\n");
  }

  test::TempDir root;
  FakeClock clock;
  std::unique_ptr<LinuxProcessTable> table;
};

TEST_F(LinuxProcessTableTest, EnergyFromThePackageCounterSharedOutByCpuTime) {
  test::writeFile(root / "proc/stat", procStat(10000));
  writePackage(1'000'000);
  writeProcess(10, 100, 50, 777);
  writeProcess(11, 0, 0, 800);
  ASSERT_EQ(table->listAllPids(), (std::vector<int>{10, 11}));
  EXPECT_EQ(table->usage(10), (ProcessUsage{777, 0, "my (odd) name"}));  // counted from here on

  // 10 busy CPU seconds used 50 J: 5 J per busy second. Process 10 used 2 of those seconds.
  clock.advance(300);
  test::writeFile(root / "proc/stat", procStat(11000));
  writePackage(51'000'000);
  writeProcess(10, 250, 100, 777);
  table->listAllPids();
  EXPECT_DOUBLE_EQ(table->joulesPerBusySecond(), 5.0);
  EXPECT_EQ(table->usage(10), (ProcessUsage{777, 10'000'000'000, "my (odd) name"}));

  // The same pid with another start time is another process: its counter starts again.
  clock.advance(300);
  test::writeFile(root / "proc/stat", procStat(12000));
  writePackage(101'000'000);
  writeProcess(10, 500, 0, 900);
  table->listAllPids();
  EXPECT_EQ(table->usage(10), (ProcessUsage{900, 0, "my (odd) name"}));
}

TEST_F(LinuxProcessTableTest, EnergyFromTheBatteryDrawWithoutAPackageCounter) {
  struct Step {
    double after;  // seconds since the previous list
    std::uint64_t busy;
    const char* status;
    const char* microwatts;
    std::uint64_t utime;
    double rate;
    std::uint64_t energyNj;
  };
  const std::vector<Step> steps = {
      {0, 10000, "Discharging", "8000000", 0, 0, 0},
      // 8 W on average over 100 s is 800 J over 20 busy seconds: 40 J per busy second.
      {100, 12000, "Discharging", "8000000", 50, 40, 20'000'000'000},
      // Charging: the battery's figure is not the machine's draw, so nothing is counted.
      {100, 14000, "Charging", "30000000", 100, 0, 20'000'000'000},
  };
  for (const auto& s : steps) {
    clock.advance(s.after);
    test::writeFile(root / "proc/stat", procStat(s.busy));
    writeBattery(s.status, s.microwatts);
    writeProcess(10, s.utime, 0, 5);
    table->listAllPids();
    EXPECT_DOUBLE_EQ(table->joulesPerBusySecond(), s.rate) << s.after;
    EXPECT_EQ(table->usage(10)->energyNj, s.energyNj);
  }
}

TEST_F(LinuxProcessTableTest, ReadsPathArgumentsControlGroupAndName) {
  const auto dir = root / "proc/42";
  test::writeFile(dir / "cmdline", std::string("/usr/bin/python3\0-m\0http.server\0", 32));
  test::writeFile(dir / "cgroup", "1:name=systemd:/old\n0::/user.slice/app.slice/app-gnome-firefox-1.scope\n");
  test::writeFile(dir / "comm", "python3\n");
  fs::create_symlink("/usr/bin/python3.11 (deleted)", dir / "exe");
  EXPECT_EQ(table->arguments(42), (std::vector<std::string>{"-m", "http.server"}));
  EXPECT_EQ(table->cgroup(42), "/user.slice/app.slice/app-gnome-firefox-1.scope");
  EXPECT_EQ(table->commandName(42), "python3");
  EXPECT_EQ(table->executablePath(42), "/usr/bin/python3.11");
  EXPECT_EQ(table->usage(43), std::nullopt);
  EXPECT_EQ(table->executablePath(43), std::nullopt);
}

TEST_F(LinuxProcessTableTest, TheStatLineGivesTheCommandNameUnlessItHadToEscapeIt) {
  struct Case {
    const char* statName;  // as the kernel writes it in the stat line
    const char* comm;      // the comm file
    std::string fromStat;  // empty: ask the comm file
    std::optional<std::string> commandName;
  };
  const std::vector<Case> cases = {
      {"editor", "editor\n", "editor", "editor"},
      {"my (odd) name", "my (odd) name\n", "my (odd) name", "my (odd) name"},
      {"two\\nlines", "two\nlines\n", "", "two"},
      {"back\\\\slash", "back\\slash\n", "", "back\\slash"},
  };
  for (const auto& c : cases) {
    test::writeFile(root / "proc/42/stat", std::string("42 (") + c.statName + ") S 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 0 0\n");
    test::writeFile(root / "proc/42/comm", c.comm);
    EXPECT_EQ(table->usage(42), (ProcessUsage{99, 0, c.fromStat})) << c.statName;
    EXPECT_EQ(table->commandName(42), c.commandName) << c.statName;
  }
}

TEST_F(LinuxProcessTableTest, AControlGroupListIsReadWholeUpToItsCap) {
  // One line per v1 hierarchy before the unified one.
  auto list = [](std::size_t bytes) {
    std::string text;
    for (int i = 1; text.size() < bytes; ++i) text += std::to_string(i) + ":name=h" + std::to_string(i) + ":/a/long/path\n";
    return text + "0::/user.slice/app.slice/app-gnome-editor-7.scope\n";
  };
  const std::vector<std::pair<std::size_t, std::optional<std::string>>> cases = {
      {0, "/user.slice/app.slice/app-gnome-editor-7.scope"},
      {5000, "/user.slice/app.slice/app-gnome-editor-7.scope"},
      {20000, std::nullopt},  // past the cap
  };
  for (const auto& [bytes, expected] : cases) {
    test::writeFile(root / "proc/42/cgroup", list(bytes));
    EXPECT_EQ(table->cgroup(42), expected) << bytes;
  }
}

TEST(ProcessTableTest, ListsThisMachinesProcesses) {
  auto table = makeLinuxProcessTable();
  auto pids = table->listAllPids();
  ASSERT_TRUE(pids);
  EXPECT_NE(std::find(pids->begin(), pids->end(), table->ownPid()), pids->end());
  EXPECT_TRUE(table->usage(table->ownPid()));
}

TEST(SimProcessTableTest, AShortJobComesBackAsANewProcessUnderTheSamePid) {
  auto job = [](double t) -> std::optional<ScriptedProcess> {
    for (auto& p : SimProcessTable::tableAt(t))
      if (p.pid == 2000) return p;
    return std::nullopt;
  };
  ASSERT_TRUE(job(10));
  EXPECT_FALSE(job(400));
  ASSERT_TRUE(job(610));
  EXPECT_NE(job(10)->usage.start, job(610)->usage.start);
  const auto early = SimProcessTable::tableAt(60), later = SimProcessTable::tableAt(360);
  for (std::size_t i = 0; i < early.size() - 1; ++i) EXPECT_GT(later[i].usage.energyNj, early[i].usage.energyNj);
}

// The simulated laptop draws at least 3 W on battery; its apps together stay below that in every minute
// of its hour-long cycle, short job included, so that they never add up to more than the laptop used.
TEST(SimProcessTableTest, TheAppsTogetherDrawLessThanTheLaptopOnBattery) {
  auto total = [](double t) {
    std::uint64_t sum = 0;
    for (const auto& p : SimProcessTable::tableAt(t)) sum += p.usage.energyNj;
    return double(sum) / 1e9;
  };
  double highest = 0;
  // A minute in which the short job ends only loses its counter: it never reads as more.
  for (double t = 0; t < 3600; t += 60) highest = std::max(highest, (total(t + 60) - total(t)) / 60);
  EXPECT_LT(highest, 3.0);
  EXPECT_GT(highest, 1.0) << "the apps still draw";
}

// The short job started after the table's last list is still named by a reader that learnt its id
// elsewhere (from the traffic listing), from the table of the moment.
TEST(SimProcessTableTest, AProcessStartedSinceTheLastListIsFound) {
  FakeClock clock(Date(0));
  SimProcessTable table(clock);
  ASSERT_TRUE(table.listAllPids());  // the start, the job running
  clock.advance(400);
  auto pids = table.listAllPids();
  ASSERT_TRUE(pids);
  EXPECT_EQ(std::count(pids->begin(), pids->end(), SimProcessTable::kJobPid), 0) << "between two runs";
  clock.advance(250);  // the job's next run, not listed yet
  EXPECT_EQ(table.executablePath(SimProcessTable::kJobPid), "/usr/bin/rsync");
  EXPECT_EQ(table.commandName(SimProcessTable::kJobPid), "rsync");
  EXPECT_EQ(table.executablePath(1404), "/usr/lib/firefox/firefox") << "a listed process as listed";
  EXPECT_FALSE(table.executablePath(4242)) << "no such process";
}

}  // namespace
}  // namespace avrine::test_linux_process_table
