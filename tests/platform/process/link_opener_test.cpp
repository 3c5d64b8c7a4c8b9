/*
 * Checks which targets may be handed to the desktop and how the opener runs its handler. A target
 * is first judged by its form; an accepted one goes to the handler as work passed to a callback,
 * which the fixture runs at once. Since a scripted runner records the calls and a capturing sink
 * the log, each test can look at both as soon as the opener returns.
 */
#include "platform/process/link_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "platform/log/log_sinks.h"
#include "shared/core/logger.h"
#include "tests/support/test_support.h"

namespace avrine::test_link_opener {
namespace {

TEST(LinkOpener, HandsOnlyAbsolutePathsAndAddressesWithASchemeToTheDesktop) {
  struct Case {
    std::string target;
    bool openable;
  };
  // The row with a NUL gives its length of 8, because a plain literal would end at the NUL and
  // leave "/tmp/a", which is openable.
  const Case cases[] = {
      {"https://avrine.app/privacy", true},
      {"avrine://panel", true},
      {"x-apple.systempreferences:com.apple.Notifications-Settings.extension", true},
      {"/home/ada/.config/autostart", true},
      {"/home/ada/My Calendars/work.ics", true},
      {"", false},
      {"--help", false},  // xdg-open would take it for one of its options
      {"-x", false},
      {"relative/folder", false},
      {":no-scheme", false},
      {"1http://example.test", false},  // a scheme begins with a letter
      {"ht tp://example.test", false},
      {"https://example.test/a\nb", false},
      {std::string("/tmp/a\0b", 8), false},
      {"https://example.test/\x7f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(openableTarget(c.target), c.openable);
  }
}

class LinkOpenerTest : public ::testing::Test {
 protected:
  LinkOpenerTest() {
    // Member initializers have run by now, so log and program can be used. The sink is shared by
    // the whole process, hence the reset in the destructor.
    Logger::setSink(log);
    test::writeFile(program, "");
    ::chmod(program.c_str(), 0755);
  }
  ~LinkOpenerTest() override { Logger::setSink(nullptr); }

  LinkOpener opener(const std::filesystem::path& handler) {
    // Running the work inside the call keeps the tests free of threads, and the counter shows
    // whether any was handed over.
    return xdgOpener(handler.string(), runner, [this](std::function<void()> work) {
      ++asides;
      work();
    });
  }

  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
  test::TempDir dir;
  // Needs dir, so it has to be declared after it.
  std::filesystem::path program = dir / "xdg-open";
  std::shared_ptr<ScriptedChildRunner> runner = std::make_shared<ScriptedChildRunner>();
  int asides = 0;
};

TEST_F(LinkOpenerTest, RunsTheHandlerBesideTheCallerWithTheTargetAsItsOnlyArgumentAndNoTimeLimit) {
  // The first target is full of shell syntax; it must arrive as one unchanged argument, with
  // nothing expanded.
  const std::string targets[] = {
      "https://example.test/?q=$(touch owned);rm -rf ~ `id` | cat",
      "avrine://panel",
      "/home/ada/My Calendars/work.ics",
  };
  LinkOpener open = opener(program);
  std::vector<ScriptedChildRunner::Run> expected;
  for (const auto& target : targets) {
    EXPECT_TRUE(open(target)) << target;
    // Never stopped: a browser or the app that the handler started and waits for goes on.
    expected.push_back({program.string(), {target}, std::numeric_limits<double>::infinity()});
  }
  EXPECT_EQ(runner->runs(), expected);
  EXPECT_EQ(asides, 3);
  EXPECT_TRUE(log->lines().empty());
}

TEST_F(LinkOpenerTest, NothingRunsForATargetItRefusesOrWithoutTheHandler) {
  EXPECT_FALSE(opener(program)("--help"));
  EXPECT_FALSE(opener(program)("relative/folder"));
  EXPECT_FALSE(opener(dir / "missing")("https://example.test"));
  EXPECT_TRUE(runner->runs().empty());
  // The refusal comes before any work is handed over, not inside it.
  EXPECT_EQ(asides, 0);
}

TEST_F(LinkOpenerTest, AHandlerThatFailsIsLoggedWithoutTheTarget) {
  runner->script(
      {ScriptedChildRunner::failsToStart("cannot run xdg-open: Permission denied"), ScriptedChildRunner::exits(4)});
  const std::string secret = "https://meet.example.test/j/1?pwd=s3cret";
  LinkOpener open = opener(program);
  // True means that the target was handed over. How the handler fared is known only to the work
  // itself, which reports a failure in the log.
  EXPECT_TRUE(open(secret));
  EXPECT_TRUE(open(secret));
  ASSERT_EQ(log->lines().size(), 2u);
  EXPECT_TRUE(log->contains("cannot run xdg-open: Permission denied"));
  EXPECT_TRUE(log->contains("ended with 4"));
  // A link's query can hold a password, so the log names the failure but not the target.
  EXPECT_FALSE(log->contains("s3cret"));
}

}  // namespace
}  // namespace avrine::test_link_opener
