/*
 * Carries out the helper's requests and gives the battery back to its defaults when the app falls
 * silent or the helper is told to stop. Controller work goes through perform, which queues it,
 * groups the writes, replies and then sets the watchdog by what the keys really hold. The
 * controller objects, the watchdog and the terminating flag are shared by work on that serial
 * queue, so they carry no lock. Low Power Mode runs on the background executor, and the version is
 * answered at once. After restoreOnTerminate has run, queued work that starts later ends without
 * touching the controller or replying.
 */
#include "helper/helper_service.h"

#include <cstdio>

namespace avrine {

namespace {

const char* kUnavailable = "no battery controller on this machine";

std::string flag(bool b) { return b ? "true" : "false"; }

// "10 min" for whole minutes, else seconds ("90 s", "0.2 s").
std::string period(double seconds) {
  char text[32];
  const double minutes = seconds / 60;
  // 600 gives exactly 10 and is printed in minutes, while 90 gives 1.5 and stays in seconds. The
  // lower bound keeps 0 from becoming "0 min".
  if (seconds >= 60 && minutes == static_cast<double>(static_cast<long long>(minutes))) {
    std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(minutes));
  } else {
    std::snprintf(text, sizeof text, "%g s", seconds);
  }
  return text;
}

}  // namespace

HelperService::HelperService(RunLoop& queue, Executor background, std::shared_ptr<SMCTransport> transport,
                             LowPowerModeSwitch& lowPower, Timings timings)
    : queue_(queue),
      background_(std::move(background)),
      transport_(std::move(transport)),
      lowPower_(lowPower),
      timings_(timings),
      log_(Logger::helper()) {
  // Posted, so that even the first controller access happens on the queue. A hold left by an
  // earlier run thus starts the watchdog without waiting for a request.
  queue_.post([this] { rearmWatchdog(); });
}

// The timer's callback holds this object's address, so it must not fire later.
HelperService::~HelperService() { watchdog_.cancel(); }

// ---------------------------------------------------------------------------------------------------
// Requests

void HelperService::setCharging(bool on, WriteReply reply) {
  perform(
      "setCharging(" + flag(on) + ")", [on](ChargeControl& c) { return c.setCharging(on); }, std::move(reply));
}

void HelperService::holdAtLimit(ChargeLimit limit, WriteReply reply) {
  if (limit.limit >= 100) {
    // No limit: nothing is held back, and the reply says so as that of allowing charging does.
    perform(
        "setCharging(false, limit 100: not held)", [](ChargeControl& c) { return c.setCharging(true); },
        std::move(reply));
    return;
  }
  // The keys get the same values as for a plain hold; the limit and the resume point reach the
  // backend only through this context.
  ChargeWriteContext context;
  context.hold = ChargeWriteContext::HoldPoint{limit.limit, limit.resumeBelow};
  perform(
      "setCharging(false, limit " + std::to_string(limit.limit) + ", resume below " +
          std::to_string(limit.resumeBelow) + ")",
      [](ChargeControl& c) { return c.setCharging(false); }, std::move(reply), context);
}

void HelperService::chargeToLimit(ChargeLimit limit, WriteReply reply) {
  if (limit.limit >= 100) return setCharging(true, std::move(reply));
  ChargeWriteContext context;
  context.hold = ChargeWriteContext::HoldPoint{limit.limit, limit.resumeBelow};
  // With a backend that keeps the limit, this request and holdAtLimit write the same hold with the
  // same points. This flag is the only thing that tells them apart.
  context.allowing = true;
  perform(
      "setCharging(true, limit " + std::to_string(limit.limit) + ", resume below " +
          std::to_string(limit.resumeBelow) + ")",
      [this](ChargeControl& c) {
        // Thresholds stop the charge at the limit by themselves, so the limit is written as their hold, in
        // force in sleep, across a restart of the app and until the watchdog or a restore gives back what
        // was found. Elsewhere holding would stop the charge here: it charges, and the app holds at the limit.
        return transport_->keepsChargeLimit() ? c.setCharging(false) : c.setCharging(true);
      },
      std::move(reply), context);
}

void HelperService::setAdapter(bool on, WriteReply reply) {
  perform(
      "setAdapter(" + flag(on) + ")",
      [on](ChargeControl& c) {
        // Switching the adapter off writes the non-zero value, which isEngaged counts, so perform
        // then starts the watchdog for it as for a charging hold.
        return c.apply({{"CHIE", {static_cast<std::uint8_t>(on ? 0x00 : 0x08)}}});
      },
      std::move(reply));
}

void HelperService::setMagSafeLED(std::uint8_t mode, WriteReply reply) {
  // An unknown mode is answered right here, without queueing. A known one must still pass the
  // allowlist in smcWrite, whose refusal comes back as a problem in the result.
  const auto led = magSafeLEDFromByte(mode);
  if (!led) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(mode));
    reply(false, "", std::string("unknown charge light mode 0x") + hex);
    return;
  }
  perform(
      "setMagSafeLED(" + std::string(caseName(*led)) + ")",
      [mode](ChargeControl& c) {
        return c.apply({{"ACLC", {mode}}});
      },
      std::move(reply));
}

void HelperService::readState(StateReply reply) {
  queue_.post([this, reply = std::move(reply)] {
    if (terminating_) return;
    // Reading the state does not rearm the watchdog, so a peer that only polls does not keep a
    // hold alive.
    if (auto* control = loadControl()) {
      reply(control->readState(), std::nullopt);
    } else {
      reply({}, std::string(kUnavailable));
    }
  });
}

void HelperService::heartbeat(std::function<void(bool engaged)> reply) {
  queue_.post([this, reply = std::move(reply)] {
    // The peer learns whether anything is still held back, and the same call restarts the wait if
    // so.
    if (!terminating_) reply(rearmWatchdog());
  });
}

void HelperService::restoreDefaults(WriteReply reply) {
  ChargeWriteContext restoring;
  restoring.restoring = true;
  perform(
      "restoreDefaults", [](ChargeControl& c) { return c.restoreDefaults(); }, std::move(reply), restoring);
}

void HelperService::setLowPowerMode(bool on, WriteReply reply) {
  // Kept off the queue, because the switch waits for another program and would delay controller
  // work and the watchdog meanwhile.
  background_([this, on, reply = std::move(reply)] { runLowPowerMode(on, reply); });
}

// Answered on the caller's thread, so it works even while a controller access blocks the queue.
void HelperService::version(std::function<void(const std::string& version)> reply) { reply(kHelperVersion); }

// Read where the writer runs: the thresholds it found are kept in its state folder, which only it reads.
void HelperService::thresholdsSetElsewhere(std::function<void(bool setElsewhere)> reply) {
  queue_.post([this, reply = std::move(reply)] {
    if (!terminating_) reply(transport_->limitSetElsewhere());
  });
}

void HelperService::perform(std::string label, std::function<ControlResult(ChargeControl&)> action, WriteReply reply,
                            ChargeWriteContext context) {
  queue_.post([this, label = std::move(label), action = std::move(action), reply = std::move(reply), context] {
    // Tested when the work runs, not when it is posted: requests queued ahead of the terminating
    // restore are still carried out, later ones are dropped.
    if (terminating_) return;
    auto* control = loadControl();
    if (!control) {
      reply(false, "", std::string(kUnavailable));
      return;
    }
    const auto result = grouped([&] { return action(*control); }, context);
    // The answer first: the log, the watchdog and the release of the replaced state need not delay it,
    // and whatever the peer asks next is queued behind them.
    reply(result.ok, result.readBack, result.error);
    if (result.ok) {
      log_.notice(label + " ok: " + result.readBack);
    } else {
      log_.error(label + " failed: " + result.error.value_or("") + " [" + result.readBack + "]");
    }
    // Done after failures too, since a failed request may have changed some keys. It starts the
    // wait if a hold is found and cancels it otherwise.
    rearmWatchdog();
    transport_->afterWrites();
  });
}

void HelperService::runLowPowerMode(bool on, WriteReply reply) {
  const auto outcome = lowPower_.set(on);
  if (!outcome.started) {
    reply(false, "", outcome.launchError);
    return;
  }
  log_.notice("lowpowermode " + flag(on) + " -> status " + std::to_string(outcome.status));
  // States the mode that was asked for; it is not read from the system.
  const std::string readBack = std::string("lowpowermode=") + (on ? "1" : "0");
  if (outcome.status == 0) {
    reply(true, readBack, std::nullopt);
  } else {
    reply(false, readBack, outcome.program + " exited with " + std::to_string(outcome.status));
  }
}

// ---------------------------------------------------------------------------------------------------
// Connections

void HelperService::handle(IpcRequest request, IpcReplier reply) {
  dispatchHelperRequest(*this, request, std::move(reply));
}

void HelperService::connectionAccepted(const IpcPeer& peer) {
  log_.info("accepted connection from pid " + std::to_string(peer.pid));
}

void HelperService::connectionClosed(const IpcPeer& peer) {
  log_.info("connection from pid " + std::to_string(peer.pid) + " closed");
}

void HelperService::connectionRefused(const IpcPeer& peer, const std::string& reason) {
  log_.error("refused connection from pid " + std::to_string(peer.pid) + " (uid " + std::to_string(peer.uid) +
             "): " + reason);
}

void HelperService::connectionDropped(const IpcPeer& peer, const std::string& reason) {
  log_.info("closing connection from pid " + std::to_string(peer.pid) + ": " + reason);
}

// ---------------------------------------------------------------------------------------------------
// On the queue

ChargeControl* HelperService::loadControl() {
  // Built on first use and then kept. A failure leaves control_ empty, so the next call tries
  // again.
  if (!control_) {
    try {
      // The ChargeControl keeps a reference to this SMC, so the SMC comes first and is never
      // replaced while control_ exists.
      smc_ = std::make_unique<SMC>(transport_);
      control_ = std::make_unique<ChargeControl>(*smc_);
    } catch (const SMCError& e) {
      log_.fault(e.description());
    }
  }
  return control_.get();
}

// Runs an operation as one batch for the backend: context and beginWrites before it, problems and
// endWrites after it. A problem from the backend turns the result into a failure even when every
// key read back as wanted.
ControlResult HelperService::grouped(const std::function<ControlResult()>& operation,
                                     const ChargeWriteContext& context) {
  transport_->setChargeWriteContext(context);
  transport_->beginWrites();
  auto result = operation();
  // Cleared at once, so that a later write does not inherit this request's limit or restoring
  // mark.
  transport_->setChargeWriteContext({});
  // Appends to an error already there: "a" and then "b" give "a; b".
  const auto addProblem = [&result](const std::string& problem) {
    result.ok = false;
    result.error = result.error ? *result.error + "; " + problem : problem;
  };
  // The controller's result codes say only that a key was not written; the backend says which battery.
  for (const auto& problem : transport_->takeWriteProblems()) addProblem(problem);
  if (!transport_->endWrites()) addProblem("the written keys could not be stored");
  return result;
}

// For callers already on the queue. Going through perform would only post the work again, and
// after termination has begun perform would drop it.
ControlResult HelperService::restore(ChargeControl& control) {
  ChargeWriteContext restoring;
  restoring.restoring = true;
  return grouped([&control] { return control.restoreDefaults(); }, restoring);
}

bool HelperService::rearmWatchdog() {
  auto* control = loadControl();
  if (control && control->isEngaged()) {
    // Each call starts the full wait anew: with a timeout of 600 s, a heartbeat 500 s after the
    // last one moves the restore to 1100 s.
    watchdog_ = queue_.oneShot(timings_.watchdogTimeout, 0, [this] { watchdogFired(); });
    return true;
  }
  watchdog_.cancel();
  return false;
}

void HelperService::watchdogFired() {
  if (terminating_) return;
  auto* control = loadControl();
  // Asks the keys again, because the hold may be gone by now. Then nothing is restored and no
  // timer is set; the next request or heartbeat decides afresh.
  if (!control || !control->isEngaged()) return;
  log_.fault("watchdog: no heartbeat for " + period(timings_.watchdogTimeout) + " while engaged; restoring defaults");
  const auto result = restore(*control);
  transport_->afterWrites();
  if (result.ok) {
    log_.notice("watchdog restore ok: " + result.readBack);
    return;
  }
  log_.fault("watchdog restore failed: " + result.error.value_or("") + "; retrying");
  // Comes back through the same checks, so the retries end once a restore succeeds or the keys no
  // longer show a hold.
  watchdog_ = queue_.oneShot(timings_.watchdogRetry, 0, [this] { watchdogFired(); });
}

void HelperService::restoreOnTerminate() {
  // Set before the restore and on the queue, so earlier work has finished and nothing queued
  // behind, including a watchdog callback, can put a hold back. The restore then runs whether or
  // not a hold is in force.
  terminating_ = true;
  auto* control = loadControl();
  if (!control) return;
  const auto result = restore(*control);
  log_.notice("SIGTERM restore ok=" + flag(result.ok) + ": " + result.readBack + " " + result.error.value_or(""));
}

}  // namespace avrine
