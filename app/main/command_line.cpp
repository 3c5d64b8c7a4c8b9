/*
 * Turns the program's arguments into a command line to run, or into text and an exit code to leave
 * with. The `do` and `shortcuts` forms are taken off first, because their words are not options;
 * the rest goes through CLI11 and then through checks that compare the options with each other and
 * with the scenarios on disk. Nothing is printed here: the caller looks at exitCode first, and
 * only when it is unset does commandLine count.
 */
#include "app/main/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <sstream>

#include "app/core/intent_declarations.h"
#include "platform/power/power_backend.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

constexpr const char* kWhatToType =
    "Type “avrine --help” for the options, “avrine do --help” for the actions of the running app.\n";

ParsedCommandLine usageError(const std::string& problem) {
  ParsedCommandLine result;
  result.exitCode = 2;
  result.outputIsError = true;
  result.output = "avrine: " + problem + "\n" + kWhatToType;
  return result;
}

// A URL of any scheme: letters, digits, "+", "-" and "." before the colon, a letter first.
bool isURL(const std::string& value) {
  const auto colon = value.find(':');
  bool ok = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(value[0]));
  for (std::size_t i = 1; ok && i < colon; ++i) {
    const char c = value[i];
    // The cast keeps bytes of UTF-8 text from reaching isalnum as negative numbers, which is
    // undefined behaviour.
    ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  return ok;
}

// A scenario given as a path is read as it stands; a name must be one of these.
bool namesAFile(const std::string& scenario) {
  return scenario.find('/') != std::string::npos || scenario.ends_with(".json");
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// `avrine do`: the words after it name an action of the running app, not options of this program.
ParsedCommandLine parseIntentCommand(int argc, const char* const* argv) {
  ParsedCommandLine result;
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    // Never a PARAMETER=VALUE word, so it may stand anywhere after `do`.
    if (std::string_view(argv[i]) == "--json")
      result.commandLine.intentJSON = true;
    else
      words.emplace_back(argv[i]);
  }
  // Help counts only as the sole word left after --json is taken out; `avrine do ACTION --help`
  // passes --help on to the action's own parsing.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    result.exitCode = 0;
    result.output = intentCommandHelp(appIntentDeclarations());
    return result;
  }
  // The namespace must be spelled out: a bare name would find this function, which hides the outer
  // one that takes declarations and words.
  auto parsed = avrine::parseIntentCommand(appIntentDeclarations(), words);
  if (auto* problem = std::get_if<std::string>(&parsed)) {
    result.exitCode = 2;
    // With --json the mistake stays on standard output, as outputIsError is left false, so a
    // script reads one stream; the exit code is 2 either way.
    if (result.commandLine.intentJSON) {
      // The action as the user named it, when it is one.
      const IntentDeclaration* d = words.empty() ? nullptr : findDeclaration(appIntentDeclarations(), words[0]);
      result.output = intentErrorJSON(d ? d->command() : "", *problem) + "\n";
    } else {
      result.outputIsError = true;
      result.output = "avrine do: " + *problem + "\n";
    }
    return result;
  }
  result.commandLine.intent = std::get<IntentRequest>(std::move(parsed));
  return result;
}

}  // namespace

// With the error code passed in, a folder that is missing or cannot be opened gives an empty list
// instead of an exception. Directory order is unspecified, hence the sort.
std::vector<std::string> simulatedScenarios(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "do") return parseIntentCommand(argc, argv);
  ParsedCommandLine result;
  CommandLine& cl = result.commandLine;
  // Only the bare word matches. `avrine shortcuts x` falls through to CLI11, where “shortcuts” is
  // taken as a URL and refused.
  if (argc == 2 && std::string_view(argv[1]) == "shortcuts") {
    cl.shortcuts = true;
    return result;
  }

  // Read before the options are declared, since the help text of --simulate lists the names; the
  // check after parsing uses the same list.
  const auto scenarios = simulatedScenarios(L10n::resourceDirectory() / "scenarios");
  CLI::App app(
      "Avrine: how long the battery lasts, what uses it, and charging under your control.\n"
      "  avrine do ACTION [PARAMETER=VALUE ...]  runs an action in the running app (avrine do --help)\n"
      "  avrine shortcuts                        lists the actions as you run them",
      "avrine");
  // The actions, so that the manual lists them too (it is made from this help).
  std::string actions = "Actions of avrine do (avrine do --help tells their parameters):\n";
  for (const auto& d : appIntentDeclarations()) {
    std::string line = "  " + d.command();
    // Pads the titles to column 28 but keeps at least two spaces: a line of 12 characters grows to
    // 28, one of 32 to 34.
    line.resize(std::max<std::size_t>(line.size() + 2, 28), ' ');
    actions += line + L10n::tr(d.title) + "\n";
  }
  app.footer(actions + "Exit status: 0 done, 1 failed, 2 a mistake in the command line.");
  app.set_version_flag("--version", std::string("avrine ") + AVRINE_VERSION, "Print the version and exit");
  app.add_flag("--once", cl.once, "Take one sample, print it and exit");
  app.add_flag("--diagnose", cl.diagnose, "Print what Avrine finds on this machine as JSON and exit");
  app.add_flag("--headless", cl.headless, "Run without windows or tray item; print one status line per sample");
  std::string scenario;
  // The value is optional, so a bare --simulate leaves the text empty; count() tells that apart
  // from the option not being given.
  auto* simulate = app.add_option("--simulate", scenario,
                                  "Use the simulated battery, with --simulate=SCENARIO one of " +
                                      (scenarios.empty() ? std::string("none found") : joined(scenarios)) +
                                      " (default " + kDefaultScenario + ") or the path of a scenario's .json file")
                       ->expected(0, 1)
                       ->type_name("SCENARIO");
  std::string sysfsRoot;
  auto* root = app.add_option("--sysfs-root", sysfsRoot, "Read the power supplies under DIR instead of /sys")
                   ->envname("AVRINE_SYSFS_ROOT")
                   ->type_name("DIR");

  int seedDays = 0;
  // Both ends are allowed. 0 or 366 makes the parse throw, which ends as a usage error like other
  // bad values.
  auto* seed = app.add_option("--seed-history", seedDays,
                              "Fill the history with DAYS days of the simulated machine (needs --simulate)")
                   ->check(CLI::Range(1, 365))
                   ->type_name("DAYS");

  // Checked below rather than by CLI11, so that a stray word is told in words of its own.
  std::vector<std::string> urls;
  app.add_option("URL", urls, "avrine:// URLs to open (avrine://refresh takes a sample, others open the window)")
      ->type_name("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions too, with exit code 0. Its own nonzero
    // codes are dropped in favour of 2, the status the footer promises for a mistake.
    if (e.get_exit_code() != 0) return usageError(e.what());
    std::ostringstream out, err;
    result.exitCode = app.exit(e, out, err);
    result.output = out.str();
    return result;
  }
  for (const auto& url : urls)
    if (!isURL(url)) return usageError("“" + url + "” is neither an option nor an avrine:// URL.");
  cl.urls = std::move(urls);
  // Only a bare name is held against the list; a path passes here without a look at whether the
  // file exists.
  if (simulate->count() > 0 && !scenario.empty() && !namesAFile(scenario) &&
      std::find(scenarios.begin(), scenarios.end(), scenario) == scenarios.end())
    return usageError("there is no scenario “" + scenario + "”; the scenarios are " +
                      (scenarios.empty() ? std::string("missing") : joined(scenarios)) + ".");
  // Set even when the text is empty, which asks for the default scenario. It has to come before
  // the seeding check, which reads cl.simulate.
  if (simulate->count() > 0) cl.simulate = scenario;
  if (seed->count() > 0) {
    // A made-up past belongs to the simulated machine only, never to a real battery's history.
    if (!cl.simulate) return usageError("--seed-history needs --simulate.");
    cl.seedHistoryDays = seedDays;
  }
  // An empty value leaves sysfsRoot unset, and so means the real /sys.
  if (root->count() > 0 && !sysfsRoot.empty()) cl.sysfsRoot = sysfsRoot;
  return result;
}

}  // namespace avrine
