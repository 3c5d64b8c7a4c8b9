/*
 * Follows network traffic from a tool's text listing to per-app byte counts in the history
 * database. The static steps are tested first: parsing a listing, merging two runs, taking deltas
 * against a baseline and reading the connection kind. The fixture then drives a whole
 * NetworkService, whose scheduled scans store what was measured, while live scans through
 * pendingApps only report it. Scans run on their own thread and answers come through the main run
 * loop, so tests must wait for the service and the history and then run the loop before they look.
 * The fake clock sets the age of the baseline.
 */
#include "app/sensors/network_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "app/history/history_store.h"
#include "app/history/sqlite.h"
#include "app/sensors/top_apps_service.h"
#include "platform/log/log_sinks.h"
#include "shared/core/logger.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_network_service {
namespace {

using Rows = std::vector<ProcessBytes>;

TEST(NetworkServiceParseTest, LinesOfTheListing) {
  struct Case {
    std::string line;
    std::optional<ProcessBytes> row;
  };
  // The pid follows the last dot before the counters, since a name may itself hold dots, commas
  // and spaces. It must fit a signed 32-bit int, so 2147483648 is rejected, whereas counters use
  // the full unsigned 64-bit range. Signs and empty fields make a row invalid; the closing comma
  // may be absent.
  const std::vector<Case> cases = {
      {"firefox.412,1000,200,", ProcessBytes{412, "firefox", 1000, 200}},
      {"org.gnome.Epiphany.WebKitNetworkProcess.1234,5,6,",
       ProcessBytes{1234, "org.gnome.Epiphany.WebKitNetworkProcess", 5, 6}},
      {"My, App.77,10,20,", ProcessBytes{77, "My, App", 10, 20}},
      {"firefox.412,0,0,", ProcessBytes{412, "firefox", 0, 0}},
      {"Isolated Web Co.1450,18446744073709551615,1", ProcessBytes{1450, "Isolated Web Co", 18446744073709551615u, 1}},
      {"systemd,0,0,", std::nullopt},
      {".12,1,1,", std::nullopt},
      {"x.,1,1,", std::nullopt},
      {"x.-5,1,1,", std::nullopt},
      {"x.2147483648,1,1,", std::nullopt},
      {"x.1,,5,", std::nullopt},
      {"x.1,abc,5,", std::nullopt},
      {"x.1,+5,5,", std::nullopt},
      {"x.1,5,", std::nullopt},
  };
  for (const auto& c : cases) {
    // An unusable line gives no row and no error. The lines here have no header, so a listing
    // without one is read from its start.
    const Rows expected = c.row ? Rows{*c.row} : Rows{};
    EXPECT_EQ(NetworkService::parseTrafficListing(c.line), expected) << c.line;
  }
}

TEST(NetworkServiceParseTest, OnlyRowsAfterTheLastHeaderCount) {
  // The second header discards old.1. The rows after it are separated by U+2028, a vertical tab,
  // U+0085 and blank lines, and the last has no line end at all.
  const std::string text =
      ",bytes_in,bytes_out,\nold.1,5,5,\r\n,bytes_in,bytes_out,\u2028new.2,7,8,\vnext.3,1,2,\u0085\n\nlast.4,3,4,";
  EXPECT_EQ(NetworkService::parseTrafficListing(text), (Rows{{2, "new", 7, 8}, {3, "next", 1, 2}, {4, "last", 3, 4}}));
}

TEST(NetworkServiceParseTest, MergesTwoRunsByPid) {
  const Rows first = {{3, "a", 10, 5}, {1, "b", 7, 7}, {2, "c", 1, 1}, {3, "a", 12, 4}};
  const Rows second = {{1, "b", 6, 9}, {2, "renamed", 0, 0}, {4, "d", 2, 2}};
  // For the same pid and name the larger counter wins in each direction: 7,7 and 6,9 give 7,9. A
  // changed name means a new process, so pid 2 takes the second run's zeros. Within one run the
  // later duplicate replaces the earlier, which gives pid 3 the pair 12,4 and not 12,5. The result
  // is sorted by pid.
  EXPECT_EQ(NetworkService::mergeRuns(first, second),
            (Rows{{1, "b", 7, 9}, {2, "renamed", 0, 0}, {3, "a", 12, 4}, {4, "d", 2, 2}}));
}

TEST(NetworkServiceParseTest, DeltasAgainstTheBaseline) {
  const Rows base = {{1, "a", 100, 100}, {2, "b", 50, 50}, {3, "c", 0, 0}};
  const Rows rows = {{1, "a", 150, 90}, {2, "other", 5, 5}, {3, "c", 0, 0}, {4, "d", 9, 0}};
  using D = NetworkService::ProcessDelta;
  // Pid 1 grew by 50 one way and fell from 100 to 90 the other, which counts as 0. Pid 2 has a new
  // name and pid 4 is new, so their counters count in full. Pid 3 moved nothing and is left out.
  EXPECT_EQ(NetworkService::processDeltas(base, rows), (std::vector<D>{{1, 50, 0}, {2, 5, 5}, {4, 9, 0}}));
  // Without a baseline nothing is measured; otherwise everything a process had moved since its
  // start would count as new traffic.
  EXPECT_TRUE(NetworkService::processDeltas({}, rows).empty());
  // Deltas are signed, so a difference too large for 64 signed bits is held at the maximum instead
  // of turning negative.
  EXPECT_EQ(NetworkService::processDeltas({{1, "a", 0, 0}}, {{1, "a", 18446744073709551615u, 1}}),
            (std::vector<D>{{1, 9223372036854775807, 1}}));
}

TEST(NetworkServiceConnectionTest, KindFromThePath) {
  using K = NetworkConnection::Kind;
  using T = PathInterfaceType;
  struct Case {
    NetworkPath path;
    K kind;
  };
  // The first listed interface of a known kind decides, so the order matters: Wi-Fi before
  // Ethernet gives wifi, and "other" is passed over if Ethernet follows. A path that is not
  // satisfied gives none, whatever it lists.
  const std::vector<Case> cases = {
      {{false, {T::wifi}, false}, K::none},
      {{true, {}, false}, K::other},
      {{true, {T::other}, true}, K::other},
      {{true, {T::other, T::wiredEthernet, T::wifi}, false}, K::ethernet},
      {{true, {T::wifi, T::wiredEthernet}, false}, K::wifi},
  };
  for (const auto& c : cases) {
    const auto got = NetworkService::connectionOf(c.path, nullptr);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.metered, c.path.expensive);
  }
  ScriptedPathMonitor wifi;
  wifi.setWifi(WifiLink{0, 144.4});
  const NetworkPath onWifi{true, {T::wifi}, false};
  // A signal strength of 0 counts as no reading, while the link rate beside it is kept.
  EXPECT_EQ(NetworkService::connectionOf(onWifi, &wifi), (NetworkConnection{K::wifi, false, std::nullopt, 144.4}));
  wifi.setWifi(WifiLink{-61, std::nullopt});
  EXPECT_EQ(NetworkService::connectionOf(onWifi, &wifi), (NetworkConnection{K::wifi, false, -61, std::nullopt}));
  // The monitor still holds -61, but Wi-Fi details belong only to a path that runs over Wi-Fi.
  EXPECT_EQ(NetworkService::connectionOf({true, {T::wiredEthernet}, false}, &wifi).rssi, std::nullopt);
}

// A traffic tool that holds each run until the test lets it go.
class GatedTrafficTool final : public ProcessTrafficTool {
 public:
  std::optional<std::string> run(double) override {
    std::unique_lock l(m_);
    // Counted before the wait and never taken back, so the number is that of runs started so far,
    // blocked or finished.
    ++waiting_;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
    return ",bytes_in,bytes_out,\nx.1,1,1,\n";
  }
  int runs() {
    std::lock_guard l(m_);
    return waiting_;
  }
  bool waitUntilRunning() {
    std::unique_lock l(m_);
    // The time limit turns a scan that never starts into a failed expectation instead of a test
    // that hangs.
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return waiting_ > 0; });
  }
  void open() {
    std::lock_guard l(m_);
    // The gate stays open for good: later runs pass straight through and only add to the count.
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

class NetworkServiceTest : public ::testing::Test {
 protected:
  NetworkServiceTest() : clock(Date::fromUnix(1741262400)), loop(clock) {
    Logger::setSink(log);
    auto t = std::make_unique<ScriptedProcessTable>();
    // Listing rows are tied to apps by pid through this table, not by the listing's own names.
    // Pids 10 and 11 share an executable and add up to firefox, 20 becomes Chat through its
    // Flatpak scope, and 30 becomes web through its script path.
    ScriptedProcess firefox, firefoxHelper, chat, node;
    firefox = {10, {}, "/usr/lib/firefox/firefox", {}, std::nullopt, "firefox"};
    firefoxHelper = {11, {}, "/usr/lib/firefox/firefox", {"-contentproc"}, std::nullopt, "Isolated Web Co"};
    chat = {20, {}, "/app/bin/chat", {}, "/user.slice/app.slice/app-flatpak-org.example.Chat-20.scope", "chat"};
    node = {30, {}, "/usr/bin/node", {"web/dist/index.js"}, std::nullopt, "node"};
    t->set(std::vector<ScriptedProcess>{firefox, firefoxHelper, chat, node});
    apps = std::make_unique<TopAppsService>(std::move(t));
  }
  ~NetworkServiceTest() override {
    // The service was built on the history, so it goes first. Both go before the sink is removed,
    // while anything they still log can be captured.
    service.reset();
    history.reset();
    Logger::setSink(nullptr);
  }

  void make(std::shared_ptr<ProcessTrafficTool> traffic, std::filesystem::path db = {},
            std::unique_ptr<InterfaceReader> interfaces = std::make_unique<ScriptedInterfaceReader>()) {
    // An empty path selects the database in the temporary folder, the one that storedRows opens.
    history = std::make_unique<HistoryStore>(db.empty() ? dir / "avrine.sqlite" : db, loop, clock);
    NetworkService::Backends b;
    b.interfaces = std::move(interfaces);
    b.traffic = std::move(traffic);
    b.clock = &clock;
    service = std::make_unique<NetworkService>(*history, *apps, loop, std::move(b));
  }

  // Each scan takes two listings; both are the same here.
  static std::vector<std::optional<std::string>> twice(std::vector<std::optional<std::string>> listings) {
    std::vector<std::optional<std::string>> out;
    for (auto& l : listings) {
      out.push_back(l);
      out.push_back(l);
    }
    return out;
  }

  // The answer, taken on the main run loop.
  NetworkService::Apps pending() {
    std::optional<NetworkService::Apps> answer;
    service->pendingApps([&](NetworkService::Apps a) { answer = std::move(a); });
    EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
    // Apps is itself optional, so nullopt here means either that no answer came or that the answer
    // held no figures. Callers assert on it before reading.
    return answer.value_or(std::nullopt);
  }

  // A scheduled scan at the clock's time, run through its store step.
  void scheduledScan() {
    // The order follows the data: the scan thread finishes and hands over its batch, the history
    // writes it, and the loop then runs what was queued for the main thread. Waiting for the
    // history first could miss the batch.
    service->scanIfDue(clock.now());
    service->waitIdle();
    history->waitIdle();
    loop.runPending();
  }

  std::vector<std::string> storedRows() {
    // The rows are read over a second connection, so pending writes have to be finished first.
    // Sorting by time and then by name makes the expected lists stable.
    history->waitIdle();
    sqlite::Database db;
    EXPECT_EQ(db.open(dir / "avrine.sqlite"), SQLITE_OK);
    std::vector<std::string> out;
    sqlite::Statement s(db, "SELECT app, rx, tx FROM app_net ORDER BY ts, app");
    while (s.step() == SQLITE_ROW)
      out.push_back(s.textAt(0) + " " + std::to_string(s.int64At(1)) + " " + std::to_string(s.int64At(2)));
    return out;
  }

  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
  test::TempDir dir;
  FakeClock clock;
  test::WaitableLoop loop;
  std::unique_ptr<TopAppsService> apps;
  std::unique_ptr<HistoryStore> history;
  std::unique_ptr<NetworkService> service;
};

TEST_F(NetworkServiceTest, TrafficDeltasPerAppUntilAScheduledScanStoresThem) {
  auto tool = std::make_shared<ScriptedTrafficTool>();
  tool->script(twice({
      ",bytes_in,bytes_out,\nfirefox.10,1000,100,\nchat.20,500,50,\n",
      ",bytes_in,bytes_out,\nfirefox.10,3000,300,\nIsolated Web Co.11,50,0,\nchat.20,500,50,\nnode.30,40,4,\n",
      // chat is left out of this listing and node has ended
      ",bytes_in,bytes_out,\nfirefox.10,3500,310,\nIsolated Web Co.11,150,0,\n",
      // chat is back: measured against its last counters
      ",bytes_in,bytes_out,\nfirefox.10,3500,310,\nchat.20,800,70,\n",
  }));
  make(tool);

  scheduledScan();  // the first scan only takes the baseline
  EXPECT_EQ(service->storedScans(), 1);

  clock.advance(60);
  const auto live = pending();  // a live scan: measured, not stored
  ASSERT_TRUE(live);
  // firefox is 3000 - 1000 from its main process plus 50 from the new helper, and 300 - 100 the
  // other way. Chat's counters did not move, so it has no row.
  EXPECT_EQ(live->first, (std::vector<AppNetwork>{{"firefox", 2050, 200}, {"web", 40, 4}}));
  // The second figure is the count of stored scans the answer follows. It stays at 1 because a
  // live scan stores nothing.
  EXPECT_EQ(live->second, 1);

  // Only 240 seconds after the live scan but 300 after the scheduled one. The spacing runs from
  // the scheduled scan, so a live scan does not delay the next store.
  clock.advance(240);
  scheduledScan();
  EXPECT_EQ(service->storedScans(), 2);
  // The live figures are carried over: 2050 plus 500 from the main process and 100 from the helper
  // make 2650. web keeps its 40 and 4 although node has ended.
  EXPECT_EQ(storedRows(), (std::vector<std::string>{"firefox 2650 210", "web 40 4"}));

  clock.advance(300);
  scheduledScan();
  // Chat's counters from before the gap were kept: 800 - 500 and 70 - 50. Counting it as new would
  // have stored 800 and 70.
  EXPECT_EQ(storedRows(), (std::vector<std::string>{"firefox 2650 210", "web 40 4", "Chat 300 20"}));
  EXPECT_EQ(tool->runs(), 8u);
}

// The simulated machine measured as the panel measures it, minute after minute: the apps' traffic since
// the baseline never passes what its Wi-Fi link counted over the same time, and the link grows with it.
TEST_F(NetworkServiceTest, TheSimulatedAppsStayWithinTheirLink) {
  auto traffic = std::make_shared<SimTrafficTool>(clock);
  // The link reader is given the same simulated traffic as the tool, which is what makes the two
  // sides comparable.
  make(traffic, {}, std::make_unique<SimLinkReader>(traffic));
  const auto start = service->counters();
  ASSERT_TRUE(start);
  scheduledScan();  // the baseline, at the same moment as the first counters
  std::int64_t appsIn = 0, appsOut = 0;
  for (int minute = 1; minute <= 15; ++minute) {
    SCOPED_TRACE("minute " + std::to_string(minute));
    clock.advance(60);
    const auto live = pending();
    ASSERT_TRUE(live);
    // Set afresh each minute, because every live answer already covers the whole time since the
    // baseline. Adding the minutes up would count earlier traffic again.
    appsIn = appsOut = 0;
    for (const auto& app : live->first) {
      appsIn += app.bytesIn;
      appsOut += app.bytesOut;
    }
    const auto now = service->counters();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->ethernetIn + now->ethernetOut, 0u) << "one link: Wi-Fi, as the path says";
    EXPECT_GT(appsIn, 0);
    EXPECT_LE(static_cast<std::uint64_t>(appsIn), now->wifiIn - start->wifiIn);
    EXPECT_LE(static_cast<std::uint64_t>(appsOut), now->wifiOut - start->wifiOut);
  }
}

TEST_F(NetworkServiceTest, NoPendingScanBeforeABaselineAndNoneAfterAnHour) {
  auto tool = std::make_shared<ScriptedTrafficTool>();
  tool->script(twice({",\nfirefox.10,1000,100,\n", ",\nfirefox.10,2000,100,\n", ",\nfirefox.10,2500,100,\n"}));
  make(tool);
  // Without a baseline the answer is an empty list and not nullopt, and the tool is not run for
  // it.
  EXPECT_EQ(pending(), NetworkService::Apps(std::pair{std::vector<AppNetwork>{}, std::int64_t{0}}));
  EXPECT_EQ(tool->runs(), 0u);

  scheduledScan();
  clock.advance(3601);
  scheduledScan();  // more than an hour after the baseline: measures nothing, starts again
  EXPECT_TRUE(storedRows().empty());
  clock.advance(300);
  scheduledScan();
  // 2500 - 2000: the late scan became the new baseline, and the 1000 bytes that passed during the
  // long gap are in no row.
  EXPECT_EQ(storedRows(), std::vector<std::string>{"firefox 500 0"});
}

TEST_F(NetworkServiceTest, PerAppAnswersArriveOnTheMainRunLoopAndNeverAfterTheService) {
  auto tool = std::make_shared<ScriptedTrafficTool>();
  tool->script(twice({",\nfirefox.10,1000,100,\n", ",\nfirefox.10,2000,100,\n"}));
  make(tool);
  for (const bool baseline : {false, true}) {  // answered at once, then after a scan on the scan thread
    if (baseline) scheduledScan();
    std::optional<std::thread::id> answeredOn;
    service->pendingApps([&](NetworkService::Apps) { answeredOn = std::this_thread::get_id(); });
    service->waitIdle();
    EXPECT_FALSE(answeredOn) << "never inside the call or on the scan thread";
    EXPECT_TRUE(loop.runUntil([&] { return answeredOn.has_value(); }));
    EXPECT_EQ(answeredOn, std::this_thread::get_id()) << "baseline " << baseline;
  }

  bool answered = false;
  service->pendingApps([&](NetworkService::Apps) { answered = true; });
  service->waitIdle();
  service.reset();
  // This would deliver the queued answer. The callback must not run, as whoever asked may have
  // gone together with the service.
  loop.runPending();
  EXPECT_FALSE(answered) << "an answer still queued when the service went is dropped";
}

TEST_F(NetworkServiceTest, AFailedListingIsLoggedOnceAndNotCountedAsStored) {
  auto tool = std::make_shared<ScriptedTrafficTool>();
  // A failed first run skips the second.
  tool->script({",\nfirefox.10,1000,100,\n", ",\nfirefox.10,1000,100,\n", std::nullopt, ",\n",
                ",\nfirefox.10,1500,100,\n", ",\nfirefox.10,1500,100,\n"});
  make(tool);
  scheduledScan();
  EXPECT_EQ(service->storedScans(), 1);
  for (int i = 0; i < 2; ++i) {
    clock.advance(300);
    scheduledScan();
  }
  EXPECT_EQ(service->storedScans(), 1);
  // Expected where the kernel keeps its sockets to itself: said once, and not as an error.
  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_EQ(log->lines()[0].level, LogLevel::notice);
  EXPECT_EQ(log->lines()[0].message,
            "network: socket diagnostics gave no per-app figures; the Network page shows totals only");
  clock.advance(300);
  scheduledScan();  // the baseline survived the failures
  EXPECT_EQ(storedRows(), std::vector<std::string>{"firefox 500 0"});
  EXPECT_EQ(service->storedScans(), 2);
}

TEST_F(NetworkServiceTest, AStoreThatFailsDoesNotAdvanceTheStoredScans) {
  auto tool = std::make_shared<ScriptedTrafficTool>();
  tool->script(twice({",\nfirefox.10,1000,100,\n", ",\nfirefox.10,2000,100,\n"}));
  test::writeFile(dir / "not-a-folder", "");
  // The database's parent is a plain file, so the database cannot be opened there and each store
  // fails.
  make(tool, dir / "not-a-folder" / "avrine.sqlite");
  scheduledScan();
  // The first scan counts even here, as it only takes the baseline and has no rows to write.
  EXPECT_EQ(service->storedScans(), 1);
  clock.advance(300);
  scheduledScan();
  EXPECT_EQ(service->storedScans(), 1);
  EXPECT_EQ(pending()->first, std::vector<AppNetwork>{}) << "the batch was handed to the store";
}

TEST_F(NetworkServiceTest, ScheduledScansAreSpacedAndNeverOverlap) {
  auto gate = std::make_shared<GatedTrafficTool>();
  make(gate);
  const Date start = clock.now();
  service->scanIfDue(start);
  // Makes sure that the first scan is inside the tool before the second is requested; without this
  // the overlap might not happen.
  EXPECT_TRUE(gate->waitUntilRunning());
  service->scanIfDue(start + 10000);  // the first one still runs
  gate->open();
  service->waitIdle();
  // Two runs are the two listings of a single scan, so the request at +10000 was dropped and not
  // queued.
  EXPECT_EQ(gate->runs(), 2);
  service->scanIfDue(start + 289);
  service->waitIdle();
  EXPECT_EQ(gate->runs(), 2);
  // Due exactly 290 seconds after the first scan. The dropped request at +10000 did not move the
  // schedule, or this scan would be refused.
  service->scanIfDue(start + 290);
  service->waitIdle();
  EXPECT_EQ(gate->runs(), 4);
}

}  // namespace
}  // namespace avrine::test_network_service
