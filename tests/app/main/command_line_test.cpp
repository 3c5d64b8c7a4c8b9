#include "app/main/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace avrine::test_command_line {
namespace {

ParsedCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "avrine");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

struct CommandLineTest : ::testing::Test {
  void SetUp() override {
    if (const char* v = std::getenv("AVRINE_SYSFS_ROOT")) saved = v;
    unsetenv("AVRINE_SYSFS_ROOT");
  }
  void TearDown() override {
    if (saved) setenv("AVRINE_SYSFS_ROOT", saved->c_str(), 1);
  }
  std::optional<std::string> saved;
};

TEST_F(CommandLineTest, OptionsFillTheCommandLine) {
  struct Case {
    std::vector<const char*> args;
    CommandLine expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--once"}, {.once = true}},
      {{"--diagnose", "--headless"}, {.diagnose = true, .headless = true}},
      {{"--simulate"}, {.simulate = ""}},
      {{"--simulate=desk"}, {.simulate = "desk"}},
      {{"--simulate", "--once"}, {.once = true, .simulate = ""}},
      {{"--sysfs-root", "/tmp/sys"}, {.sysfsRoot = "/tmp/sys"}},
      {{"--sysfs-root=/srv/sys", "--headless", "--simulate=travel"},
       {.headless = true, .simulate = "travel", .sysfsRoot = "/srv/sys"}},
      {{"avrine://refresh"}, {.urls = {"avrine://refresh"}}},
      {{"--simulate=desk", "avrine://open", "avrine://panel"},
       {.simulate = "desk", .urls = {"avrine://open", "avrine://panel"}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.args);
    EXPECT_FALSE(parsed.exitCode) << parsed.output;
    EXPECT_EQ(parsed.commandLine, c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(CommandLineTest, SysfsRootFromTheEnvironmentUnlessGiven) {
  setenv("AVRINE_SYSFS_ROOT", "/fixtures/sys", 1);
  EXPECT_EQ(parse({}).commandLine.sysfsRoot, std::filesystem::path("/fixtures/sys"));
  EXPECT_EQ(parse({"--sysfs-root", "/given"}).commandLine.sysfsRoot, std::filesystem::path("/given"));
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

TEST_F(CommandLineTest, MistakesAreReportedWithAFailingExitCode) {
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--bogus"}, {"--sysfs-root"}, {"--once=maybe"}, {"stray"}, {"--simulate=a", "b"}}) {
    const auto parsed = parse(args);
    ASSERT_TRUE(parsed.exitCode) << args[0];
    EXPECT_NE(*parsed.exitCode, 0) << args[0];
    EXPECT_TRUE(parsed.outputIsError);
    EXPECT_FALSE(parsed.output.empty());
  }
}

}  // namespace
}  // namespace avrine::test_command_line

namespace avrine::test_command_line {
namespace {

// `do` and `shortcuts` lead the line; the words after `do` are the running app's action, checked here.
TEST(CommandLineActionsTest, DoAndShortcuts) {
  const auto d = parse({"do", "set-charge-limit", "limit=75"});
  EXPECT_FALSE(d.exitCode);
  EXPECT_EQ(d.commandLine.intent, (IntentRequest{"SetChargeLimit", {{"limit", std::int64_t{75}}}}));

  EXPECT_FALSE(d.commandLine.intentJSON);
  // --json stands before or after the action's words.
  for (std::vector<const char*> json : {std::vector<const char*>{"do", "--json", "set-charge-limit", "limit=75"},
                                        std::vector<const char*>{"do", "set-charge-limit", "limit=75", "--json"}}) {
    const auto j = parse(json);
    EXPECT_FALSE(j.exitCode);
    EXPECT_TRUE(j.commandLine.intentJSON);
    EXPECT_EQ(j.commandLine.intent, d.commandLine.intent);
  }

  const auto help = parse({"do", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("Usage: avrine do [--json] ACTION [PARAMETER=VALUE ...]\n", 0), 0u) << help.output;

  for (std::vector<const char*> wrong : {std::vector<const char*>{"do", "set-charge-control", "on=maybe"},
                                         std::vector<const char*>{"do"}, std::vector<const char*>{"do", "--once"},
                                         std::vector<const char*>{"do", "--json"}}) {
    const auto refused = parse(wrong);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.outputIsError);
    EXPECT_EQ(refused.output.rfind("avrine do: ", 0), 0u) << refused.output;
    EXPECT_FALSE(refused.commandLine.intent);
  }

  EXPECT_TRUE(parse({"shortcuts"}).commandLine.shortcuts);
  EXPECT_FALSE(parse({"--once", "do"}).commandLine.intent) << "only as the first word";
}

}  // namespace
}  // namespace avrine::test_command_line
