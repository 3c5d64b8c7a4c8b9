/*
 * Pins down how the helper's command line becomes options: one test checks the given values and
 * the defaults, the other a table of argument lists that must yield no options but a nonzero exit
 * code and a message.
 */
#include "helper/helper_options.h"

#include <gtest/gtest.h>

#include "shared/helper/helper_protocol.h"

namespace avrine::test_helper_options {
namespace {

ParsedHelperOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "avrine-helper");
  // These pointers borrow from the strings in args, so args must not change from here on; no null
  // ends the array, leaving argc as its only bound.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parseHelperOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(HelperOptions, TheUnitsSettingsAndTheirDefaults) {
  const auto p = parse({"--allowed-uid", "1000", "--app-path", "/usr/bin/avrine"});
  ASSERT_TRUE(p.options);
  EXPECT_EQ(p.options->allowedUid, 1000u);
  EXPECT_EQ(p.options->appPath, "/usr/bin/avrine");
  EXPECT_EQ(p.options->socket, defaultHelperSocketPath());
  EXPECT_EQ(defaultHelperSocketPath(), std::string("/run/") + AVRINE_HELPER_ID + "/helper.sock");
  EXPECT_FALSE(p.options->simState);
  EXPECT_EQ(p.options->sysfsRoot, "/sys");
  EXPECT_EQ(p.options->watchdogSeconds, 600);
  EXPECT_EQ(p.options->watchdogRetrySeconds, 60);
  EXPECT_EQ(p.options->stopSeconds, 10);
}

// Without a user and an app to serve, the helper does not start: nobody is served by default.
TEST(HelperOptions, ItRefusesToStartWithoutWhomToServe) {
  // 4294967295 is 2^32 - 1, the same 32-bit uid as -1, which Linux reserves for "no user". The
  // last row names a valid user and app, so only its zero watchdog can cause the refusal.
  const std::vector<std::vector<std::string>> cases{
      {"--app-path", "/usr/bin/avrine"},
      {"--allowed-uid", "1000"},
      {"--allowed-uid", "", "--app-path", "/usr/bin/avrine"},  // the unit's variable left unset
      {"--allowed-uid", "-1", "--app-path", "/usr/bin/avrine"},
      {"--allowed-uid", "4294967295", "--app-path", "/usr/bin/avrine"},
      {"--allowed-uid", "1000", "--app-path", "/usr/bin/avrine", "--watchdog-seconds", "0"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto p = parse(args);
    EXPECT_FALSE(p.options);
    EXPECT_NE(p.exitCode, 0);
    EXPECT_FALSE(p.message.empty());
  }
}

}  // namespace
}  // namespace avrine::test_helper_options
