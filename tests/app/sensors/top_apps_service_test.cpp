/*
 * Checks how TopAppsService turns the energy counters of processes into energy per app. Each scan
 * compares the counters with those of the scan before, so the first one, and one after too long a
 * gap or an unreadable process list, returns nothing and starts a new baseline. Processes are
 * matched by pid and start time, and helpers are added to the app they belong to. A scripted
 * process table supplies the counters, and the times are passed in by the tests. A service built
 * with a run loop scans on its executor and delivers the answer on that loop.
 */
#include "app/sensors/top_apps_service.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "platform/log/log_sinks.h"
#include "shared/core/logger.h"
#include "shared/core/manual_run_loop.h"

namespace avrine::test_top_apps_service {
namespace {

// A process of the scripted table: pid, start time, energy so far (nJ), executable.
ScriptedProcess process(int pid, std::uint64_t start, std::uint64_t energyNj, std::string path) {
  ScriptedProcess p;
  p.pid = pid;
  // The start time tells two processes apart that had the same pid one after the other.
  p.usage = {start, energyNj};
  p.path = std::move(path);
  return p;
}

class TopAppsServiceTest : public ::testing::Test {
 protected:
  TopAppsServiceTest() {
    Logger::setSink(log);
    auto t = std::make_unique<ScriptedProcessTable>();
    // The service takes over the table below, so this pointer is kept to change the script between
    // scans and is valid while the service lives.
    table = t.get();
    // Processes with this pid are left out of the results.
    table->setOwnPid(99);
    service = std::make_unique<TopAppsService>(std::move(t));
  }
  ~TopAppsServiceTest() override { Logger::setSink(nullptr); }

  std::vector<AppEnergy> scanAt(double seconds, double maxGap = 600) { return service->scan(Date(seconds), maxGap); }

  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
  ScriptedProcessTable* table = nullptr;
  std::unique_ptr<TopAppsService> service;
};

TEST_F(TopAppsServiceTest, EnergyBetweenTwoScansPerApp) {
  const std::string helper = "/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo Helper";
  // Pids 11 and 12 run a helper nested inside another bundle. Their energy goes to the outer app,
  // "Foo", not to "Foo Helper".
  table->set(std::vector<ScriptedProcess>{
      process(10, 1, 1'000'000'000, "/usr/bin/editor"), process(11, 1, 0, helper), process(12, 1, 0, helper),
      process(20, 5, 7'000'000'000, "/usr/bin/reused"),  // ends; its pid comes back as another program
      process(30, 1, 0, "/usr/bin/small"), process(31, 1, 0, "/usr/bin/smallest"), process(40, 1, 0, "/usr/bin/idle"),
      process(99, 1, 0, "/usr/bin/avrine"),  // the app itself
  });
  EXPECT_TRUE(scanAt(1000).empty());  // the first scan only records counters

  table->set(std::vector<ScriptedProcess>{
      process(10, 1, 6'000'000'000, "/usr/bin/editor"),
      process(11, 1, 1'500'000'000, helper),
      process(12, 1, 3'500'000'000, helper),
      process(20, 6, 9'000'000'000, "/usr/bin/newcomer"),
      process(30, 1, 10'100'000, "/usr/bin/small"),
      process(31, 1, 10'000'000, "/usr/bin/smallest"),
      process(40, 1, 0, "/usr/bin/idle"),
      process(50, 1, 8'000'000'000, "/usr/bin/started-later"),
      process(99, 1, 50'000'000'000, "/usr/bin/avrine"),
  });
  // Foo's helpers add up to 1.5 + 3.5 = 5 J, and the editor went from 1 to 6 J. Pid 20 has a new
  // start time and pid 50 is new, so neither has a baseline. A use of 0.0101 J is listed, while
  // exactly 0.01 J is too little.
  const std::vector<AppEnergy> expected = {{"Foo", 5.0}, {"editor", 5.0}, {"small", 0.0101}};
  EXPECT_EQ(scanAt(1300), expected);
  // The result of the latest scan is kept, so it can be asked for again without another scan.
  EXPECT_EQ(service->lastApps(), expected);
}

TEST(TopAppsWithinBatteryTest, AppsAreBroughtWithinWhatTheBatteryGave) {
  const std::vector<AppEnergy> apps = {{"firefox", 500}, {"build-tool", 300}, {"code", 200}};
  struct Case {
    const char* what;
    double joules, seconds;
    std::vector<AppEnergy> expected;
  } cases[] = {
      {"more than the battery gave: scaled alike to its whole", 600, 300,
       {{"firefox", 300}, {"build-tool", 180}, {"code", 120}}},
      {"exactly the battery's energy: as measured", 1000, 300, apps},
      {"within the battery's energy: as measured", 4000, 300, apps},
      {"no time on battery in the window: nothing to bound by", 600, 0, apps},
      {"no energy measured in the window: nothing to bound by", 0, 300, apps},
  };
  for (const auto& c : cases) {
    const auto got = TopAppsService::withinBattery(apps, c.joules, c.seconds);
    // The loop below indexes both lists, so a difference in length has to stop the test first.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].app, c.expected[i].app) << c.what;
      EXPECT_NEAR(got[i].joules, c.expected[i].joules, 1e-9) << c.what;
    }
  }
  EXPECT_TRUE(TopAppsService::withinBattery({}, 600, 300).empty());
}

TEST_F(TopAppsServiceTest, AGapLongerThanMaxGapStartsAgain) {
  table->set(std::vector<ScriptedProcess>{process(10, 1, 0, "/usr/bin/editor")});
  scanAt(0);
  table->set(std::vector<ScriptedProcess>{process(10, 1, 2'000'000'000, "/usr/bin/editor")});
  // The scan returns nothing but still records its counters, which the next scan builds on.
  EXPECT_TRUE(scanAt(700).empty()) << "700\u00a0s after the previous scan";
  table->set(std::vector<ScriptedProcess>{process(10, 1, 3'000'000'000, "/usr/bin/editor")});
  // 1300 - 700 is exactly 600 s. The 1 J is counted from the 2 J seen at 700; from the first scan
  // it would be 3 J.
  EXPECT_EQ(scanAt(1300), (std::vector<AppEnergy>{{"editor", 1.0}})) << "exactly maxGap still counts";
}

TEST_F(TopAppsServiceTest, AProcessListThatCannotBeReadIsLoggedOnceAndEmptiesTheBaseline) {
  table->set(std::vector<ScriptedProcess>{process(10, 1, 0, "/usr/bin/editor")});
  scanAt(0);
  // An empty optional makes the table report that the list cannot be read, which is not the same
  // as a list without processes.
  table->set(std::nullopt);
  EXPECT_TRUE(scanAt(300).empty());
  EXPECT_TRUE(scanAt(600).empty());
  EXPECT_EQ(log->messages(), std::vector<std::string>{"top apps: the process list cannot be read"});
  table->set(std::vector<ScriptedProcess>{process(10, 1, 9'000'000'000, "/usr/bin/editor")});
  // The failed scans dropped the counters from time 0, so the 9 J are not credited to the editor,
  // although the last attempt was just 300 s ago.
  EXPECT_TRUE(scanAt(900).empty()) << "the baseline was emptied";
}

// A scripted table that counts the namings of each process: a naming asks for its executable once.
class NamingCountingTable : public ScriptedProcessTable {
 public:
  std::optional<std::string> executablePath(int pid) override {
    // Counts the request, then leaves the answer to the scripted table, so the results stay the
    // same as without counting.
    ++namings[pid];
    return ScriptedProcessTable::executablePath(pid);
  }
  std::map<int, int> namings;
};

TEST(TopAppsServiceNamingTest, ANameIsKeptWhileItsProcessRunsTheSameProgram) {
  auto t = std::make_unique<NamingCountingTable>();
  NamingCountingTable* table = t.get();
  TopAppsService service(std::move(t));
  auto named = [](int pid, std::uint64_t start, double joules, const std::string& program) {
    // Energy is given in joules here for short and turned into the nanojoules of the counters.
    ScriptedProcess p = process(pid, start, static_cast<std::uint64_t>(joules * 1e9), "/usr/bin/" + program);
    p.name = program;
    return p;
  };
  struct Step {
    const char* what;
    std::vector<ScriptedProcess> processes;
    std::vector<AppEnergy> apps;
    std::map<int, int> namings;  // so far
  };
  // The first scan names nobody, as it has no energy to report. When pid 11 changes its program
  // under the same start time, it stays the same process: its 1 J still counts, but under the new
  // name. When pid 10 comes back with another start time, it is neither credited nor named until
  // the scan after, so its count stays at 1 for one step.
  const std::vector<Step> steps = {
      {"first scan: counters only", {named(10, 1, 0, "editor"), named(11, 1, 0, "sh")}, {}, {}},
      {"both named", {named(10, 1, 1, "editor"), named(11, 1, 1, "sh")}, {{"editor", 1}, {"sh", 1}}, {{10, 1}, {11, 1}}},
      {"11 runs another program: named again",
       {named(10, 1, 2, "editor"), named(11, 1, 2, "player")},
       {{"editor", 1}, {"player", 1}},
       {{10, 1}, {11, 2}}},
      {"pid 10 is reused: the new process has no baseline yet",
       {named(10, 2, 5, "newcomer"), named(11, 1, 3, "player")},
       {{"player", 1}},
       {{10, 1}, {11, 2}}},
      {"the new process under pid 10 gets its own name",
       {named(10, 2, 6, "newcomer"), named(11, 1, 4, "player")},
       {{"newcomer", 1}, {"player", 1}},
       {{10, 2}, {11, 2}}},
  };
  double t0 = 0;
  for (const auto& step : steps) {
    table->set(step.processes);
    // The scans are 300 s apart, within the allowed 600, so no step starts over because of a gap.
    EXPECT_EQ(service.scan(Date(t0 += 300), 600), step.apps) << step.what;
    EXPECT_EQ(table->namings, step.namings) << step.what;
  }
}

TEST_F(TopAppsServiceTest, NamesOnItsExecutorForOtherThreads) {
  ScriptedProcess p = process(7, 1, 0, "/usr/bin/python3");
  // For an interpreter run with "-m" the name comes from the module, since "python3" would say
  // little about the program.
  p.arguments = {"-m", "http.server"};
  table->set(std::vector<ScriptedProcess>{p});
  const auto names = service->appNames({7, 8, 7});
  EXPECT_EQ(names, (std::map<int, std::string>{{7, "http.server"}, {8, "pid 8"}}));
}

TEST_F(TopAppsServiceTest, AnAsynchronousScanAnswersOnTheMainRunLoopAndNeverAfterTheService) {
  FakeClock clock{Date(0)};
  ManualRunLoop loop(clock);
  auto t = std::make_unique<ScriptedProcessTable>();
  ScriptedProcessTable* scripted = t.get();
  scripted->set(std::vector<ScriptedProcess>{process(10, 1, 1'000'000'000, "/usr/bin/editor")});
  auto async = std::make_unique<TopAppsService>(loop, std::move(t));

  std::vector<std::thread::id> answeredOn;
  std::vector<AppEnergy> apps;
  auto done = [&](std::vector<AppEnergy> a) {
    answeredOn.push_back(std::this_thread::get_id());
    apps = std::move(a);
  };
  async->scanAsync(Date(1000), 600, done);
  // Waits until the executor has finished the scan, so that the script can be changed without
  // altering a scan still under way.
  async->waitIdle();
  scripted->set(std::vector<ScriptedProcess>{process(10, 1, 3'000'000'000, "/usr/bin/editor")});
  async->scanAsync(Date(1300), 600, done);
  async->waitIdle();
  EXPECT_TRUE(answeredOn.empty()) << "nothing is answered on the executor";
  // Both answers have been waiting on the loop, and running it here delivers them on the test's
  // own thread.
  EXPECT_EQ(loop.runPending(), 2);
  EXPECT_EQ(answeredOn, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
  // The second answer overwrote the first, empty one: 3 J - 1 J is 2 J.
  EXPECT_EQ(apps, (std::vector<AppEnergy>{{"editor", 2.0}}));

  bool answered = false;
  async->scanAsync(Date(1600), 600, [&](std::vector<AppEnergy>) { answered = true; });
  // The scan has to be finished before the service goes, so that its answer is already queued on
  // the loop. That is the case checked here.
  async->waitIdle();
  async.reset();
  loop.runPending();
  EXPECT_FALSE(answered) << "an answer still queued when the service went is dropped";

  // The fixture's service was built without a run loop, so it has nowhere to deliver an answer and
  // refuses the call.
  EXPECT_THROW(service->scanAsync(Date(0), 600, {}), std::logic_error) << "a service without a run loop";
}

}  // namespace
}  // namespace avrine::test_top_apps_service
