#include "app/charge/helper_client.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/in_process_ipc.h"
#include "platform/log/log_sinks.h"
#include "platform/services/sim_service.h"
#include "shared/core/manual_run_loop.h"
#include "shared/helper/helper_protocol.h"
#include "tests/support/patience.h"

namespace avrine::test_helper_client {
namespace {

using S = ServiceStatus;

const std::string kApprovalText = "Approve the Avrine helper in the authentication dialog.";
const std::string kRestartingText = "The Avrine helper is restarting. Avrine tries again in a moment.";

// The helper's side, answering at once with what the test set.
class FakeHelper final : public AvrineHelperProtocol, public IpcService {
 public:
  HelperWriteReply writeReply{true, "CHTE=01000000", std::nullopt};
  bool engaged = true;
  std::string versionText = "3";
  std::vector<std::string> received;  // selectors, in order

  void handle(IpcRequest request, IpcReplier reply) override {
    received.push_back(request.selector);
    dispatchHelperRequest(*this, request, std::move(reply));
  }
  int count(const std::string& selector) const {
    int n = 0;
    for (const auto& s : received) n += s == selector;
    return n;
  }

  void setCharging(bool, WriteReply reply) override { answer(reply); }
  void setAdapter(bool, WriteReply reply) override { answer(reply); }
  void setMagSafeLED(std::uint8_t, WriteReply reply) override { answer(reply); }
  void readState(StateReply reply) override { reply({}, std::nullopt); }
  void heartbeat(std::function<void(bool)> reply) override { reply(engaged); }
  void restoreDefaults(WriteReply reply) override { answer(reply); }
  void setLowPowerMode(bool, WriteReply reply) override { answer(reply); }
  void version(std::function<void(const std::string&)> reply) override { reply(versionText); }

 private:
  void answer(const WriteReply& reply) { reply(writeReply.ok, writeReply.readBack, writeReply.error); }
};

// What a test remembers of every completion it handed to the client.
template <class T>
struct Outcomes {
  std::vector<HelperResult<T>> results;
  HelperCompletion<T> sink() {
    return [this](HelperResult<T> r) { results.push_back(std::move(r)); };
  }
  const HelperResult<T>& only() const {
    EXPECT_EQ(results.size(), 1u);
    return results.at(0);
  }
};

IpcError ipcError(const HelperCallError& e) { return std::get<IpcError>(e); }

struct HelperClientTest : ::testing::Test {
  FakeClock clock;
  ManualRunLoop loop{clock};
  FakeHelper helper;
  std::unique_ptr<SimService> daemon;
  std::vector<std::shared_ptr<InProcessConnection>> connections;
  bool deliverOnLoop = true;  // replies come back through the run loop, as from another thread
  std::unique_ptr<HelperClient> client;
  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();

  HelperClientTest() { Logger::setSink(log); }
  ~HelperClientTest() override {
    client.reset();
    Logger::setSink(nullptr);
  }

  HelperClient& make(SimService::Options options = {}) {
    client.reset();
    daemon = std::make_unique<SimService>(loop, options);
    client = std::make_unique<HelperClient>(*daemon, loop, [this]() -> std::shared_ptr<IpcConnection> {
      connections.push_back(std::make_shared<InProcessConnection>(helper, deliverOnLoop ? &loop : nullptr));
      return connections.back();
    });
    return *client;
  }
  HelperClient& enabled() {
    make();
    client->registerHelper();
    EXPECT_EQ(client->status.value(), S::enabled);
    return *client;
  }
  InProcessConnection& current() { return *connections.back(); }

  HelperResult<HelperWriteReply> writeAndWait(HelperWrite w) {
    Outcomes<HelperWriteReply> out;
    client->write(w, out.sink());
    loop.runPending();
    return out.only();
  }
};

// Registration ---------------------------------------------------------------------------------------

// Register through the service manager's states: where it ends, what it leaves in lastError and whether
// the approval place is brought up.
TEST_F(HelperClientTest, RegisterLeadsToEachStatus) {
  struct Row {
    const char* name;
    SimService::Options options;
    bool missing;
    std::optional<ServiceError> injected;
    S status;
    std::optional<std::string> lastError;
    int approvalOpened;
  };
  SimService::Options needsApproval;
  needsApproval.needsApproval = true;
  SimService::Options pendingWithoutFailure = needsApproval;
  pendingWithoutFailure.failWhileAwaitingApproval = false;
  const std::vector<Row> rows = {
      {"no approval needed", {}, false, {}, S::enabled, {}, 0},
      {"approval asked with a failure",
       needsApproval,
       false,
       {},
       S::requiresApproval,
       SimService::approvalError.description,
       1},
      {"approval pending without failure", pendingWithoutFailure, false, {}, S::requiresApproval, {}, 1},
      {"definition missing", {}, true, {}, S::notFound, SimService::notFoundError.description, 0},
      {"service manager fails", {}, false, ServiceError{"launch failed"}, S::notRegistered, "launch failed", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log->clear();
    make(row.options);
    if (row.missing) daemon->setPresent(false);
    client->refreshStatus();
    if (row.injected) daemon->failNext(SimService::Operation::registration, *row.injected);
    client->registerHelper();
    EXPECT_EQ(client->status.value(), row.status);
    EXPECT_EQ(client->lastError.value(), row.lastError);
    EXPECT_EQ(daemon->openApprovalSettingsCount(), row.approvalOpened);
    EXPECT_EQ(log->contains("register: "), row.lastError.has_value());
  }
}

// Which registration the service manager was asked for: the user's press may set up anew a helper that is
// enabled already (and so bring up a password prompt); the app's own registrations never do.
struct RegistrationKindsService final : Service {
  explicit RegistrationKindsService(SimService& s) : sim(s) {}
  ServiceStatus status() override { return sim.status(); }
  std::optional<ServiceError> registerService() override {
    kinds.push_back("app");
    return sim.registerService();
  }
  std::optional<ServiceError> registerServiceAtUsersRequest() override {
    kinds.push_back("user");
    return sim.registerService();
  }
  void unregisterService(ServiceCompletion completion) override { sim.unregisterService(std::move(completion)); }
  void openApprovalSettings() override {}
  SimService& sim;
  std::vector<std::string> kinds;
};

TEST_F(HelperClientTest, OnlyTheUsersPressAsksForARegistrationAnew) {
  make();
  RegistrationKindsService daemon(*this->daemon);
  HelperClient client(daemon, loop, [] { return std::shared_ptr<IpcConnection>(); });
  client.registerHelper({}, true);
  EXPECT_EQ(client.status.value(), S::enabled);
  client.registerHelper();
  bool repaired = false;
  client.repair([&] { repaired = true; });
  loop.advance(HelperClient::kRepairDelay);
  EXPECT_TRUE(repaired);
  EXPECT_EQ(daemon.kinds, (std::vector<std::string>{"user", "app", "app"}));
}

TEST_F(HelperClientTest, SuccessfulRegisterKeepsEarlierError) {
  make();
  daemon->failNext(SimService::Operation::registration, {"first try failed"});
  client->registerHelper();
  client->registerHelper();
  EXPECT_EQ(client->status.value(), S::enabled);
  EXPECT_EQ(client->lastError.value(), "first try failed");
}

// The user's decision on a pending registration reaches the status, and a refusal reaches lastError.
TEST_F(HelperClientTest, ApprovalDecisionRefreshesStatus) {
  SimService::Options o;
  o.needsApproval = true;
  o.failWhileAwaitingApproval = false;
  make(o);
  std::vector<S> announced;
  auto sub = client->status.subscribe([&](S s) { announced.push_back(s); });
  client->registerHelper();
  daemon->approve();
  EXPECT_EQ(client->status.value(), S::enabled);
  daemon->revokeApproval();
  client->refreshStatus();
  client->refreshStatus();  // unchanged: not announced again
  EXPECT_EQ(announced, (std::vector<S>{S::requiresApproval, S::enabled, S::requiresApproval}));

  client->remove();
  loop.runPending();
  client->registerHelper();
  daemon->refuse({"not allowed"});
  EXPECT_EQ(client->status.value(), S::notRegistered);
  EXPECT_EQ(client->lastError.value(), "not allowed");
}

// Calls ----------------------------------------------------------------------------------------------

// While the helper is not enabled nothing is sent and no connection is made; every awaitable operation
// fails (later, on the main thread) with the text that matches the status.
TEST_F(HelperClientTest, CallsFailWhileNotEnabled) {
  struct Row {
    S status;
    std::string text;
  };
  for (const auto& row : std::vector<Row>{
           {S::requiresApproval, kApprovalText}, {S::notRegistered, kRestartingText}, {S::notFound, kRestartingText}}) {
    SCOPED_TRACE(toString(row.status));
    make();
    client->status.set(row.status);
    Outcomes<HelperWriteReply> writes;
    Outcomes<std::string> versions;
    Outcomes<bool> beats;
    client->setCharging(false, writes.sink());
    client->setAdapter(true, writes.sink());
    client->setMagSafeLED(3, writes.sink());
    client->restoreDefaults(writes.sink());
    client->setLowPowerMode(true, writes.sink());
    client->version(versions.sink());
    client->heartbeat(beats.sink());
    EXPECT_TRUE(writes.results.empty()) << "completed before the call returned";
    loop.runPending();

    ASSERT_EQ(writes.results.size(), 5u);
    std::vector<HelperCallError> errors;
    for (const auto& r : writes.results) errors.push_back(r.error());
    errors.push_back(versions.only().error());
    errors.push_back(beats.only().error());
    for (const auto& e : errors) {
      EXPECT_EQ(std::get<HelperClientError>(e), HelperClientError::notEnabled(row.status));
      EXPECT_EQ(describe(e), row.text);
    }
    EXPECT_TRUE(connections.empty());
    EXPECT_FALSE(client->heartbeatRunning());
    EXPECT_TRUE(client->restoreDefaultsBlocking(2)) << "nothing to restore without a helper";
    EXPECT_TRUE(connections.empty());
  }
}

// A write's reply becomes the record, its error becomes lastError (an absent error clears it), a failed
// reply is logged, and every reply starts the heartbeats.
TEST_F(HelperClientTest, WriteRepliesReachLastError) {
  enabled();
  helper.engaged = false;
  helper.writeReply = {false, "CHTE=00000000", "CHTE: SMC result 0x86"};
  auto failed = writeAndWait(HelperWrite::charging(false));
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed.value(), helper.writeReply);
  EXPECT_EQ(client->lastError.value(), "CHTE: SMC result 0x86");
  EXPECT_TRUE(log->contains("helper write failed: CHTE: SMC result 0x86 [CHTE=00000000]"));
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 1) << "a failed write still starts the heartbeats";

  helper.writeReply = {true, "lowpowermode=1", std::nullopt};
  auto lowPower = writeAndWait(HelperWrite::lowPowerMode(true));
  EXPECT_EQ(lowPower.value(), helper.writeReply);
  EXPECT_EQ(client->lastError.value(), std::nullopt);
  EXPECT_EQ(helper.received, (std::vector<std::string>{helper_selector::setCharging, helper_selector::heartbeat,
                                                       helper_selector::setLowPowerMode, helper_selector::heartbeat}));
}

// Each write operation sends its own selector, and version and heartbeat carry their own replies.
TEST_F(HelperClientTest, OperationsSendTheirSelectors) {
  enabled();
  helper.engaged = false;
  Outcomes<HelperWriteReply> writes;
  client->setCharging(true, writes.sink());
  client->setAdapter(false, writes.sink());
  client->setMagSafeLED(4, writes.sink());
  client->restoreDefaults(writes.sink());
  Outcomes<std::string> versions;
  client->version(versions.sink());
  loop.runPending();
  EXPECT_EQ(writes.results.size(), 4u);
  EXPECT_EQ(versions.only().value(), "3");
  for (const char* s : {helper_selector::setCharging, helper_selector::setAdapter, helper_selector::setMagSafeLED,
                        helper_selector::restoreDefaults, helper_selector::version})
    EXPECT_EQ(helper.count(s), 1) << s;
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 1) << "one job however many writes";
  EXPECT_EQ(connections.size(), 1u);
}

// A call that the connection ends keeps lastError and starts no heartbeat, and ends exactly once.
TEST_F(HelperClientTest, ConnectionErrorsEndEachCallOnce) {
  enabled();
  client->lastError.set("earlier");
  Outcomes<HelperWriteReply> dropped;
  client->setCharging(false, dropped.sink());  // makes the connection
  loop.runPending();
  current().dropNextCalls();
  client->setCharging(false, dropped.sink());
  loop.runPending();
  ASSERT_EQ(dropped.results.size(), 2u);
  EXPECT_EQ(ipcError(dropped.results[1].error()).code, ipc_error::interrupted);
  EXPECT_TRUE(log->contains("helper connection interrupted"));
  EXPECT_TRUE(log->contains("helper call failed: "));
  EXPECT_EQ(client->lastError.value(), std::nullopt) << "set by the first reply";

  // A call in flight when the connection is dropped ends with the drop, and its late reply is lost.
  current().setNoReply(true);
  client->lastError.set("earlier");
  Outcomes<HelperWriteReply> hung;
  client->setAdapter(false, hung.sink());
  loop.runPending();
  EXPECT_TRUE(hung.results.empty());
  client->dropConnection();
  EXPECT_FALSE(client->hasConnection());
  current().setNoReply(false);
  loop.advance(600);
  EXPECT_EQ(ipcError(hung.only().error()).code, ipc_error::invalid);
  EXPECT_EQ(client->lastError.value(), "earlier");
}

// A request the peer does not speak ends with the feature-unsupported error and is not logged as a
// failed call.
TEST_F(HelperClientTest, UnknownRequestIsFeatureUnsupported) {
  class OldHelper final : public IpcService {
    void handle(IpcRequest, IpcReplier reply) override {
      reply(IpcResult::failure(ipc_error::featureUnsupported, "unknown selector"));
    }
  } old;
  daemon = std::make_unique<SimService>(loop);
  client = std::make_unique<HelperClient>(*daemon, loop, [&]() -> std::shared_ptr<IpcConnection> {
    connections.push_back(std::make_shared<InProcessConnection>(old, &loop));
    return connections.back();
  });
  client->registerHelper();
  Outcomes<std::string> versions;
  client->version(versions.sink());
  loop.runPending();
  EXPECT_EQ(ipcError(versions.only().error()).code, ipc_error::featureUnsupported);
  EXPECT_FALSE(log->contains("helper call failed"));
}

// Connection -----------------------------------------------------------------------------------------

TEST_F(HelperClientTest, InterruptedConnectionIsKeptInvalidatedOneIsReplaced) {
  enabled();
  helper.engaged = false;
  Outcomes<std::string> versions;
  client->version(versions.sink());
  loop.runPending();
  current().interrupt();
  loop.runPending();
  client->version(versions.sink());
  loop.runPending();
  EXPECT_EQ(connections.size(), 1u) << "an interrupted connection is used again";

  current().refusePeer();
  loop.runPending();
  EXPECT_FALSE(client->hasConnection());
  client->version(versions.sink());
  loop.runPending();
  EXPECT_EQ(connections.size(), 2u);
  EXPECT_EQ(versions.results.size(), 3u);
  EXPECT_TRUE(versions.results[2].ok());
}

// The news of an old connection's invalidation comes late; it must not throw away the newer connection.
TEST_F(HelperClientTest, LateInvalidationForgetsOnlyItsOwnConnection) {
  enabled();
  Outcomes<std::string> versions;
  client->version(versions.sink());
  client->dropConnection();          // invalidation of the first connection is now on its way
  client->version(versions.sink());  // makes the second before that news arrives
  loop.runPending();
  EXPECT_TRUE(client->hasConnection());
  client->version(versions.sink());
  loop.runPending();
  EXPECT_EQ(connections.size(), 2u);
  ASSERT_EQ(versions.results.size(), 3u);
  EXPECT_FALSE(versions.results[0].ok());
  EXPECT_TRUE(versions.results[1].ok());
  EXPECT_TRUE(versions.results[2].ok());
}

// Heartbeat ------------------------------------------------------------------------------------------

TEST_F(HelperClientTest, HeartbeatsFollowWriteWhileEngaged) {
  enabled();
  writeAndWait(HelperWrite::charging(false));
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 1) << "the first right after the write";
  EXPECT_TRUE(client->engaged.value());

  loop.advance(119);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 1);
  loop.advance(1);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 2);
  writeAndWait(HelperWrite::adapter(false));  // no second job
  loop.advance(120);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 3);

  // A failing heartbeat leaves engaged alone and the job goes on.
  current().dropNextCalls();
  loop.advance(120);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 3);
  EXPECT_TRUE(client->engaged.value());
  EXPECT_TRUE(client->heartbeatRunning());
  loop.advance(120);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 4);

  // The helper lets go: the job ends with that answer.
  helper.engaged = false;
  loop.advance(120);
  EXPECT_FALSE(client->engaged.value());
  EXPECT_FALSE(client->heartbeatRunning());
  loop.advance(1200);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 5);

  writeAndWait(HelperWrite::restore());
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 6) << "the next write starts a new job";
}

// A helper taken away (removed by the package manager, say) while it held: the heartbeats end at the
// first one that finds it gone rather than asking for it every two minutes for as long as the app runs;
// the next write starts them again.
TEST_F(HelperClientTest, HeartbeatsEndWhenTheHelperIsNoLongerInstalled) {
  enabled();
  writeAndWait(HelperWrite::charging(false));
  ASSERT_TRUE(client->heartbeatRunning());
  client->status.set(S::notRegistered);
  loop.advance(120);
  EXPECT_FALSE(client->heartbeatRunning());
  loop.advance(3600);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 1);

  client->status.set(S::enabled);
  writeAndWait(HelperWrite::charging(false));
  EXPECT_TRUE(client->heartbeatRunning());
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 2);
}

// A helper that goes away while it holds (stopped, it gives the defaults back) is looked for again a
// second later, then less and less often while it stays away; the first answer after its return ends that,
// and a helper that let go ends the job so that the app can send its hold again.
TEST_F(HelperClientTest, AHelperThatGoesAwayWhileHoldingIsAskedAgainSoon) {
  enabled();
  writeAndWait(HelperWrite::charging(false));
  ASSERT_EQ(helper.count(helper_selector::heartbeat), 1);
  loop.advance(30);

  current().interrupt();  // between two heartbeats
  current().dropNextCalls(2);  // still away for the first two looks
  loop.runPending();
  loop.advance(0.9);
  EXPECT_EQ(current().callsSent(), 2);
  loop.advance(0.1);  // the first look, at 1 s: lost
  loop.advance(2);    // the second, 2 s later: lost
  loop.advance(3.9);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 1);
  EXPECT_TRUE(client->engaged.value());
  helper.engaged = false;
  loop.advance(0.1);  // the third, 4 s later: back, and it let go
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 2);
  EXPECT_FALSE(client->engaged.value());
  EXPECT_FALSE(client->heartbeatRunning());

  // Held again, and still holding after the next stop (a helper killed keeps the hold): back to every
  // two minutes once it has answered.
  helper.engaged = true;
  writeAndWait(HelperWrite::charging(false));
  ASSERT_EQ(helper.count(helper_selector::heartbeat), 3);
  current().interrupt();
  loop.advance(1);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 4);
  EXPECT_TRUE(client->engaged.value());
  loop.advance(119);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 4);
  loop.advance(1);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 5);
}

// Remove and repair ----------------------------------------------------------------------------------

TEST_F(HelperClientTest, RemoveRestoresStopsAndUnregisters) {
  enabled();
  writeAndWait(HelperWrite::charging(false));
  ASSERT_TRUE(client->heartbeatRunning());
  helper.writeReply = {false, "", "no battery controller on this machine"};
  bool done = false;
  client->remove([&](const auto&) { done = true; });
  loop.runPending();
  EXPECT_TRUE(done);
  EXPECT_EQ(helper.count(helper_selector::restoreDefaults), 1);
  EXPECT_EQ(client->lastError.value(), "no battery controller on this machine") << "the restore's reply still counts";
  EXPECT_FALSE(client->heartbeatRunning());
  EXPECT_FALSE(client->hasConnection());
  EXPECT_EQ(client->status.value(), S::notRegistered);
  loop.advance(600);
  EXPECT_EQ(helper.count(helper_selector::heartbeat), 1) << "none after the removal";
}

// A helper that never answers does not keep the user from removing it.
TEST_F(HelperClientTest, RemoveGoesOnWhenHelperDoesNotAnswer) {
  enabled();
  Outcomes<std::string> versions;
  client->version(versions.sink());
  loop.runPending();
  current().setNoReply(true);
  bool done = false;
  client->remove([&](const auto&) { done = true; });
  loop.advance(HelperClient::kRemovalRestoreTimeout - 1);
  EXPECT_FALSE(done);
  loop.advance(1);
  EXPECT_TRUE(done);
  EXPECT_EQ(client->status.value(), S::notRegistered);
  EXPECT_EQ(daemon->unregisterCount(), 1);
}

TEST_F(HelperClientTest, RemoveKeepsUnregisterFailure) {
  enabled();
  daemon->failNext(SimService::Operation::unregistration, {"still in use"});
  client->remove();
  loop.runPending();
  EXPECT_EQ(client->lastError.value(), "still in use");
  EXPECT_EQ(client->status.value(), S::enabled);
}

// Repair: how many registers it tries, when, and where it leaves the status; lastError is never touched.
TEST_F(HelperClientTest, RepairAttempts) {
  struct Row {
    const char* name;
    bool needsApproval;
    int failingRegisters;
    int attempts;
    S status;
    int approvalOpened;
  };
  const std::vector<Row> rows = {
      {"registers at once", false, 0, 1, S::enabled, 0},
      {"succeeds at the third", false, 2, 3, S::enabled, 0},
      {"every attempt fails", false, 99, 5, S::notRegistered, 0},
      {"waits for approval", true, 0, 1, S::requiresApproval, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log->clear();
    enabled();
    connections.clear();
    Outcomes<std::string> versions;
    client->version(versions.sink());
    loop.runPending();
    client->lastError.set("kept");
    daemon->setNeedsApproval(row.needsApproval);
    if (row.failingRegisters)
      daemon->failNext(SimService::Operation::registration, {"cannot register"}, row.failingRegisters);

    bool done = false;
    const double start = clock.monotonic();
    std::vector<double> registerTimes;
    client->repair([&] { done = true; });
    EXPECT_FALSE(client->hasConnection());
    int seen = daemon->registerCount();
    while (!done && loop.fireNext()) {
      if (daemon->registerCount() != seen) registerTimes.push_back(clock.monotonic() - start), seen++;
    }
    EXPECT_TRUE(done);
    std::vector<double> expected;
    for (int i = 1; i <= row.attempts; ++i) expected.push_back(i * HelperClient::kRepairDelay);
    EXPECT_EQ(registerTimes, expected);
    EXPECT_EQ(client->status.value(), row.status);
    EXPECT_EQ(daemon->openApprovalSettingsCount(), row.approvalOpened);
    EXPECT_EQ(client->lastError.value(), "kept");
    EXPECT_TRUE(log->contains("re-registering the helper"));
    EXPECT_EQ(log->contains("repair, register: "), row.failingRegisters > 0 || row.needsApproval);
    EXPECT_EQ(daemon->unregisterCount(), 1);
  }
}

TEST_F(HelperClientTest, RepairLogsUnregisterFailureAndGoesOn) {
  enabled();
  daemon->failNext(SimService::Operation::unregistration, {"busy"});
  bool done = false;
  client->repair([&] { done = true; });
  loop.advance(HelperClient::kRepairDelay);
  EXPECT_TRUE(done);
  EXPECT_TRUE(log->contains("repair, unregister: busy"));
  EXPECT_EQ(client->status.value(), S::enabled);
  EXPECT_EQ(client->lastError.value(), std::nullopt);
}

// Blocking restore -----------------------------------------------------------------------------------

TEST_F(HelperClientTest, BlockingRestoreAnswers) {
  deliverOnLoop = false;  // the replies come on the connection's thread, not the blocked main thread
  enabled();
  helper.writeReply = {true, "CHTE=00000000 CHIE=00", std::nullopt};
  EXPECT_TRUE(client->restoreDefaultsBlocking(test::kPatienceSeconds));
  helper.writeReply = {false, "", "no battery controller on this machine"};
  EXPECT_FALSE(client->restoreDefaultsBlocking(test::kPatienceSeconds));
  current().dropNextCalls();
  EXPECT_FALSE(client->restoreDefaultsBlocking(test::kPatienceSeconds)) << "an error answers false at once";
  current().setNoReply(true);
  EXPECT_FALSE(client->restoreDefaultsBlocking(0.01)) << "no answer in time";
  EXPECT_EQ(client->lastError.value(), std::nullopt);
  EXPECT_FALSE(client->heartbeatRunning());
  EXPECT_EQ(helper.count(helper_selector::restoreDefaults), 3);
}

}  // namespace
}  // namespace avrine::test_helper_client
