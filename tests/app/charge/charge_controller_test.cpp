#include "app/charge/charge_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/defaults/memory_defaults.h"
#include "platform/ipc/in_process_ipc.h"
#include "platform/log/log_sinks.h"
#include "platform/services/sim_service.h"
#include "shared/core/manual_run_loop.h"
#include "shared/helper/helper_protocol.h"

namespace avrine::test_charge_controller {
namespace {

using S = ServiceStatus;

const std::string kNotResponding =
    "The charge helper isn’t responding. If this stays, remove the helper and install it again.";
const std::string kCalibrationStopped =
    "Calibration stopped: this laptop can’t run on battery while plugged in. Unplug it and start again to calibrate.";
const std::string kApprovalText = "Approve the Avrine helper in the authentication dialog.";

const ChargeCommand kNeutral = ChargeCommand::neutral();
const ChargeCommand kHold{false, true, std::nullopt};
const ChargeCommand kHoldGreen{false, true, ChargeCommand::kLightGreen};
const ChargeCommand kChargeOrange{true, true, ChargeCommand::kLightOrange};
const ChargeCommand kDischarge{false, false, std::nullopt};
const ChargeCommand kDischargeGreen{false, false, ChargeCommand::kLightGreen};

// The controller's transport, scripted by the test. Calls are recorded in order; each awaitable call is
// answered later on the run loop with the next scripted answer for its operation, or by default with
// success (writes) and "3" (version). A call scripted to hang stays in flight until the test releases it
// (it then succeeds) or the connection is dropped (it then ends with the connection's error, as a call of
// the real client does).
class ScriptedHelper final : public ChargeHelping {
 public:
  struct Hang {};
  using WriteAnswer = std::variant<HelperWriteReply, HelperCallError, Hang>;
  using VersionAnswer = std::variant<std::string, HelperCallError, Hang>;

  explicit ScriptedHelper(RunLoop& loop) : loop_(loop) {}

  std::vector<std::string> calls;
  std::map<std::string, std::deque<WriteAnswer>> writes;  // by operation name, e.g. "setCharging"
  std::deque<VersionAnswer> versions;
  bool hangEverything = false;  // a helper that never answers
  bool blockingRestoreAnswer = true;
  bool showLimits = false;
  bool setElsewhere = false;  // the answer to thresholdsSetElsewhere
  int setElsewhereAsked = 0;
  // The registration status the calls see; calls fail with notEnabled unless it is enabled.
  std::function<ServiceStatus()> status = [] { return ServiceStatus::enabled; };

  void setCharging(bool on, HelperCompletion<HelperWriteReply> done) override {
    write("setCharging", on ? "1" : "0", std::move(done));
  }
  // Recorded as setCharging(0), as a helper without thresholds takes it, unless `showLimits`.
  void holdAtLimit(ChargeLimit limit, HelperCompletion<HelperWriteReply> done) override {
    if (!showLimits) return setCharging(false, std::move(done));
    write("setCharging", "0, " + std::to_string(limit.limit) + "/" + std::to_string(limit.resumeBelow), std::move(done));
  }
  // Likewise setCharging(1) unless `showLimits`.
  void chargeToLimit(ChargeLimit limit, HelperCompletion<HelperWriteReply> done) override {
    if (!showLimits) return setCharging(true, std::move(done));
    write("setCharging", "1, " + std::to_string(limit.limit) + "/" + std::to_string(limit.resumeBelow), std::move(done));
  }
  void setAdapter(bool on, HelperCompletion<HelperWriteReply> done) override {
    write("setAdapter", on ? "1" : "0", std::move(done));
  }
  void setMagSafeLED(std::uint8_t mode, HelperCompletion<HelperWriteReply> done) override {
    write("setMagSafeLED", std::to_string(mode), std::move(done));
  }
  void restoreDefaults(HelperCompletion<HelperWriteReply> done) override {
    write("restoreDefaults", "", std::move(done));
  }
  void setLowPowerMode(bool on, HelperCompletion<HelperWriteReply> done) override {
    write("setLowPowerMode", on ? "1" : "0", std::move(done));
  }
  void version(HelperCompletion<std::string> done) override {
    calls.push_back("version");
    if (refused(done)) return;
    VersionAnswer answer = std::string(kHelperVersion);
    if (!versions.empty()) {
      answer = versions.front();
      versions.pop_front();
    }
    if (hangEverything || std::holds_alternative<Hang>(answer))
      return hold(std::move(done), std::string(kHelperVersion));
    if (const auto* v = std::get_if<std::string>(&answer))
      return deliver(std::move(done), HelperResult<std::string>(*v));
    deliver(std::move(done), HelperResult<std::string>(std::get<HelperCallError>(answer)));
  }
  // Not among `calls`: asked once after each version check, it sends nothing to the battery.
  void thresholdsSetElsewhere(HelperCompletion<bool> done) override {
    ++setElsewhereAsked;
    if (refused(done)) return;
    deliver(std::move(done), HelperResult<bool>(setElsewhere));
  }
  void repair(std::function<void()> done) override {
    calls.push_back("repair");
    loop_.post(std::move(done));
  }
  bool restoreDefaultsBlocking(double timeout) override {
    calls.push_back("restoreDefaultsBlocking(" + std::to_string(static_cast<int>(timeout)) + ")");
    return blockingRestoreAnswer;
  }
  void dropConnection() override {
    calls.push_back("dropConnection");
    auto held = std::exchange(held_, {});
    for (auto& call : held) call.fail();
  }
  // The hung calls succeed now.
  void release() {
    auto held = std::exchange(held_, {});
    for (auto& call : held) call.succeed();
  }

  // The calls that reached the helper, without the version check, repairs and dropped connections.
  std::vector<std::string> writesSent() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c != "version" && c != "repair" && c != "dropConnection") out.push_back(c);
    return out;
  }
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
  int inFlight() const { return static_cast<int>(held_.size()); }

 private:
  template <class T>
  bool refused(HelperCompletion<T>& done) {
    const ServiceStatus now = status();
    if (now == ServiceStatus::enabled) return false;
    deliver(std::move(done), HelperResult<T>(HelperClientError::notEnabled(now)));
    return true;
  }
  template <class T>
  void deliver(HelperCompletion<T> done, HelperResult<T> result) {
    loop_.post([done = std::move(done), result = std::move(result)] { done(result); });
  }
  template <class T>
  void hold(HelperCompletion<T> done, T success) {
    held_.push_back({[this, done, success] { deliver(done, HelperResult<T>(success)); },
                     [this, done] {
                       deliver(done, HelperResult<T>(IpcError{ipc_error::invalid, "connection invalidated"}));
                     }});
  }
  void write(const std::string& name, const std::string& argument, HelperCompletion<HelperWriteReply> done) {
    calls.push_back(argument.empty() ? name : name + "(" + argument + ")");
    if (refused(done)) return;
    WriteAnswer answer = HelperWriteReply{true, "", std::nullopt};
    if (auto& script = writes[name]; !script.empty()) {
      answer = script.front();
      script.pop_front();
    }
    if (hangEverything || std::holds_alternative<Hang>(answer))
      return hold(std::move(done), HelperWriteReply{true, "", std::nullopt});
    if (const auto* reply = std::get_if<HelperWriteReply>(&answer))
      return deliver(std::move(done), HelperResult<HelperWriteReply>(*reply));
    deliver(std::move(done), HelperResult<HelperWriteReply>(std::get<HelperCallError>(answer)));
  }

  struct Held {
    std::function<void()> succeed;
    std::function<void()> fail;
  };
  RunLoop& loop_;
  std::vector<Held> held_;
};

// The helper's daemon side for the helper client that the controller removes and registers again.
class AnsweringHelper final : public AvrineHelperProtocol, public IpcService {
 public:
  void handle(IpcRequest request, IpcReplier reply) override {
    dispatchHelperRequest(*this, request, std::move(reply));
  }
  void setCharging(bool, WriteReply reply) override { reply(true, "", std::nullopt); }
  void setAdapter(bool, WriteReply reply) override { reply(true, "", std::nullopt); }
  void setMagSafeLED(std::uint8_t, WriteReply reply) override { reply(true, "", std::nullopt); }
  void readState(StateReply reply) override { reply({}, std::nullopt); }
  void heartbeat(std::function<void(bool)> reply) override { reply(false); }
  void restoreDefaults(WriteReply reply) override { reply(true, "", std::nullopt); }
  void setLowPowerMode(bool, WriteReply reply) override { reply(true, "", std::nullopt); }
  void version(std::function<void(const std::string&)> reply) override { reply(kHelperVersion); }
};

struct ChargeControllerTest : ::testing::Test {
  FakeClock clock{Date(760000000)};
  ManualRunLoop loop{clock};
  MemoryDefaults defaults;
  std::unique_ptr<SettingsStore> settings;
  AnsweringHelper daemonSide;
  std::unique_ptr<SimService> daemon;
  std::unique_ptr<HelperClient> client;
  ScriptedHelper helper{loop};
  bool lowPowerMode = false;
  std::function<bool()> offersControl;  // none: the battery offers charge control
  std::unique_ptr<ChargeController> controller;
  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
  // New York, so that schedule times read as wall-clock times there.
  const cal::Calendar calendar{"en_US", "America/New_York"};

  ChargeControllerTest() {
    Logger::setSink(log);
    settings = std::make_unique<SettingsStore>(defaults);
    settings->chargeConsent.set(true);
  }
  ~ChargeControllerTest() override {
    controller.reset();
    client.reset();
    Logger::setSink(nullptr);
  }

  // Builds the controller with the helper registered (or not) and the consent given (or not).
  ChargeController& make(SimService::Options options = {}, bool registered = true) {
    controller.reset();
    client.reset();
    daemon = std::make_unique<SimService>(loop, options);
    client = std::make_unique<HelperClient>(
        *daemon, loop, [this] { return std::make_shared<InProcessConnection>(daemonSide, &loop); });
    if (registered) client->registerHelper();
    helper.status = [this] { return client->status.value(); };
    ChargeController::Services s;
    s.helper = client.get();
    s.transport = &helper;
    s.settings = settings.get();
    s.defaults = &defaults;
    s.clock = &clock;
    s.mainLoop = &loop;
    s.lowPowerMode = [this] { return lowPowerMode; };
    s.calendar = [this] { return calendar; };
    s.offersControl = offersControl;
    controller = std::make_unique<ChargeController>(
        s, [this] { return client->status.value() == ServiceStatus::enabled; }, 10);
    return *controller;
  }

  Reading reading(std::int64_t percent, bool external = true) const {
    Reading r;
    r.date = clock.now();
    r.osPercent = percent;
    r.mah = percent * 50;
    r.maxMah = 5000;
    r.external = external;
    return r;
  }

  void charge(const std::function<void(ChargeSettings&)>& edit) { settings->charge.modify(edit); }
  bool mayBeEngaged() const { return defaults.boolOrFalse(ChargeController::kMayBeEngagedKey); }
  // As at a first launch: nothing stored of an earlier run.
  ChargeController& fresh() {
    defaults.remove(ChargeController::kMayBeEngagedKey);
    defaults.remove(ChargeController::kLowPowerStateKey);
    return make();
  }
  // Lets every posted job and reply run; time stands still.
  void settle() { loop.runPending(); }
  ChargeControlStatus tick(std::int64_t percent, bool external = true) {
    auto status = controller->update(reading(percent, external));
    settle();
    return status;
  }
};

// The tick --------------------------------------------------------------------------------------------------

// Without an enabled helper or without consent the tick reports off and sends nothing, but still ends a
// Top Up whose time has come and a calibration while charge control is off.
TEST_F(ChargeControllerTest, WithoutHelperOrConsentTickIsOffButTidiesSettings) {
  struct Row {
    const char* name;
    SimService::Options options;
    bool registered;
    bool consent;
  };
  SimService::Options approval;
  approval.needsApproval = true;
  for (const auto& row : std::vector<Row>{{"helper awaiting approval", approval, true, true},
                                          {"helper not registered", {}, false, true},
                                          {"no consent", {}, true, false}}) {
    SCOPED_TRACE(row.name);
    settings->chargeConsent.set(row.consent);
    make(row.options, row.registered);
    helper.calls.clear();
    charge([&](ChargeSettings& c) {
      c.enabled = false;
      c.topUpUntil = clock.now() - 1;
      c.calibration = Calibration::starting(clock.now());
      c.lowPowerBelow = 50;
    });
    EXPECT_EQ(tick(30, false), ChargeControlStatus::off());
    EXPECT_EQ(controller->status.value(), ChargeControlStatus::off());
    EXPECT_TRUE(helper.calls.empty());
    EXPECT_FALSE(settings->charge->topUpUntil);
    EXPECT_FALSE(settings->charge->calibration);
    EXPECT_FALSE(defaults.contains(ChargeController::kLowPowerStateKey));
  }
}

// The limit in practice: charge to 80, hold down to 75, charge again below 75; each change of command is
// written once, the status follows every sample.
TEST_F(ChargeControllerTest, HoldsInTheBandAndSendsOnlyChanges) {
  make();
  struct Step {
    std::int64_t percent;
    ChargeControlStatus status;
    std::vector<std::string> writes;
  };
  const std::vector<Step> steps = {
      {79, ChargeControlStatus::charging(80), {"setCharging(1)"}},
      {80, ChargeControlStatus::held(80, 75), {"setCharging(0)"}},
      {77, ChargeControlStatus::held(80, 75), {}},
      {75, ChargeControlStatus::held(80, 75), {}},
      {74, ChargeControlStatus::charging(80), {"setCharging(1)"}},
      {77, ChargeControlStatus::charging(80), {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.percent);
    helper.calls.clear();
    clock.advance(60);
    EXPECT_EQ(tick(step.percent), step.status);
    EXPECT_EQ(controller->status.value(), step.status);
    EXPECT_EQ(helper.writesSent(), step.writes);
  }
  EXPECT_EQ(helper.count("version"), 0);  // checked once, before the first send
}

// A command that holds charging back is written again 300 s after it was applied (which also feeds the
// helper's watchdog); the neutral command only when it differs.
TEST_F(ChargeControllerTest, HoldingCommandIsRewrittenAfterFiveMinutes) {
  make();
  tick(85);
  ASSERT_EQ(controller->applied, kHold);
  const Date appliedAt = controller->appliedAt;
  helper.calls.clear();

  clock.advance(299);
  tick(85);
  EXPECT_TRUE(helper.writesSent().empty());
  clock.advance(1);
  tick(85);
  EXPECT_EQ(helper.writesSent(), std::vector<std::string>{"setCharging(0)"});
  EXPECT_EQ(controller->appliedAt, appliedAt + 300);

  charge([](ChargeSettings& c) { c.limit = 100; });
  helper.calls.clear();
  tick(85);
  clock.advance(3600);
  tick(85);
  EXPECT_EQ(helper.writesSent(), std::vector<std::string>{"setCharging(1)"});
}

// A battery that keeps the limit itself (charge thresholds) learns it from the hold's write: a limit or
// band changed while held goes out at once, not at the next resend, and so does one changed while a send
// is on its way; the same hold point is not sent again.
TEST_F(ChargeControllerTest, ANewLimitOrBandWhileHeldGoesOutAtOnce) {
  make();
  helper.showLimits = true;
  tick(80);
  EXPECT_EQ(helper.writesSent(), std::vector<std::string>{"setCharging(0, 80/75)"});
  struct Step {
    const char* name;
    std::function<void(ChargeSettings&)> edit;
    std::vector<std::string> writes;
  };
  for (const Step& step : {
           Step{"the same again", [](ChargeSettings&) {}, {}},
           Step{"a wider band", [](ChargeSettings& c) { c.sailing = 10; }, {"setCharging(0, 80/70)"}},
           Step{"a lower limit", [](ChargeSettings& c) { c.limit = 70; }, {"setCharging(0, 70/60)"}},
           Step{"the same again", [](ChargeSettings&) {}, {}},
       }) {
    SCOPED_TRACE(step.name);
    helper.calls.clear();
    charge(step.edit);
    clock.advance(10);
    tick(80);
    EXPECT_EQ(helper.writesSent(), step.writes);
  }

  // Changed while the hold before is still on its way: the queued hold with its new point follows it.
  helper.calls.clear();
  helper.hangEverything = true;
  charge([](ChargeSettings& c) { c.limit = 75; });
  tick(80);
  charge([](ChargeSettings& c) { c.limit = 78; });
  tick(80);
  helper.hangEverything = false;
  helper.release();
  settle();
  EXPECT_EQ(helper.writesSent(), (std::vector<std::string>{"setCharging(0, 75/65)", "setCharging(0, 78/68)"}));
  EXPECT_EQ(controller->appliedLimit, (ChargeLimit{78, 68}));
}

// Charging towards a limit below 100 tells the battery where the limit is, so that one that keeps a limit
// itself holds it in sleep and while the app is away; a new limit or band goes out at once. Charging to
// full (Top Up, no limit) is a command of its own, and only a restore clears what may be engaged.
TEST_F(ChargeControllerTest, ChargingTowardsTheLimitCarriesTheLimit) {
  fresh();
  helper.showLimits = true;
  struct Step {
    const char* name;
    std::function<void(ChargeSettings&)> edit;
    std::int64_t percent;
    std::vector<std::string> writes;
    bool mayBeEngaged;
  };
  for (const Step& step : {
           Step{"below the band", [](ChargeSettings&) {}, 60, {"setCharging(1, 80/75)"}, true},
           Step{"further up, the same", [](ChargeSettings&) {}, 70, {}, true},
           Step{"inside the band", [](ChargeSettings&) {}, 77, {}, true},
           Step{"a new limit", [](ChargeSettings& c) { c.limit = 90; }, 77, {"setCharging(1, 90/85)"}, true},
           Step{"a wider band", [](ChargeSettings& c) { c.sailing = 10; }, 77, {"setCharging(1, 90/80)"}, true},
           Step{"at the limit", [](ChargeSettings&) {}, 90, {"setCharging(0, 90/80)"}, true},
           Step{"no limit", [](ChargeSettings& c) { c.limit = 100; }, 90, {"setCharging(1)"}, false},
           Step{"a limit again", [](ChargeSettings& c) { c.limit = 95; }, 90, {"setCharging(1, 95/85)"}, true},
           Step{"Top Up", [this](ChargeSettings& c) { c.topUpUntil = clock.now() + 3600; }, 90, {"setCharging(1)"},
                false},
           Step{"Top Up over", [](ChargeSettings& c) { c.topUpUntil.reset(); }, 90, {"setCharging(1, 95/85)"}, true},
           Step{"charge control off", [](ChargeSettings& c) { c.enabled = false; }, 90, {"restoreDefaults"}, false},
       }) {
    SCOPED_TRACE(step.name);
    helper.calls.clear();
    charge(step.edit);
    clock.advance(60);
    tick(step.percent);
    EXPECT_EQ(helper.writesSent(), step.writes);
    EXPECT_EQ(mayBeEngaged(), step.mayBeEngaged);
  }
}

// A battery whose driver offers no charge control: nothing is sent for it at all, at start, at sleep or at
// quit, and there is nothing to give back.
TEST_F(ChargeControllerTest, WithoutChargeControlNothingIsSent) {
  defaults.setBool(ChargeController::kMayBeEngagedKey, true);
  offersControl = [] { return false; };
  make();
  // A calibration set before (on another battery, say) is not stepped: there is nothing to calibrate.
  const Calibration set{CalibrationStep::discharge, clock.now(), clock.now()};
  charge([&](ChargeSettings& c) { c.calibration = set; });
  for (const std::int64_t percent : {85, 60, 10}) {
    EXPECT_EQ(tick(percent), ChargeControlStatus::off());
  }
  EXPECT_EQ(settings->charge->calibration, set);
  controller->willSleep();
  controller->wake();
  controller->restoreOnQuit();
  settle();
  EXPECT_EQ(helper.calls, std::vector<std::string>{});
}

// When a heartbeat answers "not engaged" while the applied command holds charging back or has the
// adapter off, the helper has let go by itself (its watchdog, a restart): the command goes out again at
// once, not at the next resend. Commands the helper does not count as engaged are left alone, and so is
// everything while charge control is off or a send is on its way.
TEST_F(ChargeControllerTest, AHeartbeatThatFindsTheHoldGoneSendsItAgainAtOnce) {
  struct Row {
    const char* name;
    std::function<void()> setUp;  // after a tick at 85 % has applied the hold
    std::vector<std::string> resent;
  };
  const Row rows[] = {
      {"holding", [] {}, {"setCharging(0)"}},
      {"discharging",
       [this] {
         controller->apply(kDischarge, false);
         settle();
       },
       {"setCharging(0)", "setAdapter(0)"}},
      {"charging with a light only",
       [this] {
         controller->apply(kChargeOrange, false);
         settle();
       },
       {}},
      {"charging with a limit the battery keeps",
       [this] {
         helper.showLimits = true;
         helper.writes["setCharging"].push_back(HelperWriteReply{true, "CHTE=01000000", std::nullopt});
         tick(70);
       },
       {"setCharging(1, 80/75)"}},
      {"charging with a limit the battery does not keep (it just charges)",
       [this] {
         helper.showLimits = true;
         helper.writes["setCharging"].push_back(HelperWriteReply{true, "CHTE=00000000", std::nullopt});
         tick(70);
       },
       {}},
      {"charge control switched off",
       [this] {
         charge([](ChargeSettings& c) { c.enabled = false; });
         defaults.setBool(ChargeController::kMayBeEngagedKey, false);
       },
       {}},
      {"a send on its way",
       [this] {
         helper.hangEverything = true;
         controller->apply(kHoldGreen, false);
       },
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    charge([](ChargeSettings& c) { c.enabled = true; });
    make();
    tick(85);
    ASSERT_EQ(controller->applied, kHold);
    client->engaged.set(true);  // a heartbeat after the write
    row.setUp();
    settle();
    helper.calls.clear();
    client->engaged.set(false);
    settle();
    EXPECT_EQ(helper.writesSent(), row.resent);
    helper.hangEverything = false;
    helper.showLimits = false;
    helper.release();
    settle();
  }
  EXPECT_TRUE(log->contains("charge control: the helper let go of the battery controller; sending the command again"));
}

// With charge control off, a command that may still be in force is undone once; after that nothing is sent.
TEST_F(ChargeControllerTest, SwitchedOffButMaybeEngagedSendsNeutralOnce) {
  defaults.setBool(ChargeController::kMayBeEngagedKey, true);
  charge([](ChargeSettings& c) { c.enabled = false; });
  make();
  EXPECT_TRUE(controller->adapterMayBeOff);  // from the stored flag

  // Given back as a restore: a battery's own thresholds come back, not merely charging to full.
  EXPECT_EQ(tick(90), ChargeControlStatus::off());
  EXPECT_EQ(helper.writesSent(), (std::vector<std::string>{"restoreDefaults"}));
  EXPECT_FALSE(mayBeEngaged());
  EXPECT_FALSE(controller->adapterMayBeOff);

  helper.calls.clear();
  controller->applied.reset();
  clock.advance(600);
  tick(90);
  EXPECT_TRUE(helper.calls.empty());
}

// Top Up: a manual one ends at full charge, a scheduled one keeps the battery full until an hour after its
// target; unplugging before the target forgets the target, after it only the Top Up.
TEST_F(ChargeControllerTest, TopUpEnds) {
  make();
  const Date now = clock.now();
  const Date target = now + 1800;
  struct Row {
    const char* name;
    std::optional<Date> scheduledTarget;
    Date until;
    bool external;
    bool full;
    std::optional<Date> untilAfter;
    std::optional<Date> targetAfter;
  };
  const std::vector<Row> rows = {
      {"manual, full", std::nullopt, now + 3600, true, true, std::nullopt, std::nullopt},
      {"manual, charging", std::nullopt, now + 3600, true, false, now + 3600, std::nullopt},
      {"manual, time up", std::nullopt, now, true, false, std::nullopt, std::nullopt},
      {"scheduled, full", target, target + 3600, true, true, target + 3600, target},
      {"scheduled, unplugged before target", target, target + 3600, false, false, std::nullopt, std::nullopt},
      {"scheduled, unplugged after target", now - 60, now + 3540, false, false, std::nullopt, now - 60},
      {"scheduled, an hour after target", now - 3600, now, true, true, std::nullopt, now - 3600},
      {"until not target + 1\u00a0h counts as manual", target, target + 3599, true, true, std::nullopt, target},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    charge([&](ChargeSettings& c) {
      c.topUpUntil = row.until;
      c.scheduledTopUpTarget = row.scheduledTarget;
    });
    Reading r = reading(100, row.external);
    r.fullyCharged = row.full;
    const auto status = controller->update(r);
    EXPECT_EQ(settings->charge->topUpUntil, row.untilAfter);
    EXPECT_EQ(settings->charge->scheduledTopUpTarget, row.targetAfter);
    EXPECT_EQ(status.kind() == ChargeControlStatus::Case::topUp, row.untilAfter.has_value());
  }
}

// The scheduled start comes early enough to charge what is missing: 72 s per percent plus 20 minutes.
TEST_F(ChargeControllerTest, ScheduledTopUpStartsWithItsLead) {
  make();
  // Tuesday 5 March 2024, 07:00 in New York is 12:00 UTC.
  const Date target = Date::fromUnix(1709640000);
  charge([](ChargeSettings& c) { c.topUpSchedule = TopUpSchedule{{3}, 7, 0}; });
  struct Row {
    std::int64_t percent;
    double lead;
  };
  for (const auto& row : std::vector<Row>{{40, 5520}, {80, 2640}, {100, 1200}}) {
    SCOPED_TRACE(row.percent);
    charge([](ChargeSettings& c) {
      c.topUpUntil.reset();
      c.scheduledTopUpTarget.reset();
    });
    clock.setWall(target - row.lead - 1);
    tick(row.percent);
    EXPECT_FALSE(settings->charge->topUpUntil);
    clock.setWall(target - row.lead);
    EXPECT_EQ(tick(row.percent), ChargeControlStatus::topUp(target + 3600));
    EXPECT_EQ(settings->charge->topUpUntil, target + 3600);
    EXPECT_EQ(settings->charge->scheduledTopUpTarget, target);
  }
  EXPECT_TRUE(log->contains("charge control: scheduled Top Up for 2024-03-05 12:00:00 +0000"));

  // The same target starts one Top Up only, and nothing starts on battery or during a calibration.
  charge([](ChargeSettings& c) { c.topUpUntil.reset(); });
  tick(100);
  EXPECT_FALSE(settings->charge->topUpUntil);
  for (bool calibrating : {false, true}) {
    charge([&](ChargeSettings& c) {
      c.scheduledTopUpTarget.reset();
      if (calibrating) c.calibration = Calibration{CalibrationStep::hold, clock.now(), clock.now()};
    });
    tick(100, calibrating);
    EXPECT_FALSE(settings->charge->topUpUntil);
  }
}

// Calibration moves through its steps on the tick's percent (the system's, else the capacity ratio
// rounded half away from zero), and is given up a day after it began.
TEST_F(ChargeControllerTest, CalibrationSteps) {
  make();
  const Date start = clock.now() - 600;
  using Step = CalibrationStep;
  struct Row {
    const char* name;
    Calibration before;
    std::optional<std::int64_t> osPercent;
    double fraction;
    bool full;
    double elapsed;  // from start
    std::optional<Calibration> after;
  };
  const auto at = [&](double s) { return start + s; };
  const std::vector<Row> rows = {
      {"discharge above 15",
       {Step::discharge, start, start},
       16,
       0,
       false,
       600,
       Calibration{Step::discharge, start, start}},
      {"discharge at 15",
       {Step::discharge, start, start},
       15,
       0,
       false,
       600,
       Calibration{Step::charge, at(600), start}},
      {"ratio 0.1549 is 15",
       {Step::discharge, start, start},
       std::nullopt,
       0.1549,
       false,
       600,
       Calibration{Step::charge, at(600), start}},
      {"ratio 0.155 is 16",
       {Step::discharge, start, start},
       std::nullopt,
       0.155,
       false,
       600,
       Calibration{Step::discharge, start, start}},
      {"charge at 99", {Step::charge, start, start}, 99, 0, false, 600, Calibration{Step::charge, start, start}},
      {"charge full", {Step::charge, start, start}, 99, 0, true, 600, Calibration{Step::hold, at(600), start}},
      {"charge at 100", {Step::charge, start, start}, 100, 0, false, 600, Calibration{Step::hold, at(600), start}},
      {"hold under an hour", {Step::hold, start, start}, 100, 0, true, 3599, Calibration{Step::hold, start, start}},
      {"hold an hour", {Step::hold, start, start}, 100, 0, true, 3600, std::nullopt},
      {"abandoned after a day", {Step::discharge, at(86000), start}, 50, 0, false, 86400, std::nullopt},
      {"a day from the step without a start",
       {Step::discharge, start, std::nullopt},
       50,
       0,
       false,
       86400,
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    charge([&](ChargeSettings& c) { c.calibration = row.before; });
    Reading r;
    r.date = start + row.elapsed;
    r.external = true;
    r.fullyCharged = row.full;
    r.osPercent = row.osPercent;
    r.mah = static_cast<std::int64_t>(row.fraction * 10000 + 0.5);
    r.maxMah = 10000;
    controller->update(r);
    EXPECT_EQ(settings->charge->calibration, row.after);
  }
}

// Sending ---------------------------------------------------------------------------------------------------

// The writes of one command, in their fixed order, by what the adapter may be and what was applied before.
TEST_F(ChargeControllerTest, WritesInFixedOrder) {
  struct Row {
    const char* name;
    ChargeCommand command;
    bool adapterMayBeOff;
    std::optional<ChargeCommand> applied;
    std::vector<std::string> writes;
    bool adapterMayBeOffAfter;
  };
  const std::vector<Row> rows = {
      {"neutral", kNeutral, false, std::nullopt, {"setCharging(1)"}, false},
      {"neutral after a light", kNeutral, false, kHoldGreen, {"setCharging(1)", "setMagSafeLED(0)"}, false},
      {"charging, adapter may be off",
       kChargeOrange,
       true,
       std::nullopt,
       {"setAdapter(1)", "setCharging(1)", "setMagSafeLED(4)"},
       false},
      {"hold with light", kHoldGreen, false, kNeutral, {"setCharging(0)", "setMagSafeLED(3)"}, false},
      {"hold after a light", kHold, false, kHoldGreen, {"setCharging(0)", "setMagSafeLED(0)"}, false},
      {"discharge",
       kDischargeGreen,
       false,
       std::nullopt,
       {"setCharging(0)", "setAdapter(0)", "setMagSafeLED(3)"},
       true},
      {"discharge again", kDischarge, true, kDischarge, {"setCharging(0)", "setAdapter(0)"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    helper.calls.clear();
    controller->adapterMayBeOff = row.adapterMayBeOff;
    controller->applied = row.applied;
    controller->apply(row.command, false);
    EXPECT_TRUE(helper.calls.empty()) << "sent before apply returned";
    settle();
    EXPECT_EQ(helper.writesSent(), row.writes);
    EXPECT_EQ(controller->adapterMayBeOff, row.adapterMayBeOffAfter);
    EXPECT_EQ(controller->applied, row.command);
    EXPECT_EQ(controller->appliedAt, clock.now());
    EXPECT_FALSE(controller->inFlight);
  }
  EXPECT_TRUE(log->contains("charge control: charging false adapter false"));

  // A restore replaces every write and puts the adapter back in the controller's books.
  make();
  helper.calls.clear();
  controller->adapterMayBeOff = true;
  controller->apply(kNeutral, true);
  settle();
  EXPECT_EQ(helper.writesSent(), std::vector<std::string>{"restoreDefaults"});
  EXPECT_FALSE(controller->adapterMayBeOff);
  EXPECT_EQ(controller->applied, kNeutral);
}

// While one send runs, later commands wait and only the newest is sent afterwards; one equal to what the
// running send has just applied is dropped, and a restore asked for by any of them is not lost.
TEST_F(ChargeControllerTest, OneSendAtATimeNewestQueuedWins) {
  struct Row {
    const char* name;
    std::vector<std::pair<ChargeCommand, bool>> meanwhile;
    std::vector<std::string> followUp;
    ChargeCommand appliedAfter;
  };
  const std::vector<Row> rows = {
      {"newest wins",
       {{kNeutral, false}, {kDischarge, false}, {kChargeOrange, false}},
       {"setCharging(1)", "setMagSafeLED(4)"},
       kChargeOrange},
      {"newest equals the command just applied",
       {{kNeutral, false}, {kChargeOrange, false}, {kHold, false}},
       {},
       kHold},
      {"a restore in between", {{kNeutral, true}, {kChargeOrange, false}, {kHold, false}}, {"restoreDefaults"}, kHold},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    helper.calls.clear();
    helper.writes["setCharging"].push_back(ScriptedHelper::Hang{});
    controller->apply(kHold, false);
    settle();
    ASSERT_TRUE(controller->inFlight);
    for (const auto& [command, restoring] : row.meanwhile) controller->apply(command, restoring);
    settle();
    EXPECT_EQ(helper.writesSent(), std::vector<std::string>{"setCharging(0)"});

    helper.calls.clear();
    helper.release();
    settle();
    EXPECT_EQ(helper.writesSent(), row.followUp);
    EXPECT_EQ(controller->applied, row.appliedAfter);
    EXPECT_FALSE(controller->inFlight);
    EXPECT_FALSE(controller->queued);
  }
}

// Only the helper can read the thresholds it found before its first change (its state folder is root's):
// the controller asks it once the helper's version is known, keeps the answer, and asks again after the
// next check.
TEST_F(ChargeControllerTest, LearnsFromTheHelperWhetherTheLimitWasSetElsewhere) {
  make();
  helper.setElsewhere = true;
  EXPECT_EQ(controller->thresholdsSetElsewhere.value(), std::nullopt) << "unknown before the helper answered";
  controller->apply(kHold, false);
  settle();
  EXPECT_EQ(helper.setElsewhereAsked, 1);
  EXPECT_EQ(controller->thresholdsSetElsewhere.value(), std::optional(true));

  controller->apply(kNeutral, false);
  settle();
  EXPECT_EQ(helper.setElsewhereAsked, 1) << "one question per version check";

  // A failed version check asks nothing: a new run knows no answer until the helper gave one.
  fresh();
  helper.setElsewhere = false;
  helper.versions.push_back(HelperCallError(IpcError{ipc_error::interrupted, "the helper went away"}));
  controller->apply(kHold, false);
  settle();
  EXPECT_EQ(helper.setElsewhereAsked, 1);
  EXPECT_EQ(controller->thresholdsSetElsewhere.value(), std::nullopt);
}

// Every failure leaves nothing applied (so the next tick sends again) and a text for the user in lastError;
// the words of the driver, the helper or the connection are no such text: they go to lastErrorDetail and
// the log. A helper that cannot be reached shows one text and has its version checked again at the next
// send.
TEST_F(ChargeControllerTest, FailedSendsShowTheirText) {
  const std::string notChanged =
      "Avrine couldn’t change how the battery charges. Try again; if this keeps happening, remove the helper and "
      "install it again.";
  struct Row {
    const char* name;
    ScriptedHelper::WriteAnswer answer;
    std::string lastError;
    std::optional<std::string> detail;
    std::string logged;
    bool unreachable;
  };
  const std::vector<Row> rows = {
      {"refused with the driver's words",
       HelperWriteReply{false, "inhibit-charge", "charge_behaviour: inhibit-charge was not accepted by BAT0"},
       notChanged,
       "The battery controller didn’t take the change (inhibit-charge): charge_behaviour: inhibit-charge was not "
       "accepted by BAT0",
       "charge control: The battery controller didn’t take the change (inhibit-charge): charge_behaviour", false},
      {"refused without an error", HelperWriteReply{false, "", std::nullopt}, notChanged,
       "The battery controller didn’t take the change", "charge control: The battery controller didn’t", false},
      {"connection interrupted", HelperCallError(IpcError{ipc_error::interrupted, "the helper went away"}),
       kNotResponding, std::nullopt, "charge control: the helper went away", true},
      {"reply invalid", HelperCallError(IpcError{ipc_error::replyInvalid, "reply not understood"}), kNotResponding,
       std::nullopt, "charge control: reply not understood", true},
      {"helper refused by its requirement",
       HelperCallError(IpcError{ipc_error::codeSigningRequirement, "peer not allowed"}), kNotResponding, std::nullopt,
       "charge control: peer not allowed", true},
      {"feature unsupported", HelperCallError(IpcError{ipc_error::featureUnsupported, "not in the protocol"}),
       notChanged, "not in the protocol", "charge control: not in the protocol", false},
      {"helper awaiting approval", HelperCallError(HelperClientError::notEnabled(S::requiresApproval)), kApprovalText,
       std::nullopt, "charge control: Approve the Avrine helper", false},
      {"no answer in time", ScriptedHelper::Hang{}, kNotResponding, std::nullopt,
       "charge control: The Avrine helper didn’t answer in time.", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    log->clear();
    helper.calls.clear();
    helper.writes["setCharging"].push_back(row.answer);
    controller->apply(kHold, false);
    settle();
    if (std::holds_alternative<ScriptedHelper::Hang>(row.answer)) {
      loop.advance(9.9);
      EXPECT_TRUE(controller->inFlight);
      loop.advance(0.1);
      EXPECT_EQ(helper.count("dropConnection"), 1);
    }
    EXPECT_FALSE(controller->inFlight);
    EXPECT_FALSE(controller->applied);
    EXPECT_EQ(controller->lastError.value(), row.lastError);
    EXPECT_EQ(controller->lastErrorDetail.value(), row.detail);
    EXPECT_EQ(controller->versionChecked, !row.unreachable);
    EXPECT_TRUE(log->contains(row.logged)) << log->messages().back();
    EXPECT_TRUE(mayBeEngaged()) << "set before the first write, kept after a failure";

    // The next tick sends again; a late answer to the timed-out call changes nothing.
    helper.calls.clear();
    helper.release();
    tick(85);
    EXPECT_EQ(helper.count("version"), row.unreachable ? 1 : 0);
    EXPECT_EQ(helper.writesSent(), std::vector<std::string>{"setCharging(0)"});
    EXPECT_EQ(controller->applied, kHold);
    EXPECT_EQ(controller->lastError.value(), std::nullopt);
    EXPECT_EQ(controller->lastErrorDetail.value(), std::nullopt);
  }
}

// A helper that never answers: every call gives up after 10 s and drops the connection; the first version
// check that cannot reach the helper starts one repair, later ones none.
TEST_F(ChargeControllerTest, UnansweredHelperIsRepairedOncePerRun) {
  make();
  helper.hangEverything = true;
  controller->apply(kHold, false);
  settle();
  EXPECT_EQ(helper.calls, std::vector<std::string>{"version"});
  loop.advance(10);
  EXPECT_TRUE(log->contains("charge control: version check: The Avrine helper didn’t answer in time."));
  EXPECT_EQ(helper.calls, (std::vector<std::string>{"version", "dropConnection", "repair", "setCharging(0)"}));
  loop.advance(10);
  EXPECT_EQ(controller->lastError.value(), kNotResponding);
  EXPECT_FALSE(controller->inFlight);

  for (int send = 0; send < 2; ++send) {
    helper.calls.clear();
    controller->apply(kHold, false);
    settle();
    loop.advance(20);
    EXPECT_EQ(helper.calls,
              (std::vector<std::string>{"version", "dropConnection", "setCharging(0)", "dropConnection"}));
  }
  EXPECT_TRUE(controller->repaired);
}

// A helper of another protocol version is removed and registered again, and the writes of the same send
// follow: through at once when no approval is needed, failing with the approval text otherwise.
TEST_F(ChargeControllerTest, StaleHelperIsReplacedBeforeTheWrites) {
  for (bool needsApproval : {false, true}) {
    SCOPED_TRACE(needsApproval);
    fresh();
    daemon->setNeedsApproval(needsApproval);
    log->clear();
    helper.calls.clear();
    helper.versions.push_back(std::string("2"));
    controller->apply(kHold, false);
    settle();
    EXPECT_EQ(log->lines().front(), (CapturedLogLine{LogLevel::info, AVRINE_APP_ID, "avrine",
                                                     "charge control: helper 2 is stale, re-registering"}));
    EXPECT_EQ(daemon->unregisterCount(), 1);
    EXPECT_EQ(daemon->registerCount(), 2);
    EXPECT_EQ(helper.calls, (std::vector<std::string>{"version", "setCharging(0)"}));
    if (needsApproval) {
      EXPECT_EQ(client->status.value(), S::requiresApproval);
      EXPECT_EQ(controller->lastError.value(), kApprovalText);
      EXPECT_FALSE(controller->applied);
    } else {
      EXPECT_EQ(controller->applied, kHold);
    }
    // Asked once per run, not again after a failure that reached the helper.
    helper.calls.clear();
    controller->apply(kHold, false);
    settle();
    EXPECT_EQ(helper.count("version"), 0);
  }
}

// A failed write that would switch the adapter off during the discharge step ends the calibration: this
// machine cannot run from its battery while plugged in.
TEST_F(ChargeControllerTest, AdapterOffFailureEndsDischargeCalibration) {
  struct Row {
    const char* name;
    std::optional<CalibrationStep> step;
    ChargeCommand command;
    bool calibrationKept;
  };
  const std::vector<Row> rows = {
      {"discharge step, adapter off", CalibrationStep::discharge, kDischarge, false},
      {"discharge step, adapter on", CalibrationStep::discharge, kHold, true},
      {"charge step, adapter off", CalibrationStep::charge, kDischarge, true},
      {"no calibration, adapter off", std::nullopt, kDischarge, true},
  };
  const HelperWriteReply refused{false, "", "CHIE not found"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    charge([&](ChargeSettings& c) {
      c.calibration.reset();
      if (row.step) c.calibration = Calibration{*row.step, clock.now(), clock.now()};
    });
    helper.writes["setCharging"].push_back(refused);
    helper.writes["setAdapter"].push_back(refused);
    controller->apply(row.command, false);
    settle();
    EXPECT_EQ(settings->charge->calibration.has_value(), row.step.has_value() && row.calibrationKept);
    EXPECT_EQ(controller->lastError.value(),
              row.calibrationKept ? "Avrine couldn’t change how the battery charges. Try again; if this keeps "
                                    "happening, remove the helper and install it again."
                                  : kCalibrationStopped);
    EXPECT_EQ(controller->lastErrorDetail.value(), "The battery controller didn’t take the change: CHIE not found");
  }
}

// The steps that may fail without failing the send: putting the adapter back and the light.
TEST_F(ChargeControllerTest, AdapterBackAndLightNeverFailTheSend) {
  make();
  controller->lastError.set("earlier failure");
  controller->adapterMayBeOff = true;
  helper.writes["setAdapter"].push_back(HelperWriteReply{false, "", "CHIE not found"});
  helper.writes["setMagSafeLED"].push_back(HelperWriteReply{false, "", "ACLC not found"});
  controller->apply(kChargeOrange, false);
  settle();
  EXPECT_EQ(helper.writesSent(), (std::vector<std::string>{"setAdapter(1)", "setCharging(1)", "setMagSafeLED(4)"}));
  EXPECT_EQ(controller->applied, kChargeOrange);
  EXPECT_EQ(controller->lastError.value(), std::nullopt);
  EXPECT_FALSE(controller->adapterMayBeOff);
  EXPECT_TRUE(log->contains("charge control: adapter key not available (CHIE not found)"));

  // An error on putting the adapter back is dropped without a word.
  log->clear();
  controller->adapterMayBeOff = true;
  helper.writes["setAdapter"].push_back(HelperCallError(IpcError{ipc_error::interrupted, "gone"}));
  controller->apply(kNeutral, false);
  settle();
  EXPECT_EQ(controller->applied, kNeutral);
  EXPECT_FALSE(controller->adapterMayBeOff);
  EXPECT_FALSE(log->contains("adapter key"));
}

// "charge.mayBeEngaged" is set when a command that holds back or lights up is handed over, and cleared
// only when the neutral command or a restore has been carried out completely.
TEST_F(ChargeControllerTest, MayBeEngagedFollowsWhatWasHandedOver) {
  make();
  helper.writes["setCharging"].push_back(HelperWriteReply{false, "", "refused"});
  controller->apply(kHold, false);
  EXPECT_TRUE(mayBeEngaged());
  settle();
  EXPECT_TRUE(mayBeEngaged());

  helper.writes["setCharging"].push_back(HelperCallError(IpcError{ipc_error::interrupted, "gone"}));
  controller->apply(kNeutral, false);
  settle();
  EXPECT_TRUE(mayBeEngaged());

  controller->apply(kNeutral, false);
  settle();
  EXPECT_FALSE(mayBeEngaged());

  controller->apply(ChargeCommand{true, true, ChargeCommand::kLightOff}, false);
  EXPECT_TRUE(mayBeEngaged());
  settle();
  controller->apply(kNeutral, true);
  settle();
  EXPECT_FALSE(mayBeEngaged());
}

// Sleep, wake and quit ----------------------------------------------------------------------------------------

// Before sleep an adapter that may be off is put back (blocking at most 2 s), and the tick runs as asleep.
TEST_F(ChargeControllerTest, SleepRestoresTheAdapterAndStopsCharging) {
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed);
    fresh();
    charge([](ChargeSettings& c) { c.dischargeToLimit = true; });
    tick(90);
    ASSERT_EQ(controller->applied, kDischarge);
    ASSERT_TRUE(controller->adapterMayBeOff);
    helper.calls.clear();
    helper.blockingRestoreAnswer = confirmed;
    controller->willSleep();
    EXPECT_TRUE(controller->asleep);
    EXPECT_EQ(controller->adapterMayBeOff, !confirmed);
    EXPECT_EQ(controller->applied.has_value(), !confirmed);
    settle();
    EXPECT_EQ(controller->status.value(), ChargeControlStatus::asleep());
    // The asleep command keeps the adapter on; unconfirmed, its send puts the adapter back first.
    const std::vector<std::string> sent =
        confirmed ? std::vector<std::string>{"restoreDefaultsBlocking(2)", "setCharging(0)"}
                  : std::vector<std::string>{"restoreDefaultsBlocking(2)", "setAdapter(1)", "setCharging(0)"};
    EXPECT_EQ(helper.calls, sent);
    EXPECT_EQ(controller->applied, kHold);
    EXPECT_FALSE(controller->adapterMayBeOff);
  }

  // Nothing is restored when the adapter cannot be off, or without consent.
  fresh();
  helper.calls.clear();
  controller->willSleep();
  EXPECT_EQ(helper.count("restoreDefaultsBlocking(2)"), 0);
  controller->adapterMayBeOff = true;
  settings->chargeConsent.set(false);
  controller->willSleep();
  EXPECT_EQ(helper.count("restoreDefaultsBlocking(2)"), 0);
}

// Waking forgets what was applied: the battery controller may have been reset, so the same command is
// written again by the next tick.
TEST_F(ChargeControllerTest, WakeSendsTheCommandAgain) {
  make();
  tick(85);
  controller->willSleep();
  settle();
  ASSERT_EQ(controller->status.value(), ChargeControlStatus::asleep());
  helper.calls.clear();
  clock.advance(60);
  tick(85);
  EXPECT_TRUE(helper.writesSent().empty());

  controller->wake();
  EXPECT_FALSE(controller->asleep);
  EXPECT_FALSE(controller->applied);
  EXPECT_EQ(tick(85), ChargeControlStatus::held(80, 75));
  EXPECT_EQ(helper.writesSent(), std::vector<std::string>{"setCharging(0)"});
}

// A scheduled Top Up due within 12 hours starts before the machine sleeps (plugged in).
TEST_F(ChargeControllerTest, SleepStartsATopUpDueBeforeMorning) {
  // Monday 4 March 2024, 08:00 in New York.
  const Date target = Date::fromUnix(1709557200);
  struct Row {
    double ahead;
    bool external;
    bool starts;
  };
  for (const auto& row :
       std::vector<Row>{{11 * 3600 + 59 * 60, true, true}, {12 * 3600, true, false}, {3600, false, false}}) {
    SCOPED_TRACE(row.ahead);
    make();
    charge([](ChargeSettings& c) {
      c.topUpUntil.reset();
      c.scheduledTopUpTarget.reset();
      c.topUpSchedule = TopUpSchedule{{2}, 8, 0};
    });
    clock.setWall(target - row.ahead);
    tick(90, row.external);
    controller->willSleep();
    EXPECT_EQ(settings->charge->topUpUntil.has_value(), row.starts);
    if (row.starts) {
      EXPECT_EQ(settings->charge->topUpUntil, target + 3600);
      EXPECT_EQ(settings->charge->scheduledTopUpTarget, target);
      EXPECT_EQ(controller->status.value(), ChargeControlStatus::topUp(target + 3600));
    }
  }
}

// At quit normal charging is restored (blocking at most 2 s) whenever charge control is on or may still be
// engaged, the helper is enabled and the user consented.
TEST_F(ChargeControllerTest, QuitRestoresNormalCharging) {
  struct Row {
    const char* name;
    bool registered;
    bool consent;
    bool enabled;
    bool engaged;
    bool asks;
  };
  const std::vector<Row> rows = {
      {"on", true, true, true, false, true},
      {"off but maybe engaged", true, true, false, true, true},
      {"off and not engaged", true, true, false, false, false},
      {"no consent", true, false, true, true, false},
      {"helper not enabled", false, true, true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    settings->chargeConsent.set(row.consent);
    charge([&](ChargeSettings& c) { c.enabled = row.enabled; });
    defaults.setBool(ChargeController::kMayBeEngagedKey, row.engaged);
    make({}, row.registered);
    helper.calls.clear();
    controller->restoreOnQuit();
    EXPECT_EQ(helper.count("restoreDefaultsBlocking(2)"), row.asks ? 1 : 0);
    EXPECT_EQ(mayBeEngaged(), row.engaged && !row.asks);
  }

  // Unconfirmed: the helper's watchdog will do it, and the flag stays for the next launch.
  settings->chargeConsent.set(true);
  make();
  defaults.setBool(ChargeController::kMayBeEngagedKey, true);
  helper.blockingRestoreAnswer = false;
  controller->restoreOnQuit();
  EXPECT_TRUE(mayBeEngaged());
  EXPECT_EQ(log->lines().back(),
            (CapturedLogLine{LogLevel::error, AVRINE_APP_ID, "avrine",
                             "charge control: restore on quit not confirmed; the helper watchdog will restore"}));
}

// User operations ------------------------------------------------------------------------------------------------

// Top Up and calibration started and stopped by the user take effect at once through a tick with the last
// reading.
TEST_F(ChargeControllerTest, UserOperationsRunTheTick) {
  make();
  controller->startTopUp(8);  // no reading yet: settings only
  EXPECT_EQ(settings->charge->topUpUntil, clock.now() + 8 * 3600);
  EXPECT_EQ(controller->status.value(), ChargeControlStatus::off());

  tick(85);
  EXPECT_EQ(controller->status.value(), ChargeControlStatus::topUp(clock.now() + 8 * 3600));
  controller->stopTopUp();
  settle();
  EXPECT_EQ(controller->status.value(), ChargeControlStatus::held(80, 75));

  controller->startTopUp(8);
  clock.advance(60);
  controller->startCalibration();
  settle();
  EXPECT_FALSE(settings->charge->topUpUntil);
  EXPECT_EQ(settings->charge->calibration, Calibration::starting(clock.now()));
  EXPECT_EQ(controller->status.value(), ChargeControlStatus::calibrating(CalibrationStep::discharge));
  EXPECT_EQ(controller->applied, kDischarge);

  controller->stopCalibration();
  settle();
  EXPECT_FALSE(settings->charge->calibration);
  EXPECT_EQ(controller->status.value(), ChargeControlStatus::held(80, 75));
  EXPECT_EQ(controller->applied, kHold);
}

// Low Power Mode ------------------------------------------------------------------------------------------------

// The automation's table: what is requested and what is stored, by power, threshold, memory, the system's
// flag and the percent.
TEST_F(ChargeControllerTest, LowPowerModeAutomation) {
  struct Row {
    const char* name;
    bool external;
    std::optional<int> below;
    const char* stored;  // null: nothing stored
    bool lowPower;
    std::int64_t percent;
    const char* request;  // null: none
    const char* after;
  };
  const std::vector<Row> rows = {
      {"plug-in after the app switched it on", true, 20, "applied", true, 50, "setLowPowerMode(0)", "idle"},
      {"plug-in, already off", true, 20, "applied", false, 50, nullptr, "idle"},
      {"plug-in after the user switched it off", true, 20, "userOff", false, 50, nullptr, "idle"},
      {"plug-in leaves the user's own on", true, 20, "idle", true, 50, nullptr, "idle"},
      {"threshold removed on battery", false, std::nullopt, "applied", true, 10, nullptr, "applied"},
      {"no threshold", false, std::nullopt, "userOff", false, 10, nullptr, "idle"},
      {"at the threshold", false, 20, "idle", false, 20, "setLowPowerMode(1)", "applied"},
      {"nothing stored yet", false, 20, nullptr, false, 20, "setLowPowerMode(1)", "applied"},
      {"unknown memory reads as idle", false, 20, "bogus", false, 5, "setLowPowerMode(1)", "applied"},
      {"above the threshold", false, 20, "idle", false, 21, nullptr, "idle"},
      {"the user's own, below", false, 20, "idle", true, 10, nullptr, "idle"},
      {"off at a run's first read: not known to be the user's", false, 20, "applied", false, 10, nullptr, "applied"},
      {"stays off for the user", false, 20, "userOff", false, 10, nullptr, "userOff"},
      {"still on", false, 20, "applied", true, 10, nullptr, "applied"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    charge([&](ChargeSettings& c) { c.lowPowerBelow = row.below; });
    if (row.stored)
      defaults.setString(ChargeController::kLowPowerStateKey, row.stored);
    else
      defaults.remove(ChargeController::kLowPowerStateKey);
    lowPowerMode = row.lowPower;
    helper.calls.clear();
    tick(row.percent, row.external);
    std::vector<std::string> requests;
    for (const auto& c : helper.calls)
      if (c.rfind("setLowPowerMode", 0) == 0) requests.push_back(c);
    EXPECT_EQ(requests, row.request ? std::vector<std::string>{row.request} : std::vector<std::string>{});
    EXPECT_EQ(defaults.string(ChargeController::kLowPowerStateKey), row.after);
  }
}

// "userOff" records the user's change only: Low Power Mode seen on and then off, with no request of the
// app's in between. Off right after the app's own request (a change that does not show, or not yet) keeps
// the app's memory, so it still switches Low Power Mode off at the next plug-in once it reads on.
TEST_F(ChargeControllerTest, OnlyAChangeTheAppDidNotMakeIsTheUsers) {
  struct Tick {
    bool lowPower;
    std::int64_t percent;
    bool external = false;
  };
  struct Row {
    const char* name;
    const char* stored;
    bool requestHangs;
    std::vector<Tick> ticks;
    std::vector<std::string> requests;
    const char* after;
  };
  const std::vector<Row> rows = {
      {"switched on, then off by the user",
       "idle",
       false,
       {{false, 15}, {true, 14}, {false, 13}, {false, 12}},
       {"setLowPowerMode(1)"},
       "userOff"},
      {"switched on, but the flag never shows it",
       "idle",
       false,
       {{false, 15}, {false, 14}, {false, 13}},
       {"setLowPowerMode(1)"},
       "applied"},
      {"the change shows one read late",
       "idle",
       false,
       {{false, 15}, {false, 14}, {true, 13}},
       {"setLowPowerMode(1)"},
       "applied"},
      {"after a restart: on, then off", "applied", false, {{false, 15}, {true, 14}, {false, 13}}, {}, "userOff"},
      {"unplugged while the app's switch-off runs",
       "applied",
       true,
       {{true, 50, true}, {false, 49}, {false, 48}},
       {"setLowPowerMode(0)"},
       "applied"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    charge([](ChargeSettings& c) { c.lowPowerBelow = 20; });
    defaults.setString(ChargeController::kLowPowerStateKey, row.stored);
    if (row.requestHangs) helper.writes["setLowPowerMode"].push_back(ScriptedHelper::Hang{});
    helper.calls.clear();
    for (const Tick& t : row.ticks) {
      lowPowerMode = t.lowPower;
      tick(t.percent, t.external);
    }
    std::vector<std::string> requests;
    for (const auto& c : helper.calls)
      if (c.rfind("setLowPowerMode", 0) == 0) requests.push_back(c);
    EXPECT_EQ(requests, row.requests);
    EXPECT_EQ(defaults.string(ChargeController::kLowPowerStateKey), row.after);
    loop.advance(11);  // a hanging request times out before the next row
  }
}

// One request at a time; a refused or unanswered one leaves the memory as it was, so a later tick asks
// again. The notification's action works on battery only, and only when Low Power Mode is off.
TEST_F(ChargeControllerTest, LowPowerModeRequests) {
  make();
  charge([](ChargeSettings& c) { c.lowPowerBelow = 20; });
  defaults.setString(ChargeController::kLowPowerStateKey, "idle");
  helper.writes["setLowPowerMode"].push_back(ScriptedHelper::Hang{});
  tick(15, false);
  clock.advance(5);
  tick(14, false);
  EXPECT_EQ(helper.count("setLowPowerMode(1)"), 1);
  loop.advance(5);
  EXPECT_TRUE(log->contains("low power mode: The Avrine helper didn’t answer in time."));
  EXPECT_EQ(defaults.string(ChargeController::kLowPowerStateKey), "idle");
  EXPECT_FALSE(controller->lowPowerInFlight);
  EXPECT_TRUE(controller->versionChecked) << "a Low Power Mode failure does not ask for the version again";

  helper.writes["setLowPowerMode"].push_back(HelperWriteReply{false, "lowpowermode=1", "pmset exited with 1"});
  tick(14, false);
  EXPECT_TRUE(log->contains("low power mode: pmset exited with 1"));
  EXPECT_EQ(defaults.string(ChargeController::kLowPowerStateKey), "idle");
  tick(14, false);
  EXPECT_EQ(defaults.string(ChargeController::kLowPowerStateKey), "applied");
  EXPECT_FALSE(controller->lastError.value());

  struct Row {
    const char* name;
    bool external;
    bool lowPower;
    bool requests;
  };
  for (const auto& row : std::vector<Row>{{"on battery", false, false, true},
                                          {"plugged in", true, false, false},
                                          {"already on", false, true, false}}) {
    SCOPED_TRACE(row.name);
    make();
    lowPowerMode = row.lowPower;
    charge([](ChargeSettings& c) { c.lowPowerBelow.reset(); });
    defaults.setString(ChargeController::kLowPowerStateKey, "idle");
    tick(50, row.external);
    helper.calls.clear();
    controller->turnOnLowPowerModeNow();
    settle();
    EXPECT_EQ(helper.count("setLowPowerMode(1)"), row.requests ? 1 : 0);
    EXPECT_EQ(defaults.string(ChargeController::kLowPowerStateKey), row.requests ? "applied" : "idle");
  }
}

}  // namespace
}  // namespace avrine::test_charge_controller
