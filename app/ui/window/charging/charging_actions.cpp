/*
 * Turns the actions of the charging controls into changes of the stored settings, calls to the
 * charge controller and flags the page can observe. Switching Charge Control or Low Power Mode on
 * without consent writes no setting: it raises askConsent, and allowConsent later carries the wish
 * out or cancelConsent drops it. Where a setter also asks for a sample, it writes the setting
 * first, so that the sample finds the new value. Steps of the limit slider share one delayed
 * sample. Installing and removing the helper finish later through callbacks, which do nothing once
 * this object is gone.
 */
#include "app/ui/window/charging/charging_actions.h"

#include <algorithm>
#include <utility>

#include "app/ui/window/charging/charging_content.h"
#include "shared/l10n/l10n.h"

namespace avrine {

ChargingActions::ChargingActions(Services services) : s_(std::move(services)) {
  HelperClient& helper = s_.charge.helper;
  // Set before subscribing, because the callback compares against it to tell a real change from a
  // repeated value.
  helperWasEnabled_ = helper.status.value() == ServiceStatus::enabled;
  // The consent prompt runs when the page comes up and again whenever the helper becomes enabled or
  // stops being so.
  helperStatus_ = helper.status.subscribe([this](ServiceStatus status) {
    const bool enabled = status == ServiceStatus::enabled;
    // Only crossing into or out of enabled counts. A move from notRegistered to requiresApproval,
    // for example, ends here.
    if (enabled == helperWasEnabled_) return;
    helperWasEnabled_ = enabled;
    askConsentIfNeeded();
  });
  askConsentIfNeeded();
}

ChargingActions::~ChargingActions() { *alive_ = false; }

void ChargingActions::edit(const std::function<void(ChargeSettings&)>& change) { s_.settings.charge.modify(change); }

void ChargingActions::sampleNow() {
  if (s_.sample) s_.sample();
}

// Charge Control ---------------------------------------------------------------------------------------

bool ChargingActions::isChargeControlOn() const {
  return ChargingContent::isChargeControlOn(s_.settings.charge.value(), s_.settings.chargeConsent.value());
}

// Without consent, switching on stops at the question and leaves the setting as it was. Switching
// off needs no consent.
void ChargingActions::setChargeControl(bool on) {
  if (on && !s_.settings.chargeConsent.value()) {
    askConsent.set(true);
    return;
  }
  edit([on](ChargeSettings& c) { c.enabled = on; });
  if (!on && s_.charge.isApproved()) {
    // Normal charging comes back at once rather than at the next sample.
    s_.charge.applied.reset();
    s_.charge.apply(ChargeCommand::neutral(), true);
  }
  sampleNow();
}

// Consent is stored before the setting that depends on it. pendingLowPower then picks what is
// switched on: with it, lowPowerBelow takes the current low-percent threshold and enabled isn't
// touched; without it, enabled becomes true. If the question came from askConsentIfNeeded, enabled
// was already true and is merely written again.
void ChargingActions::allowConsent() {
  askConsent.set(false);
  s_.settings.chargeConsent.set(true);
  if (pendingLowPower) {
    const int below = s_.settings.lowPercentThreshold.value();
    edit([below](ChargeSettings& c) { c.lowPowerBelow = below; });
  } else {
    edit([](ChargeSettings& c) { c.enabled = true; });
  }
  pendingLowPower = false;
  sampleNow();
}

// The pending wish has to go too; otherwise a later consent meant for Charge Control would switch
// on Low Power Mode instead.
void ChargingActions::cancelConsent() {
  pendingLowPower = false;
  askConsent.set(false);
}

// The stored setting can be on while consent is missing. isChargeControlOn reports off in that
// state, and this question is the way out of it.
void ChargingActions::askConsentIfNeeded() {
  if (s_.charge.helper.status.value() == ServiceStatus::enabled && !s_.settings.chargeConsent.value() &&
      s_.settings.charge.value().enabled)
    askConsent.set(true);
}

void ChargingActions::refreshHelperStatus() { s_.charge.helper.refreshStatus(); }

void ChargingActions::installHelper() {
  helperError.set(std::nullopt);
  // The callback may run after the page has closed. It holds alive_ weakly, and lock() gives null
  // once this object's members are destroyed, so the test must come before any use of this.
  s_.charge.installHelper([this, alive = std::weak_ptr<bool>(alive_)](std::optional<ServiceError> failure) {
    if (alive.lock() && failure)
      helperError.set(L10n::tr("The helper could not be installed: %@", {failure->description}));
  });
}

void ChargingActions::removeHelper() {
  helperError.set(std::nullopt);
  // Charge Control is switched off before the helper is asked to go, and it stays off even if the
  // removal fails.
  edit([](ChargeSettings& c) { c.enabled = false; });
  removing.set(true);
  s_.charge.helper.remove([this, alive = std::weak_ptr<bool>(alive_)](std::optional<ServiceError> failure) {
    if (!alive.lock()) return;
    removing.set(false);
    if (failure) helperError.set(L10n::tr("The helper could not be removed: %@", {failure->description}));
  });
}

// Limit and Top Up -------------------------------------------------------------------------------------

void ChargingActions::setLimit(double sliderValue) {
  const int limit = ChargingContent::limitFromSlider(sliderValue);
  edit([limit](ChargeSettings& c) { c.limit = limit; });
  // One sample for a whole drag: every step would send the helper a command and write a history row.
  limitSample_ = s_.loop.delay(kLimitSettle, [this] { sampleNow(); });
}

// Letting go soon after the last step replaces the waiting sample with an immediate one. If the
// timer has already fired, the limit has had its sample and a second would be redundant.
void ChargingActions::limitDragEnded() {
  if (!limitSample_.isActive()) return;
  limitSample_.cancel();
  sampleNow();
}

void ChargingActions::setSailing(int sailing) {
  sailing = std::clamp(sailing, ChargeSettings::kMinimumSailing, ChargeSettings::kMaximumSailing);
  edit([sailing](ChargeSettings& c) { c.sailing = sailing; });
}

void ChargingActions::startTopUp() { s_.charge.startTopUp(8); }
void ChargingActions::stopTopUp() { s_.charge.stopTopUp(); }

// Schedule ---------------------------------------------------------------------------------------------

void ChargingActions::setSchedule(bool on) {
  // Switching off discards the whole schedule, so switching on again starts from the default and
  // not from the earlier time and days.
  edit([on](ChargeSettings& c) { c.topUpSchedule = on ? std::optional(TopUpSchedule::makeDefault()) : std::nullopt; });
  sampleNow();
}

// A missing part falls back to 8 for the hour and 0 for the minute: no hour with minute 30 stores
// 8:30. Without a schedule the call is ignored, so picking a time can't create one.
void ChargingActions::setFullBy(std::optional<int> hour, std::optional<int> minute) {
  if (!s_.settings.charge.value().topUpSchedule) return;
  edit([hour](ChargeSettings& c) {
    if (c.topUpSchedule) c.topUpSchedule->hour = hour.value_or(8);
  });
  edit([minute](ChargeSettings& c) {
    if (c.topUpSchedule) c.topUpSchedule->minute = minute.value_or(0);
  });
}

void ChargingActions::setWeekday(int weekday, bool on) {
  // Days count from 1 to 7 and others are ignored. Removing the last day leaves a schedule without
  // days; it doesn't switch the schedule off.
  if (!s_.settings.charge.value().topUpSchedule || weekday < 1 || weekday > 7) return;
  edit([weekday, on](ChargeSettings& c) {
    if (!c.topUpSchedule) return;
    if (on)
      c.topUpSchedule->weekdays.insert(weekday);
    else
      c.topUpSchedule->weekdays.erase(weekday);
  });
}

// Calibration ------------------------------------------------------------------------------------------

void ChargingActions::requestCalibration() {
  if (!s_.settings.charge.value().enabled) return;
  confirmCalibration.set(true);
}

void ChargingActions::confirmCalibrationStart() {
  confirmCalibration.set(false);
  s_.charge.startCalibration();
}

void ChargingActions::dismissCalibration() { confirmCalibration.set(false); }

void ChargingActions::stopCalibration() { s_.charge.stopCalibration(); }

// Protection, Low Power Mode and the light -------------------------------------------------------------

void ChargingActions::setHeatProtection(bool on) {
  edit(
      [on](ChargeSettings& c) { c.heatProtection = on ? std::optional(ChargingContent::kHeatDefault) : std::nullopt; });
}

void ChargingActions::setHeatThreshold(double celsius) {
  celsius = std::clamp(celsius, ChargingContent::kHeatMinimum, ChargingContent::kHeatMaximum);
  edit([celsius](ChargeSettings& c) {
    // Written only while protection is on, because giving the optional a value would switch it on.
    if (c.heatProtection) c.heatProtection = celsius;
  });
}

void ChargingActions::setStopWhileAsleep(bool on) {
  edit([on](ChargeSettings& c) { c.stopWhileAsleep = on; });
}

void ChargingActions::setDischargeToLimit(bool on) {
  edit([on](ChargeSettings& c) { c.dischargeToLimit = on; });
}

void ChargingActions::setLowPowerMode(bool on) {
  if (on && !s_.settings.chargeConsent.value()) {
    pendingLowPower = true;
    askConsent.set(true);
    return;
  }
  // The threshold is copied at this moment; later changes to lowPercentThreshold don't carry over
  // from here. Off is stored as no value.
  const std::optional<int> below = on ? std::optional(s_.settings.lowPercentThreshold.value()) : std::nullopt;
  edit([below](ChargeSettings& c) { c.lowPowerBelow = below; });
  sampleNow();
}

void ChargingActions::setLowPowerBelow(int percent) {
  percent = std::clamp(percent, ChargingContent::kLowPowerMinimum, ChargingContent::kLowPowerMaximum);
  edit([percent](ChargeSettings& c) {
    if (c.lowPowerBelow) c.lowPowerBelow = percent;
  });
}

void ChargingActions::setLight(ChargeLightMode mode) {
  edit([mode](ChargeSettings& c) { c.chargeLight = mode; });
}

}  // namespace avrine
