/*
 * Exercises the charging page's actions against a whole app and checks where an effect lands: the
 * settings in memory, their stored copy, the helper's status and the count of samples asked for. A
 * page looks at helper, settings and consent when it is built, so tests arrange these with
 * enable(), consent() and modify() before makeActions() when the starting state matters.
 * Registering, removing and restoring go on in the run loop, so runPending() stands between such
 * an action and its final checks. The slider test moves time with loop.advance() instead.
 */
#include "app/ui/window/charging/charging_actions.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "tests/app/core/shell_test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_charging_actions {
namespace {

// The charging page's actions on a whole app shell: the simulated service manager, the in-process helper,
// the fake clock's run loop. Samples the page asks for are counted, not taken.
class ChargingActionsTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  ChargingActionsTest() {
    // The locale is static state that outlasts the fixture, so the destructor clears it again. It
    // is fixed to English because the error texts are compared word for word.
    L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
    L10n::setCurrentLocale("en_US");
    app = makeContainer();
  }
  ~ChargingActionsTest() override { L10n::setCurrentLocale(std::nullopt); }

  // The callback captures the fixture, so samples adds up over all pages a test builds, and a page
  // must not outlive the test.
  std::unique_ptr<ChargingActions> makeActions() {
    return std::make_unique<ChargingActions>(
        ChargingActions::Services{app->charge(), app->settings(), loop, [this] { ++samples; }});
  }

  const ChargeSettings& charge() { return app->settings().charge.value(); }
  // A second store over the same defaults reads what was really written, not the app's value in
  // memory. The raw key is looked up first so that a value never written shows as nullopt.
  std::optional<ChargeSettings> stored() {
    const auto data = defaults.data(kChargeSettingsKey);
    if (!data) return std::nullopt;
    return SettingsStore(defaults).charge.value();
  }
  void consent() { app->settings().chargeConsent.set(true); }
  // Changing the service alone is not enough: the app's helper object keeps its last known status
  // until refreshStatus().
  void enable() {
    enableHelper();
    app->charge().helper.refreshStatus();
  }

  // Members are destroyed before base classes, so the app is gone before the ShellFixture it was
  // made from.
  std::unique_ptr<AppContainer> app;
  int samples = 0;
};

TEST_F(ChargingActionsTest, SwitchingOnWithoutConsentAsksAndWritesNothing) {
  enable();
  // Charge control is on by default, and with the helper on and consent missing the page would ask
  // as soon as it is built. Off first, the prompt below can come only from setChargeControl.
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  auto actions = makeActions();
  const auto before = stored();

  actions->setChargeControl(true);
  EXPECT_TRUE(actions->askConsent.value());
  EXPECT_FALSE(actions->isChargeControlOn());
  EXPECT_EQ(stored(), before) << "nothing written before consent";
  EXPECT_EQ(samples, 0);

  actions->cancelConsent();
  EXPECT_FALSE(actions->askConsent.value());
  EXPECT_FALSE(charge().enabled);
  EXPECT_FALSE(app->settings().chargeConsent.value());
  actions->setChargeControl(true);
  EXPECT_TRUE(actions->askConsent.value()) << "asked again however often it is switched on";

  // Consent and the pending switch are both written before this returns, so the checks below need
  // no turn of the loop.
  actions->allowConsent();
  EXPECT_FALSE(actions->askConsent.value());
  EXPECT_TRUE(app->settings().chargeConsent.value());
  EXPECT_TRUE(defaults.boolOrFalse(SettingsStore::kChargeConsentKey)) << "consent stored at once";
  EXPECT_TRUE(stored()->enabled);
  EXPECT_TRUE(actions->isChargeControlOn());
  EXPECT_EQ(samples, 1);
}

TEST_F(ChargingActionsTest, ConsentFromTheLowPowerToggleTurnsOnTheAutomationOnly) {
  enable();
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  // The toggle carries no percentage of its own. The 25 set here is what must arrive in
  // lowPowerBelow.
  app->settings().lowPercentThreshold.set(25);
  auto actions = makeActions();
  actions->setLowPowerMode(true);
  EXPECT_TRUE(actions->askConsent.value());
  // Both switches share one prompt. This flag remembers that the low power toggle raised it, so
  // cancel has to clear it too, or a later consent could turn on the wrong one.
  EXPECT_TRUE(actions->pendingLowPower);
  actions->cancelConsent();
  EXPECT_FALSE(actions->pendingLowPower);
  EXPECT_FALSE(charge().lowPowerBelow) << "cancel leaves it off";

  actions->setLowPowerMode(true);
  actions->allowConsent();
  EXPECT_EQ(stored()->lowPowerBelow, 25) << "at the low-battery alert threshold";
  EXPECT_FALSE(charge().enabled) << "charge control left as it was";
  EXPECT_FALSE(actions->pendingLowPower);
  EXPECT_EQ(samples, 1);

  // With consent, on and off at once; the stepper stays within 10...50.
  actions->setLowPowerBelow(55);
  EXPECT_EQ(charge().lowPowerBelow, 50);
  actions->setLowPowerBelow(5);
  EXPECT_EQ(charge().lowPowerBelow, 10);
  // Off empties the optional, so the 10 chosen just before is lost and switching on again starts
  // from the alert threshold, 25.
  actions->setLowPowerMode(false);
  EXPECT_FALSE(stored()->lowPowerBelow);
  actions->setLowPowerMode(true);
  EXPECT_EQ(stored()->lowPowerBelow, 25);
  // One came from allowConsent. The four calls after it add two, which fits off and on sampling
  // and the stepper's two values not.
  EXPECT_EQ(samples, 3);
}

TEST_F(ChargingActionsTest, SwitchingOffRestoresNormalChargingAtOnce) {
  enable();
  consent();
  auto actions = makeActions();
  // No sample has run in this test, so the controller is given an applied command by hand. Without
  // it the check that it is forgotten would pass for nothing.
  app->charge().applied = ChargeCommand{false, true, std::nullopt};
  actions->setChargeControl(false);
  EXPECT_FALSE(app->charge().applied) << "the controller forgets what it applied";
  // Checked before the loop runs: setChargeControl itself has sent the restore, while the helper
  // counts it only after runPending().
  EXPECT_TRUE(app->charge().inFlight) << "the restore is on its way before the sample";
  EXPECT_EQ(samples, 1);
  loop.runPending();
  EXPECT_EQ(helper.restores.load(), 1);

  // Switched on again with consent given: stored and sampled, nothing asked.
  actions->setChargeControl(true);
  EXPECT_FALSE(actions->askConsent.value());
  EXPECT_TRUE(stored()->enabled);
  EXPECT_EQ(samples, 2);

  // Without an enabled helper there is nothing to restore.
  helperDaemon.unregisterService({});
  // The unregistration has to finish in the loop before refreshStatus() can read its result.
  loop.runPending();
  app->charge().helper.refreshStatus();
  actions->setChargeControl(false);
  loop.runPending();
  // Still the one restore from the first switching off, although charge control had been on again
  // since.
  EXPECT_EQ(helper.restores.load(), 1);
}

TEST_F(ChargingActionsTest, InstallingAsksForConsentOnceTheHelperIsEnabled) {
  auto actions = makeActions();
  // Off beforehand, so that the stored true below can come only from installHelper().
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  EXPECT_FALSE(actions->askConsent.value());
  actions->installHelper();
  EXPECT_TRUE(stored()->enabled);
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::enabled);
  EXPECT_TRUE(actions->askConsent.value()) << "the consent prompt follows the helper becoming enabled";
  EXPECT_EQ(samples, 0) << "installing asks for no sample";
  actions->allowConsent();
  EXPECT_TRUE(actions->isChargeControlOn());
  // Whatever the registration still has queued runs here. It must neither report an error nor turn
  // charge control off again.
  loop.runPending();
  EXPECT_FALSE(actions->helperError.value());
  EXPECT_TRUE(charge().enabled);

  // A page built later finds consent given: nothing to ask.
  auto later = makeActions();
  EXPECT_FALSE(later->askConsent.value());
}

TEST_F(ChargingActionsTest, APageShownWithTheHelperOnAndConsentMissingAsks) {
  enable();
  // The temporary page lives only for this line. The next check builds another one with the same
  // helper and consent, so the answer differs by the enabled setting alone.
  EXPECT_TRUE(makeActions()->askConsent.value()) << "enabled stored true by default";
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  EXPECT_FALSE(makeActions()->askConsent.value());
}

TEST_F(ChargingActionsTest, AnApprovalGivenElsewhereShowsWhenTheAppBecomesActive) {
  helperDaemon.setNeedsApproval(true);
  auto actions = makeActions();
  actions->installHelper();
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::requiresApproval);
  EXPECT_EQ(helperDaemon.openApprovalSettingsCount(), 1);
  EXPECT_FALSE(actions->askConsent.value());
  // Lets the waiting registration run on. If it counted as a failure, it would set helperError and
  // turn charge control off, as in the failed installs below.
  loop.runPending();
  EXPECT_FALSE(actions->helperError.value()) << "waiting for the user is not a failure";
  EXPECT_TRUE(charge().enabled);

  // The user approves in the system's settings; until the app becomes active nothing polls.
  helperDaemon.setApprovalHandler({});
  helperDaemon.approve();
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::requiresApproval);
  actions->refreshHelperStatus();
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::enabled);
  EXPECT_TRUE(actions->askConsent.value());
}

TEST_F(ChargingActionsTest, AFailedInstallTurnsChargeControlOffAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Runs between installHelper() and the loop, for a refusal that comes after the call has
    // returned.
    std::function<void()> afterInstall;
  } cases[] = {
      {"refused at once", [&] { helperDaemon.failNext(SimService::Operation::registration, {"polkit said no"}); },
       [] {}},
      {"unit missing", [&] { helperDaemon.setPresent(false); }, [] {}},
      {"refused while it waited for approval",
       [&] {
         // The cases share one service and run in order: this undoes the missing unit of the case
         // before.
         helperDaemon.setPresent(true);
         helperDaemon.setNeedsApproval(true);
       },
       [&] { helperDaemon.refuse({"polkit said no"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
    c.arrange();
    app->charge().helper.refreshStatus();
    auto actions = makeActions();
    actions->installHelper();
    c.afterInstall();
    loop.runPending();
    EXPECT_NE(app->charge().helper.status.value(), ServiceStatus::enabled);
    EXPECT_FALSE(stored()->enabled) << "not left on for a helper that is not there";
    // Ends the whole test when there is no error, since the next check dereferences the optional.
    ASSERT_TRUE(actions->helperError.value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The reason after the colon differs by case.
    EXPECT_EQ(actions->helperError.value()->rfind("The helper could not be installed: ", 0), 0u)
        << *actions->helperError.value();
    EXPECT_FALSE(actions->askConsent.value());
  }
  // The helper keeps the service's own words, here from the last case, and the page puts its
  // sentence in front.
  EXPECT_EQ(*app->charge().helper.lastError.value(), "polkit said no");

  // The next attempt starts clean.
  helperDaemon.setNeedsApproval(false);
  // The page is new but the helper object is not: it still holds the last refusal, which must not
  // show up as this page's error.
  auto actions = makeActions();
  actions->installHelper();
  EXPECT_FALSE(actions->helperError.value());
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::enabled);
}

TEST_F(ChargingActionsTest, RemovingTurnsControlOffKeepsConsentAndReportsAFailure) {
  enable();
  consent();
  auto actions = makeActions();
  actions->removeHelper();
  // The setting is off as soon as the call returns, while the removal itself is still under way.
  EXPECT_FALSE(stored()->enabled);
  EXPECT_TRUE(actions->removing.value());
  // Turned twice, so that a step queued by another during the first turn can run too.
  loop.runPending();
  loop.runPending();
  EXPECT_FALSE(actions->removing.value());
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::notRegistered);
  EXPECT_TRUE(app->settings().chargeConsent.value()) << "consent is kept";
  // Removing gives normal charging back by itself; nobody switched charge control off first.
  EXPECT_EQ(helper.restores.load(), 1);
  EXPECT_FALSE(actions->helperError.value());
  EXPECT_EQ(samples, 0);

  // Installing again: on at once, no new consent sheet.
  actions->installHelper();
  EXPECT_TRUE(actions->isChargeControlOn());
  EXPECT_FALSE(actions->askConsent.value());

  helperDaemon.failNext(SimService::Operation::unregistration, {"systemctl failed"});
  actions->removeHelper();
  for (int i = 0; i < 3; ++i) loop.runPending();
  EXPECT_EQ(actions->helperError.value(), "The helper could not be removed: systemctl failed");
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::enabled);
}

TEST_F(ChargingActionsTest, TheLimitSliderSamplesOnceADrag) {
  enable();
  consent();
  auto actions = makeActions();
  for (double v : {80.0, 75.0, 70.0, 65.0}) {
    actions->setLimit(v);
    // Four steps of 0.1 s add up to 0.4 s, longer than the settling time tested below, yet nothing
    // is sampled because each step starts the wait again.
    loop.advance(0.1);
  }
  EXPECT_EQ(stored()->limit, 65) << "every step is stored";
  EXPECT_EQ(samples, 0) << "no sample while the slider moves";
  actions->limitDragEnded();
  EXPECT_EQ(samples, 1) << "one when the drag ends";
  EXPECT_FALSE(actions->limitSamplePending());
  // Ending the drag took the pending sample at once. A timer left running would add a second one
  // here.
  loop.advance(1);
  EXPECT_EQ(samples, 1);
  actions->limitDragEnded();
  EXPECT_EQ(samples, 1) << "a release without a step asks for nothing";

  // A step without a drag (keys, a click on the track) samples once it has settled.
  actions->setLimit(62);
  EXPECT_EQ(stored()->limit, 60) << "only multiples of five";
  loop.advance(0.29);
  EXPECT_EQ(samples, 1);
  actions->setLimit(55);
  loop.advance(0.29);
  EXPECT_EQ(samples, 1) << "each step waits anew";
  // By now 0.31 s have passed since the step to 55, and 0.6 s since the one to 62. The sample
  // comes between 0.29 and 0.31 s after the last step.
  loop.advance(0.02);
  EXPECT_EQ(samples, 2);
  EXPECT_EQ(charge().limit, 55);

  // No sample of a page that is gone.
  actions->setLimit(90);
  // A sample is still pending from the step to 90. Destroying the page must cancel it, or the
  // timer would reach into a destroyed object.
  actions.reset();
  loop.advance(1);
  EXPECT_EQ(samples, 2);
}

TEST_F(ChargingActionsTest, ScheduleWeekdaysAndTime) {
  enable();
  consent();
  auto actions = makeActions();
  actions->setSchedule(true);
  EXPECT_EQ(stored()->topUpSchedule, TopUpSchedule::makeDefault());
  EXPECT_EQ(samples, 1);
  // The default is already 8:00, so another time goes in first. Otherwise the checks could not
  // tell writing 8:00 from leaving the time alone.
  actions->setFullBy(6, 45);
  actions->setFullBy(std::nullopt, std::nullopt);
  EXPECT_EQ(stored()->topUpSchedule->hour, 8) << "a missing hour reads as 8";
  EXPECT_EQ(stored()->topUpSchedule->minute, 0);
  actions->setFullBy(6, 45);
  // Day 1 is Sunday, so 2 to 6 are Monday to Friday, the whole default set. Taking them all out
  // must keep the 6:45.
  for (int day : {2, 3, 4, 5, 6}) actions->setWeekday(day, false);
  EXPECT_EQ(stored()->topUpSchedule, (TopUpSchedule{{}, 6, 45})) << "an empty set keeps the schedule";
  actions->setWeekday(1, true);
  EXPECT_EQ(charge().topUpSchedule->weekdays, std::set<int>{1});
  EXPECT_EQ(samples, 1) << "time and days take effect at the next regular sample";

  actions->setSchedule(false);
  EXPECT_FALSE(stored()->topUpSchedule);
  // The setters change an existing schedule and create none, or a late edit would switch the
  // schedule back on.
  actions->setWeekday(3, true);
  actions->setFullBy(9, 0);
  EXPECT_FALSE(charge().topUpSchedule) << "nothing to change without a schedule";
  actions->setSchedule(true);
  EXPECT_EQ(charge().topUpSchedule, TopUpSchedule::makeDefault()) << "back to Monday to Friday at 8:00";
  EXPECT_EQ(samples, 3);
}

TEST_F(ChargingActionsTest, TopUpCalibrationAndProtection) {
  enable();
  consent();
  auto actions = makeActions();
  actions->startTopUp();
  // Equality is exact because the fake clock stands still between the call and the check: eight
  // hours, 28800 s.
  EXPECT_EQ(stored()->topUpUntil, clock.now() + 8 * 3600.0);
  actions->stopTopUp();
  EXPECT_FALSE(stored()->topUpUntil);

  actions->requestCalibration();
  EXPECT_TRUE(actions->confirmCalibration.value());
  actions->dismissCalibration();
  EXPECT_FALSE(actions->confirmCalibration.value());
  EXPECT_FALSE(charge().calibration) << "cancel starts nothing";
  actions->requestCalibration();
  actions->confirmCalibrationStart();
  EXPECT_FALSE(actions->confirmCalibration.value());
  ASSERT_TRUE(stored()->calibration);
  EXPECT_EQ(stored()->calibration->step, CalibrationStep::discharge);
  actions->stopCalibration();
  EXPECT_FALSE(stored()->calibration);
  EXPECT_EQ(samples, 0) << "the controller runs itself for these";

  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  actions->requestCalibration();
  EXPECT_FALSE(actions->confirmCalibration.value()) << "not while charge control is off";

  // Protection is changed while charge control is off, and kept.
  actions->setHeatThreshold(40);
  actions->setHeatProtection(false);
  EXPECT_FALSE(stored()->heatProtection);
  actions->setHeatProtection(true);
  EXPECT_EQ(stored()->heatProtection, 35.0) << "always starts at 35\u00a0°C";
  actions->setHeatThreshold(50);
  EXPECT_EQ(charge().heatProtection, 45.0);
  actions->setStopWhileAsleep(false);
  actions->setDischargeToLimit(true);
  actions->setLight(ChargeLightMode::off);
  // Capped at 20, as the heat threshold above is capped at 45.
  actions->setSailing(25);
  const ChargeSettings kept = *stored();
  EXPECT_EQ(kept.sailing, 20);
  EXPECT_FALSE(kept.stopWhileAsleep);
  EXPECT_TRUE(kept.dischargeToLimit);
  EXPECT_EQ(kept.chargeLight, ChargeLightMode::off);
  // Switching on must leave the options chosen while off as they are. It also accounts for the one
  // sample, so the setters before it asked for none.
  actions->setChargeControl(true);
  EXPECT_EQ(stored()->heatProtection, 45.0);
  EXPECT_TRUE(stored()->dischargeToLimit);
  EXPECT_EQ(samples, 1);
}

}  // namespace
}  // namespace avrine::test_charging_actions
