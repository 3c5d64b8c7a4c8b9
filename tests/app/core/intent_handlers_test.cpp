/*
 * Checks when the installed intent handlers write the charge-control flag to the app-group
 * defaults and when they ask for widget reloads. A container on simulated backends supplies the
 * inputs: tests change settings, the estimate or the fake clock, drain the manual run loop, then
 * read the stored flag or count the recorded reloads of one kind. The handlers exist only after
 * install(), so whatever a test sets before that call is the state found at launch.
 */
#include "app/core/intent_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/core/app_container.h"
#include "tests/app/core/shell_test_support.h"

namespace avrine::test_intent_handlers {
namespace {

using test::ShellFixture;

class IntentHandlersTest : public ::testing::Test, protected ShellFixture {
 protected:
  IntentHandlersTest() { container = makeContainer(); }
  // The handlers were installed on the container, so they go first. Waiting for the history then
  // lets its pending work end while the container and the fixture's temporary folder, which holds
  // the history file, still exist.
  ~IntentHandlersTest() override {
    handlers.reset();
    container->history().waitIdle();
  }

  // Forgets earlier reloads, so counts start at this launch even when a test installs twice.
  void install() {
    widgets.clear();
    handlers = installIntentHandlers(*container, router);
  }
  long reloadsOf(const char* kind) const {
    const auto all = widgets.reloads();
    return std::count(all.begin(), all.end(), std::string(kind));
  }
  void setEnabled(bool on) {
    container->settings().charge.modify([on](ChargeSettings& s) { s.enabled = on; });
    loop.runPending();
  }
  Estimate estimate(PowerState state, double fraction) {
    Estimate e;
    e.state = state;
    e.fraction = fraction;
    return e;
  }

  std::unique_ptr<AppContainer> container;
  OpenWindowProxy router;
  std::unique_ptr<IntentHandlers> handlers;
};

TEST_F(IntentHandlersTest, TheToggleShowsChargeControlInForceOnlyWithConsent) {
  struct Row {
    bool enabled, consent, shown;
  };
  const Row rows[] = {{false, true, false}, {true, false, false}, {true, true, true}, {false, false, false}};
  install();
  for (const Row& row : rows) {
    // Consent is set first because setEnabled drains the loop: both changes are in before the flag
    // is read.
    container->settings().chargeConsent.set(row.consent);
    setEnabled(row.enabled);
    EXPECT_EQ(appGroup.boolValue(IntentHandlers::kChargeControlOnKey), row.shown)
        << "enabled " << row.enabled << ", consent " << row.consent;
  }
}

TEST_F(IntentHandlersTest, TheToggleIsReloadedOnlyWhenWhatItShowsChanges) {
  container->settings().chargeConsent.set(true);
  // Matches what the handlers will work out, since a default charge record is enabled and consent
  // was just given.
  appGroup.setBool(IntentHandlers::kChargeControlOnKey, true);
  install();
  EXPECT_EQ(reloadsOf(IntentHandlers::kChargeControlKind), 0) << "the stored value was right at launch";

  setEnabled(false);
  EXPECT_EQ(appGroup.boolValue(IntentHandlers::kChargeControlOnKey), false);
  EXPECT_EQ(reloadsOf(IntentHandlers::kChargeControlKind), 1);
  setEnabled(false);
  container->settings().charge.modify([](ChargeSettings& s) { s.limit = 70; });
  loop.runPending();
  EXPECT_EQ(reloadsOf(IntentHandlers::kChargeControlKind), 1) << "no change, no write, no reload";

  handlers.reset();
  appGroup.remove(IntentHandlers::kChargeControlOnKey);
  install();
  EXPECT_EQ(appGroup.boolValue(IntentHandlers::kChargeControlOnKey), false) << "a missing key is written at launch";
  EXPECT_EQ(reloadsOf(IntentHandlers::kChargeControlKind), 1);
}

TEST_F(IntentHandlersTest, TheTimeLeftControlIsReloadedAtLaunchOnEveryNewPowerStateAndEveryHalfHour) {
  container->monitor().estimate.set(estimate(PowerState::discharging, 0.8));
  install();
  EXPECT_EQ(reloadsOf(IntentHandlers::kTimeLeftKind), 1) << "at launch";

  // Times add up from the launch reload: 600 s here, 600 + 1199 = 1799 s next, then 1800 s.
  clock.advance(600);
  container->monitor().estimate.set(estimate(PowerState::discharging, 0.79));
  loop.runPending();
  EXPECT_EQ(reloadsOf(IntentHandlers::kTimeLeftKind), 1) << "only the percent changed";

  clock.advance(1199);
  container->monitor().estimate.set(estimate(PowerState::discharging, 0.7));
  loop.runPending();
  EXPECT_EQ(reloadsOf(IntentHandlers::kTimeLeftKind), 1) << "1799\u00a0s after the last reload";

  clock.advance(1);
  container->monitor().estimate.set(estimate(PowerState::discharging, 0.69));
  loop.runPending();
  EXPECT_EQ(reloadsOf(IntentHandlers::kTimeLeftKind), 2) << "1800\u00a0s after it";

  // Just 10 s after the second reload, so the change of power state alone must bring the third.
  clock.advance(10);
  container->monitor().estimate.set(estimate(PowerState::charging, 0.69));
  loop.runPending();
  EXPECT_EQ(reloadsOf(IntentHandlers::kTimeLeftKind), 3) << "plugged in";
}

}  // namespace
}  // namespace avrine::test_intent_handlers
