#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/intents/intent.h"

namespace avrine {

// What the user asked for when starting `avrine`.
struct CommandLine {
  bool once = false;      // take one sample and exit
  bool diagnose = false;  // print what the program sees as JSON and exit
  bool headless = false;  // no windows or tray item even where there is a display
  // Set by --simulate: run on the simulated battery; the text names a scenario (empty: the default one).
  std::optional<std::string> simulate{};
  // Where /sys is read from (--sysfs-root, else $AVRINE_SYSFS_ROOT); none for the real one.
  std::optional<std::filesystem::path> sysfsRoot{};
  // Set by --seed-history: fill the history with this many days of the simulated machine first.
  std::optional<int> seedHistoryDays{};
  // URLs of the app's scheme to open ("avrine://refresh"), handed to the running app when there is one.
  std::vector<std::string> urls{};
  // `avrine do ACTION [PARAMETER=VALUE ...]`: the checked action to hand to the running app.
  std::optional<IntentRequest> intent{};
  // `avrine do --json`: print the answer with the action's value and its titles as JSON.
  bool intentJSON = false;
  // `avrine shortcuts`: list the ready-made shortcuts and exit.
  bool shortcuts = false;

  bool operator==(const CommandLine&) const = default;
};

// The outcome of reading the arguments: either a command line to run, or something to print before
// exiting at once (--help, --version, a mistake in the arguments).
struct ParsedCommandLine {
  CommandLine commandLine;
  std::optional<int> exitCode;  // set when the program is to exit right away
  std::string output;           // printed before exiting
  bool outputIsError = false;   // to standard error rather than standard output
};

// Reads the arguments. A mistake is exit code 2 with what is wrong and what the user may type; with
// `avrine do --json` the mistake is a JSON line on standard output.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

// The simulated battery's scenarios: the names of the .json files in `folder`, sorted.
std::vector<std::string> simulatedScenarios(const std::filesystem::path& folder);

}  // namespace avrine
