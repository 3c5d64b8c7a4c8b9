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

}  // namespace
}  // namespace avrine::test_persisted_sim_service
