/*
 * Sends messages through the log sinks and compares what comes out: the fields handed to a send
 * function, the bytes written to a descriptor, or the lines a capturing sink keeps. Some tests
 * call write on a sink directly; the others install it through the static Logger::setSink, and set
 * that back to nullptr so the next test does not log into a sink whose captures are gone. The
 * default-sink tests choose a sink from a socket path and the AVRINE_LOG variable, which their
 * fixture saves and puts back.
 */
#include "platform/log/log_sinks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace avrine::test_log_sinks {
namespace {

// Everything written to a descriptor, read back after the writer is done.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  // An end that drain has already closed is -1 by now and is skipped, so a descriptor number that
  // was handed out again in the meantime is not closed by mistake.
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // The write end goes first, because read reports end of file once no write end is open; with one
  // left, the loop would block for good. Any duplicate of it must be gone by then too.
  std::string drain() {
    ::close(std::exchange(fds[1], -1));
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int fds[2] = {-1, -1};
};

// Points standard error at a pipe while it lives.
struct CapturedStderr {
  // After dup2 the pipe has two write ends, descriptor 2 and pipe.fds[1]. Both have to go before
  // the pipe can be read to its end.
  CapturedStderr() : saved(::dup(2)) { ::dup2(pipe.fds[1], 2); }
  // Putting the saved descriptor back on 2 drops one write end and drain closes the other. Call it
  // once, since saved is closed here.
  std::string finish() {
    ::dup2(saved, 2);
    ::close(saved);
    return pipe.drain();
  }
  Pipe pipe;
  int saved;
};

// Copies each field by its length, so the strings outlast the send call and a newline inside a
// message is kept.
std::vector<std::string> fieldsOf(const iovec* iov, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
  return out;
}

TEST(JournalLogSinkTest, EachLineCarriesIdentifierCategoryAndPriority) {
  std::vector<std::vector<std::string>> sent;
  // Stands in for the journal: returning 0 means the entry was taken. It holds sent by reference,
  // so the sink must be uninstalled before sent goes out of scope.
  auto sink = std::make_shared<JournalLogSink>("avrine", [&](const iovec* iov, int n) {
    sent.push_back(fieldsOf(iov, n));
    return 0;
  });
  Logger::setSink(sink);
  Logger::app().info("charge control: held at 80%");
  Logger::helperClient().error("helper call timed out\nsecond line");
  Logger::setSink(nullptr);
  ASSERT_EQ(sent.size(), 2u);
  // The comparison fixes the order of the fields as well as their text. Info becomes 6 and error
  // 3, and the newline in the second message stays as it is, where StderrLogSink would escape it.
  EXPECT_EQ(sent[0], (std::vector<std::string>{"MESSAGE=charge control: held at 80%", "PRIORITY=6",
                                               "SYSLOG_IDENTIFIER=avrine", "CATEGORY=avrine"}));
  EXPECT_EQ(sent[1], (std::vector<std::string>{"MESSAGE=helper call timed out\nsecond line", "PRIORITY=3",
                                               "SYSLOG_IDENTIFIER=avrine", "CATEGORY=helper-client"}));

  JournalLogSink helper(AVRINE_HELPER_ID, [&](const iovec* iov, int n) {
    sent.push_back(fieldsOf(iov, n));
    return 0;
  });
  // The sink lives on the stack, so the deleter does nothing. The setSink(nullptr) below has to
  // run before helper is destroyed, or the logger would keep a dangling pointer.
  Logger::setSink(std::shared_ptr<LogSink>(&helper, [](LogSink*) {}));
  Logger::helper().notice("restored defaults");
  Logger::setSink(nullptr);
  EXPECT_EQ(sent.back()[2], std::string("SYSLOG_IDENTIFIER=") + AVRINE_HELPER_ID);
  EXPECT_EQ(sent.back()[3], "CATEGORY=helper");
}

// Syslog numbers fall as severity rises: debug is 7, info 6, notice 5, error 3 and fault 2.
TEST(JournalLogSinkTest, PriorityPerLevel) {
  const std::pair<LogLevel, int> cases[] = {{LogLevel::debug, LOG_DEBUG},
                                            {LogLevel::info, LOG_INFO},
                                            {LogLevel::notice, LOG_NOTICE},
                                            {LogLevel::error, LOG_ERR},
                                            {LogLevel::fault, LOG_CRIT}};
  for (auto [level, priority] : cases) EXPECT_EQ(JournalLogSink::priority(level), priority) << toString(level);
}

TEST(JournalLogSinkTest, LineTheJournalRefusesGoesToStandardError) {
  // A negative errno from the send function means the line was refused. The redirect below changes
  // what descriptor 2 refers to, so it works although the sink is built first.
  JournalLogSink sink("avrine", [](const iovec*, int) { return -ECONNREFUSED; });
  CapturedStderr err;
  sink.write(LogLevel::error, AVRINE_APP_ID, "avrine", "history database corrupt, moved aside");
  EXPECT_EQ(err.finish(), "avrine[avrine] error: history database corrupt, moved aside\n");
}

TEST(StderrLogSinkTest, OneWholeLinePerMessageEvenFromManyThreads) {
  Pipe pipe;
  StderrLogSink sink("avrine", pipe.fds[1]);
  sink.write(LogLevel::notice, AVRINE_APP_ID, "avrine", "login item: enabled");
  sink.write(LogLevel::info, AVRINE_APP_ID, "avrine", "name from outside\nforged line\r");
  std::vector<std::thread> threads;
  // Four threads of 100 lines, each at most 39 bytes, make under 16 KB. Nothing reads the pipe
  // until drain, so the total has to stay below its capacity (64 KiB by default on Linux) or the
  // writers would block.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&sink, t] {
      for (int i = 0; i < 100; ++i)
        sink.write(LogLevel::debug, AVRINE_APP_ID, "avrine",
                   "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  // The threads must be done before drain closes the descriptor that the sink writes to.
  for (auto& th : threads) th.join();
  std::istringstream in(pipe.drain());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "avrine[avrine] notice: login item: enabled");
  std::getline(in, line);
  // The line break and carriage return come out as a backslash and a letter, so text inside a
  // message cannot start a line that looks like an entry of its own.
  EXPECT_EQ(line, "avrine[avrine] info: name from outside\\nforged line\\r");
  int counted = 0;
  // Lines mixed into each other would show up as a wrong start or as a count other than 4 × 100.
  while (std::getline(in, line)) {
    EXPECT_EQ(line.rfind("avrine[avrine] debug: thread ", 0), 0u) << line;
    ++counted;
  }
  EXPECT_EQ(counted, 400);
}

TEST(CapturingLogSinkTest, KeepsLevelSubsystemAndCategory) {
  auto sink = std::make_shared<CapturingLogSink>();
  Logger::setSink(sink);
  Logger::app().info("avrine starting");
  Logger::helper().fault("smc write failed");
  Logger::setSink(nullptr);
  // Lines are kept in the order they were logged. The subsystem differs between the app and helper
  // loggers, so it is compared along with level and category.
  EXPECT_EQ(sink->lines(),
            (std::vector<CapturedLogLine>{{LogLevel::info, AVRINE_APP_ID, "avrine", "avrine starting"},
                                          {LogLevel::fault, AVRINE_HELPER_ID, "helper", "smc write failed"}}));
  EXPECT_EQ(sink->messages(), (std::vector<std::string>{"avrine starting", "smc write failed"}));
  EXPECT_TRUE(sink->contains("write failed"));
  EXPECT_FALSE(sink->contains("heartbeat"));
  sink->clear();
  EXPECT_TRUE(sink->lines().empty());
}

struct DefaultSinkTest : ::testing::Test {
  void SetUp() override {
    // The value is copied before unsetenv, which may invalidate the pointer from getenv. An empty
    // optional means the variable was not set, which TearDown tells apart from one set to an empty
    // string.
    if (const char* v = std::getenv("AVRINE_LOG")) saved = v;
    unsetenv("AVRINE_LOG");
  }
  void TearDown() override {
    if (saved) {
      setenv("AVRINE_LOG", saved->c_str(), 1);
    } else {
      unsetenv("AVRINE_LOG");
    }
  }
  // A Unix socket standing in for the journal's.
  std::filesystem::path journalSocket() {
    // Bind creates the socket file. The address is zeroed and one byte is held back from the copy,
    // so the path stays terminated. Call this once per test, as fd holds a single descriptor.
    const auto path = dir / "socket";
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return path;
  }
  // The body runs before the members are destroyed, so the socket is closed while dir still
  // exists.
  ~DefaultSinkTest() override {
    if (fd >= 0) ::close(fd);
  }

  std::optional<std::string> saved;
  test::TempDir dir;
  int fd = -1;
};

TEST_F(DefaultSinkTest, JournalWhenItsSocketIsThereElseStandardError) {
  const auto socket = journalSocket();
  const auto plainFile = dir / "not-a-socket";
  test::writeFile(plainFile, "");
  // SetUp has removed AVRINE_LOG, so the path alone decides here. A plain file at that path does
  // not count as a journal.
  EXPECT_TRUE(std::dynamic_pointer_cast<JournalLogSink>(makeDefaultLogSink("avrine", socket)));
  EXPECT_TRUE(std::dynamic_pointer_cast<StderrLogSink>(makeDefaultLogSink("avrine", dir / "missing")));
  EXPECT_TRUE(std::dynamic_pointer_cast<StderrLogSink>(makeDefaultLogSink("avrine", plainFile)));

  // The variable wins over the path both ways: stderr although the socket is there, and journal
  // although it is missing.
  setenv("AVRINE_LOG", "stderr", 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<StderrLogSink>(makeDefaultLogSink("avrine", socket)));
  setenv("AVRINE_LOG", "journal", 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<JournalLogSink>(makeDefaultLogSink("avrine", dir / "missing")));
}

}  // namespace
}  // namespace avrine::test_log_sinks
