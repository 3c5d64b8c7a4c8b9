/*
 * Carries out named actions, such as battery questions, charge changes and opening the app, and
 * replies through a Done callback. perform() checks a request and hands it to one method, which
 * waits for the container or the control handlers, does its work and reports an answer or a
 * failure. Waiting never blocks: wait() polls with timers on the run loop and keeps each pending
 * step in waiting_, from which cancelAll() can end it. Actions that send something to the charge
 * helper wait a second time, until the controller is idle, before they claim success.
 */
#include "app/core/app_intents.h"

#include <cmath>
#include <utility>

#include "app/charge/charge_control_error.h"
#include "app/core/app_container.h"
#include "app/core/app_delegate.h"
#include "app/core/intent_handlers.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/records/battery_health.h"
#include "shared/texts/shortcut_phrases.h"

namespace avrine {

using L10n::tr;

namespace {

std::string notRunningMessage() { return tr("Avrine isn’t running. Open it and try again."); }

// An answer from the simulated battery's figures says so, as the tray and `avrine --once` do.
std::string answerText(const AppContainer& c, std::string text) {
  if (auto note = simulationNote(c.simulation())) text += "\n" + *note;
  return text;
}

// Halves away from zero, to one decimal.
double oneDecimal(double value) { return std::round(value * 10) / 10; }

}  // namespace

// Gives the sentence for a failed precondition. The consent text says the Charging section is
// open, which holds because checkChargePreconditions opens it in that case.
std::string chargePreconditionMessage(ChargePrecondition precondition) {
  switch (precondition) {
    case ChargePrecondition::noControl:
      return tr(
          "This laptop’s battery offers no charge control: its driver lets no program stop or limit charging, so "
          "the Avrine helper can’t either.");
    case ChargePrecondition::helperMissing:
      return tr("Charge Control needs the Avrine helper. Open Avrine › Charging to install or approve it.");
    case ChargePrecondition::consentMissing:
      return tr(
          "Turn on Charge Control in Avrine first: it asks once before it changes how your laptop charges. Avrine › "
          "Charging is open.");
    case ChargePrecondition::controlOff: return tr("Turn on Charge Control first, then Top Up.");
  }
  return {};
}

// percent, state and summary are always present; watts, health and cycles are left out when
// unknown, so a reader must not count on positions.
IntentFields BatteryStatusEntity::fields() const {
  IntentFields out{{"percent", percent}, {"state", state}};
  if (watts) out.emplace_back("watts", *watts);
  if (health) out.emplace_back("health", *health);
  if (cycles) out.emplace_back("cycles", *cycles);
  out.emplace_back("summary", summary);
  return out;
}

AppIntents::AppIntents(RunLoop& loop, OpenWindowProxy& router, FindContainer findContainer)
    : loop_(loop), router_(router), findContainer_(std::move(findContainer)) {
  // The default looks the delegate up at each call, so one that finishes launching during a wait
  // is still found. Before that it gives null.
  if (!findContainer_)
    findContainer_ = [] {
      AppDelegate* delegate = AppDelegate::shared();
      return delegate ? delegate->container : nullptr;
    };
}

// Pending timers capture `this`, so they must be cancelled before the object goes away.
AppIntents::~AppIntents() { cancelAll(); }

void AppIntents::cancelAll() {
  // Emptied before any callback runs: a cancel callback that starts another action then adds to a
  // fresh map and does not disturb this loop.
  auto waiting = std::exchange(waiting_, {});
  for (auto& [id, w] : waiting) {
    w.timer.cancel();
    if (w.cancel) w.cancel(IntentReply::cancelled());
  }
}

// Replies with the problem text when the check fails; otherwise works on the request that
// checkRequest returned, not on the one passed in.
void AppIntents::perform(const IntentRequest& request, Done done) {
  auto checked = checkRequest(declarations(), request);
  if (const std::string* problem = std::get_if<std::string>(&checked)) return done(IntentReply::failure(*problem));
  const IntentRequest& r = std::get<IntentRequest>(checked);
  // These two dereference the lookup and demand the exact type without testing, so use them only
  // for arguments that the checked action is declared to carry.
  const auto integer = [&r](const char* name) { return std::get<std::int64_t>(*find(r.arguments, name)); };
  const auto boolean = [&r](const char* name) { return std::get<bool>(*find(r.arguments, name)); };
  if (r.action == intents::kGetBatteryTimeLeft) return batteryTimeLeft(std::move(done));
  if (r.action == intents::kGetBatteryStatus) return batteryStatus(std::move(done));
  if (r.action == intents::kGetTemperature) return temperature(std::move(done));
  if (r.action == intents::kStartTopUp) return startTopUp(std::move(done));
  if (r.action == intents::kStopTopUp) return stopTopUp(std::move(done));
  if (r.action == intents::kSetChargeLimit) return setChargeLimit(integer("limit"), std::move(done));
  if (r.action == intents::kSetChargeControl) return setChargeControl(boolean("on"), std::move(done));
  if (r.action == intents::kChargeControlToggle) return chargeControlToggle(boolean("value"), std::move(done));
  if (r.action == intents::kOpenAvrine) return openAvrine(std::move(done));
  // Reached when a request passes the check but no branch above handles its action; a newly
  // declared action needs a branch here.
  done(IntentReply::failure(tr("There is no action %@. “avrine do --help” lists them.", {r.action})));
}

// Waiting ------------------------------------------------------------------------------------------

void AppIntents::wait(int pause, std::function<bool()> found, std::function<void()> then,
                      std::function<void()> timedOut, Done cancel, int pauses) {
  // `pause` counts the pauses already made. The condition is tested at once and after each pause,
  // so with pauses = 2 it is tested three times, at 0, 1 and 2, and the third miss times out.
  if (found()) return then();
  if (pause == pauses) return timedOut();
  const int id = nextWait_++;
  Timer timer = loop_.delay(kPause, [this, id, pause, pauses, found = std::move(found), then = std::move(then),
                                     timedOut = std::move(timedOut)]() mutable {
    // The step takes its own entry out of the map. No entry means that cancelAll() got there first
    // and has already replied, so nothing more may run.
    auto self = waiting_.extract(id);
    if (self.empty()) return;
    // The cancel callback moves on to the next pause's entry, so the action stays cancellable for
    // the whole wait.
    Done cancelled = std::move(self.mapped().cancel);
    wait(pause + 1, std::move(found), std::move(then), std::move(timedOut), std::move(cancelled), pauses);
  });
  // Added only after delay() has returned. The timer must therefore fire later from the loop;
  // fired at once, it would find no entry and the wait would end without a reply.
  waiting_.emplace(id, Waiting{std::move(timer), std::move(cancel)});
}

void AppIntents::awaitRunningContainer(std::function<void(AppContainer&)> then, Done done) {
  // Looked for at once and after each of the first 29 pauses; the 30th pause ends the wait unlooked.
  auto found = std::make_shared<AppContainer*>(nullptr);
  // The count lives in the lambda and travels with it from pause to pause. The pointer it finds is
  // shared, because `then` is a separate lambda that needs it.
  auto look = [this, found, looks = 0]() mutable {
    if (looks++ == kPauses) return false;
    *found = findContainer_();
    return *found != nullptr;
  };
  // `done` serves the timeout and the cancellation. `then` does not receive it, so callers capture
  // their own copy and must reply through it.
  wait(
      0, look, [found, then = std::move(then)] { then(**found); },
      [done] { done(IntentReply::failure(notRunningMessage())); }, done);
}

void AppIntents::awaitControlHandlers(std::function<void()> then, Done done) {
  // `then` runs both when the handlers appear and when time is up, so it has to check installed()
  // itself.
  wait(
      0, [] { return IntentHandlers::installed() != nullptr; }, then, then, std::move(done));
}

// Charge actions -----------------------------------------------------------------------------------

void AppIntents::awaitChargeSent(AppContainer& c, std::function<void()> then, Done done) {
  // The lambdas below keep a reference to the controller, so the container has to live until the
  // wait ends or is cancelled.
  ChargeController& charge = c.charge();
  // Rounded up so that the wait is not shorter than asked: 4.2 pauses become 5.
  const int pauses = static_cast<int>(std::ceil(chargeSentWait(charge.callTimeout) / kPause));
  // Idle means nothing under way and nothing queued. The first test is immediate, so a change that
  // sent nothing goes straight on.
  wait(
      0, [&charge] { return !charge.inFlight && !charge.queued; },
      [&charge, then = std::move(then), done] {
        // Read only once the controller is idle, so that the outcome of the last call is known
        // before success is reported.
        if (const auto& error = charge.lastError.value()) return done(IntentReply::failure(*error));
        then();
      },
      [done] { done(IntentReply::failure(helperNotRespondingText())); }, done, pauses);
}

// Returns the first failing condition, or nothing when all hold. The order runs from what the user
// cannot change to what a switch can fix, so nobody is told to install a helper for hardware
// without charge control.
std::optional<AvrineIntentError> AppIntents::checkChargePreconditions(AppContainer& c, bool requireEnabled) {
  std::optional<ChargePrecondition> failing;
  if (c.chargeHardware().chargeVia == "none") {
    failing = ChargePrecondition::noControl;
  } else if (c.charge().helper.status.value() != ServiceStatus::enabled) {
    failing = ChargePrecondition::helperMissing;
  } else if (!c.settings().chargeConsent.value()) {
    failing = ChargePrecondition::consentMissing;
  } else if (requireEnabled && !c.settings().charge->enabled) {
    // Tested only for callers that need charge control to be on already, as startTopUp does.
    failing = ChargePrecondition::controlOff;
  }
  if (!failing) return std::nullopt;
  // Not the driver's doing: there is no battery of this machine to control.
  if (*failing == ChargePrecondition::noControl && c.chargeHardware().simulatedBattery)
    return AvrineIntentError{noChargeControlText(true)};
  // The one case with a side effect: the section is set and the main window opened, so that the
  // user can give consent there.
  if (*failing == ChargePrecondition::consentMissing) {
    c.navigation().pending.set(SidebarItem::charging);
    router_.open(WindowID::main);
  }
  return AvrineIntentError{chargePreconditionMessage(*failing)};
}

void AppIntents::startTopUp(Done done) {
  awaitRunningContainer(
      [this, done](AppContainer& c) {
        if (auto error = checkChargePreconditions(c, true)) return done(IntentReply::failure(error->message));
        // A Top Up the next tick would end at once has not started: say why instead of claiming it runs.
        if (!c.monitor().reading.value()) c.monitor().sample();
        // Still without a reading after the sample, the Top Up is started unchecked.
        if (const auto& reading = c.monitor().reading.value()) {
          if (!reading->external) return done(IntentReply::failure(tr("Plug in your laptop first, then Top Up.")));
          if (reading->fullyCharged) return done(IntentReply::failure(tr("Your laptop is already fully charged.")));
        }
        c.charge().startTopUp(kTopUpHours);
        awaitChargeSent(
            c,
            [done] {
              done(IntentReply::answer(tr("Topping up to 100% once, until the battery is full or you unplug.")));
            },
            done);
      },
      done);
}

void AppIntents::stopTopUp(Done done) {
  awaitRunningContainer(
      [this, done](AppContainer& c) {
        // Passes false, so a Top Up can be stopped while charge control is off.
        if (auto error = checkChargePreconditions(c, false)) return done(IntentReply::failure(error->message));
        c.charge().stopTopUp();
        awaitChargeSent(
            c, [done] { done(IntentReply::answer(tr("Top Up stopped. Back to your charge limit."))); }, done);
      },
      done);
}

void AppIntents::setChargeLimit(std::int64_t limit, Done done) {
  awaitRunningContainer(
      [this, limit, done](AppContainer& c) {
        // Charge control may be off here, since the limit is then just stored; the helper and the
        // consent are still required.
        if (auto error = checkChargePreconditions(c, false)) return done(IntentReply::failure(error->message));
        c.settings().charge.modify([limit](ChargeSettings& s) { s.limit = static_cast<int>(limit); });
        c.monitor().sample();
        const bool enabled = c.settings().charge->enabled;
        // The answer names the limit read back from the settings, not the one requested, so it
        // matches what was stored.
        auto answer = [done, limit = c.settings().charge->limit, enabled] {
          done(IntentReply::answer(Phrases::chargeLimitSetConfirmation(limit, enabled)));
        };
        // Stored for later while charge control is off: nothing goes to the helper now.
        if (!enabled) return answer();
        awaitChargeSent(c, std::move(answer), done);
      },
      done);
}

void AppIntents::setChargeControl(bool on, Done done) {
  awaitRunningContainer(
      [this, on, done](AppContainer& c) {
        // Only turning on has preconditions. Turning off works without helper or consent, so the
        // setting can always be cleared.
        if (on) {
          if (auto error = checkChargePreconditions(c, false)) return done(IntentReply::failure(error->message));
          // Modified only on a real change; asking for the state already set leaves the setting
          // untouched.
          if (!c.settings().charge->enabled) c.settings().charge.modify([](ChargeSettings& s) { s.enabled = true; });
        } else {
          if (c.settings().charge->enabled) c.settings().charge.modify([](ChargeSettings& s) { s.enabled = false; });
          // A battery without charge control was never changed: there is nothing to give back.
          if (c.charge().isApproved() && c.charge().offersControl()) {
            // Forgotten first, so that the restore goes out even when neutral was the last command.
            c.charge().applied.reset();
            c.charge().apply(ChargeCommand::neutral(), true);
          }
        }
        c.monitor().sample();
        // What the battery went back to is known only once the helper was asked to put it back.
        auto answer = [done, on, limit = c.settings().charge->limit, &c] {
          done(IntentReply::answer(on ? Phrases::chargeControlOnConfirmation(limit)
                                      : tr("Charge Control is off: %@.", {restoredChargingText(c.chargeRestore())})));
        };
        // With no approved helper or no control on offer there is no sending to wait for.
        if (!c.charge().isApproved() || !c.charge().offersControl()) return answer();
        awaitChargeSent(c, std::move(answer), done);
      },
      done);
}

// Battery actions ----------------------------------------------------------------------------------

void AppIntents::currentBatteryState(BatteryStateHandler then, Done done) {
  // Takes a sample only when there is no reading yet. The reading can still be empty afterwards,
  // so the handlers must allow for that.
  awaitRunningContainer(
      [then = std::move(then)](AppContainer& c) {
        if (!c.monitor().reading.value()) c.monitor().sample();
        then(c, c.monitor().estimate.value(), c.monitor().reading.value());
      },
      std::move(done));
}

void AppIntents::batteryTimeLeft(Done done) {
  currentBatteryState(
      [done](AppContainer& c, const Estimate& estimate, const std::optional<Reading>&) {
        const auto answer = Phrases::timeLeftAnswer(estimate, c.clock().now());
        IntentFields value;
        // Seconds become whole minutes: 5420 / 60 is 90.33, reported as 90. With no time known the
        // field is left out and the text alone answers.
        if (answer.seconds) value.emplace_back("minutes", cal::roundToInteger(*answer.seconds / 60));
        done(IntentReply::answer(answerText(c, answer.text), std::move(value)));
      },
      done);
}

void AppIntents::batteryStatus(Done done) {
  currentBatteryState(
      [done](AppContainer& c, const Estimate& estimate, const std::optional<Reading>& reading) {
        std::optional<BatteryHealth> health;
        if (reading) health = BatteryHealth::fromReading(*reading);
        BatteryStatusEntity entity;
        entity.percent = estimate.percent();
        entity.state = Phrases::powerStateLabel(estimate.state);
        if (estimate.watts) entity.watts = oneDecimal(*estimate.watts);
        // Capacity is a fraction and is reported as a whole percentage: 0.874 becomes 87.
        if (health && health->capacity) entity.health = cal::roundToInteger(*health->capacity * 100);
        if (health) entity.cycles = health->cycles;
        entity.summary = Phrases::batteryStatusSummary(estimate, health);
        // A simulation note is added to the spoken text only; the summary field stays without it.
        done(IntentReply::answer(answerText(c, entity.summary), entity.fields()));
      },
      done);
}

void AppIntents::temperature(Done done) {
  awaitRunningContainer(
      [done](AppContainer& c) {
        // Tests the load, not the reading, since the CPU temperature comes from there.
        if (!c.monitor().load.value()) c.monitor().sample();
        const std::optional<SystemLoad> load = c.monitor().load.value();
        std::optional<BatteryHealth> health;
        if (const auto& reading = c.monitor().reading.value()) health = BatteryHealth::fromReading(*reading);
        const auto summary = Phrases::temperatureSummary(load, health);
        IntentFields value;
        // The field is present only with a CPU temperature; the text is given either way, with a
        // fixed sentence when there is no summary.
        if (load && load->cpuTemp) value.emplace_back("celsius", oneDecimal(*load->cpuTemp));
        done(IntentReply::answer(
            answerText(c, summary.value_or(tr("Avrine can’t read this laptop’s temperature sensors."))),
            std::move(value)));
      },
      done);
}

// Controls -----------------------------------------------------------------------------------------

void AppIntents::chargeControlToggle(bool value, Done done) {
  // Goes through the installed handlers rather than the container, so it waits for them instead.
  awaitControlHandlers(
      [value, done] {
        IntentHandlers* handlers = IntentHandlers::installed();
        // The wait may have ended by timeout, so the handlers can still be absent here.
        if (!handlers) return done(IntentReply::failure(notRunningMessage()));
        // The control shows the new state through the mirror, so the sentence is not passed on.
        handlers->toggle(value, [done](IntentReply reply) {
          // Only a successful reply loses its text; failures and cancellations pass through
          // unchanged.
          if (reply.status == IntentReply::Status::answered) reply = IntentReply::answer("");
          done(std::move(reply));
        });
      },
      done);
}

void AppIntents::openAvrine(Done done) {
  awaitControlHandlers(
      [done] {
        // After a timeout there are no handlers and open() is skipped; the reply is an empty
        // answer in both cases.
        if (IntentHandlers* handlers = IntentHandlers::installed()) handlers->open();
        done(IntentReply::answer(""));
      },
      done);
}

}  // namespace avrine
