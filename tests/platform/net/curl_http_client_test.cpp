/*
 * Runs CurlHttpClient against a loopback HTTPS server and checks its answers, the files it writes
 * and what it leaves behind. The transfer itself happens in a separate program, which some tests
 * replace with one that gives no usable answer. A request goes out through Transfers, its answer
 * is delivered while the run loop turns, and the test waits for the list of answers to grow. Other
 * tests put a FIFO or a symbolic link at the target, or destroy the client in the middle of a
 * transfer.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/net/http_client.h"
#include "shared/core/clock.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_curl_http_client {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Mode = test::HttpsTestServer::Mode;

// A loopback HTTPS server and what the client answered.
struct Transfers {
  test::TempDir folder;
  test::HttpsTestServer server;
  FakeClock clock;
  // Built from the clock, so it is declared after it and destroyed before it.
  test::WaitableLoop loop{clock};
  std::vector<HttpResponse> answers;

  // The callback keeps a pointer to this object, so a client must not outlive the Transfers it
  // reports to. The tests declare the client second, which destroys it first.
  void get(HttpClient& client, HttpRequest request) {
    client.get(std::move(request), [this](HttpResponse r) { answers.push_back(std::move(r)); });
  }
  // Waits for one more answer than there was, not just for any answer, so it can be called
  // repeatedly: with two answers held, it waits for the third. If none comes in time the check
  // fails and an empty response is returned, as back() on an empty vector would be undefined.
  HttpResponse answer(HttpClient& client, HttpRequest request) {
    const std::size_t before = answers.size();
    get(client, std::move(request));
    EXPECT_TRUE(loop.runUntil([&] { return answers.size() > before; }));
    return answers.size() > before ? answers.back() : HttpResponse{};
  }
};

HttpRequest requestFor(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

// Linux lists the files mapped into a process in /proc/self/maps, shared libraries among them, so
// part of a library's name is enough to find it.
bool mapped(const char* library) {
  return test::readFile("/proc/self/maps").find(library) != std::string::npos;
}

TEST(CurlHttpClientTest, TransfersRunInAProgramOfTheirOwnThatThisProcessNeverLoads) {
  Transfers t;
  CurlHttpClient client(t.loop, t.server.caFile());
  t.server.serve("/small", {200, "hello"});
  const std::string large(300 * 1024, 'x');
  t.server.serve("/large", {200, large});

  const auto small = t.answer(client, requestFor(t.server.url("/small")));
  EXPECT_TRUE(small.ok()) << small.error.value_or("");
  EXPECT_EQ(small.body, "hello");

  HttpRequest toFile = requestFor(t.server.url("/large"));
  toFile.toFile = t.folder.path() / "large";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  // Progress may arrive on a thread other than the test's. The checks after answer() read the list
  // without the lock, so they count on no report coming once the answer is in.
  std::mutex m;
  toFile.onProgress = [&](std::uint64_t received, std::uint64_t total) {
    std::lock_guard l(m);
    progress.emplace_back(received, total);
  };
  const auto saved = t.answer(client, toFile);
  EXPECT_TRUE(saved.ok()) << saved.error.value_or("");
  // With toFile set the body goes to the file and the response carries none.
  EXPECT_EQ(saved.body, "");
  // Compared with == inside EXPECT_TRUE, so that a failure does not print 300 KiB of text.
  EXPECT_TRUE(test::readFile(t.folder.path() / "large") == large) << "the whole body, in the file";
  ASSERT_FALSE(progress.empty());
  // The last report must cover the whole body: 307200 bytes received of 307200.
  EXPECT_EQ(progress.back(), std::pair(std::uint64_t{large.size()}, std::uint64_t{large.size()}));

  const auto missing = t.answer(client, requestFor(t.server.url("/nothing")));
  EXPECT_EQ(missing.status, 404);
  HttpRequest tooSmall = requestFor(t.server.url("/small"));
  // The body "hello" has 5 bytes, so a limit of 3 turns the transfer into an error.
  tooSmall.maxBytes = 3;
  EXPECT_THAT(t.answer(client, tooSmall).error.value_or(""), HasSubstr("larger than 3 bytes"));

  // Checked after the transfers, so that a library loaded on first use would be found as well.
  EXPECT_FALSE(mapped("libcurl"));
}

TEST(CurlHttpClientTest, SaysWhyWhenItsProgramGivesNoAnswer) {
  Transfers t;
  t.server.serve("/small", {200, "hello"});
  // Four ways to fail: the program does not exist, it ends well but writes nothing, it ends with
  // status 1, or it writes something that cannot be read as a response. The text expected names
  // the cause in each case.
  const struct {
    fs::path program;
    const char* said;
  } cases[] = {
      {t.folder.path() / "avrine-fetch", "No such file or directory"},
      {"/bin/true", "true gave no response"},
      {"/bin/false", "false ended with status 1"},
      {"/bin/echo", "echo answered what is not a response"},
  };
  for (const auto& c : cases) {
    CurlHttpClient client(t.loop, t.server.caFile(), c.program);
    HttpRequest request = requestFor(t.server.url("/small"));
    request.toFile = t.folder.path() / "file";
    // An older file is at the target when the transfer fails. It has to be gone afterwards, so
    // that its content cannot be taken for a finished download.
    test::writeFile(*request.toFile, "from before");
    const auto response = t.answer(client, request);
    EXPECT_FALSE(response.ok()) << c.program;
    EXPECT_THAT(response.error.value_or(""), HasSubstr(c.said)) << c.program;
    EXPECT_FALSE(fs::exists(*request.toFile)) << c.program;
    t.answers.clear();
  }
}

// A FIFO at the target, with or without a reader at its other end, holds no transfer: the target is
// refused as not a regular file before anything is fetched, and the FIFO stays where it was.
TEST(CurlHttpClientTest, AFifoAtTheTargetIsRefusedWithoutWaiting) {
  Transfers t;
  t.server.serve("/small", {200, "hello"});
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader at its other end" : "no reader");
    HttpRequest request = requestFor(t.server.url("/small"));
    request.toFile = t.folder.path() / (reader ? "read-fifo" : "fifo");
    ASSERT_EQ(::mkfifo(request.toFile->c_str(), 0600), 0);
    // O_NONBLOCK lets this open return at once although nobody writes. With a reader present,
    // opening the FIFO for writing would succeed, so this case shows that the refusal depends on
    // the kind of file and not on a failed open.
    const int held = reader ? ::open(request.toFile->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    CurlHttpClient client(t.loop, t.server.caFile());
    const auto response = t.answer(client, request);
    EXPECT_THAT(response.error.value_or(""), HasSubstr("cannot write " + request.toFile->string() +
                                                       ": not a regular file"));
    EXPECT_TRUE(fs::is_fifo(*request.toFile));
    if (held >= 0) ::close(held);
  }
}

// A symbolic link at the target is not written through: neither the file it points to nor a link that
// points nowhere (which would create a file wherever it names) is touched, and the link stays.
TEST(CurlHttpClientTest, ASymbolicLinkAtTheTargetIsRefused) {
  Transfers t;
  t.server.serve("/small", {200, "hello"});
  const fs::path victim = t.folder.path() / "victim";
  test::writeFile(victim, "keep me");
  const fs::path nowhere = t.folder.path() / "nowhere";
  // One link leads to an existing file and the other to a name that does not exist; opening the
  // second for writing with O_CREAT would create that file.
  for (const fs::path& points : {victim, nowhere}) {
    SCOPED_TRACE(points.filename().string());
    HttpRequest request = requestFor(t.server.url("/small"));
    request.toFile = t.folder.path() / ("link-to-" + points.filename().string());
    fs::create_symlink(points, *request.toFile);
    CurlHttpClient client(t.loop, t.server.caFile());
    const auto response = t.answer(client, request);
    EXPECT_THAT(response.error.value_or(""), HasSubstr("cannot write " + request.toFile->string() +
                                                       ": a symbolic link"));
    EXPECT_TRUE(fs::is_symlink(*request.toFile));
  }
  EXPECT_EQ(test::readFile(victim), "keep me");
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST(CurlHttpClientTest, AClientThatGoesStopsItsRunningTransfers) {
  Transfers t;
  t.server.serve("/stalls", {200, std::string(64 * 1024, 'x'), Mode::stalled});
  HttpRequest request = requestFor(t.server.url("/stalls"));
  request.toFile = t.folder.path() / "partial";
  // Both timeouts are as long as the test's own patience, so that the stalled transfer is ended by
  // the client's destruction and not by a timeout.
  request.stallTimeout = test::kPatienceSeconds;
  request.totalTimeout = test::kPatienceSeconds;
  // The first bytes have come: the transfer runs.
  std::atomic<bool> running{false};
  request.onProgress = [&](std::uint64_t received, std::uint64_t) {
    // Exchange returns the old value, so just the first report with any bytes gets past this line.
    // The empty task then gives the loop something to run, so that runUntil looks at the flag
    // again.
    if (received == 0 || running.exchange(true)) return;
    t.loop.post([] {});
  };
  {
    // The client ends with this block while t and running live on. Its destructor must have
    // removed the partial file by the time it returns, because the check after the block does not
    // run the loop first.
    CurlHttpClient client(t.loop, t.server.caFile());
    t.get(client, request);
    ASSERT_TRUE(t.loop.runUntil([&] { return running.load(); }));
    EXPECT_TRUE(fs::exists(*request.toFile));
  }
  EXPECT_FALSE(fs::exists(*request.toFile)) << "what came of it is gone";
  // Runs whatever was already posted, so that a late answer would show up in the list.
  t.loop.runPending();
  EXPECT_TRUE(t.answers.empty()) << "a client that has gone answers nothing";
}

}  // namespace
}  // namespace avrine::test_curl_http_client
