#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace avrine {

// The settings of the helper's unit, given on its command line.
struct HelperOptions {
  std::filesystem::path socket;                   // where to listen
  uid_t allowedUid = 0;                           // the user who registered the helper
  std::filesystem::path appPath;                  // the installed app: the only program served
  std::optional<std::filesystem::path> simState;  // the simulated controller's state file, instead of the battery
  std::filesystem::path sysfsRoot = "/sys";       // the battery's charge behaviour and the platform profile
  // What the helper keeps between runs: the charge thresholds the batteries had before it changed them.
  std::filesystem::path stateDirectory = std::string("/var/lib/") + AVRINE_HELPER_ID;
  std::filesystem::path powerProfilesCtl = "/usr/bin/powerprofilesctl";
  double watchdogSeconds = 600;
  double watchdogRetrySeconds = 60;
  double stopSeconds = 10;  // how long termination waits for the restore before exiting anyway
};

struct ParsedHelperOptions {
  std::optional<HelperOptions> options;  // none: exit with exitCode after printing message
  int exitCode = 0;
  std::string message;
};

ParsedHelperOptions parseHelperOptions(int argc, const char* const* argv);

}  // namespace avrine
