/*
 * Drives an in-process connection through normal replies, drops, delays and the loss of its peer,
 * and checks how each call ends. A call goes straight to the service object, whose answer comes
 * back through a run loop that the test turns by hand on a fake clock, so it arrives during
 * runPending() or advance(). Ending the connection needs no such turn: calls in flight get their
 * error at once.
 */
#include "platform/ipc/in_process_ipc.h"

#include <gtest/gtest.h>

#include "shared/core/manual_run_loop.h"

namespace avrine::test_in_process_ipc {
namespace {

// Replies from inside handle(), or with hold set keeps the repliers so that a test can answer
// late, twice or not at all.
class Counter : public IpcService {
 public:
  void handle(IpcRequest request, IpcReplier reply) override {
    ++handled;
    if (hold) {
      held.push_back(std::move(reply));
      return;
    }
    reply(IpcResult::success({{"selector", request.selector}}));
  }
  int handled = 0;
  bool hold = false;
  std::vector<IpcReplier> held;
};

// Every call's outcomes, so a test can see that each ended exactly once.
struct Outcomes {
  std::function<void(IpcResult)> record() {
    return [this](IpcResult r) { results.push_back(std::move(r)); };
  }
  std::vector<IpcResult> results;
};

class InProcessIpc : public ::testing::Test {
 protected:
  // Order matters: the loop is built from the clock, and the connection from the service and the
  // loop.
  FakeClock clock;
  ManualRunLoop loop{clock};
  Counter service;
  InProcessConnection connection{service, &loop};
  Outcomes outcomes;
  int interruptions = 0;
  int invalidations = 0;
  void SetUp() override {
    connection.setInterruptionHandler([this] { ++interruptions; });
    connection.setInvalidationHandler([this] { ++invalidations; });
  }
};

TEST_F(InProcessIpc, RepliesArriveThroughTheRunLoop) {
  connection.call("versionWithReply:", {}, outcomes.record());
  EXPECT_TRUE(outcomes.results.empty());
  loop.runPending();
  ASSERT_EQ(outcomes.results.size(), 1u);
  EXPECT_EQ(outcomes.results[0].value()["selector"], "versionWithReply:");
}

TEST_F(InProcessIpc, ADroppedCallNeverReachesTheServiceAndEndsInterrupted) {
  // The drop is used up by a, so b reaches the service and handled ends at 1.
  connection.dropNextCalls(1);
  connection.call("a", {}, outcomes.record());
  connection.call("b", {}, outcomes.record());
  loop.runPending();
  ASSERT_EQ(outcomes.results.size(), 2u);
  EXPECT_EQ(outcomes.results[0].error().code, ipc_error::interrupted);
  EXPECT_TRUE(outcomes.results[1].ok());
  EXPECT_EQ(service.handled, 1);
  EXPECT_EQ(interruptions, 1);
  EXPECT_EQ(invalidations, 0);
}

TEST_F(InProcessIpc, DelayedRepliesWaitOnTheClock) {
  connection.setReplyDelay(5);
  connection.call("a", {}, outcomes.record());
  loop.advance(4.9);
  EXPECT_TRUE(outcomes.results.empty());
  loop.advance(0.1);
  ASSERT_EQ(outcomes.results.size(), 1u);
  EXPECT_TRUE(outcomes.results[0].ok());
}

TEST_F(InProcessIpc, WithoutRepliesCallsStayInFlightUntilThePeerGoes) {
  connection.setNoReply(true);
  connection.call("a", {}, outcomes.record());
  connection.call("b", {}, outcomes.record());
  loop.advance(3600);
  EXPECT_TRUE(outcomes.results.empty());
  EXPECT_EQ(connection.callsInFlight(), 2);
  connection.interrupt();
  // No loop turn comes before this check: interrupt() itself has ended both calls.
  ASSERT_EQ(outcomes.results.size(), 2u);
  for (const auto& r : outcomes.results) EXPECT_EQ(r.error().code, ipc_error::interrupted);
  // The connection is still usable.
  connection.setNoReply(false);
  connection.call("c", {}, outcomes.record());
  loop.runPending();
  EXPECT_TRUE(outcomes.results.back().ok());
}

TEST_F(InProcessIpc, EveryCallEndsExactlyOnceWhateverComesFirst) {
  service.hold = true;
  // The delay keeps a's answer on its way when invalidate() runs, so a ends as invalid although
  // the service reported success.
  connection.setReplyDelay(1);
  connection.call("a", {}, outcomes.record());
  connection.call("b", {}, outcomes.record());
  // a: replied (reply on its way), then the connection is invalidated before it arrives.
  service.held[0](IpcResult::success({}));
  connection.invalidate();
  // b: answered after the invalidation, and answered twice.
  service.held[1](IpcResult::success({}));
  service.held[1](IpcResult::success({}));
  // Ten is well past the delay of 1, so a late or second answer would show up as a third result.
  loop.advance(10);
  ASSERT_EQ(outcomes.results.size(), 2u);
  for (const auto& r : outcomes.results) EXPECT_EQ(r.error().code, ipc_error::invalid);
  EXPECT_EQ(invalidations, 1);
  // Refused at once and before the service, so handled stays at 2.
  connection.call("c", {}, outcomes.record());
  EXPECT_EQ(outcomes.results.back().error().code, ipc_error::invalid);
  EXPECT_EQ(service.handled, 2);
}

TEST_F(InProcessIpc, ARefusedPeerEndsCallsWithTheRequirementError) {
  service.hold = true;
  connection.call("a", {}, outcomes.record());
  connection.refusePeer();
  // The call in flight learned the reason; this later one gets the plain invalid error, and the
  // invalidation handler does not run again.
  connection.call("b", {}, outcomes.record());
  ASSERT_EQ(outcomes.results.size(), 2u);
  EXPECT_EQ(outcomes.results[0].error().code, ipc_error::codeSigningRequirement);
  EXPECT_EQ(outcomes.results[1].error().code, ipc_error::invalid);
  EXPECT_EQ(invalidations, 1);
}

}  // namespace
}  // namespace avrine::test_in_process_ipc
