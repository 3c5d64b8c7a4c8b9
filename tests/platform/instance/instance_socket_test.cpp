/*
 * Checks how one running instance holds a socket, and how later ones find it, send it messages and
 * ask it questions. acquire() takes the lock and listens, while running(), send() and ask() act as
 * the other process would, though here they run in the same one. What arrives is handed over
 * through a run loop, so a test must turn the loop before it looks at what was received. The later
 * tests cover the size limits, senders that hang up early, the splitting into lines and the
 * default path.
 */
#include "platform/instance/instance_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <future>

#include "shared/core/manual_run_loop.h"
#include "tests/support/patience.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_instance_socket {
namespace {

using ::testing::ElementsAre;

class InstanceSocketTest : public ::testing::Test {
 protected:
  // The run folder does not exist when a test starts, so acquire() has to create it and its mode
  // can be checked.
  std::filesystem::path socketPath() const { return dir / "run" / "app.sock"; }

  test::TempDir dir;
  FakeClock clock;
  // The loop holds on to the clock, so the clock is declared first and destroyed after it.
  ManualRunLoop loop{clock};
  std::vector<std::string> received;
};

TEST_F(InstanceSocketTest, TheSecondInstanceHandsItsRequestToTheFirst) {
  EXPECT_FALSE(InstanceSocket::running(socketPath()));
  EXPECT_FALSE(std::filesystem::exists(socketPath().parent_path())) << "a look creates nothing";
  auto first = InstanceSocket::acquire(socketPath(), loop, [&](std::string m) { received.push_back(std::move(m)); });
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::stat(socketPath().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_TRUE(InstanceSocket::running(socketPath()));
  // A held lock gives nullptr, a normal result that tells the caller to send its request instead.
  // A folder with the wrong mode throws, as RefusesAFolderOthersCanEnter shows.
  EXPECT_EQ(InstanceSocket::acquire(socketPath(), loop, [](std::string) {}), nullptr) << "the lock is held";
  EXPECT_TRUE(InstanceSocket::running(socketPath())) << "a look leaves the lock with its holder";
  // The loop has not been turned when send() returns true, so a sender's success does not wait for
  // the main thread of the running app. The messages are looked at after runPending(), in the
  // order sent across both requests.
  EXPECT_TRUE(InstanceSocket::send(socketPath(), {"open avrine://refresh", "open avrine://panel"}));
  EXPECT_TRUE(InstanceSocket::send(socketPath(), {"reopen"}));
  loop.runPending();
  EXPECT_THAT(received, ElementsAre("open avrine://refresh", "open avrine://panel", "reopen"));
}

TEST_F(InstanceSocketTest, AfterTheFirstEndsTheNextBecomesTheRunningInstance) {
  auto first = InstanceSocket::acquire(socketPath(), loop, [](std::string) {});
  ASSERT_TRUE(first);
  // Ending the instance removes the socket but leaves the lock file, so running() has to go by
  // whether the lock is held, not by whether the file is there.
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socketPath()));
  EXPECT_FALSE(InstanceSocket::running(socketPath())) << "its lock file stays, unheld";
  EXPECT_FALSE(InstanceSocket::send(socketPath(), {"reopen"}, 0));

  // A socket left behind by a crashed instance does not stand in the way.
  auto second = InstanceSocket::acquire(socketPath(), loop, [&](std::string m) { received.push_back(m); });
  ASSERT_TRUE(second);
  EXPECT_TRUE(InstanceSocket::send(socketPath(), {"reopen"}));
  loop.runPending();
  EXPECT_THAT(received, ElementsAre("reopen"));
}

TEST_F(InstanceSocketTest, RefusesAFolderOthersCanEnter) {
  std::filesystem::create_directories(socketPath().parent_path());
  ::chmod(socketPath().parent_path().c_str(), 0755);
  EXPECT_THROW(InstanceSocket::acquire(socketPath(), loop, [](std::string) {}), std::runtime_error);
}

TEST_F(InstanceSocketTest, MessagesCannotCarryLineBreaks) {
  auto first = InstanceSocket::acquire(socketPath(), loop, [&](std::string m) { received.push_back(m); });
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceSocket::send(socketPath(), {"open avrine://x\nreopen"}));
  loop.runPending();
  EXPECT_TRUE(received.empty());
}

// A request the listener would cut or split is never sent, and the reason names what is wrong with it.
TEST_F(InstanceSocketTest, RequestsTheListenerWouldCutAreNotSent) {
  // The prefix is 14 bytes long, so the text alone is 14 bytes over the limit, before its line
  // ending is counted.
  const std::string longURL = "open avrine://" + std::string(InstanceSocket::kMaxRequest, 'x');
  struct Case {
    std::vector<std::string> messages;
    std::optional<std::string> problem;
  };
  // Each message counts with the line break that ends it. One of kMaxRequest - 1 bytes therefore
  // just fits at 65536, while two halves of 32768 bytes come to 2 * 32769 = 65538 and do not. The
  // number of messages has its own limit: 64 pass, 65 do not, however short they are. No value
  // means that the request may be sent.
  const std::vector<Case> cases{
      {{"open avrine://refresh", "reopen"}, std::nullopt},
      {{"open avrine://x\nreopen"}, "holds a line break"},
      {{"open avrine://x\r"}, "holds a line break"},
      {{longURL},
       "is " + std::to_string(longURL.size() + 1) + " bytes long, more than the 65536 the running app takes"},
      {{std::string(InstanceSocket::kMaxRequest - 1, 'x')}, std::nullopt},
      {{std::string(InstanceSocket::kMaxRequest / 2, 'x'), std::string(InstanceSocket::kMaxRequest / 2, 'x')},
       "is 65538 bytes long, more than the 65536 the running app takes"},
      {std::vector<std::string>(64, "reload"), std::nullopt},
      {std::vector<std::string>(65, "reload"), "holds 65 messages, more than the 64 the running app takes"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstanceSocket::requestProblem(c.messages), c.problem);

  auto first = InstanceSocket::acquire(socketPath(), loop, [&](std::string m) { received.push_back(m); });
  ASSERT_TRUE(first);
  EXPECT_FALSE(InstanceSocket::send(socketPath(), {longURL}));
  loop.runPending();
  EXPECT_TRUE(received.empty());
}

// A question waits for the answer the main thread gives, while plain requests still go their way.
TEST(InstanceQuestionTest, TheRunningInstanceAnswersOnItsMainThread) {
  test::TempDir dir;
  FakeClock clock;
  test::WaitableLoop loop{clock};
  const auto path = dir / "run" / "app.sock";
  std::vector<std::string> messages, questions;
  InstanceSocket::Answer later;
  auto first = InstanceSocket::acquire(
      path, loop, [&](std::string m) { messages.push_back(std::move(m)); },
      [&](std::string question, InstanceSocket::Answer answer) {
        questions.push_back(question);
        // Returning here destroys the answer uncalled, which must leave the asker with noAnswer.
        if (question == "drop") return;
        if (question == "later") {
          // The answer is moved out to be called after this handler has returned, so it must stay
          // usable beyond the handler's own call.
          later = std::move(answer);
          return;
        }
        answer("re: " + question);
      });
  ASSERT_TRUE(first);
  const auto ask = [&](std::string question) {
    // ask() blocks until the reply is there, and the reply needs the loop turned by this thread,
    // so it has to run on another one. Called here directly, it would wait for a loop that stands
    // still.
    auto reply = std::async(std::launch::async, [&path, question] {
      return InstanceSocket::ask(path, question, test::kPatienceSeconds, test::kPatienceSeconds);
    });
    const std::size_t asked = questions.size();
    EXPECT_TRUE(loop.runUntil([&] { return questions.size() > asked; }));
    if (later) {
      later("at last");
      // Emptied so that the next question does not find an old answer and call it a second time.
      later = nullptr;
    }
    EXPECT_EQ(reply.wait_for(test::kPatience), std::future_status::ready);
    return reply.get();
  };

  auto reply = ask("how long");
  EXPECT_EQ(reply.status, InstanceSocket::Reply::Status::answered);
  EXPECT_EQ(reply.answer, "re: how long");
  reply = ask("later");
  EXPECT_EQ(reply.status, InstanceSocket::Reply::Status::answered);
  EXPECT_EQ(reply.answer, "at last");
  EXPECT_EQ(ask("drop").status, InstanceSocket::Reply::Status::noAnswer) << "dropped unanswered";
  // A question is one line as well. This one ends as noAnswer, and the list checked next shows
  // that the handler was not given it.
  EXPECT_EQ(InstanceSocket::ask(path, "two\nlines", 0, 0).status, InstanceSocket::Reply::Status::noAnswer);
  EXPECT_THAT(questions, ElementsAre("how long", "later", "drop"));

  EXPECT_TRUE(InstanceSocket::send(path, {"reopen"}));
  EXPECT_TRUE(loop.runUntil([&] { return !messages.empty(); }));
  EXPECT_THAT(messages, ElementsAre("reopen")) << "a question is no message";

  first.reset();
  // With the instance gone the status is notRunning, which a caller can tell from noAnswer, where
  // an instance was there but gave no reply.
  EXPECT_EQ(InstanceSocket::ask(path, "anyone", 0, 0).status, InstanceSocket::Reply::Status::notRunning);
}

TEST_F(InstanceSocketTest, WithoutAnswersAQuestionIsClosedUnanswered) {
  auto first = InstanceSocket::acquire(socketPath(), loop, [&](std::string m) { received.push_back(m); });
  ASSERT_TRUE(first);
  // No question handler was given to acquire(), and the loop is not turned during this call, so
  // the refusal must come without the main thread. Otherwise the call would block this thread
  // until its time ran out.
  EXPECT_EQ(InstanceSocket::ask(socketPath(), "how long", test::kPatienceSeconds, test::kPatienceSeconds).status,
            InstanceSocket::Reply::Status::noAnswer);
  loop.runPending();
  EXPECT_TRUE(received.empty());
}

// Sends `request` as it stands and hangs up at once, without waiting for the answer.
void sendAndLeave(const std::filesystem::path& path, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte less than the field is copied, so the zero from the initialisation above stays as the
  // terminator even for a path that fills it.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ::close(fd);
}

// A sender that hangs up before the listener's "ok" costs it nothing: the write that finds the peer gone
// must not raise SIGPIPE, whose default ends the whole program (this test program too).
TEST(InstanceSenderTest, ASenderThatLeavesWithoutTheAnswerIsAClosedConnection) {
  // signal() returns the disposition it replaces. If something had SIGPIPE ignored already, the
  // test would pass without proving anything, so it stops here.
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL) << "the test needs the default disposition a program starts with";
  test::TempDir dir;
  FakeClock clock;
  test::WaitableLoop loop{clock};
  const auto path = dir / "run" / "widgets.sock";
  std::vector<std::string> received;
  auto first = InstanceSocket::acquire(path, loop, [&](std::string m) { received.push_back(std::move(m)); });
  ASSERT_TRUE(first);

  sendAndLeave(path, "reload\n");
  sendAndLeave(path, "reload AvrineBattery\n");
  EXPECT_TRUE(loop.runUntil([&] { return received.size() == 2; }));
  // Still listening, and answering those who wait.
  EXPECT_TRUE(InstanceSocket::send(path, {"placements"}));
  EXPECT_TRUE(loop.runUntil([&] { return received.size() == 3; }));
  EXPECT_THAT(received, ElementsAre("reload", "reload AvrineBattery", "placements"));
}

// A request of more lines than any sender of ours writes is cut to the first ones.
TEST(InstanceSenderTest, OnlyTheFirstMessagesOfOneRequestAreTaken) {
  test::TempDir dir;
  FakeClock clock;
  test::WaitableLoop loop{clock};
  const auto path = dir / "run" / "widgets.sock";
  std::vector<std::string> received;
  auto first = InstanceSocket::acquire(path, loop, [&](std::string m) { received.push_back(std::move(m)); });
  ASSERT_TRUE(first);
  std::string request;
  // The lines come to 46890 bytes in all, below the 65536 a request may have, so it is the number
  // of messages that cuts this one and not its size.
  for (int i = 0; i < 4000; ++i) request += "reload " + std::to_string(i) + "\n";
  sendAndLeave(path, request);
  EXPECT_TRUE(loop.runUntil([&] { return received.size() >= InstanceSocket::kMaxMessages; }));
  // Serves as an end mark. Once it has arrived, a total of exactly kMaxMessages + 1 shows that the
  // lines past the limit were dropped and not just late.
  EXPECT_TRUE(InstanceSocket::send(path, {"last"}));
  EXPECT_TRUE(loop.runUntil([&] { return !received.empty() && received.back() == "last"; }));
  ASSERT_EQ(received.size(), InstanceSocket::kMaxMessages + 1);
  // Counting starts at 0, so the 64th and last message taken is number 63.
  EXPECT_EQ(received[InstanceSocket::kMaxMessages - 1], "reload 63");
}

TEST(InstanceRequestTest, SplitsIntoNonEmptyLines) {
  // The empty line between a and b gives no message, the \r before a line break is dropped, and
  // the last line counts without a line break of its own.
  EXPECT_THAT(splitInstanceRequest("a\n\nb\r\nc"), ElementsAre("a", "b", "c"));
  EXPECT_TRUE(splitInstanceRequest("").empty());
}

TEST(InstanceSocketPathTest, LivesInTheUsersRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the setenv() calls below may make the pointer from getenv() invalid.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(InstanceSocket::defaultPath(), "/run/user/4242/avrine/app.sock");
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  // A relative value is not used: the path falls back to a folder directly under /tmp with the
  // socket in it, hence the two steps up.
  EXPECT_EQ(InstanceSocket::defaultPath().parent_path().parent_path(), "/tmp");
  // An unset variable is unset again, not set to an empty string, so that later tests in this
  // process find the environment as it was.
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace avrine::test_instance_socket
