// The helper client against the real helper daemon, on a socket of its own in a temporary folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/charge/helper_client.h"
#include "platform/ipc/unix_socket_ipc.h"
#include "platform/log/log_sinks.h"
#include "platform/services/sim_service.h"
#include "platform/simstate/sim_state.h"
#include "shared/core/manual_run_loop.h"
#include "tests/app/charge/helper_daemon_process.h"
#include "tests/support/patience.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_helper_client_daemon {
namespace {

using S = ServiceStatus;
using test::HelperDaemonProcess;

using test::WaitableLoop;

template <class T>
struct Outcomes {
  std::vector<HelperResult<T>> results;
  HelperCompletion<T> sink() {
    return [this](HelperResult<T> r) { results.push_back(std::move(r)); };
  }
};

int ipcCode(const HelperCallError& e) { return std::get<IpcError>(e).code; }

// One client (with its own fake clock and run loop) on one daemon.
struct ClientSide {
  FakeClock clock;
  WaitableLoop loop{clock};
  SimService daemon{loop};
  std::unique_ptr<HelperClient> client;
  int connectionsMade = 0;

  ClientSide(IoThreads& io, const std::filesystem::path& socket) {
    HelperClientSettings settings;
    settings.socketPath = socket;
    // The daemon runs as the test's user here; the program is checked as well.
    settings.helperRequirement.uid = ::getuid();
    settings.helperRequirement.executable = HelperDaemonProcess::executable();
    auto connector = unixSocketHelperConnector(io, settings);
    client = std::make_unique<HelperClient>(daemon, loop, [this, connector] {
      ++connectionsMade;
      return connector();
    });
  }
  ~ClientSide() { client.reset(); }

  HelperClient& enabled() {
    client->registerHelper();
    EXPECT_EQ(client->status.value(), S::enabled);
    return *client;
  }

  // Enabled, with its connection made by one answered call.
  HelperClient& connected() {
    auto& c = enabled();
    Outcomes<std::string> warmUp;
    c.version(warmUp.sink());
    await(warmUp);
    return c;
  }

  template <class T>
  HelperResult<T> await(Outcomes<T>& out, std::size_t count = 1, int line = __builtin_LINE()) {
    EXPECT_TRUE(loop.runUntil([&] { return out.results.size() >= count; })) << "no answer at line " << line;
    return out.results.at(count - 1);
  }
  HelperResult<HelperWriteReply> write(HelperWrite w) {
    Outcomes<HelperWriteReply> out;
    client->write(w, out.sink());
    return await(out);
  }
};

struct HelperClientDaemonTest : ::testing::Test {
  test::TempDir dir;
  IoThreads io{1};
  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();

  HelperClientDaemonTest() { Logger::setSink(log); }
  ~HelperClientDaemonTest() override {
    if (HasFailure())
      for (auto& m : log->messages()) fprintf(stderr, "LOG %s\n", m.c_str());
    Logger::setSink(nullptr);
  }

  HelperDaemonProcess::Options daemonOptions(std::string name = "helper", double watchdog = 600) {
    return {dir.path(), std::move(name), watchdog};
  }
};

TEST_F(HelperClientDaemonTest, CallsReachTheDaemon) {
  HelperDaemonProcess daemon(daemonOptions());
  ClientSide side(io, daemon.socket());
  auto& client = side.enabled();

  Outcomes<std::string> versions;
  client.version(versions.sink());
  EXPECT_EQ(side.await(versions).value(), "3");

  auto held = side.write(HelperWrite::charging(false));
  ASSERT_TRUE(held.ok()) << describe(held.error());
  EXPECT_TRUE(held.value().ok);
  EXPECT_NE(held.value().readBack.find("=01"), std::string::npos) << held.value().readBack;
  EXPECT_TRUE(SimStateFile(daemon.stateFile()).chargeInhibited());
  ASSERT_TRUE(side.loop.runUntil([&] { return client.engaged.value(); }));

  auto refused = side.write(HelperWrite::magSafeLED(2));
  EXPECT_EQ(refused.value(), (HelperWriteReply{false, "", "unknown charge light mode 0x2"}));
  EXPECT_EQ(client.lastError.value(), "unknown charge light mode 0x2");

  EXPECT_TRUE(client.restoreDefaultsBlocking(test::kPatienceSeconds));
  EXPECT_FALSE(SimStateFile(daemon.stateFile()).chargeInhibited());
  EXPECT_EQ(side.connectionsMade, 1);
}

// The client drops the connection (as the charge controller does when a call runs out of time) while
// the daemon holds the request: the call ends once, with the drop, and the daemon's late reply is lost.
TEST_F(HelperClientDaemonTest, DroppedConnectionEndsTheCallOnce) {
  HelperDaemonProcess daemon(daemonOptions());
  ClientSide side(io, daemon.socket());
  auto& client = side.connected();

  daemon.signal(SIGSTOP);
  Outcomes<HelperWriteReply> out;
  client.setAdapter(false, out.sink());
  Timer limit = side.loop.delay(10, [&] { client.dropConnection(); });
  side.loop.runPending();
  EXPECT_TRUE(out.results.empty());
  side.loop.advance(10);
  auto ended = side.await(out);
  EXPECT_EQ(ipcCode(ended.error()), ipc_error::invalid);

  const auto mark = daemon.lineCount();
  daemon.signal(SIGCONT);
  Outcomes<std::string> after;
  client.version(after.sink());
  EXPECT_EQ(side.await(after).value(), "3");
  // When the request left before the drop (the client writes it on its own thread, so under load the
  // drop can come first), the daemon still carries it out and its reply has nowhere to go: wait for
  // that, so that a late reply that did reach the call would be counted below.
  daemon.waitForLine("setAdapter(false)", mark, std::chrono::seconds(5));
  side.loop.runPending();
  EXPECT_EQ(out.results.size(), 1u);
  EXPECT_EQ(side.connectionsMade, 2);
}

// The daemon dies with a call in flight: the call ends once, as interrupted, and the same connection
// reaches the daemon once it runs again. While it is gone altogether, calls fail and the connection is
// replaced.
TEST_F(HelperClientDaemonTest, DaemonKilledMidCall) {
  HelperDaemonProcess daemon(daemonOptions());
  ClientSide side(io, daemon.socket());
  auto& client = side.connected();

  daemon.signal(SIGSTOP);
  Outcomes<HelperWriteReply> out;
  client.setCharging(false, out.sink());
  side.loop.runPending();
  daemon.signal(SIGKILL);
  auto ended = side.await(out);
  EXPECT_EQ(ipcCode(ended.error()), ipc_error::interrupted);
  EXPECT_TRUE(side.loop.runUntil([&] { return log->contains("helper connection interrupted"); }));
  EXPECT_TRUE(log->contains("helper call failed: "));
  EXPECT_TRUE(client.hasConnection());

  daemon.start();
  Outcomes<std::string> again;
  client.version(again.sink());
  EXPECT_EQ(side.await(again).value(), "3");
  EXPECT_EQ(side.connectionsMade, 1) << "an interrupted connection is used again";

  daemon.signal(SIGKILL);
  // A call may still find the old socket open before the client has seen it close (interrupted); the
  // next one finds no daemon to connect to.
  Outcomes<std::string> gone;
  for (std::size_t n = 1; n <= 2; ++n) {
    client.version(gone.sink());
    if (ipcCode(side.await(gone, n).error()) == ipc_error::invalid) break;
  }
  EXPECT_EQ(ipcCode(gone.results.back().error()), ipc_error::invalid);
  ASSERT_TRUE(side.loop.runUntil([&] { return !client.hasConnection(); }));
  daemon.start();
  client.version(gone.sink());
  EXPECT_EQ(side.await(gone, gone.results.size() + 1).value(), "3");
  EXPECT_EQ(side.connectionsMade, 2);
  side.loop.runPending();
  EXPECT_EQ(out.results.size(), 1u);
}

// The blocking restore gives up at its limit when the daemon does not answer; the late answer is
// dropped, and the next restore is confirmed.
TEST_F(HelperClientDaemonTest, BlockingRestoreTimesOut) {
  HelperDaemonProcess daemon(daemonOptions());
  ClientSide side(io, daemon.socket());
  auto& client = side.enabled();
  side.write(HelperWrite::charging(false));

  daemon.signal(SIGSTOP);
  EXPECT_FALSE(client.restoreDefaultsBlocking(0.2));
  const auto mark = daemon.lineCount();
  daemon.signal(SIGCONT);
  ASSERT_TRUE(daemon.waitForLine("restoreDefaults ok", mark)) << daemon.log();
  EXPECT_TRUE(client.restoreDefaultsBlocking(test::kPatienceSeconds));
  EXPECT_FALSE(SimStateFile(daemon.stateFile()).chargeInhibited());
}

// Two daemons with a short watchdog hold charging back; only one of them hears heartbeats. The other,
// engaged later, restores the defaults when its watchdog fires; by then the first one's would have fired
// too, but its heartbeats kept it from doing so.
TEST_F(HelperClientDaemonTest, HeartbeatsKeepTheWatchdogFromFiring) {
  constexpr double kWatchdog = 2;
  HelperDaemonProcess fed(daemonOptions("fed", kWatchdog));
  HelperDaemonProcess starved(daemonOptions("starved", kWatchdog));
  ClientSide feeding(io, fed.socket());
  ClientSide silent(io, starved.socket());
  feeding.enabled();
  silent.enabled();

  ASSERT_TRUE(feeding.write(HelperWrite::charging(false)).ok());
  ASSERT_TRUE(feeding.loop.runUntil([&] { return feeding.client->engaged.value(); }));
  ASSERT_TRUE(silent.write(HelperWrite::charging(false)).ok());
  ASSERT_TRUE(silent.loop.runUntil([&] { return silent.client->engaged.value(); }));
  // `silent`'s clock never moves, so its client sends nothing more.

  // Heartbeats go out a few times a second of real time (the client's clock jumps by its interval each
  // time), until the starved daemon's watchdog fires.
  const auto deadline = std::chrono::steady_clock::now() + test::kDaemonPatience;
  int beats = 0;
  while (!starved.waitForLine("watchdog: no heartbeat", 0, std::chrono::milliseconds(100))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << starved.log();
    feeding.loop.advance(HelperClient::kHeartbeatInterval);
    // Answered, and the next one scheduled.
    ASSERT_TRUE(feeding.loop.runUntil([&] { return feeding.loop.scheduledCount() > 0; }));
    ++beats;
  }
  ASSERT_TRUE(starved.waitForLine("watchdog restore ok")) << starved.log();
  EXPECT_FALSE(SimStateFile(starved.stateFile()).chargeInhibited());

  Outcomes<bool> last;
  feeding.client->heartbeat(last.sink());
  EXPECT_TRUE(feeding.await(last).value());
  EXPECT_TRUE(SimStateFile(fed.stateFile()).chargeInhibited());
  EXPECT_FALSE(fed.hasLine("watchdog")) << fed.log();
  EXPECT_TRUE(feeding.client->heartbeatRunning());
  EXPECT_GT(beats, 0);
}

// The registration paths of the service manager decide whether anything reaches the daemon.
TEST_F(HelperClientDaemonTest, RegistrationGatesTheDaemon) {
  HelperDaemonProcess daemon(daemonOptions());
  ClientSide side(io, daemon.socket());
  auto& client = *side.client;
  side.daemon.setNeedsApproval(true);

  client.registerHelper();
  EXPECT_EQ(client.status.value(), S::requiresApproval);
  Outcomes<HelperWriteReply> writes;
  client.setCharging(false, writes.sink());
  EXPECT_EQ(describe(side.await(writes).error()), "Approve the Avrine helper in the authentication dialog.");
  EXPECT_EQ(side.connectionsMade, 0);
  EXPECT_FALSE(daemon.hasLine("accepted connection"));

  side.daemon.approve();
  EXPECT_EQ(client.status.value(), S::enabled);
  client.setCharging(false, writes.sink());
  EXPECT_TRUE(side.await(writes, 2).value().ok);
  EXPECT_TRUE(SimStateFile(daemon.stateFile()).chargeInhibited());

  bool removed = false;
  client.remove([&](const auto&) { removed = true; });
  ASSERT_TRUE(side.loop.runUntil([&] { return removed; }));
  EXPECT_EQ(client.status.value(), S::notRegistered);
  EXPECT_FALSE(SimStateFile(daemon.stateFile()).chargeInhibited()) << "removal restores the defaults first";
  EXPECT_FALSE(client.hasConnection());
  EXPECT_FALSE(client.heartbeatRunning());

  // A daemon that stopped answering is repaired: unregistered, registered again, reached anew.
  side.daemon.setNeedsApproval(false);
  client.registerHelper();
  daemon.signal(SIGKILL);
  Outcomes<std::string> versions;
  client.version(versions.sink());
  EXPECT_EQ(ipcCode(side.await(versions).error()), ipc_error::invalid);
  bool repaired = false;
  client.repair([&] { repaired = true; });
  side.loop.advance(HelperClient::kRepairDelay);
  ASSERT_TRUE(side.loop.runUntil([&] { return repaired; }));
  EXPECT_EQ(client.status.value(), S::enabled);
  daemon.start();
  client.version(versions.sink());
  EXPECT_EQ(side.await(versions, 2).value(), "3");
}

}  // namespace
}  // namespace avrine::test_helper_client_daemon
