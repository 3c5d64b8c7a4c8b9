/*
 * Sends the app's actions through AppIntents and compares the replies with what the settings, the
 * navigation, the opened windows and the fake helper hold afterwards. AppIntents finds the app
 * through a lookup that returns `running`: while that pointer is null no app is there, even though
 * the fixture has built a container, and a test that replaces `container` must point `running` at
 * the new one. Tests arrange the machine and perform a request, or start one and step the loop
 * themselves to look into a wait. Waits run on the fake clock.
 */
#include "app/core/app_intents.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/charge/charge_control_error.h"
#include "app/core/app_container.h"
#include "app/core/intent_handlers.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/shortcut_phrases.h"
#include "shared/texts/status_text.h"
#include "tests/app/core/shell_test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_app_intents {
namespace {

using test::ShellFixture;
using Status = IntentReply::Status;

const std::string kNotRunning = "Avrine isn’t running. Open it and try again.";
const std::string kHelperMissing =
    "Charge Control needs the Avrine helper. Open Avrine › Charging to install or approve it.";
const std::string kConsentMissing =
    "Turn on Charge Control in Avrine first: it asks once before it changes how your laptop charges. Avrine › Charging "
    "is open.";
const std::string kControlOff = "Turn on Charge Control first, then Top Up.";

IntentRequest request(const char* action, IntentFields arguments = {}) { return {action, std::move(arguments)}; }

// The simulated machine's container behind the actions, found as the launched app's would be.
class AppIntentsTest : public ::testing::Test, protected ShellFixture {
 protected:
  AppIntentsTest() {
    L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
    // The texts are compared word for word and temperatures come out in °F, so the locale must not
    // depend on the machine that runs the tests.
    L10n::setCurrentLocale("en_US");
    container = makeContainer();
    router.install([this](std::string_view id) { opened.emplace_back(id); });
  }
  // Waiting actions are ended first, since their reply callbacks may write to `replies`, which is
  // gone once the members are destroyed. The history's pending work is then waited for while the
  // container still exists. The locale is set through a static call and would otherwise stay for
  // the next test in this process.
  ~AppIntentsTest() override {
    intents.cancelAll();
    container->history().waitIdle();
    L10n::setCurrentLocale(std::nullopt);
  }

  // The machine as a row describes it.
  void arrange(bool helper, bool consent, bool enabled, bool pluggedIn) {
    container->charge().helper.status.set(helper ? ServiceStatus::enabled : ServiceStatus::notRegistered);
    container->settings().chargeConsent.set(consent);
    container->settings().charge.modify([enabled](ChargeSettings& s) { s.enabled = enabled; });
    battery->registry.insert_or_assign("ExternalConnected", pluggedIn);
    battery->registry.insert_or_assign("IsCharging", pluggedIn);
    battery->powerSource.insert_or_assign("Power Source State", pluggedIn ? "AC Power" : "Battery Power");
    // The sample comes last, so that the monitor has read the battery as just described before an
    // action asks about the plug.
    container->monitor().sample();
  }

  // Starts the request; its reply lands in `replies`.
  void start(const IntentRequest& r) {
    intents.perform(r, [this](IntentReply reply) { replies.push_back(std::move(reply)); });
  }

  // Performs the request and runs what is due now, and then pause by pause what the action waits for
  // (the helper's answers) up to two minutes of the fake clock; none while the action still waits.
  static constexpr double kHelperPatience = 120;
  std::optional<IntentReply> perform(const IntentRequest& r) {
    const double patience = kHelperPatience;
    // Shared: an action still waiting when this returns answers later, when the test ends it.
    auto reply = std::make_shared<std::optional<IntentReply>>();
    intents.perform(r, [reply](IntentReply answer) { *reply = std::move(answer); });
    loop.runPending();
    // One pause at a time, so the clock stops within a pause of the answer and a test can measure
    // how long it took. With pauses of 0.1 s (thirty make the three-second wait tested below), 120
    // s allow about 1200 rounds.
    for (double waited = 0; !*reply && waited < patience; waited += AppIntents::kPause) loop.advance(AppIntents::kPause);
    return *reply;
  }

  std::unique_ptr<AppContainer> container;
  // Not owned: null, or the container a test put here. It dangles once `container` is replaced,
  // until the test sets it again.
  AppContainer* running = nullptr;
  int looks = 0;
  OpenWindowProxy router;
  std::vector<std::string> opened;
  std::vector<IntentReply> replies;
  // Declared last so that it is destroyed first, while the router, the container and the lists its
  // callbacks write to are still there. The lookup reads `running` at each call, so a test can let
  // the app appear in the middle of a wait.
  AppIntents intents{loop, router, [this] {
                       ++looks;
                       return running;
                     }};
};

// The rows share one container, so each starts by putting back what the one before may have
// changed. The first two fix the order of the checks: with neither helper nor consent the answer
// names the helper, and with the helper there it names the consent.
TEST_F(AppIntentsTest, ChargeActionsCheckTheirPreconditionsInOrderAndAnswer) {
  struct Row {
    std::string name;
    bool helper, consent, enabled, pluggedIn;
    IntentRequest request;
    Status status;
    std::string text;
    // What the settings hold afterwards.
    bool enabledAfter;
    int limitAfter;
    bool toppingUp;
    bool opensCharging = false;
  };
  // A refusal leaves the settings as they were: the limit of 120 is turned down and 80 stays,
  // where clamping would have left 100. Stopping Top Up works with charge control off, and turning
  // off works with neither helper nor consent, while turning on needs the helper.
  const Row rows[] = {
      {"the helper is checked first", false, false, true, true, request(intents::kStartTopUp), Status::failed,
       kHelperMissing, true, 80, false},
      {"then the consent, which opens Charging", true, false, true, true, request(intents::kStartTopUp), Status::failed,
       kConsentMissing, true, 80, false, true},
      {"Top Up needs charge control on", true, true, false, true, request(intents::kStartTopUp), Status::failed,
       kControlOff, false, 80, false},
      {"Top Up starts", true, true, true, true, request(intents::kStartTopUp), Status::answered,
       "Topping up to 100% once, until the battery is full or you unplug.", true, 80, true},
      {"Top Up on battery would end at once", true, true, true, false, request(intents::kStartTopUp), Status::failed,
       "Plug in your laptop first, then Top Up.", true, 80, false},
      {"stopping Top Up does not need charge control on", true, true, false, true, request(intents::kStopTopUp),
       Status::answered, "Top Up stopped. Back to your charge limit.", false, 80, false},
      {"stopping Top Up needs the helper", false, true, true, true, request(intents::kStopTopUp), Status::failed,
       kHelperMissing, true, 80, false},
      {"a limit while charge control is off adds the hint", true, true, false, true,
       request(intents::kSetChargeLimit, {{"limit", std::int64_t{75}}}), Status::answered,
       "Charge limit set to 75%. Turn on Charge Control to use it.", false, 75, false},
      {"a limit while charge control is on", true, true, true, true,
       request(intents::kSetChargeLimit, {{"limit", std::int64_t{100}}}), Status::answered, "Charge limit set to 100%.",
       true, 100, false},
      {"the limit defaults to 80", true, true, true, true, request(intents::kSetChargeLimit), Status::answered,
       "Charge limit set to 80%.", true, 80, false},
      {"a limit out of range is refused, not clamped", true, true, true, true,
       request(intents::kSetChargeLimit, {{"limit", std::int64_t{120}}}), Status::failed,
       "limit must be a whole number from 50 to 100, not “120”.", true, 80, false},
      {"a limit needs consent", true, false, true, true,
       request(intents::kSetChargeLimit, {{"limit", std::int64_t{60}}}), Status::failed, kConsentMissing, true, 80,
       false, true},
      {"turning on", true, true, false, true, request(intents::kSetChargeControl, {{"on", true}}), Status::answered,
       "Charge Control is on: charging stops at 80%.", true, 80, false},
      {"turning on defaults to on", true, true, false, true, request(intents::kSetChargeControl), Status::answered,
       "Charge Control is on: charging stops at 80%.", true, 80, false},
      {"turning on while on", true, true, true, true, request(intents::kSetChargeControl, {{"on", true}}),
       Status::answered, "Charge Control is on: charging stops at 80%.", true, 80, false},
      {"turning on needs the helper", false, true, false, true, request(intents::kSetChargeControl, {{"on", true}}),
       Status::failed, kHelperMissing, false, 80, false},
      {"turning off needs nothing", false, false, true, true, request(intents::kSetChargeControl, {{"on", false}}),
       Status::answered, "Charge Control is off: the system charges normally, to 100%.", false, 80, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    running = container.get();
    arrange(row.helper, row.consent, row.enabled, row.pluggedIn);
    // The row that starts Top Up leaves a deadline behind and the limit rows leave 75 or 100, so
    // both fields go back before the next request. The switch needs no reset here, as arrange()
    // sets it for each row.
    container->settings().charge.modify([](ChargeSettings& s) {
      s.limit = 80;
      s.topUpUntil.reset();
    });
    container->navigation().pending.set(std::nullopt);
    opened.clear();

    const Date asked = clock.now();
    const auto reply = perform(row.request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, row.status);
    EXPECT_EQ(reply->text, row.text);
    EXPECT_TRUE(reply->value.empty());
    const ChargeSettings& s = container->settings().charge.value();
    EXPECT_EQ(s.enabled, row.enabledAfter);
    EXPECT_EQ(s.limit, row.limitAfter);
    EXPECT_EQ(s.topUpUntil.has_value(), row.toppingUp);
    if (row.toppingUp) {
      // The deadline is eight hours, 28800 s, from the moment of asking, not from the helper's
      // answer.
      EXPECT_EQ(*s.topUpUntil, asked + 8 * 3600.0);
    }
    EXPECT_EQ(container->navigation().pending.value(),
              row.opensCharging ? std::optional(SidebarItem::charging) : std::nullopt);
    EXPECT_EQ(opened, row.opensCharging ? std::vector<std::string>{"main"} : std::vector<std::string>{});
  }
}

// A battery whose driver offers no charge control: installing the helper cannot help, and no action says
// it would.
TEST_F(AppIntentsTest, WithoutChargeControlTheActionsSaySoInsteadOfAskingForTheHelper) {
  auto p = platform();
  p.chargeHardware.chargeVia = "none";
  // The container is replaced, since what the charge hardware offers is given with the platform
  // when a container is built. `running` does not follow by itself and is set right after.
  container = std::make_unique<AppContainer>(std::move(p));
  running = container.get();
  const std::string noControl =
      "This laptop’s battery offers no charge control: its driver lets no program stop or limit charging, so the "
      "Avrine helper can’t either.";
  // A helper that runs there answers every charge write as a battery without the keys does.
  helper.writesFail = true;
  // The sentence must be the same in both rounds: without a helper it must not send the user to
  // install one, and with one it must not speak of a failed write.
  for (const bool helperEnabled : {false, true}) {
    arrange(helperEnabled, true, true, true);
    for (const auto& r : {request(intents::kSetChargeLimit, {{"limit", std::int64_t{80}}}),
                          request(intents::kStartTopUp), request(intents::kSetChargeControl, {{"on", true}})}) {
      SCOPED_TRACE(r.action + (helperEnabled ? " with a helper" : " without a helper"));
      EXPECT_EQ(perform(r), IntentReply::failure(noControl));
    }
    // Turning it off succeeds: nothing was changed, so there is nothing to give back.
    SCOPED_TRACE(helperEnabled ? "off, with a helper" : "off, without a helper");
    EXPECT_EQ(perform(request(intents::kSetChargeControl, {{"on", false}})),
              IntentReply::answer("Charge Control is off: the system charges normally, to 100%."));
    EXPECT_FALSE(container->settings().charge->enabled);
    loop.runPending();
    EXPECT_EQ(helper.chargeWrites, 0) << "no sample sent a hold";
    EXPECT_EQ(helper.restores, 0);
    EXPECT_FALSE(container->charge().lastError.value());
  }
  helper.writesFail = false;
}

// A helper that never answers: a charge action gives up within the longest wait of an action, which is
// what `avrine do` waits for.
TEST_F(AppIntentsTest, AChargeActionAnswersWithinItsLongestWaitWhenTheHelperNeverDoes) {
  // The bound below is worked out from the constant, so the controller must really be using it as
  // its timeout.
  EXPECT_EQ(container->charge().callTimeout, ChargeController::kCallTimeout);
  for (const auto& r : {request(intents::kSetChargeLimit, {{"limit", std::int64_t{60}}}), request(intents::kStartTopUp),
                        request(intents::kSetChargeControl, {{"on", false}})}) {
    SCOPED_TRACE(r.action);
    container = makeContainer();
    running = container.get();
    helper.silent = true;
    arrange(true, true, true, true);
    const Date asked = clock.now();
    const auto reply = perform(r);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, helperNotRespondingText());
    // perform() would wait up to 120 s, so getting a reply is not enough; the time it took has to
    // stay within the action's own limit as well.
    EXPECT_LE(clock.now() - asked, AppIntents::longestAnswer(ChargeController::kCallTimeout));
  }
  helper.silent = false;
}

// The simulated battery, shown because no battery of this machine could be read, is no driver's fault.
TEST_F(AppIntentsTest, OnTheSimulatedBatteryShownForWantOfARealOneTheActionsNameIt) {
  auto p = platform();
  p.chargeHardware.chargeVia = "none";
  // `chargeVia` is "none" as for a real battery without charge control; this flag alone turns the
  // answer from the driver to the simulated battery.
  p.chargeHardware.simulatedBattery = true;
  container = std::make_unique<AppContainer>(std::move(p));
  running = container.get();
  arrange(false, true, true, true);
  EXPECT_EQ(perform(request(intents::kSetChargeControl, {{"on", true}})),
            IntentReply::failure("Avrine couldn’t read a battery on this machine, so it shows a simulated one. A "
                                 "simulated battery has no charging to limit."));
}

// Turned off, the answer says what the battery went back to: the thresholds the user had set, where the app
// read them, or what the helper found without saying which.
TEST_F(AppIntentsTest, TurningOffSaysWhatTheBatteryWentBackTo) {
  struct Row {
    const char* name;
    bool ownLook;
    std::optional<int> end, start;
    std::optional<bool> helperSays;
    std::string text;
  };
  // The numbers decide the wording: both give a range such as 45% to 95%, an end alone gives
  // "stops at 85%", and none leaves the general sentence. Only the row in which the helper found
  // nothing either speaks of charging to 100%.
  const Row rows[] = {
      {"the user's 45/95", true, 95, 45, true,
       "Charge Control is off: your own charge thresholds apply again (charging starts below 45% and stops at 95%)."},
      {"an end-only 85", true, 85, std::nullopt, true,
       "Charge Control is off: your own charge threshold applies again (charging stops at 85%)."},
      {"found by the helper only", false, std::nullopt, std::nullopt, true,
       "Charge Control is off: your laptop’s own charge thresholds apply again."},
      {"none set before", false, std::nullopt, std::nullopt, false,
       "Charge Control is off: the system charges normally, to 100%."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto p = platform();
    p.chargeHardware.chargeVia = "thresholds";
    p.chargeHardware.thresholdsSetElsewhere = row.ownLook;
    p.chargeHardware.foundEnd = row.end;
    p.chargeHardware.foundStart = row.start;
    container = std::make_unique<AppContainer>(std::move(p));
    running = container.get();
    // The helper's finding goes into the fake helper here and into the controller below, so the
    // two agree whichever of them the answer draws on.
    helper.setElsewhere = row.helperSays.value_or(false);
    arrange(true, true, true, true);
    container->charge().thresholdsSetElsewhere.set(row.helperSays);
    const auto reply = perform(request(intents::kSetChargeControl, {{"on", false}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, Status::answered);
    EXPECT_EQ(reply->text, row.text);
    // The next row destroys this container, so its history has to finish its work first.
    container->history().waitIdle();
  }
}

// A command the helper did not carry out answers with why, as a failure (the command line's exit status is
// not 0): writes that all fail, and a helper that stopped answering.
TEST_F(AppIntentsTest, ACommandThatDidNotTakeEffectFailsWithWhy) {
  struct Row {
    const char* name;
    bool writesFail, silent;
    std::string text;
  };
  // The driver's own words stay in the log; the reply says what failed and what to do.
  for (const Row& row : {Row{"writes fail", true, false, chargeNotChangedText()},
                         Row{"no answer", false, true, helperNotRespondingText()}}) {
    for (const auto& r : {request(intents::kSetChargeLimit, {{"limit", std::int64_t{60}}}),
                          request(intents::kStartTopUp), request(intents::kSetChargeControl, {{"on", true}})}) {
      SCOPED_TRACE(std::string(row.name) + " " + r.action);
      container = makeContainer();
      running = container.get();
      helper.writesFail = row.writesFail;
      helper.silent = row.silent;
      // Turning on starts from off, so there is a change for the helper to make. A limit and Top
      // Up start from on, because with charge control off the first is just stored and the second
      // is refused.
      arrange(true, true, r.action != intents::kSetChargeControl, true);
      const auto reply = perform(r);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, Status::failed);
      EXPECT_EQ(reply->text, row.text);
    }
  }
  helper.writesFail = false;
  helper.silent = false;
}

TEST_F(AppIntentsTest, StoredSettingsReachTheirKeyAtOnce) {
  running = container.get();
  arrange(true, true, true, true);
  ASSERT_TRUE(perform(request(intents::kSetChargeLimit, {{"limit", std::int64_t{65}}})));
  // A second store over the same defaults sees what has been written there, so the 65 cannot come
  // from the container's memory.
  EXPECT_EQ(SettingsStore(defaults).charge->limit, 65);
}

TEST_F(AppIntentsTest, TurningOffWithTheHelperSendsARestoreEvenAfterANeutralCommand) {
  running = container.get();
  arrange(true, true, true, true);
  // The last command is set to neutral, as if there were nothing left to undo. Turning off must
  // send the restore all the same, and once.
  container->charge().applied = ChargeCommand::neutral();
  const auto reply = perform(request(intents::kSetChargeControl, {{"on", false}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, "Charge Control is off: the system charges normally, to 100%.");
  loop.runPending();
  EXPECT_EQ(helper.restores, 1);
}

TEST_F(AppIntentsTest, TheWaitForTheRunningAppLastsThreeSeconds) {
  arrange(true, true, true, true);
  start(request(intents::kStartTopUp));
  // 2.95 s lies between the 29th pause at 2.9 s and the 30th at 3.0 s, so the action still waits;
  // 0.06 s more reaches 3.01 s and passes the last one. Steps that end between pauses keep
  // rounding of the fake clock out of the result.
  loop.advance(2.95);
  EXPECT_TRUE(replies.empty());
  loop.advance(0.06);
  EXPECT_EQ(replies, std::vector{IntentReply::failure(kNotRunning)});
  EXPECT_EQ(looks, 30) << "at once and after each of the first 29 pauses";
  // The container is there and fully arranged, but the action did not find it, so it must have
  // changed nothing.
  EXPECT_FALSE(container->settings().charge->topUpUntil);

  // The app launching while the action waits: it goes on after the pause in which the container appeared.
  replies.clear();
  start(request(intents::kStartTopUp));
  // This is past the 11th pause at 1.1 s, so the container appears between two looks. The next
  // look, at 1.2 s, falls within the following 0.06 s and finds it.
  loop.advance(1.15);
  running = container.get();
  EXPECT_TRUE(replies.empty());
  loop.advance(0.06);
  EXPECT_TRUE(container->settings().charge->topUpUntil) << "went on after the pause in which the container appeared";
  // Then the answer, once the helper has taken the change (from the limit to full).
  loop.advance(AppIntents::kPause);
  EXPECT_EQ(replies,
            std::vector{IntentReply::answer("Topping up to 100% once, until the battery is full or you unplug.")});
}

TEST_F(AppIntentsTest, AWaitEndedEarlyIsACancellation) {
  start(request(intents::kGetBatteryStatus));
  loop.advance(1);
  intents.cancelAll();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, Status::cancelled);
  // Five more seconds outlast the three-second wait, so a pause left behind would show up as a
  // second reply.
  loop.advance(5);
  EXPECT_EQ(replies.size(), 1u) << "nothing waits any more";
}

TEST_F(AppIntentsTest, BatteryActionsAnswerFromTheMonitorAndSampleFirstWhenItHasNothing) {
  running = container.get();
  ASSERT_FALSE(container->monitor().reading.value());
  auto reply = perform(request(intents::kGetBatteryTimeLeft));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(container->monitor().reading.value()) << "a sample was taken first";
  EXPECT_EQ(reply->text, Phrases::timeLeftAnswer(container->monitor().estimate.value(), clock.now()).text);

  struct Row {
    std::string name;
    const char* action;
    std::function<void(Estimate&, SystemLoad&)> arrange;
    std::string text;
    IntentFields value;
  };
  // 5430 s are 90.5 min: the sentence says 1 h 30 min, while the value for scripts is rounded up
  // to 91. 48.25 °C are 118.85 °F and read 119 °F, while the value stays in Celsius as 48.3.
  // Health, cycles and the battery's 87 °F come from the battery reading, not from the estimate
  // set here. A universal escape takes exactly four hex digits, so the 30 after 00a0 is text and
  // not part of the no-break space.
  const Row rows[] = {
      {"90.5 minutes round up to 91",
       intents::kGetBatteryTimeLeft,
       [this](Estimate& e, SystemLoad&) { e.until = clock.now() + 5430; },
       "1\u00a0h\u00a030\u00a0min, until about " + StatusText::clockTime(clock.now() + 5430),
       {{"minutes", std::int64_t{91}}}},
      {"settling has no value, and the headline",
       intents::kGetBatteryTimeLeft,
       [this](Estimate& e, SystemLoad&) { e.settling = true, e.until = clock.now() + 5430; },
       "About 1\u00a0h\u00a030\u00a0min left",
       {}},
      {"status with watts and the battery's health",
       intents::kGetBatteryStatus,
       [](Estimate& e, SystemLoad&) { e.watts = 7.46; },
       "60% · On battery · Using 7.5\u00a0W · 91% capacity · 120 cycles · 87\u00a0°F",
       {{"percent", std::int64_t{60}},
        {"state", std::string("On battery")},
        {"watts", 7.5},
        {"health", std::int64_t{91}},
        {"cycles", std::int64_t{120}},
        {"summary", std::string("60% · On battery · Using 7.5\u00a0W · 91% capacity · 120 cycles · 87\u00a0°F")}}},
      {"no battery",
       intents::kGetBatteryStatus,
       [](Estimate& e, SystemLoad&) { e.state = PowerState::noBattery; },
       "No battery",
       {{"percent", std::int64_t{60}},
        {"state", std::string("No battery")},
        {"health", std::int64_t{91}},
        {"cycles", std::int64_t{120}},
        {"summary", std::string("No battery")}}},
      {"the CPU's temperature to one decimal, whatever the unit",
       intents::kGetTemperature,
       [](Estimate&, SystemLoad& l) { l.cpuTemp = 48.25; },
       "Normal · CPU 119\u00a0°F · Battery 87\u00a0°F",
       {{"celsius", 48.3}}},
      {"only the battery's temperature: no value",
       intents::kGetTemperature,
       [](Estimate&, SystemLoad&) {},
       "Normal · Battery 87\u00a0°F",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Estimate e;
    e.state = PowerState::discharging;
    e.fraction = 0.6;
    SystemLoad l;
    row.arrange(e, l);
    // These go straight into the monitor's published values. The reading from the first half is
    // still there, so the action takes no sample that would replace them.
    container->monitor().estimate.set(e);
    container->monitor().load.set(l);
    reply = perform(request(row.action));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, Status::answered);
    EXPECT_EQ(reply->text, row.text);
    EXPECT_EQ(reply->value, row.value);
  }

  // First the sample without the battery's temperature, then an empty load, so that no CPU
  // temperature from that sample is left either.
  battery->registry.erase("Temperature");
  container->monitor().sample();
  container->monitor().load.set(SystemLoad{});
  reply = perform(request(intents::kGetTemperature));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, IntentReply::answer("Avrine can’t read this laptop’s temperature sensors."))
      << "no temperature at all still answers";
}

// Answers from the simulated battery's figures say so on a line of their own, as the tray and `--once` do;
// the values scripts read stay as they are.
TEST_F(AppIntentsTest, BatteryAnswersFromTheSimulatedBatterySaySo) {
  struct Row {
    Simulation simulation;
    std::optional<std::string> note;
  };
  const Row rows[] = {
      {Simulation::none, std::nullopt},
      {Simulation::asked, "Simulated battery"},
      {Simulation::fallback, "Simulated battery: this machine’s battery could not be read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.simulation));
    container->history().waitIdle();
    auto p = platform();
    p.simulation = row.simulation;
    container = std::make_unique<AppContainer>(std::move(p));
    running = container.get();
    for (const char* action : {intents::kGetBatteryTimeLeft, intents::kGetBatteryStatus, intents::kGetTemperature}) {
      SCOPED_TRACE(action);
      const auto reply = perform(request(action));
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, Status::answered);
      // The note is whatever follows the first line break; an answer without a line break has no
      // note, as the first row expects.
      const auto line = reply->text.find('\n');
      EXPECT_EQ(line == std::string::npos ? std::nullopt : std::optional(reply->text.substr(line + 1)), row.note);
      // The summary among the values repeats the status sentence, so a note added to the text
      // could slip in there.
      for (const auto& [name, value] : reply->value) {
        if (const auto* text = std::get_if<std::string>(&value)) {
          EXPECT_EQ(text->find('\n'), std::string::npos) << name;
        }
      }
    }
  }
}

TEST_F(AppIntentsTest, TheToggleWaitsForTheHandlersAndPassesTheirFailuresOn) {
  running = container.get();
  arrange(true, false, true, true);
  start(request(intents::kChargeControlToggle, {{"value", true}}));
  loop.advance(1);
  auto handlers = installIntentHandlers(*container, router);
  // 0.11 s covers one pause, after which the action sees the handlers. Consent was left out above,
  // and the refusal reaches the caller with its usual text.
  loop.advance(0.11);
  EXPECT_EQ(replies, std::vector{IntentReply::failure(kConsentMissing)});
  EXPECT_EQ(opened, std::vector<std::string>{"main"});

  container->settings().chargeConsent.set(true);
  EXPECT_EQ(perform(request(intents::kChargeControlToggle, {{"value", false}})), IntentReply::answer(""))
      << "the control shows the state; no sentence";
  EXPECT_FALSE(container->settings().charge->enabled);

  // Unlike set-charge-control, which takes a missing `on` as on, the toggle has no default and
  // names what it needs.
  EXPECT_EQ(perform(request(intents::kChargeControlToggle)),
            IntentReply::failure("charge-control-toggle needs value=true or value=false."));
}

TEST_F(AppIntentsTest, ControlsWithoutARunningAppGiveUpAfterThreeSeconds) {
  start(request(intents::kChargeControlToggle, {{"value", false}}));
  start(request(intents::kOpenAvrine));
  loop.advance(2.95);
  EXPECT_TRUE(replies.empty());
  loop.advance(0.06);
  EXPECT_EQ(replies, (std::vector{IntentReply::failure(kNotRunning), IntentReply::answer("")}))
      << "opening never fails";
  EXPECT_TRUE(opened.empty());

  // `running` is still null here, so opening needs just the installed handlers and not the lookup
  // of the container.
  auto handlers = installIntentHandlers(*container, router);
  EXPECT_EQ(perform(request(intents::kOpenAvrine)), IntentReply::answer(""));
  EXPECT_EQ(opened, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace avrine::test_app_intents
