#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/charge/charge_hardware.h"
#include "app/charge/charge_restore.h"
#include "platform/services/service.h"
#include "shared/calendar/calendar.h"
#include "shared/core/date.h"
#include "shared/records/charge_control_status.h"
#include "shared/records/charge_model.h"
#include "shared/records/reading.h"

// What the charging page shows, decided from the helper's registration, the charge settings, the
// controller's status and the machine. Pure; the page draws what these give and its actions
// (ChargingActions) carry out what the controls ask.
namespace avrine::ChargingContent {

enum class Section { chargeControl, limit, schedule, calibration, protection, lowPowerMode, light };

struct SectionState {
  Section id = Section::chargeControl;
  std::string title;
  bool enabled = true;  // a disabled section stays visible, dimmed and unresponsive
  bool operator==(const SectionState&) const = default;
};

// The sections shown, in order: Charge Control always; the others only while the helper is enabled and
// the battery can be controlled at all; the light only where the machine has one. Schedule and
// Calibration are disabled while charge control is switched off (`enabled` of the settings).
std::vector<SectionState> sections(ServiceStatus helper, bool enabled, bool chargeLight, bool controllable = true);
// The footer under the Charge Control section: why a limit, and what holds it while Avrine runs, while the
// laptop sleeps, after Avrine was killed and once it quits, as this machine does it; `restore` is what the
// battery goes back to.
std::string chargeControlFooter(const ChargeHardware& hardware, const ChargeRestore& restore);
// Said under it where a limit was set on the battery's thresholds before by something else (chargeRestore
// says who is believed).
std::optional<std::string> thresholdsSetElsewhereNote(const ChargeHardware& hardware, bool helperEnabled,
                                                      std::optional<bool> helperSays);

// The row that stands for the helper while it is not enabled.
struct HelperRow {
  enum class Action { install, none };
  std::string title;
  std::string detail;
  std::optional<std::string> button;
  Action action = Action::none;
  bool operator==(const HelperRow&) const = default;
};

// None while the helper is enabled (the Charge Control rows show instead). A registration waiting for
// approval points to the system's settings where it is approved there, else to the password prompt that
// is already up. Installing from a build folder says where the helper goes and which app it serves. A
// battery that cannot be controlled says so, with nothing to install: the simulated one (`simulatedBattery`,
// shown because no battery of this machine could be read) as such.
std::optional<HelperRow> helperRow(ServiceStatus helper,
                                   const std::optional<std::filesystem::path>& buildFolderApp = std::nullopt,
                                   bool controllable = true, bool simulatedBattery = false);

// "Charge Control" toggle: on while charge control is switched on and the user has consented.
bool isChargeControlOn(const ChargeSettings& charge, bool consent);
// The line under the toggle; switched off, it says what the battery went back to.
std::string statusLine(const ChargeSettings& charge, bool consent, const ChargeControlStatus& status,
                       const ChargeRestore& restore = {});
// Why the battery sits above a limit that holds it, when it does.
std::optional<std::string> heldExplanation(const ChargeControlStatus& status, const std::optional<Reading>& reading);

// The limit slider's range and step, and the value a slider position writes.
inline constexpr int kLimitStep = 5;
int limitFromSlider(double value);
std::string limitText(int limit);
// Where charging resumes: "75%", or "Off" without a band.
std::string sailingValue(int limit, int sailing);
// How long a full charge lasts at the limit, or why there is no limit.
// At 100 the battery goes back to `restore`, which may be the user's own thresholds.
std::string limitNote(int limit, std::optional<double> fullChargeLife, const ChargeRestore& restore = {});
// A duration rounded to the nearest five minutes, halves away from zero, before it is written.
double roundedToFiveMinutes(double seconds);

// The seven weekdays (1 = Sunday) starting at the calendar's first weekday.
std::array<int, 7> orderedWeekdays(int firstWeekday);
// "Next: full by Monday 8:00 AM."; none without a next target.
std::optional<std::string> nextTargetText(const TopUpSchedule& schedule, Date now, const cal::Calendar& calendar);

// The calibration's place on a bar of 3: in the middle of its step.
inline constexpr double kCalibrationSteps = 3;
double calibrationProgress(CalibrationStep step);
std::string calibrationLine(CalibrationStep step);

// Heat protection's stepper, in whole degrees Celsius whatever unit it is shown in.
inline constexpr double kHeatDefault = 35, kHeatMinimum = 30, kHeatMaximum = 45;
std::string heatThresholdText(double celsius, const std::string& locale);
// Low Power Mode automation's stepper.
inline constexpr int kLowPowerMinimum = 10, kLowPowerMaximum = 50, kLowPowerStep = 5;
// Which power profile the automation switches, as the machine has it.
std::string lowPowerNote(const ChargeHardware& hardware);

struct LightOption {
  ChargeLightMode mode = ChargeLightMode::system;
  std::string text;
  bool operator==(const LightOption&) const = default;
};
std::vector<LightOption> lightOptions();

// One row of the consent sheet: a setting and what the helper writes for it.
struct ConsentRow {
  std::string setting;
  std::string written;
  bool operator==(const ConsentRow&) const = default;
};
// What the helper really changes on this machine.
std::vector<ConsentRow> consentRows(const ChargeHardware& hardware);

}  // namespace avrine::ChargingContent

namespace avrine::ChargingContent {
// The sheet's sentence before the rows: how the helper holds the limit on this machine.
std::string consentIntro(const ChargeHardware& hardware);
// The sheet's note after the rows: what holds the limit while Avrine runs and sleeps, what comes back at
// once when it is switched off or quits, and what only after the helper's watchdog when Avrine crashes.
std::string consentNote(const ChargeHardware& hardware, const ChargeRestore& restore);
}  // namespace avrine::ChargingContent
