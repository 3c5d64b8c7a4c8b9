#include "platform/services/persisted_sim_service.h"

#include <gtest/gtest.h>

#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_persisted_sim_service {
namespace {

TEST(PersistedSimService, RegistrationSurvivesARestartUntilRemoved) {
  FakeClock clock;
  ManualRunLoop loop(clock);
  test::TempDir dir;
  SimStateFile file(dir / "state.json");
  {
    PersistedSimService helper(loop, file, "helper");
    EXPECT_EQ(helper.status(), ServiceStatus::notRegistered);
    EXPECT_FALSE(helper.registerService());
    loop.runPending();
    EXPECT_EQ(helper.status(), ServiceStatus::enabled);
  }
  EXPECT_EQ(file.read()["services"]["helper"], "enabled");
  {
    PersistedSimService helper(loop, file, "helper");  // the app started again
    EXPECT_EQ(helper.status(), ServiceStatus::enabled);
    int completions = 0;
    helper.unregisterService([&](std::optional<ServiceError> failure) {
      EXPECT_FALSE(failure);
      ++completions;
    });
    loop.runPending();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(helper.status(), ServiceStatus::notRegistered);
  }
  PersistedSimService again(loop, file, "helper");
  EXPECT_EQ(again.status(), ServiceStatus::notRegistered);
  PersistedSimService other(loop, file, "other");  // each service has its own entry
  EXPECT_EQ(other.status(), ServiceStatus::notRegistered);
}

// A registration takes the real service's steps: it is carried out later, ends in the approval handler,
// and the daemon counts as enabled only while it answers (as a unit counts only while it runs).
TEST(PersistedSimService, TheHelperIsEnabledOnlyOnceItAnswers) {
  FakeClock clock;
  ManualRunLoop loop(clock);
  test::TempDir dir;
  SimStateFile file(dir / "state.json");
  bool serving = false;
  std::vector<std::optional<ServiceError>> decided;
  PersistedSimService helper(loop, file, "helper", [&] { return serving; });
  helper.setApprovalHandler([&](std::optional<ServiceError> failure) { decided.push_back(std::move(failure)); });
  EXPECT_FALSE(helper.approvesInSettings()) << "nothing to open: the registration asks by itself";

  EXPECT_FALSE(helper.registerService());
  EXPECT_EQ(helper.status(), ServiceStatus::requiresApproval);
  EXPECT_FALSE(helper.registerService()) << "a second registration joins the first";
  EXPECT_TRUE(decided.empty());
  loop.runPending();
  ASSERT_EQ(decided.size(), 1u);
  EXPECT_EQ(decided[0], PersistedSimService::notServingError);
  EXPECT_EQ(helper.status(), ServiceStatus::notRegistered) << "registered, but nothing answers";
  EXPECT_EQ(file.read()["services"]["helper"], "enabled");

  serving = true;
  EXPECT_EQ(helper.status(), ServiceStatus::enabled);
  EXPECT_FALSE(helper.registerService());
  loop.runPending();
  EXPECT_EQ(decided.size(), 1u) << "already enabled: nothing to carry out";

  // After a restart of the app, a registered helper that stopped is not enabled until it answers again.
  serving = false;
  PersistedSimService again(loop, file, "helper", [&] { return serving; });
  EXPECT_EQ(again.status(), ServiceStatus::notRegistered);
  serving = true;
  EXPECT_EQ(again.status(), ServiceStatus::enabled);

  // A registration still being carried out when the service goes is dropped with it.
  {
    PersistedSimService leaving(loop, file, "leaving", [&] { return serving; });
    leaving.setApprovalHandler([&](std::optional<ServiceError> failure) { decided.push_back(std::move(failure)); });
    EXPECT_FALSE(leaving.registerService());
  }
  loop.runPending();
  EXPECT_EQ(decided.size(), 1u);
}

}  // namespace
}  // namespace avrine::test_persisted_sim_service
