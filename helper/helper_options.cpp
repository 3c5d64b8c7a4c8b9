/*
 * Turns the helper's command line into a HelperOptions, or into a message and an exit code when
 * there is nothing to run. Defaults are loaded into local variables, the parser overwrites those
 * that were given, and the results are copied back only after the whole line was accepted.
 */
#include "helper/helper_options.h"

#include <CLI/CLI.hpp>

#include "shared/helper/helper_protocol.h"

namespace avrine {

ParsedHelperOptions parseHelperOptions(int argc, const char* const* argv) {
  HelperOptions o;
  o.socket = defaultHelperSocketPath();
  CLI::App app{
      "avrine-helper: the privileged charge helper of Avrine. systemd starts it from its unit; it\n"
      "serves the one user's app on a Unix socket and sets the battery's charge thresholds."};
  app.footer(
      "Setup (as root, through pkexec, which names the user served):\n"
      "  avrine-helper --setup install --app-path APP\n"
      "      from a build folder: copies the helper to /usr/local/libexec/avrine, writes its systemd unit\n"
      "      and the drop-in naming the user and APP, then enables and starts the unit\n"
      "  avrine-helper --setup enable\n"
      "      as packaged: writes the drop-in naming the user, then enables and starts the packaged unit\n"
      "  avrine-helper --setup remove\n"
      "      stops and disables the unit and removes the drop-in, and what an install from a build\n"
      "      folder wrote; the package's own files stay\n"
      "The app runs these for you from its setup window and its Charging page.");
  // Paths are parsed as strings that start with the defaults, so the help can show them and an
  // option not given keeps its value. The socket default must be set before this line copies it.
  std::string socket = o.socket.string(), appPath, simState, sysfs = o.sysfsRoot.string(),
              ctl = o.powerProfilesCtl.string(), state = o.stateDirectory.string();
  // Signed and wider than uid_t, so that -1 or 4294967295 is refused by the range check instead of
  // wrapping. The latter equals uid_t(-1), which system calls take as "no user".
  std::int64_t uid = -1;
  app.add_option("--socket", socket, "Unix socket to listen on")->capture_default_str();
  app.add_option("--allowed-uid", uid, "the only user whose app is served")
      ->required()
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{4294967294}));
  app.add_option("--app-path", appPath, "the installed app executable; no other program is served")->required();
  app.add_option("--sim-state", simState, "use the simulated controller kept in this state file");
  app.add_option("--sysfs-root", sysfs, "root of the sysfs tree")->capture_default_str();
  app.add_option("--state-dir", state, "where the charge thresholds found before the first change are kept")
      ->capture_default_str();
  app.add_option("--powerprofilesctl", ctl, "power-profiles-daemon's tool")->capture_default_str();
  // The three durations are bound straight to the options; zero and negative values are refused.
  app.add_option("--watchdog-seconds", o.watchdogSeconds, "restore the defaults this long after the last heartbeat")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--watchdog-retry-seconds", o.watchdogRetrySeconds, "retry a failed watchdog restore this often")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--stop-seconds", o.stopSeconds, "on SIGTERM, wait this long for the restore before exiting")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  try {
    // Asking for help also arrives as a ParseError, with exit code 0, which is why the handler
    // chooses between the help text and the error text.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    ParsedHelperOptions failed;
    failed.exitCode = e.get_exit_code();
    failed.message = e.get_exit_code() == 0 ? app.help() : std::string(e.what()) + "\n";
    return failed;
  }
  o.socket = socket;
  // Loses nothing: the option is required and its range fits uid_t.
  o.allowedUid = static_cast<uid_t>(uid);
  o.appPath = appPath;
  // An empty path counts as not given. The presence of this value is what makes helperMain choose
  // the simulated controller.
  if (!simState.empty()) o.simState = simState;
  o.sysfsRoot = sysfs;
  o.powerProfilesCtl = ctl;
  o.stateDirectory = state;
  return {o, 0, ""};
}

}  // namespace avrine
