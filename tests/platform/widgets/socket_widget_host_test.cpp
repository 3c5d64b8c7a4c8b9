/*
 * Sends reload requests through a SocketWidgetHost, first to a live InstanceSocket and then to
 * paths where nobody listens. Each request runs the flush callback, then goes out as a text
 * message, which the listener's loop hands to the test. Flushes can run beside that loop, so the
 * first test counts them in an atomic.
 */
#include "platform/widgets/socket_widget_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/instance/instance_socket.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_socket_widget_host {
namespace {

using ::testing::ElementsAre;

TEST(SocketWidgetHostTest, TheRunningHostGetsEachRequestAfterTheStoreIsFlushed) {
  test::TempDir folder;
  const auto path = folder / "run" / "widgets.sock";
  FakeClock clock;
  test::WaitableLoop loop(clock);
  std::atomic<int> flushes{0};
  std::vector<std::string> received;
  std::vector<int> flushesSeen;
  auto host = InstanceSocket::acquire(path, loop, [&](std::string message) {
    received.push_back(std::move(message));
    flushesSeen.push_back(flushes.load());
  });
  ASSERT_TRUE(host);

  SocketWidgetHost widgets(path, [&] { ++flushes; });
  widgets.reloadAllTimelines();
  widgets.reloadTimelines("AvrineAccessoriesWidget");
  ASSERT_TRUE(loop.runUntil([&] { return received.size() == 2; }));
  EXPECT_THAT(received, ElementsAre("reload", "reload AvrineAccessoriesWidget"));
  // The worker may flush for the next request before the loop hands over this one.
  EXPECT_GE(flushesSeen[0], 1) << "each signal follows its flush";
  // The second message is sent only after two flushes. The first may also see 2 by then, so both
  // checks are lower bounds.
  EXPECT_GE(flushesSeen[1], 2);
  widgets.drain();
}

TEST(SocketWidgetHostTest, NothingHappensWhenNoHostRuns) {
  struct Case {
    const char* what;
    bool staleFile;  // a socket file left behind by a host that has gone
  };
  for (const Case c : {Case{"no socket", false}, Case{"stale socket file", true}}) {
    SCOPED_TRACE(c.what);
    test::TempDir folder;
    const auto path = folder / "widgets.sock";
    // An ordinary empty file: the path exists, but connecting to it fails.
    if (c.staleFile) test::writeFile(path, "");
    int flushes = 0;
    {
      SocketWidgetHost widgets(path, [&] { ++flushes; });
      widgets.reloadAllTimelines();
      widgets.reloadTimelines("AvrinePowerWidget");
      widgets.drain();
    }
    // Both requests flush the store even though no message can be delivered.
    EXPECT_EQ(flushes, 2);
  }
}

}  // namespace
}  // namespace avrine::test_socket_widget_host
