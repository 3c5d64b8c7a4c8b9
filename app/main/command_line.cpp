#include "app/main/command_line.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <sstream>

#include "app/core/intent_declarations.h"

namespace avrine {

namespace {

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
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    result.exitCode = 0;
    result.output = intentCommandHelp(appIntentDeclarations());
    return result;
  }
  auto parsed = avrine::parseIntentCommand(appIntentDeclarations(), words);
  if (auto* problem = std::get_if<std::string>(&parsed)) {
    result.exitCode = 2;
    result.outputIsError = true;
    result.output = "avrine do: " + *problem + "\n";
    return result;
  }
  result.commandLine.intent = std::get<IntentRequest>(std::move(parsed));
  return result;
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "do") return parseIntentCommand(argc, argv);
  ParsedCommandLine result;
  CommandLine& cl = result.commandLine;
  if (argc == 2 && std::string_view(argv[1]) == "shortcuts") {
    cl.shortcuts = true;
    return result;
  }

  CLI::App app(
      "Avrine: how long the battery lasts, what uses it, and charging under your control.\n"
      "  avrine do ACTION [PARAMETER=VALUE ...]  runs an action in the running app (avrine do --help)\n"
      "  avrine shortcuts                        lists the ready-made shortcuts",
      "avrine");
  app.set_version_flag("--version", std::string("avrine ") + AVRINE_VERSION, "Print the version and exit");
  app.add_flag("--once", cl.once, "Take one sample, print it and exit");
  app.add_flag("--diagnose", cl.diagnose, "Print what Avrine finds on this machine as JSON and exit");
  app.add_flag("--headless", cl.headless, "Run without windows or tray item; print one status line per sample");
  std::string scenario;
  auto* simulate = app.add_option("--simulate", scenario, "Use the simulated battery, optionally with a scenario")
                       ->expected(0, 1)
                       ->type_name("SCENARIO");
  std::string sysfsRoot;
  auto* root = app.add_option("--sysfs-root", sysfsRoot, "Read the power supplies under DIR instead of /sys")
                   ->envname("AVRINE_SYSFS_ROOT")
                   ->type_name("DIR");

  int seedDays = 0;
  auto* seed = app.add_option("--seed-history", seedDays,
                              "Fill the history with DAYS days of the simulated machine (needs --simulate)")
                   ->check(CLI::Range(1, 365))
                   ->type_name("DAYS");

  // Only URLs: a stray word is a mistake, not something to hand to the running app.
  const CLI::Validator isURL(
      [](std::string& value) -> std::string {
        const auto colon = value.find(':');
        bool ok = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(value[0]));
        for (std::size_t i = 1; ok && i < colon; ++i) {
          const char c = value[i];
          ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }
        return ok ? std::string() : "not a URL: " + value;
      },
      "URL");
  app.add_option("url", cl.urls, "Open avrine:// URLs (avrine://refresh takes a sample, others open the window)")
      ->check(isURL)
      ->type_name("URL");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    result.exitCode = app.exit(e, out, err);
    result.outputIsError = *result.exitCode != 0;
    result.output = result.outputIsError ? err.str() : out.str();
    return result;
  }
  if (simulate->count() > 0) cl.simulate = scenario;
  if (seed->count() > 0) {
    // A made-up past belongs to the simulated machine only, never to a real battery's history.
    if (!cl.simulate) {
      result.exitCode = 2;
      result.outputIsError = true;
      result.output = "--seed-history needs --simulate\n";
      return result;
    }
    cl.seedHistoryDays = seedDays;
  }
  if (root->count() > 0 && !sysfsRoot.empty()) cl.sysfsRoot = sysfsRoot;
  return result;
}

}  // namespace avrine
