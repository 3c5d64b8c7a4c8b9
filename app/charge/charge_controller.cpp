#include "app/charge/charge_controller.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "app/charge/charge_policy.h"
#include "app/charge/top_up_schedule.h"
#include "shared/core/logger.h"
#include "shared/helper/helper_protocol.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

const Logger& chargeLog() { return Logger::app(); }

const char* yesNo(bool v) { return v ? "true" : "false"; }

bool isNeutral(const ChargeCommand& command) { return command == ChargeCommand::neutral(); }

// Whether a write reply's read-back shows a charge key held ("CHTE=01000000", "CH0B=02").
bool readsHeld(const std::string& readBack) {
  for (const char* held : {"CHTE=01", "CH0B=02", "CH0C=02"})
    if (readBack.find(held) != std::string::npos) return true;
  return false;
}

// The tick's percent: the system's own when present, else the charge fraction rounded half away from
// zero, else 0.
std::int64_t percentOf(const Reading& reading) {
  if (reading.osPercent) return *reading.osPercent;
  if (const auto fraction = reading.fraction()) return std::llround(*fraction * 100.0);
  return 0;
}

// "2025-03-01 06:00:00 +0000".
std::string utcText(Date date) {
  const std::time_t t = static_cast<std::time_t>(std::floor(date.unix()));
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buffer;
}

}  // namespace

std::string_view text(LowPowerState state) {
  switch (state) {
    case LowPowerState::idle: return "idle";
    case LowPowerState::applied: return "applied";
    case LowPowerState::userOff: return "userOff";
  }
  return "idle";
}

LowPowerState lowPowerStateFromText(const std::optional<std::string>& t) {
  if (t == "applied") return LowPowerState::applied;
  if (t == "userOff") return LowPowerState::userOff;
  return LowPowerState::idle;
}

// One command on its way to the helper.
struct ChargeController::SendJob {
  ChargeCommand command;
  bool restoring = false;
  // The hold point that went out with the charge write.
  std::optional<ChargeLimit> limit;
  // The helper's read-back of the charge keys showed them held after a write that allowed charging: the
  // battery keeps the limit itself, and the helper counts as engaged.
  bool limitKept = false;
};

ChargeController::ChargeController(Services s, std::function<bool()> isApproved_, double callTimeout_)
    : helper(*s.helper),
      transport(*s.transport),
      isApproved(std::move(isApproved_)),
      callTimeout(callTimeout_),
      adapterMayBeOff(s.defaults->boolOrFalse(kMayBeEngagedKey)),
      settings_(*s.settings),
      defaults_(*s.defaults),
      clock_(*s.clock),
      loop_(*s.mainLoop),
      lowPowerMode_(std::move(s.lowPowerMode)),
      calendar_(std::move(s.calendar)),
      offersControl_(std::move(s.offersControl)) {
  heartbeatAnswers_ = helper.engaged.subscribe([this](bool engaged) {
    if (!engaged) helperLetGo();
  });
}

void ChargeController::helperLetGo() {
  // A send on its way decides for itself; the next heartbeat follows its writes. Charging without a limit
  // the battery keeps itself leaves the helper nothing to hold.
  if (inFlight || !applied || (applied->charging && applied->adapter && !appliedLimitKept)) return;
  if (!isApproved() || !consent() || (!settings_.charge.value().enabled && !mayBeEngaged())) return;
  // Waiting for the next resend would let the battery charge past its limit meanwhile.
  chargeLog().info("charge control: the helper let go of the battery controller; sending the command again");
  const ChargeCommand command = *applied;
  applied.reset();
  apply(command, false);
}

ChargeController::~ChargeController() {
  *alive_ = false;
  timeouts_.clear();
}

bool ChargeController::consent() const { return settings_.chargeConsent.value(); }

bool ChargeController::offersControl() const { return !offersControl_ || offersControl_(); }

bool ChargeController::mayBeEngaged() const { return defaults_.boolOrFalse(kMayBeEngagedKey); }

cal::Calendar ChargeController::calendar() const { return calendar_ ? calendar_() : cal::Calendar::current(); }

void ChargeController::post(std::function<void()> task) {
  loop_.post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    if (auto a = alive.lock(); a && *a) task();
  });
}

void ChargeController::changeCharge(ChargeSettings& copy, const std::function<void(ChargeSettings&)>& edit) {
  edit(copy);
  settings_.charge.modify(edit);
}

// The tick ---------------------------------------------------------------------------------------------

ChargeControlStatus ChargeController::update(const Reading& reading) {
  lastReading = reading;
  ChargeSettings charge = settings_.charge.value();
  const Date now = reading.date;
  const std::int64_t percent = percentOf(reading);

  if (charge.topUpUntil) {
    const bool scheduled =
        charge.scheduledTopUpTarget && *charge.scheduledTopUpTarget + kScheduledTopUpOverrun == *charge.topUpUntil;
    // A scheduled Top Up keeps the battery full until an hour after its target; a manual one ends at full.
    const bool ends = *charge.topUpUntil <= now || !reading.external || (reading.fullyCharged && !scheduled);
    if (ends) {
      // Unplugged before the target: plugging in again before it starts the same scheduled Top Up anew.
      const bool forgetTarget = scheduled && !reading.external && now < *charge.scheduledTopUpTarget;
      changeCharge(charge, [forgetTarget](ChargeSettings& c) {
        c.topUpUntil.reset();
        if (forgetTarget) c.scheduledTopUpTarget.reset();
      });
    }
  }

  if (!charge.enabled && charge.calibration) changeCharge(charge, [](ChargeSettings& c) { c.calibration.reset(); });

  if (!isApproved() || !consent()) {
    status.set(ChargeControlStatus::off());
    return status.value();
  }

  // Where the battery offers no control there is nothing to calibrate or top up: the settings stay as set.
  const bool controls = offersControl();
  if (controls && charge.enabled && charge.calibration) {
    const auto next = calibrationStep(*charge.calibration, now, percent, reading);
    if (next != charge.calibration) changeCharge(charge, [&next](ChargeSettings& c) { c.calibration = next; });
  }

  automateLowPowerMode(charge.lowPowerBelow, reading.external, static_cast<double>(percent));

  if (controls) startScheduledTopUpIfDue(charge, reading, percent);

  if (!controls) {
    status.set(ChargeControlStatus::off());
    return status.value();
  }

  const ChargePolicyResult decision = evaluateChargePolicy(charge, reading, asleep, policyState);
  policyState = decision.state;
  status.set(decision.status);

  if (charge.enabled || mayBeEngaged()) {
    const ChargeCommand& command = decision.command;
    const bool stale = !isNeutral(command) && now - appliedAt >= kResendAfter;
    // Charge control off: what the helper changed is given back (a user's own thresholds too), not just
    // charging allowed.
    if (!sentAsApplied(command) || stale) apply(command, !charge.enabled);
  }
  return decision.status;
}

std::optional<Calibration> ChargeController::calibrationStep(const Calibration& calibration, Date now,
                                                             std::int64_t percent, const Reading& reading) const {
  const double elapsed = now - calibration.started.value_or(calibration.stepStarted);
  if (elapsed >= kCalibrationMaxAge) return std::nullopt;  // abandoned
  Calibration next = calibration;
  switch (calibration.step) {
    case CalibrationStep::discharge:
      if (percent > kCalibrationDischargeTo) return calibration;
      next.step = CalibrationStep::charge;
      break;
    case CalibrationStep::charge:
      if (percent < 100 && !reading.fullyCharged) return calibration;
      next.step = CalibrationStep::hold;
      break;
    case CalibrationStep::hold:
      if (now - calibration.stepStarted >= kCalibrationHoldTime) return std::nullopt;  // finished
      return calibration;
  }
  next.stepStarted = now;
  return next;
}

void ChargeController::startScheduledTopUpIfDue(ChargeSettings& charge, const Reading& reading, std::int64_t percent) {
  if (!charge.enabled || charge.topUpUntil || charge.calibration || !charge.topUpSchedule || !reading.external) return;
  const Date now = reading.date;
  const auto target = nextTarget(*charge.topUpSchedule, now, calendar());
  if (!target || target == charge.scheduledTopUpTarget) return;
  // Long enough to charge what is missing at the charger's usual pace, with a margin.
  const double lead =
      static_cast<double>(std::max<std::int64_t>(0, 100 - percent)) * kTopUpLeadPerPercent + kTopUpBaseLead;
  if (now < *target - lead) return;
  changeCharge(charge, [&target](ChargeSettings& c) { c.topUpUntil = *target + kScheduledTopUpOverrun; });
  changeCharge(charge, [&target](ChargeSettings& c) { c.scheduledTopUpTarget = *target; });
  chargeLog().info("charge control: scheduled Top Up for " + utcText(*target));
}

// Sleep, wake and quit --------------------------------------------------------------------------------

void ChargeController::willSleep() {
  asleep = true;
  // A laptop left running from its battery while plugged in would drain through the night.
  if (adapterMayBeOff && isApproved() && consent() && offersControl() &&
      transport.restoreDefaultsBlocking(kRestoreTimeout)) {
    adapterMayBeOff = false;
    applied.reset();
  }

  const ChargeSettings& charge = settings_.charge.value();
  if (charge.enabled && !charge.topUpUntil && lastReading && lastReading->external && charge.topUpSchedule) {
    const Date now = clock_.now();
    const auto target = nextTarget(*charge.topUpSchedule, now, calendar());
    if (target && target != charge.scheduledTopUpTarget && *target - now < kEarlyTopUpWindow) {
      settings_.charge.modify([&target](ChargeSettings& c) { c.topUpUntil = *target + kScheduledTopUpOverrun; });
      settings_.charge.modify([&target](ChargeSettings& c) { c.scheduledTopUpTarget = *target; });
    }
  }

  if (lastReading) update(*lastReading);
}

void ChargeController::wake() {
  asleep = false;
  applied.reset();
}

void ChargeController::restoreOnQuit() {
  if (!isApproved() || !consent() || !offersControl()) return;
  if (!settings_.charge->enabled && !mayBeEngaged()) return;
  if (transport.restoreDefaultsBlocking(kRestoreTimeout)) {
    defaults_.setBool(kMayBeEngagedKey, false);
  } else {
    chargeLog().error("charge control: restore on quit not confirmed; the helper watchdog will restore");
  }
}

// User operations ---------------------------------------------------------------------------------------

void ChargeController::startTopUp(double hours) {
  const Date until = clock_.now() + hours * 3600;
  settings_.charge.modify([until](ChargeSettings& c) { c.topUpUntil = until; });
  if (lastReading) update(*lastReading);
}

void ChargeController::stopTopUp() {
  settings_.charge.modify([](ChargeSettings& c) { c.topUpUntil.reset(); });
  if (lastReading) update(*lastReading);
}

void ChargeController::startCalibration() {
  const Date now = clock_.now();
  settings_.charge.modify([](ChargeSettings& c) { c.topUpUntil.reset(); });
  settings_.charge.modify([now](ChargeSettings& c) { c.calibration = Calibration::starting(now); });
  if (lastReading) update(*lastReading);
}

void ChargeController::installHelper(ServiceCompletion done) {
  // Cleared so that a second failure with the same words is still heard.
  helper.lastError.set(std::nullopt);
  const auto turn = [this](bool on) { settings_.charge.modify([on](ChargeSettings& c) { c.enabled = on; }); };
  // On before registering, so that whoever watches the helper become enabled finds charge control on.
  turn(true);
  helper.registerHelper(
      [turn, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](std::optional<ServiceError> failure) {
        if (!alive.lock()) return;
        if (failure) turn(false);
        if (done) done(std::move(failure));
      },
      true);
  const ServiceStatus status = helper.status.value();
  if (status != ServiceStatus::enabled && status != ServiceStatus::requiresApproval) turn(false);
}

void ChargeController::stopCalibration() {
  settings_.charge.modify([](ChargeSettings& c) { c.calibration.reset(); });
  if (lastReading) update(*lastReading);
}

// Sending -------------------------------------------------------------------------------------------------

void ChargeController::apply(const ChargeCommand& command, bool restoring) {
  if (!offersControl()) return;
  if (inFlight) {
    // Only the newest command is worth sending; a restore asked for meanwhile is not lost.
    const bool restore = restoring || (queued && queued->restoring);
    queued = Queued{command, restore};
    return;
  }
  inFlight = true;
  // Set before the first write: a write that fails halfway may still have changed the controller. A limit
  // written while charging stays in force too.
  if (!isNeutral(command) || (!restoring && limitPoint(command))) defaults_.setBool(kMayBeEngagedKey, true);
  auto job = std::make_shared<SendJob>(SendJob{command, restoring, std::nullopt});
  post([this, job] { send(job); });
}

void ChargeController::send(std::shared_ptr<SendJob> job) {
  ensureHelperVersion([this, job] {
    if (!job->restoring) return sendAdapterOn(job);
    withTimeout<HelperWriteReply>(
        [this](HelperCompletion<HelperWriteReply> done) { transport.restoreDefaults(std::move(done)); },
        [this, job](Outcome<HelperWriteReply> outcome) {
          if (const auto* error = std::get_if<ChargeError>(&outcome)) return sendFailed(job, *error);
          const auto& reply = std::get<HelperWriteReply>(outcome);
          if (!reply.ok) return sendFailed(job, ChargeControlError::notApplied(reply.readBack, reply.error));
          adapterMayBeOff = false;
          sendSucceeded(job);
        });
  });
}

void ChargeController::sendAdapterOn(std::shared_ptr<SendJob> job) {
  if (!job->command.adapter || !adapterMayBeOff) return sendCharging(job);
  withTimeout<HelperWriteReply>(
      [this](HelperCompletion<HelperWriteReply> done) { transport.setAdapter(true, std::move(done)); },
      [this, job](Outcome<HelperWriteReply> outcome) {
        // A machine without the adapter key never switched it off; that is no reason to stop here.
        if (const auto* reply = std::get_if<HelperWriteReply>(&outcome); reply && !reply->ok)
          chargeLog().notice("charge control: adapter key not available (" + reply->error.value_or("") + ")");
        adapterMayBeOff = false;
        sendCharging(job);
      });
}

std::optional<ChargeLimit> ChargeController::limitPoint(const ChargeCommand& command) const {
  const auto& now = status.value().value;
  const ChargeSettings& charge = settings_.charge.value();
  const auto at = [&charge](int limit) {
    return ChargeLimit{limit, std::min(std::max(charge.limit - charge.sailing, 20), limit)};
  };
  if (command.charging) {
    // Towards the limit the battery is told where it is too, so that a sleep, a crash or a hung app does
    // not let it charge past it before the next sample.
    if (const auto* towards = std::get_if<ChargeControlStatus::Charging>(&now); towards && towards->limit < 100)
      return at(towards->limit);
    return std::nullopt;
  }
  if (const auto* held = std::get_if<ChargeControlStatus::Held>(&now))
    return ChargeLimit{held->limit, std::min(held->resumeBelow, held->limit)};
  if (const auto* down = std::get_if<ChargeControlStatus::DischargingToLimit>(&now)) return at(down->limit);
  return std::nullopt;
}

bool ChargeController::sentAsApplied(const ChargeCommand& command) const {
  // A battery that keeps the limit itself has it from the charge write: a new limit or band is a new
  // command, and so is charging to full after charging to a limit. Leaving the hold (asleep, say) with the
  // same command is not: the battery stays where it was told.
  if (!applied || *applied != command) return false;
  const std::optional<ChargeLimit> limit = limitPoint(command);
  if (command.charging) return appliedLimit == limit;
  return !limit || appliedLimit == limit;
}

void ChargeController::sendCharging(std::shared_ptr<SendJob> job) {
  const bool charging = job->command.charging;
  // The charge write says where the limit is, for a battery that keeps it by itself.
  const std::optional<ChargeLimit> limit = limitPoint(job->command);
  job->limit = limit;
  sendWrite(
      job,
      [this, job, charging, limit](HelperCompletion<HelperWriteReply> done) {
        if (limit && charging)
          return transport.chargeToLimit(*limit, [job, done = std::move(done)](HelperResult<HelperWriteReply> r) {
            if (r.ok()) job->limitKept = readsHeld(r.value().readBack);
            done(std::move(r));
          });
        if (limit) return transport.holdAtLimit(*limit, std::move(done));
        transport.setCharging(charging, std::move(done));
      },
      [this, job] { sendAdapterOff(job); });
}

void ChargeController::sendAdapterOff(std::shared_ptr<SendJob> job) {
  if (job->command.adapter) return sendLight(job);
  adapterMayBeOff = true;
  sendWrite(
      job, [this](HelperCompletion<HelperWriteReply> done) { transport.setAdapter(false, std::move(done)); },
      [this, job] { sendLight(job); });
}

void ChargeController::sendLight(std::shared_ptr<SendJob> job) {
  std::optional<std::uint8_t> light = job->command.led;
  // Hand the light back to the system when the previous command had set it.
  if (!light && applied && applied->led) light = ChargeCommand::kLightSystem;
  if (!light) return sendSucceeded(job);
  withTimeout<HelperWriteReply>(
      [this, mode = *light](HelperCompletion<HelperWriteReply> done) {
        transport.setMagSafeLED(mode, std::move(done));
      },
      // The light is cosmetic: whatever became of it, the command counts as carried out.
      [this, job](const Outcome<HelperWriteReply>&) { sendSucceeded(job); });
}

void ChargeController::sendWrite(std::shared_ptr<SendJob> job,
                                 std::function<void(HelperCompletion<HelperWriteReply>)> write,
                                 std::function<void()> next) {
  withTimeout<HelperWriteReply>(std::move(write),
                                [this, job, next = std::move(next)](Outcome<HelperWriteReply> outcome) {
                                  if (const auto* error = std::get_if<ChargeError>(&outcome))
                                    return sendFailed(job, *error);
                                  const auto& reply = std::get<HelperWriteReply>(outcome);
                                  if (!reply.ok)
                                    return sendFailed(job, ChargeControlError::notApplied(reply.readBack, reply.error));
                                  next();
                                });
}

void ChargeController::sendSucceeded(std::shared_ptr<SendJob> job) {
  applied = job->command;
  appliedLimit = job->limit;
  appliedLimitKept = job->limitKept;
  appliedAt = clock_.now();
  lastError.set(std::nullopt);
  lastErrorDetail.set(std::nullopt);
  if (isNeutral(job->command) && !job->limit) defaults_.setBool(kMayBeEngagedKey, false);
  chargeLog().info(std::string("charge control: charging ") + yesNo(job->command.charging) + " adapter " +
                   yesNo(job->command.adapter));
  sendFinished();
}

void ChargeController::sendFailed(std::shared_ptr<SendJob> job, const ChargeError& error) {
  applied.reset();  // so the next tick sends again
  std::string text = describe(error);
  chargeLog().error("charge control: " + text);
  std::optional<std::string> detail;
  if (isHelperUnreachable(error)) {
    versionChecked = false;
    text = helperNotRespondingText();
  } else if (isDiagnosis(error)) {
    detail = std::exchange(text, chargeNotChangedText());
  }
  const auto& calibration = settings_.charge->calibration;
  if (!job->command.adapter && calibration && calibration->step == CalibrationStep::discharge) {
    // Without the adapter switched off the discharge step would never end.
    settings_.charge.modify([](ChargeSettings& c) { c.calibration.reset(); });
    text = calibrationStoppedText();
  }
  lastErrorDetail.set(detail);
  lastError.set(text);
  sendFinished();
}

void ChargeController::sendFinished() {
  inFlight = false;
  if (!queued) return;
  const Queued next = *std::exchange(queued, std::nullopt);
  if (next.restoring || !sentAsApplied(next.command)) apply(next.command, next.restoring);
}

// Version check ---------------------------------------------------------------------------------------------

void ChargeController::verifyHelperVersion(HelperCompletion<std::string> done) {
  transport.version([done = std::move(done)](HelperResult<std::string> result) {
    if (result.ok() && result.value() != kHelperVersion)
      return done(HelperClientError::versionMismatch(result.value()));
    done(std::move(result));
  });
}

void ChargeController::ensureHelperVersion(std::function<void()> done) {
  if (versionChecked) return done();
  // Set before asking, so that one check serves every send that follows in this run.
  versionChecked = true;
  withTimeout<std::string>([this](HelperCompletion<std::string> reply) { verifyHelperVersion(std::move(reply)); },
                           [this, done = std::move(done)](Outcome<std::string> outcome) {
                             const auto* error = std::get_if<ChargeError>(&outcome);
                             if (!error) {
                               askThresholdsSetElsewhere();
                               return done();
                             }
                             const auto* client = std::get_if<HelperClientError>(error);
                             if (client && client->kind == HelperClientError::Kind::versionMismatch) {
                               // An updated app replaces an older helper.
                               chargeLog().info("charge control: helper " + client->helper +
                                                " is stale, re-registering");
                               return helper.remove([this, alive = std::weak_ptr<bool>(alive_), done](const auto&) {
                                 if (auto a = alive.lock(); !a || !*a) return;
                                 helper.registerHelper();
                                 done();
                               });
                             }
                             chargeLog().error("charge control: version check: " + describe(*error));
                             if (isHelperUnreachable(*error) && !repaired) {
                               repaired = true;
                               return transport.repair([alive = std::weak_ptr<bool>(alive_), done] {
                                 if (auto a = alive.lock(); a && *a) done();
                               });
                             }
                             done();
                           });
}

// The app cannot read what the helper found (its state folder is root's), so it asks; a call that fails
// leaves the answer as it was.
void ChargeController::askThresholdsSetElsewhere() {
  transport.thresholdsSetElsewhere([this, alive = std::weak_ptr<bool>(alive_)](HelperResult<bool> result) {
    if (auto a = alive.lock(); !a || !*a) return;
    if (result.ok()) thresholdsSetElsewhere.set(result.value());
  });
}

// Time limit ----------------------------------------------------------------------------------------------------

template <class T>
void ChargeController::withTimeout(std::function<void(HelperCompletion<T>)> operation,
                                   std::function<void(Outcome<T>)> resume) {
  // Whichever of the reply and the timer comes first resumes the caller; the other then does nothing.
  struct TimeoutOnce {
    bool done = false;
  };
  auto once = std::make_shared<TimeoutOnce>();
  const std::uint64_t id = ++lastTimeout_;
  std::weak_ptr<bool> alive = alive_;
  timeouts_[id] = loop_.delay(callTimeout, [this, alive, once, id, resume] {
    if (auto a = alive.lock(); !a || !*a || once->done) return;
    once->done = true;
    timeouts_.erase(id);
    // The call is not cancelled; dropping the connection ends it, and the next call connects afresh.
    transport.dropConnection();
    resume(ChargeError(ChargeControlError::timedOut()));
  });
  operation([this, alive, once, id, resume](HelperResult<T> result) {
    if (auto a = alive.lock(); !a || !*a || once->done) return;
    once->done = true;
    timeouts_.erase(id);
    if (result.ok()) return resume(result.value());
    resume(toChargeError(result.error()));
  });
}

// Low Power Mode ---------------------------------------------------------------------------------------------------

void ChargeController::storeLowPowerState(LowPowerState state) {
  defaults_.setString(kLowPowerStateKey, std::string(text(state)));
}

void ChargeController::automateLowPowerMode(std::optional<int> below, bool pluggedIn, double percent) {
  if (!isApproved() || !consent()) return;
  const bool lowPower = lowPowerMode_ && lowPowerMode_();
  const std::optional<bool> seenBefore = std::exchange(lowPowerSeen, lowPower);
  const LowPowerState stored = lowPowerStateFromText(defaults_.string(kLowPowerStateKey));
  using S = LowPowerState;

  if (pluggedIn) {
    // Only what the app switched on is switched off; the user's own Low Power Mode stays.
    if (stored == S::applied && lowPower) return requestLowPowerMode(false, S::idle);
    return storeLowPowerState(S::idle);
  }
  if (!below) return storeLowPowerState(stored == S::applied ? S::applied : S::idle);
  switch (stored) {
    case S::idle:
      if (percent <= *below && !lowPower) return requestLowPowerMode(true, S::applied);
      return storeLowPowerState(S::idle);
    case S::userOff: return storeLowPowerState(S::userOff);
    case S::applied:
      // Seen on and now off, with no request of the app's in between: the user switched it off, and it
      // stays off until the next plug-in. Off at the first read after the app's own request, or at the
      // first read of a run, is not known to be the user's doing: the app's change may not show yet.
      return storeLowPowerState(!lowPower && seenBefore == true ? S::userOff : S::applied);
  }
}

void ChargeController::turnOnLowPowerModeNow() {
  if (!isApproved() || !consent() || !lastReading || lastReading->external) return;
  if ((lowPowerMode_ && lowPowerMode_()) || lowPowerInFlight) return;
  requestLowPowerMode(true, LowPowerState::applied);
}

void ChargeController::requestLowPowerMode(bool on, LowPowerState onSuccess) {
  if (lowPowerInFlight) return;
  lowPowerInFlight = true;
  lowPowerSeen.reset();
  post([this, on, onSuccess] {
    ensureHelperVersion([this, on, onSuccess] {
      withTimeout<HelperWriteReply>(
          [this, on](HelperCompletion<HelperWriteReply> done) { transport.setLowPowerMode(on, std::move(done)); },
          [this, onSuccess](Outcome<HelperWriteReply> outcome) {
            if (const auto* error = std::get_if<ChargeError>(&outcome)) {
              chargeLog().error("low power mode: " + describe(*error));
            } else if (const auto& reply = std::get<HelperWriteReply>(outcome); !reply.ok) {
              chargeLog().error("low power mode: " + reply.error.value_or(""));
            } else {
              storeLowPowerState(onSuccess);
            }
            // A failed request is made again by the next tick that asks for it.
            lowPowerInFlight = false;
          });
    });
  });
}

}  // namespace avrine
