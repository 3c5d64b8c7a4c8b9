#include "platform/system/low_power_mode_switch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace avrine {

LowPowerModeSwitch::Outcome LowPowerModeSwitch::set(bool on) {
  if (::access(settings_.powerProfilesCtl.c_str(), X_OK) == 0) {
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
  std::string profile = "balanced";
  if (on) {
    std::ifstream in(path.parent_path() / "platform_profile_choices");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string choices = " " + ss.str() + " ";
    profile = choices.find(" low-power") == std::string::npos && choices.find(" quiet") != std::string::npos
                  ? "quiet"
                  : "low-power";
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return {false, "cannot write " + path.string() + ": " + std::strerror(errno), 0, ""};
  const bool ok = ::write(fd, profile.data(), profile.size()) == static_cast<ssize_t>(profile.size());
  const int error = errno;
  ::close(fd);
  if (!ok) return {false, "cannot write " + path.string() + ": " + std::strerror(error), 0, ""};
  return {true, "", 0, "platform_profile"};
}

}  // namespace avrine
