#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process/child_process.h"

namespace avrine {

// The firmware profile that saves power: "quiet" where the firmware offers that and no "low-power" (read
// from platform_profile_choices beside `platformProfile`), else "low-power".
std::string firmwareLowPowerProfile(const std::filesystem::path& platformProfile);

// Switches the system's Low Power Mode through the power profile: power-profiles-daemon's command-line
// tool when it is installed ("power-saver" or "balanced"), else the firmware's platform_profile
// ("low-power", or "quiet" where that is what the firmware offers; "balanced").
class LowPowerModeSwitch {
 public:
  struct Settings {
    std::filesystem::path powerProfilesCtl = "/usr/bin/powerprofilesctl";
    std::filesystem::path platformProfile = "/sys/firmware/acpi/platform_profile";
    double timeLimit = 10;  // seconds the tool may run before it is stopped
  };

  // How one switch went.
  struct Outcome {
    bool started = false;
    std::string launchError;  // why nothing ran
    int status = 0;           // exit status (the stopping signal's number for a stopped tool)
    std::string program;      // what did the switching, for the reply's error text
  };

  // What switching Low Power Mode on means on this system: who switches and to which profile.
  struct Target {
    std::string program;  // "powerprofilesctl" or "platform_profile"
    std::string profile;  // "power-saver", "low-power" or "quiet"
    bool operator==(const Target&) const = default;
  };

  // Where set(true) would switch to, found the way set() finds it; none when the system has neither
  // power-profiles-daemon's tool nor a platform profile. Reads only.
  static std::optional<Target> lowPowerTarget(const Settings& settings);

  LowPowerModeSwitch(ChildProcessRunner& runner, Settings settings) : runner_(runner), settings_(std::move(settings)) {}

  // Blocks until the tool has ended (at most the time limit and the stop that follows).
  Outcome set(bool on);

  const Settings& settings() const { return settings_; }

 private:
  Outcome writePlatformProfile(bool on);
  ChildProcessRunner& runner_;
  Settings settings_;
};

}  // namespace avrine
