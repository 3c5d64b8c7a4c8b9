#include "app/charge/charge_controller.h"

#include "shared/core/logger.h"

namespace avrine {

ChargeController::ChargeController(Services s, std::function<bool()> isApproved_, double callTimeout_)
    : helper(*s.helper),
      transport(*s.transport),
      isApproved(std::move(isApproved_)),
      callTimeout(callTimeout_),
      adapterMayBeOff(s.defaults->boolOrFalse(kMayBeEngagedKey)),
      settings_(*s.settings),
      defaults_(*s.defaults),
      clock_(*s.clock) {}

ChargeController::~ChargeController() { *alive_ = false; }

bool ChargeController::consent() const { return settings_.chargeConsent.value(); }

ChargeControlStatus ChargeController::update(const Reading& reading) {
  lastReading = reading;
  status.set(ChargeControlStatus::off());
  return status.value();
}

void ChargeController::willSleep() {
  asleep = true;
  if (adapterMayBeOff && isApproved() && consent() && transport.restoreDefaultsBlocking(kRestoreTimeout)) {
    adapterMayBeOff = false;
    applied.reset();
  }
}

void ChargeController::restoreOnQuit() {
  if (!isApproved() || !consent()) return;
  if (!settings_.charge->enabled && !defaults_.boolOrFalse(kMayBeEngagedKey)) return;
  if (transport.restoreDefaultsBlocking(kRestoreTimeout)) {
    defaults_.setBool(kMayBeEngagedKey, false);
  } else {
    Logger::app().error("charge control: restore on quit not confirmed; the helper watchdog will restore");
  }
}

void ChargeController::turnOnLowPowerModeNow() {
  if (!isApproved() || !consent() || !lastReading || lastReading->external || lowPowerInFlight) return;
  lowPowerInFlight = true;
  transport.setLowPowerMode(true, [this, alive = alive_](HelperResult<HelperWriteReply> result) {
    if (!*alive) return;
    lowPowerInFlight = false;
    if (!result.ok()) lastError.set(describe(result.error()));
  });
}

void ChargeController::startTopUp(double hours) {
  const Date until = clock_.now() + hours * 3600;
  settings_.charge.modify([&](ChargeSettings& c) { c.topUpUntil = until; });
  if (lastReading) update(*lastReading);
}

void ChargeController::stopTopUp() {
  settings_.charge.modify([](ChargeSettings& c) { c.topUpUntil.reset(); });
  if (lastReading) update(*lastReading);
}

}  // namespace avrine
