/*
 * Picks between the power profile tool and the firmware's profile file, then reports that choice
 * or carries it out. lowPowerTarget() and set() both test for an executable tool first and the
 * file second, and they look afresh on each call, so they agree as long as the system has not
 * changed in between.
 */
#include "platform/system/low_power_mode_switch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace avrine {

namespace {

bool hasPowerProfilesCtl(const LowPowerModeSwitch::Settings& settings) {
  return ::access(settings.powerProfilesCtl.c_str(), X_OK) == 0;
}

}  // namespace

std::string firmwareLowPowerProfile(const std::filesystem::path& platformProfile) {
  std::ifstream in(platformProfile.parent_path() / "platform_profile_choices");
  std::stringstream ss;
  ss << in.rdbuf();
  // The added spaces let the first and last words match as whole words: "quiet balanced" becomes "
  // quiet balanced ". A file that cannot be read leaves only spaces, which selects "low-power".
  std::string choices = " " + ss.str() + " ";
  for (auto& c : choices)
    if (c == '\n' || c == '\t') c = ' ';
  return choices.find(" low-power ") == std::string::npos && choices.find(" quiet ") != std::string::npos
             ? "quiet"
             : "low-power";
}

std::optional<LowPowerModeSwitch::Target> LowPowerModeSwitch::lowPowerTarget(const Settings& settings) {
  if (hasPowerProfilesCtl(settings)) return Target{settings.powerProfilesCtl.filename().string(), "power-saver"};
  if (::access(settings.platformProfile.c_str(), F_OK) != 0) return std::nullopt;
  return Target{"platform_profile", firmwareLowPowerProfile(settings.platformProfile)};
}

LowPowerModeSwitch::Outcome LowPowerModeSwitch::set(bool on) {
  // Once the tool is found its outcome is final; a failed run does not fall back to the firmware
  // file.
  if (hasPowerProfilesCtl(settings_)) {
    const auto o =
        runner_.run(settings_.powerProfilesCtl.string(), {"set", on ? "power-saver" : "balanced"}, settings_.timeLimit);
    return {o.started, o.launchError, o.status, settings_.powerProfilesCtl.filename().string()};
  }
  return writePlatformProfile(on);
}

LowPowerModeSwitch::Outcome LowPowerModeSwitch::writePlatformProfile(bool on) {
  const auto& path = settings_.platformProfile;
  if (::access(path.c_str(), F_OK) != 0)
    return {false,
            "no power profile to switch: neither " + settings_.powerProfilesCtl.string() + " nor " + path.string(), 0,
            ""};
  const std::string profile = on ? firmwareLowPowerProfile(path) : "balanced";
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return {false, "cannot write " + path.string() + ": " + std::strerror(errno), 0, ""};
  // The name must go out in a single write, so a partial write counts as failure.
  const bool ok = ::write(fd, profile.data(), profile.size()) == static_cast<ssize_t>(profile.size());
  // Saved before close(), which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (!ok) return {false, "cannot write " + path.string() + ": " + std::strerror(error), 0, ""};
  return {true, "", 0, "platform_profile"};
}

}  // namespace avrine
