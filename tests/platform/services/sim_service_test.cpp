/*
 * Checks how SimService moves between its states when it is registered, approved, refused, revoked
 * or removed, and by which way the outcome reaches the caller. A registration answers through its
 * return value, a later approval or refusal through the approval handler, which the fixture
 * collects in `decisions`, and a removal through a completion that the run loop runs. The tests
 * take a service from in(), which first brings a new one to the wanted state, then act on it and
 * drain the loop where a removal is involved.
 */
#include "platform/services/sim_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/core/manual_run_loop.h"

namespace avrine::test_sim_service {
namespace {

struct Sim : ::testing::Test {
  FakeClock clock;
  ManualRunLoop loop{clock};
  std::vector<std::optional<ServiceError>> decisions;

  // A service in `status`, built the way a user gets there.
  std::unique_ptr<SimService> in(ServiceStatus status, SimService::Options options = {}) {
    SimService::Options o = options;
    // Registering stops at requiresApproval only when approval is needed, so this start state
    // forces the option whatever the caller passed.
    if (status == ServiceStatus::requiresApproval) o.needsApproval = true;
    auto sim = std::make_unique<SimService>(loop, o);
    if (status == ServiceStatus::notFound) sim->setPresent(false);
    // The result is dropped because it may be approvalError even though the service reaches the
    // wanted state.
    if (status == ServiceStatus::enabled || status == ServiceStatus::requiresApproval) (void)sim->registerService();
    // Puts back the caller's own choice, so that the event under test does not run with the option
    // forced above.
    sim->setNeedsApproval(options.needsApproval);
    // Set after the preparation, so that `decisions` holds just what the tested event causes.
    sim->setApprovalHandler([this](std::optional<ServiceError> e) { decisions.push_back(std::move(e)); });
    EXPECT_EQ(sim->status(), status);
    return sim;
  }

  // Runs a removal to its end and returns its error, or nullopt on success. The call count is
  // checked before and after draining the loop: the completion must not run inside
  // unregisterService, and must run exactly once.
  std::optional<ServiceError> unregister(SimService& sim) {
    int calls = 0;
    std::optional<ServiceError> result;
    sim.unregisterService([&](std::optional<ServiceError> e) { ++calls, result = std::move(e); });
    EXPECT_EQ(calls, 0) << "completion ran before unregisterService returned";
    loop.runPending();
    EXPECT_EQ(calls, 1);
    return result;
  }
};

const ServiceError kRefused{"refused"};

// Every transition of the state machine: the event, where it starts and where it ends.
TEST_F(Sim, Transitions) {
  // `error` is what the act returns to its caller, while `decisions` is what the approval handler
  // received. Keeping them apart shows, for example, that a refusal returns nothing but reports
  // kRefused to the handler.
  struct Row {
    const char* event;
    ServiceStatus from;
    SimService::Options options;
    std::function<std::optional<ServiceError>(Sim&, SimService&)> act;
    ServiceStatus to;
    std::optional<ServiceError> error;
    std::vector<std::optional<ServiceError>> decisions;
  };
  using S = ServiceStatus;
  auto reg = [](Sim&, SimService& s) { return s.registerService(); };
  auto unreg = [](Sim& t, SimService& s) { return t.unregister(s); };
  // The comma expression makes the call and then yields nullopt, which gives these events the same
  // signature as those that return an error.
  auto approve = [](Sim&, SimService& s) { return s.approve(), std::optional<ServiceError>(); };
  auto refuse = [](Sim&, SimService& s) { return s.refuse(kRefused), std::optional<ServiceError>(); };
  auto revoke = [](Sim&, SimService& s) { return s.revokeApproval(), std::optional<ServiceError>(); };
  auto vanish = [](Sim&, SimService& s) { return s.setPresent(false), std::optional<ServiceError>(); };
  auto appear = [](Sim&, SimService& s) { return s.setPresent(true), std::optional<ServiceError>(); };
  const SimService::Options plain{};
  const SimService::Options approval{.needsApproval = true};
  // Differs from `approval` only in the return value: the service still ends in requiresApproval,
  // but registerService gives nullopt where `approval` gives approvalError.
  const SimService::Options pendingIsSuccess{.needsApproval = true, .failWhileAwaitingApproval = false};
  const std::vector<Row> rows = {
      {"register", S::notRegistered, plain, reg, S::enabled, std::nullopt, {}},
      {"register needing approval",
       S::notRegistered,
       approval,
       reg,
       S::requiresApproval,
       SimService::approvalError,
       {}},
      {"register pending quietly", S::notRegistered, pendingIsSuccess, reg, S::requiresApproval, std::nullopt, {}},
      {"register again while waiting",
       S::requiresApproval,
       approval,
       reg,
       S::requiresApproval,
       SimService::approvalError,
       {}},
      {"register when enabled", S::enabled, plain, reg, S::enabled, std::nullopt, {}},
      {"register when missing", S::notFound, plain, reg, S::notFound, SimService::notFoundError, {}},
      {"approve", S::requiresApproval, approval, approve, S::enabled, std::nullopt, {std::nullopt}},
      {"refuse", S::requiresApproval, approval, refuse, S::notRegistered, std::nullopt, {kRefused}},
      {"approve without a request", S::notRegistered, plain, approve, S::notRegistered, std::nullopt, {}},
      {"revoke approval", S::enabled, plain, revoke, S::requiresApproval, std::nullopt, {}},
      {"unregister when enabled", S::enabled, plain, unreg, S::notRegistered, std::nullopt, {}},
      {"unregister while waiting", S::requiresApproval, approval, unreg, S::notRegistered, std::nullopt, {}},
      {"unregister when not registered", S::notRegistered, plain, unreg, S::notRegistered, std::nullopt, {}},
      {"unregister when missing", S::notFound, plain, unreg, S::notFound, SimService::notFoundError, {}},
      {"definition removed", S::enabled, plain, vanish, S::notFound, std::nullopt, {}},
      {"definition restored", S::notFound, plain, appear, S::notRegistered, std::nullopt, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    // The fixture lives through the whole table, so decisions of an earlier row must go before the
    // next service is built.
    decisions.clear();
    auto sim = in(row.from, row.options);
    // No row has to drain the loop here: only the removals depend on it, and Sim::unregister
    // drains it before it returns.
    EXPECT_EQ(row.act(*this, *sim), row.error);
    EXPECT_EQ(sim->status(), row.to);
    EXPECT_EQ(decisions, row.decisions);
  }
}

TEST_F(Sim, InjectedFailuresChangeNothingAndAreUsedUp) {
  auto sim = in(ServiceStatus::notRegistered);
  const ServiceError boom{"boom"};
  // Registration fails twice and unregistration once, the count being 1 when left out. The two
  // operations use up their failures separately, so the third registration succeeds while the
  // failure for the removal is still waiting.
  sim->failNext(SimService::Operation::registration, boom, 2);
  sim->failNext(SimService::Operation::unregistration, boom);
  EXPECT_EQ(sim->registerService(), boom);
  EXPECT_EQ(sim->registerService(), boom);
  EXPECT_EQ(sim->status(), ServiceStatus::notRegistered);
  EXPECT_EQ(sim->registerService(), std::nullopt);
  EXPECT_EQ(sim->status(), ServiceStatus::enabled);

  EXPECT_EQ(unregister(*sim), boom);
  EXPECT_EQ(sim->status(), ServiceStatus::enabled);
  EXPECT_EQ(unregister(*sim), std::nullopt);
  EXPECT_EQ(sim->status(), ServiceStatus::notRegistered);
  // Calls that fail are counted too: two failed registrations and one that worked make 3, one
  // failed removal and one that worked make 2.
  EXPECT_EQ(sim->registerCount(), 3);
  EXPECT_EQ(sim->unregisterCount(), 2);
}

TEST_F(Sim, RemovalTakesEffectWhenItCompletes) {
  auto sim = in(ServiceStatus::enabled);
  int calls = 0;
  sim->unregisterService([&](std::optional<ServiceError>) { ++calls; });
  // Until the loop runs, the service still counts as enabled, so a caller must wait for the
  // completion before relying on the removal.
  EXPECT_EQ(sim->status(), ServiceStatus::enabled);
  loop.runPending();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sim->status(), ServiceStatus::notRegistered);
}

TEST_F(Sim, CompletionRunsOnceEvenWhenTheServiceIsGone) {
  auto sim = in(ServiceStatus::enabled);
  std::vector<std::optional<ServiceError>> results;
  sim->unregisterService([&](std::optional<ServiceError> e) { results.push_back(std::move(e)); });
  // The service goes while its removal is still queued. The completion must still run, with an
  // error, or a caller waiting for it would never hear back.
  sim.reset();
  loop.runPending();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].has_value());
}

TEST_F(Sim, ApprovalSettingsOpenedAreCounted) {
  auto sim = in(ServiceStatus::requiresApproval, {.needsApproval = true});
  sim->openApprovalSettings();
  EXPECT_EQ(sim->openApprovalSettingsCount(), 1);
  // Opening the settings is only counted and approves nothing; the state moves on through
  // approve() or refuse().
  EXPECT_EQ(sim->status(), ServiceStatus::requiresApproval);
}

}  // namespace
}  // namespace avrine::test_sim_service
