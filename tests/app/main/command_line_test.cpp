/*
 * Runs made-up argument lists through parseCommandLine and checks what comes back. A line that
 * parses leaves exitCode testing false and fills commandLine; a line answered on the spot, such as
 * help, version or a mistake, carries an exit code, a text in output, and outputIsError for the
 * stream it belongs on. Tables of cases cover the options, the messages and the `do` actions. The
 * fixture keeps AVRINE_SYSFS_ROOT of the surrounding shell away from the tests that compare whole
 * results; the action tests are a plain suite without it and look only at single fields.
 */
#include "app/main/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include "avrine_source_dir.h"

namespace avrine::test_command_line {
namespace {

// Takes the list by value, so putting the program name in front leaves the caller's table row
// untouched. The name counts towards argc: parse({"--once"}) passes two entries.
ParsedCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "avrine");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

// The variable is process-wide and feeds sysfsRoot, so one set by the developer would add a path
// to cases that expect none.
struct CommandLineTest : ::testing::Test {
  void SetUp() override {
    // Copied into a string before unsetenv, because the pointer from getenv need not stay valid
    // once the environment changes.
    if (const char* v = std::getenv("AVRINE_SYSFS_ROOT")) saved = v;
    unsetenv("AVRINE_SYSFS_ROOT");
  }
  void TearDown() override {
    if (saved) setenv("AVRINE_SYSFS_ROOT", saved->c_str(), 1);
  }
  // Holds no value when the variable was not set at all, and then TearDown has nothing to put
  // back.
  std::optional<std::string> saved;
};

TEST_F(CommandLineTest, OptionsFillTheCommandLine) {
  struct Case {
    std::vector<const char*> args;
    CommandLine expected;
  };
  // Fields a row leaves out keep their defaults, and the whole struct is compared, so a row also
  // fails when an option sets something it should not. Designated initializers must follow the
  // order in which the fields are declared. In `--simulate --once` the bare option must not take
  // the next word as its value, while --sysfs-root accepts its value either as the next word or
  // after `=`.
  const Case cases[] = {
      {{}, {}},
      {{"--once"}, {.once = true}},
      {{"--diagnose", "--headless"}, {.diagnose = true, .headless = true}},
      {{"--simulate"}, {.simulate = ""}},
      {{"--simulate=desk"}, {.simulate = "desk"}},
      {{"--simulate", "--once"}, {.once = true, .simulate = ""}},
      {{"--sysfs-root", "/tmp/sys"}, {.sysfsRoot = "/tmp/sys"}},
      {{"--sysfs-root=/srv/sys", "--headless", "--simulate=workday"},
       {.headless = true, .simulate = "workday", .sysfsRoot = "/srv/sys"}},
      {{"avrine://refresh"}, {.urls = {"avrine://refresh"}}},
      {{"--simulate=desk", "avrine://open", "avrine://panel"},
       {.simulate = "desk", .urls = {"avrine://open", "avrine://panel"}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.args);
    EXPECT_FALSE(parsed.exitCode) << parsed.output;
    // The first row has no arguments, so args[0] is read only after the empty check.
    EXPECT_EQ(parsed.commandLine, c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(CommandLineTest, SysfsRootFromTheEnvironmentUnlessGiven) {
  setenv("AVRINE_SYSFS_ROOT", "/fixtures/sys", 1);
  EXPECT_EQ(parse({}).commandLine.sysfsRoot, std::filesystem::path("/fixtures/sys"));
  // The variable is still /fixtures/sys here, which shows that the option wins over it.
  EXPECT_EQ(parse({"--sysfs-root", "/given"}).commandLine.sysfsRoot, std::filesystem::path("/given"));
  // The last argument, 1, lets setenv replace the value left from above; with 0 the old path would
  // stay.
  setenv("AVRINE_SYSFS_ROOT", "", 1);
  EXPECT_FALSE(parse({}).commandLine.sysfsRoot);
}

TEST_F(CommandLineTest, HelpAndVersionAnswerAndExit) {
  const auto version = parse({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_FALSE(version.outputIsError);
  EXPECT_EQ(version.output, std::string("avrine ") + AVRINE_VERSION + "\n");

  const auto help = parse({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_FALSE(help.outputIsError);
  for (const char* option : {"--version", "--help", "--once", "--diagnose", "--headless", "--simulate", "--sysfs-root"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

// Every answer of the command line itself: its exit code, where it goes, and what it says. A mistake is
// exit code 2 and says what the user may type; with `do --json` it is a JSON line on standard output.
TEST_F(CommandLineTest, AnswersAndMistakes) {
  struct Row {
    std::vector<const char*> args;
    int exitCode;
    bool toStderr;
    // Pieces that must each occur somewhere in the output, in any order; the rest of the text is
    // left open.
    std::vector<std::string> says;
  };
  const std::string whatToType = "Type “avrine --help” for the options, “avrine do --help” for the actions";
  // The last row puts --json after a bad parameter and still expects JSON on standard output, so
  // the form of the answer cannot be settled at the first mistake found. Its limit=120 lies
  // outside 50 to 100 and is refused while parsing.
  const Row rows[] = {
      {{"--version"}, 0, false, {std::string("avrine ") + AVRINE_VERSION + "\n"}},
      {{"--help"},
       0,
       false,
       {"--simulate", "SCENARIO", "one of desk, idle, workday (default workday)", "URL", "Actions of avrine do",
        "  get-battery-status", "  charge-control-toggle", "Exit status: 0 done, 1 failed, 2"}},
      {{"foo"}, 2, true, {"avrine: “foo” is neither an option nor an avrine:// URL.\n", whatToType}},
      {{"avrine://refresh", "stray"}, 2, true, {"“stray” is neither an option"}},
      {{"--bogus"}, 2, true, {"avrine: ", "--bogus", whatToType}},
      {{"--sysfs-root"}, 2, true, {"--sysfs-root", whatToType}},
      {{"--once=maybe"}, 2, true, {whatToType}},
      {{"--simulate=nosuch"},
       2,
       true,
       {"there is no scenario “nosuch”; the scenarios are desk, idle, workday.", whatToType}},
      {{"--seed-history=3"}, 2, true, {"avrine: --seed-history needs --simulate.\n", whatToType}},
      {{"do"}, 2, true, {"avrine do: Name an action. “avrine do --help” lists them.\n"}},
      {{"do", "charge-control-toggle"},
       2,
       true,
       {"avrine do: charge-control-toggle needs value=true or value=false.\n"}},
      {{"do", "--json"},
       2,
       false,
       {"{\"action\":null,\"error\":\"Name an action. “avrine do --help” lists them.\"}\n"}},
      {{"do", "--json", "charge-control-toggle"},
       2,
       false,
       {"{\"action\":\"charge-control-toggle\",\"error\":\"charge-control-toggle needs value=true or "
        "value=false.\"}\n"}},
      {{"do", "set-charge-limit", "limit=120", "--json"},
       2,
       false,
       {"{\"action\":\"set-charge-limit\",\"error\":\"limit must be a whole number from 50 to 100, not “120”.\"}\n"}},
  };
  for (const auto& row : rows) {
    // Joins the row's words so that a failure shows which command line caused it.
    std::string line;
    for (const char* a : row.args) line += std::string(a) + " ";
    const auto parsed = parse(row.args);
    EXPECT_EQ(parsed.exitCode, row.exitCode) << line << parsed.output;
    EXPECT_EQ(parsed.outputIsError, row.toStderr) << line;
    for (const auto& part : row.says)
      EXPECT_NE(parsed.output.find(part), std::string::npos) << line << "\n" << parsed.output;
  }
  // The help names the URLs plainly, not by their check's name.
  EXPECT_EQ(parse({"--help"}).output.find("URL:URL"), std::string::npos);
}

// A scenario named by path is read as it stands, whatever the folder holds; a name must be one there is.
TEST_F(CommandLineTest, ScenariosByNameOrPath) {
  // The order counts as well as the names. A scenario added to this folder changes this list, and
  // the texts expected above spell out the same three names.
  EXPECT_EQ(simulatedScenarios(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources" / "scenarios"),
            (std::vector<std::string>{"desk", "idle", "workday"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(simulatedScenarios("/nonexistent").empty());
  EXPECT_EQ(parse({"--simulate=/tmp/mine.json"}).commandLine.simulate, "/tmp/mine.json");
  // Accepted without a slash and without being one of the listed scenarios, whereas `nosuch` is
  // refused in AnswersAndMistakes. The test creates no such file, so parsing does not depend on
  // finding it.
  EXPECT_EQ(parse({"--simulate=mine.json"}).commandLine.simulate, "mine.json");
  EXPECT_EQ(parse({"--simulate=idle"}).commandLine.simulate, "idle");
}

}  // namespace
}  // namespace avrine::test_command_line

namespace avrine::test_command_line {
namespace {

// `do` and `shortcuts` lead the line; the words after `do` are the running app's action, checked here.
TEST(CommandLineActionsTest, DoAndShortcuts) {
  const auto d = parse({"do", "set-charge-limit", "limit=75"});
  EXPECT_FALSE(d.exitCode);
  // The typed action name becomes the request's own name, and the text 75 becomes a 64-bit
  // integer.
  EXPECT_EQ(d.commandLine.intent, (IntentRequest{"SetChargeLimit", {{"limit", std::int64_t{75}}}}));

  EXPECT_FALSE(d.commandLine.intentJSON);
  // --json stands before or after the action's words.
  for (std::vector<const char*> json : {std::vector<const char*>{"do", "--json", "set-charge-limit", "limit=75"},
                                        std::vector<const char*>{"do", "set-charge-limit", "limit=75", "--json"}}) {
    const auto j = parse(json);
    EXPECT_FALSE(j.exitCode);
    EXPECT_TRUE(j.commandLine.intentJSON);
    // Equal to the request parsed without --json, so the flag never ends up among the action's
    // parameters.
    EXPECT_EQ(j.commandLine.intent, d.commandLine.intent);
  }

  const auto help = parse({"do", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(help.output.rfind("Usage: avrine do [--json] ACTION [PARAMETER=VALUE ...]\n", 0), 0u) << help.output;

  // A value that is not a boolean, a missing action, and an option standing where the action
  // belongs. Each must leave intent unset, so a refused line carries no request to act on.
  for (std::vector<const char*> wrong :
       {std::vector<const char*>{"do", "set-charge-control", "on=maybe"}, std::vector<const char*>{"do"},
        std::vector<const char*>{"do", "--once"}}) {
    const auto refused = parse(wrong);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.outputIsError);
    EXPECT_EQ(refused.output.rfind("avrine do: ", 0), 0u) << refused.output;
    EXPECT_FALSE(refused.commandLine.intent);
  }
  // With --json the refusal is JSON too, on standard output where a script reads it.
  const auto refusedJson = parse({"do", "--json"});
  EXPECT_EQ(refusedJson.exitCode, 2);
  EXPECT_NE(refusedJson.output.find("\"error\""), std::string::npos) << refusedJson.output;
  EXPECT_FALSE(refusedJson.commandLine.intent);

  EXPECT_TRUE(parse({"shortcuts"}).commandLine.shortcuts);
  EXPECT_FALSE(parse({"--once", "do"}).commandLine.intent) << "only as the first word";
}

}  // namespace
}  // namespace avrine::test_command_line
