/*
 * Decides the wording and the visible parts of the charging page from plain values: helper status,
 * settings, hardware description, controller status and readings. The functions keep no state and
 * change nothing outside themselves, so the page can call them in whatever order it likes. Many of
 * the longer texts split on hardware.chargeVia, where "thresholds" means that the limit is written
 * into the battery's charge thresholds and the other wording is for switching charging on and off.
 * Optional results mean that the page has nothing to show in that place.
 */
#include "app/ui/window/charging/charging_content.h"

#include <algorithm>
#include <cmath>

#include "app/charge/charge_controller.h"
#include "app/charge/top_up_schedule.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"

namespace avrine::ChargingContent {

using L10n::tr;

// The first section is there in every case; the rest need an enabled helper and a battery that can
// be controlled. The order of the calls is the order of the sections. Schedule and Calibration are
// listed even while Charge Control is off, but with false as their third value. With everything
// available except a charge light, and enabled false, the result has six entries, two of them with
// false.
std::vector<SectionState> sections(ServiceStatus helper, bool enabled, bool chargeLight, bool controllable) {
  std::vector<SectionState> out{{Section::chargeControl, tr("Charge Control"), true}};
  if (helper != ServiceStatus::enabled || !controllable) return out;
  out.push_back({Section::limit, tr("Limit"), true});
  out.push_back({Section::schedule, tr("Schedule"), enabled});
  out.push_back({Section::calibration, tr("Calibration"), enabled});
  out.push_back({Section::protection, tr("Protection"), true});
  out.push_back({Section::lowPowerMode, tr("Power Saver"), true});
  if (chargeLight) out.push_back({Section::light, tr("Charge light"), true});
  return out;
}

std::string chargeControlFooter(const ChargeHardware& hardware, const ChargeRestore& restore) {
  std::string footer = tr("Keeping a battery below full most of the time slows its aging.");
  // Without a way to control charging there is no behavior to describe, so only the general
  // sentence remains.
  if (hardware.chargeVia == "none") return footer;
  const std::string restored = restoredChargingText(restore);
  if (hardware.chargeVia == "thresholds")
    return footer + " " +
           tr("Avrine sets your limit in the battery’s charge thresholds, which the firmware keeps while Avrine "
              "runs, while the laptop sleeps and for up to 10 minutes after Avrine was killed or stopped "
              "responding; when you quit Avrine they go back at once: %@.",
              {restored});
  // Only the running helper switches the charge behaviour; nothing switches it back in between.
  return footer + " " +
         tr("Avrine switches charging off at your limit while it runs; while the laptop sleeps, and for up to 10 "
            "minutes after Avrine was killed or stopped responding, charging stays as Avrine last switched it; when "
            "you quit Avrine it goes back at once: %@.",
            {restored});
}

// Describes what stands between the user and a working helper, or gives nothing when it is ready.
// Hardware that can't be controlled is checked before the helper's status, so such a laptop isn't
// offered an installation that would bring it nothing.
std::optional<HelperRow> helperRow(ServiceStatus helper, const std::optional<std::filesystem::path>& buildFolderApp,
                                   bool controllable, bool simulatedBattery) {
  if (!controllable)
    return HelperRow{simulatedBattery ? tr("Charge Control isn’t available with a simulated battery")
                                      : tr("Charge Control isn’t available on this laptop"),
                     noChargeControlText(simulatedBattery), std::nullopt, HelperRow::Action::none};
  // No default case, so that a compiler can warn when ServiceStatus gains a value. The last two
  // values leave the switch and share the install row built below it.
  switch (helper) {
    case ServiceStatus::enabled: return std::nullopt;
    case ServiceStatus::requiresApproval:
      // The registration's own password prompt is up; there is nothing to open.
      return HelperRow{tr("Approve the Avrine helper"),
                       tr("Enter your password in the authentication dialog to install the helper. Avrine can control "
                          "charging once you approve."),
                       std::nullopt, HelperRow::Action::none};
    case ServiceStatus::notRegistered:
    case ServiceStatus::notFound: break;
  }
  std::string detail =
      tr("Charge Control needs a small helper that runs in the background with permission to switch charging on and "
         "off. It accepts commands only from Avrine running under your account. It puts charging back as it found it "
         "as soon as Avrine quits, or within 10 minutes if Avrine crashes or stops responding.");
  if (buildFolderApp)
    detail += " " + tr("From this build, Avrine installs its helper into /usr/local/libexec/avrine with a systemd unit "
                       "that serves only %@.",
                       {buildFolderApp->string()});
  return HelperRow{tr("Install the Avrine helper"), std::move(detail), tr("Install…"), HelperRow::Action::install};
}

bool isChargeControlOn(const ChargeSettings& charge, bool consent) { return charge.enabled && consent; }

// The order of the tests matters. The user's own setting and consent win over whatever the
// controller last reported. After that, a controller that still says Off while the setting is on
// hasn't begun yet, which reads as "Starting…". Statuses without a line of their own give an empty
// string.
std::string statusLine(const ChargeSettings& charge, bool consent, const ChargeControlStatus& status,
                       const ChargeRestore& restore) {
  if (!isChargeControlOn(charge, consent)) return tr("Off: %@.", {restoredChargingText(restore)});
  if (const auto* c = std::get_if<ChargeControlStatus::Charging>(&status.value))
    return tr("Charging to %lld%", {std::int64_t(c->limit)});
  if (std::holds_alternative<ChargeControlStatus::Off>(status.value)) return tr("Starting…");
  return StatusText::chargeControlLine(status).value_or(std::string());
}

std::optional<std::string> heldExplanation(const ChargeControlStatus& status, const std::optional<Reading>& reading) {
  const auto* held = std::get_if<ChargeControlStatus::Held>(&status.value);
  // The explanation is for a battery strictly above its limit: with a limit of 80 it appears at 85
  // but not at 80. The checks run from left to right, so the reading and its percentage are looked
  // at only once they are known to exist.
  if (!held || !reading || !reading->osPercent || held->limit >= *reading->osPercent) return std::nullopt;
  const auto limit = std::int64_t(held->limit);
  return tr(
      "The battery is at %lld%, above your %lld% limit. Avrine won’t charge until it drops below %lld%, then stops at "
      "%lld%. To come down to %lld% while plugged in, turn on “Discharge to the limit while plugged in” below.",
      {*reading->osPercent, limit, std::int64_t(held->resumeBelow), limit, limit});
}

int limitFromSlider(double value) {
  // Snaps to the step first and clamps afterwards, so that rounding can't carry the result out of
  // the permitted range. With a step of 5, for instance, 83 becomes 16.6 steps, then 17, then 85.
  const double stepped = cal::roundHalfAwayFromZero(value / kLimitStep) * kLimitStep;
  return static_cast<int>(
      std::clamp(stepped, double(ChargeSettings::kMinimumLimit), double(ChargeSettings::kMaximumLimit)));
}

std::string limitText(int limit) { return tr("%lld%", {std::int64_t(limit)}); }

// Shows the level the battery may sink to, not the width of the band: a limit of 80 with a sailing
// of 5 reads 75%. The level shown doesn't go below 20, so 24 with 10 reads 20%. Zero means there
// is no band at all.
std::string sailingValue(int limit, int sailing) {
  if (sailing == 0) return tr("Off");
  return tr("%lld%", {std::int64_t(std::max(limit - sailing, 20))});
}

// Works in seconds, 300 to a step: 4000 is 13.3 steps and becomes 3900, while 450 lies exactly
// halfway and goes up to 600.
double roundedToFiveMinutes(double seconds) { return cal::roundHalfAwayFromZero(seconds / 300) * 300; }

std::string limitNote(int limit, std::optional<double> fullChargeLife, const ChargeRestore& restore) {
  // At 100 the battery is told to charge fully: thresholds set before come back only when Charge Control
  // is turned off (or Avrine quits), not while it charges to 100.
  if (limit > 99 && restore.kind != ChargeRestore::Kind::normal)
    return tr("At 100% Avrine sets no limit: the battery charges fully, past your own charge thresholds too, "
              "while Charge Control is on.");
  // Without a known full-charge life there is nothing to compare, so this general note then shows
  // at lower limits too.
  if (!fullChargeLife || limit > 99)
    return tr("At 100% there’s no limit: the battery charges fully, as the system does by default.");
  // The life is scaled in proportion to the limit, and each side is rounded on its own. A
  // full-charge life of 18000 seconds at a limit of 80 gives 14400, so the note compares 4 hours
  // with 5.
  return tr("At %lld% a full charge lasts about %@ instead of %@, at your usual draw.",
            {std::int64_t(limit), StatusText::durationText(roundedToFiveMinutes(*fullChargeLife * limit / 100)),
             StatusText::durationText(roundedToFiveMinutes(*fullChargeLife))});
}

std::array<int, 7> orderedWeekdays(int firstWeekday) {
  std::array<int, 7> days{};
  // Shifts to a zero-based day, wraps and shifts back: starting from 2 the result is 2, 3, 4, 5,
  // 6, 7, 1. The remainder of a negative number is negative in C++, hence the added 7 and the
  // second remainder; a start of 0 gives -1, then 6, and so day 7 instead of an invalid one.
  for (int i = 0; i < 7; ++i) days[static_cast<std::size_t>(i)] = ((firstWeekday - 1 + i) % 7 + 7) % 7 + 1;
  return days;
}

// Weekday and time are both read through the calendar that found the target, so the text can't
// name a day from a different time zone than the calculation used.
std::optional<std::string> nextTargetText(const TopUpSchedule& schedule, Date now, const cal::Calendar& calendar) {
  const auto target = nextTarget(schedule, now, calendar);
  if (!target) return std::nullopt;
  return tr("Next: full by %@.", {calendar.weekdayName(calendar.weekday(*target)) + " " + calendar.shortTime(*target)});
}

// Places the progress in the middle of the current step, counted in steps and not as a fraction of
// the whole: a step with the value 2 gives 2.5.
double calibrationProgress(CalibrationStep step) { return static_cast<int>(step) + 0.5; }

// Wraps the bare step in a full status so that the wording comes from the same function that
// statusLine uses.
std::string calibrationLine(CalibrationStep step) {
  return StatusText::chargeControlLine(ChargeControlStatus::calibrating(step)).value_or(std::string());
}

std::string heatThresholdText(double celsius, const std::string& locale) {
  return Phrases::temperatureText(celsius, 0, locale);
}

std::string lowPowerNote(const ChargeHardware& hardware) {
  // This test has to come first, as the platform_profile text below dereferences the profile.
  if (!hardware.lowPowerProfile) return tr("This laptop has no power profile to switch, so this does nothing here.");
  if (hardware.lowPowerSwitch == "platform_profile")
    return tr("Avrine switches the firmware’s platform profile to “%@”.", {*hardware.lowPowerProfile});
  // power-profiles-daemon's profile, by the name the desktops give it.
  return tr("Avrine switches the power profile to Power Saver.");
}

std::vector<LightOption> lightOptions() {
  return {{ChargeLightMode::system, tr("Let the system decide")},
          {ChargeLightMode::showLimit, tr("Green at the limit, orange while charging")},
          {ChargeLightMode::off, tr("Off")}};
}

namespace {

// The threshold files this machine has, the end's first: "charge_stop_threshold and charge_start_threshold",
// or the end's alone.
std::string thresholdFilesText(const ChargeHardware& hardware) {
  // A copy, because the partition below reorders the list and the hardware description is const.
  std::vector<std::string> files = hardware.thresholdFiles;
  // Drivers name the upper threshold either "end" or "stop", so both words count.
  const auto isEnd = [](const std::string& f) {
    return f.find("end") != std::string::npos || f.find("stop") != std::string::npos;
  };
  // {"charge_start_threshold", "charge_stop_threshold"} comes out with the stop file first. Being
  // stable, the partition leaves files within each group in their given order.
  std::stable_partition(files.begin(), files.end(), isEnd);
  if (files.size() == 1) return files.front();
  if (files.size() == 2) return tr("%@ and %@", {files[0], files[1]});
  // Reached with no files or more than two, where the common kernel names stand in for a list.
  return tr("charge_control_end_threshold and charge_control_start_threshold");
}

}  // namespace

// Speaks up only when chargeRestore finds thresholds to put back. Other kinds of restore give no
// note.
std::optional<std::string> thresholdsSetElsewhereNote(const ChargeHardware& hardware, bool helperEnabled,
                                                      std::optional<bool> helperSays) {
  if (chargeRestore(hardware, helperEnabled, helperSays).kind != ChargeRestore::Kind::ownThresholds)
    return std::nullopt;
  return tr(
      "Something else had already set a charge limit on this laptop (the desktop or your system’s tools). Avrine "
      "puts it back when you turn Charge Control off or quit.");
}

// Lists the system settings the user is asked to agree to, one row for each. The first row depends
// on how charging is controlled. The discharge and Power Saver rows are present in every case,
// whereas the light's row needs a charge light.
std::vector<ConsentRow> consentRows(const ChargeHardware& hardware) {
  std::vector<ConsentRow> rows{
      hardware.chargeVia == "thresholds"
          ? ConsentRow{tr("Charge limit"), thresholdFilesText(hardware)}
          : ConsentRow{tr("Charging on/off"), tr("charge_behaviour: inhibit-charge or auto")},
      {tr("Running on battery while plugged in"),
       tr("charge_behaviour: force-discharge, only for “Discharge to the limit while plugged in” and calibration")}};
  if (hardware.chargeLight)
    rows.push_back({tr("Charge light"), tr("the light’s color, only if you choose a light mode")});
  // The general wording stays when no profile is known. Otherwise the row names the exact change,
  // such as "platform_profile: low-power" or "powerprofilesctl set power-saver".
  std::string profile = tr("the power profile, only if you turn that option on");
  if (hardware.lowPowerProfile) {
    const std::string how = hardware.lowPowerSwitch == "platform_profile"
                                ? "platform_profile: " + *hardware.lowPowerProfile
                                : "powerprofilesctl set " + *hardware.lowPowerProfile;
    profile = tr("%@, only if you turn that option on", {how});
  }
  rows.push_back({tr("Power Saver"), profile});
  return rows;
}

}  // namespace avrine::ChargingContent

namespace avrine::ChargingContent {
// Ends in a colon because the rows of consentRows are meant to follow it. Both test chargeVia in
// the same way, so the introduction and the first row name the same mechanism.
std::string consentIntro(const ChargeHardware& hardware) {
  if (hardware.chargeVia == "thresholds")
    return L10n::tr(
        "Avrine will set your limit in your battery’s charge thresholds in the kernel. It changes only these "
        "settings, and nothing else:");
  return L10n::tr(
      "Avrine will switch charging on and off through your battery’s charge behaviour in the kernel to hold your "
      "limit. It changes only these settings, and nothing else:");
}

// Only the thresholds wording uses restore, since earlier threshold values may have to come back.
// With switching, the text promises normal charging and needs no value filled in.
std::string consentNote(const ChargeHardware& hardware, const ChargeRestore& restore) {
  if (hardware.chargeVia == "thresholds")
    return L10n::tr(
        "The thresholds keep your limit while Avrine runs and while the laptop sleeps. Turning Charge Control off or "
        "quitting Avrine puts them back at once: %@. If Avrine crashes or stops responding, the battery keeps your "
        "limit until the helper puts them back, within 10 minutes.",
        {restoredChargingText(restore)});
  return L10n::tr(
      "Only the running Avrine switches charging: while the laptop sleeps, charging stays as it was switched. "
      "Turning Charge Control off or quitting Avrine turns normal charging back on at once. If Avrine crashes or "
      "stops responding, the helper turns it back on within 10 minutes.");
}
}  // namespace avrine::ChargingContent
