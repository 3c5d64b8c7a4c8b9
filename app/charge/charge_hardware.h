#pragma once

#include <optional>
#include <string>
#include <vector>

namespace avrine {

// What this machine offers charge control beyond holding and releasing charging: a charge light that
// the helper can set, and the power profile that Low Power Mode switches to. The program finds it out
// from the platform; the charging page and its consent sheet say only what is true of it.
struct ChargeHardware {
  bool chargeLight = false;
  // "power-saver" (power-profiles-daemon), "low-power" or "quiet" (the firmware's platform profile);
  // none when there is no power profile to switch.
  std::optional<std::string> lowPowerProfile;
  // Who switches it: "powerprofilesctl" or "platform_profile".
  std::optional<std::string> lowPowerSwitch;
  // How the helper holds charging: the battery's charge "thresholds", its "charge_behaviour", or "none"
  // when the battery's driver offers neither (then there is nothing to install the helper for).
  std::string chargeVia = "charge_behaviour";
  // With thresholds: the names of the files this machine has ("charge_control_end_threshold", or the
  // older "charge_stop_threshold" and "charge_start_threshold"; some have an end only).
  std::vector<std::string> thresholdFiles = {};
  // A limit was set before by something else (the desktop, the distribution's tools); the helper gives it
  // back whenever it lets go.
  bool thresholdsSetElsewhere = false;
  // That limit, where the app read it itself from thresholds the helper had not changed yet: what the
  // helper gives back when it lets go (the first battery's end and, where it has one, its start).
  std::optional<int> foundEnd = std::nullopt;
  std::optional<int> foundStart = std::nullopt;
  // No battery of this machine could be read, so the app shows the simulated one: there is nothing whose
  // charging could be controlled, whatever the driver offers.
  bool simulatedBattery = false;

  bool operator==(const ChargeHardware&) const = default;
};

}  // namespace avrine
