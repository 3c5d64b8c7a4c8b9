#include "platform/ipc/unix_socket_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "tests/platform/ipc/ipc_test_support.h"
#include "tests/support/test_support.h"

namespace avrine::test_unix_socket_ipc {
namespace {

using test::callAndWait;

// Echoes every request back, or holds the replies until the test releases them.
class EchoService : public IpcService {
 public:
  void handle(IpcRequest request, IpcReplier reply) override {
    std::unique_lock l(m_);
    ++handled_;
    if (hold_) {
      held_.push_back({std::move(request), std::move(reply)});
      cv_.notify_all();
      return;
    }
    l.unlock();
    reply(IpcResult::success({{"selector", request.selector}, {"arguments", request.arguments}}));
  }
  void connectionAccepted(const IpcPeer& p) override { note(accepted_, p); }
  void connectionClosed(const IpcPeer& p) override { note(closed_, p); }
  void connectionRefused(const IpcPeer& p, const std::string& reason) override {
    std::lock_guard l(m_);
    refused_.push_back(p);
    reasons_.push_back(reason);
    cv_.notify_all();
  }

  void connectionDropped(const IpcPeer&, const std::string& reason) override {
    std::lock_guard l(m_);
    dropped_.push_back(reason);
    cv_.notify_all();
  }

  void hold(bool on = true) {
    std::lock_guard l(m_);
    hold_ = on;
  }
  // Waits until `n` requests are held, then answers them in reverse order.
  void releaseReversed(std::size_t n) {
    std::vector<std::pair<IpcRequest, IpcReplier>> held;
    {
      std::unique_lock l(m_);
      cv_.wait_for(l, test::kPatience, [&] { return held_.size() >= n; });
      held.swap(held_);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      it->second(IpcResult::success({{"selector", it->first.selector}, {"arguments", it->first.arguments}}));
  }
  bool waitHeld(std::size_t n) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, test::kPatience, [&] { return held_.size() >= n; });
  }
  bool waitClosed(std::size_t n) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, test::kPatience, [&] { return closed_.size() >= n; });
  }
  bool waitRefused(std::size_t n) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, test::kPatience, [&] { return refused_.size() >= n; });
  }
  // The reason of the first `n` connections the listener closed on its own, once there are that many.
  std::vector<std::string> waitDropped(std::size_t n) {
    std::unique_lock l(m_);
    cv_.wait_for(l, test::kPatience, [&] { return dropped_.size() >= n; });
    return dropped_;
  }
  int handled() {
    std::lock_guard l(m_);
    return handled_;
  }
  std::vector<IpcPeer> accepted() {
    std::lock_guard l(m_);
    return accepted_;
  }
  std::vector<std::string> reasons() {
    std::lock_guard l(m_);
    return reasons_;
  }

 private:
  void note(std::vector<IpcPeer>& list, const IpcPeer& p) {
    std::lock_guard l(m_);
    list.push_back(p);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false;
  int handled_ = 0;
  std::vector<std::pair<IpcRequest, IpcReplier>> held_;
  std::vector<IpcPeer> accepted_, closed_, refused_;
  std::vector<std::string> reasons_;
  std::vector<std::string> dropped_;
};

class UnixSocketIpc : public ::testing::Test {
 protected:
  std::unique_ptr<UnixSocketListener> listen(PeerRequirement requirement = {},
                                             const std::function<void(UnixSocketListener::Options&)>& tune = {}) {
    UnixSocketListener::Options options{socket, std::move(requirement), 0660, std::nullopt};
    if (tune) tune(options);
    auto l = std::make_unique<UnixSocketListener>(io.context(), std::move(options), service);
    auto error = l->listen();
    EXPECT_FALSE(error) << *error;
    return l;
  }
  std::shared_ptr<UnixSocketConnection> connect(PeerRequirement requirement = {}) {
    return std::make_shared<UnixSocketConnection>(client.context(), socket, std::move(requirement));
  }

  test::TempDir dir;
  std::filesystem::path socket = dir / "run/helper.sock";
  EchoService service;
  IoThreads io{2};
  IoThreads client{1};
};

TEST_F(UnixSocketIpc, CallsAreAnsweredAndTheSocketIsGroupAccessibleOnly) {
  auto listener = listen({::getuid(), test::selfExecutable(), {}});
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  auto c = connect();
  auto r = callAndWait(*c, "versionWithReply:", {{"x", 1}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["selector"], "versionWithReply:");
  EXPECT_EQ(r.value()["arguments"], (nlohmann::json{{"x", 1}}));
  ASSERT_EQ(service.accepted().size(), 1u);
  EXPECT_EQ(service.accepted()[0].pid, ::getpid());
  EXPECT_EQ(service.accepted()[0].uid, ::getuid());
}

TEST_F(UnixSocketIpc, RepliesThatComeOutOfOrderReachTheirOwnCalls) {
  auto listener = listen();
  service.hold();
  auto c = connect();
  constexpr int n = 20;
  std::vector<std::future<IpcResult>> results;
  for (int i = 0; i < n; ++i) {
    auto p = std::make_shared<std::promise<IpcResult>>();
    results.push_back(p->get_future());
    c->call("op", {{"i", i}}, [p](IpcResult r) { p->set_value(std::move(r)); });
  }
  service.releaseReversed(n);
  for (int i = 0; i < n; ++i) {
    auto r = test::await(results[i]);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value()["arguments"]["i"], i);
  }
}

TEST_F(UnixSocketIpc, PeersThatFailTheRequirementAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    PeerRequirement requirement;
  };
  const Case cases[] = {
      {"other uid", {::getuid() + 1, std::nullopt, {}}},
      {"other executable", {std::nullopt, std::filesystem::path("/bin/sh"), {}}},
      {"missing executable", {std::nullopt, std::filesystem::path("/nonexistent/avrine"), {}}},
      {"other companions", {std::nullopt, std::filesystem::path("/bin/sh"), {"/bin/true", "/nonexistent/avrine-gui"}}},
  };
  std::size_t refusedSoFar = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = listen(c.requirement);
    auto conn = connect();
    std::promise<void> invalidated;
    conn->setInvalidationHandler([&] { invalidated.set_value(); });
    auto r = callAndWait(*conn, "versionWithReply:");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ipc_error::codeSigningRequirement);
    auto f = invalidated.get_future();
    EXPECT_EQ(f.wait_for(test::kPatience), std::future_status::ready);
    // The connection stays unusable.
    EXPECT_EQ(callAndWait(*conn, "versionWithReply:").error().code, ipc_error::invalid);
    EXPECT_TRUE(service.waitRefused(++refusedSoFar));
  }
  EXPECT_EQ(service.handled(), 0);
  EXPECT_TRUE(service.accepted().empty());
  const auto reasons = service.reasons();
  ASSERT_EQ(reasons.size(), 4u);
  EXPECT_NE(reasons[0].find("uid"), std::string::npos);
  EXPECT_NE(reasons[1].find("/bin/sh"), std::string::npos);
}

TEST_F(UnixSocketIpc, TheCallerChecksTheListenerToo) {
  auto listener = listen();
  auto wrongUser = connect({::getuid() + 1, std::nullopt, {}});
  EXPECT_EQ(callAndWait(*wrongUser, "versionWithReply:").error().code, ipc_error::codeSigningRequirement);
  auto right = connect({::getuid(), test::selfExecutable(), {}});
  EXPECT_TRUE(callAndWait(*right, "versionWithReply:").ok());
  // One of the app's other programs.
  auto companion = connect({::getuid(), std::filesystem::path("/bin/sh"), {"/bin/true", test::selfExecutable()}});
  EXPECT_TRUE(callAndWait(*companion, "versionWithReply:").ok());
}

TEST_F(UnixSocketIpc, NoListenerInvalidatesTheConnection) {
  auto c = connect();
  std::promise<void> invalidated;
  c->setInvalidationHandler([&] { invalidated.set_value(); });
  auto r = callAndWait(*c, "versionWithReply:");
  EXPECT_EQ(r.error().code, ipc_error::invalid);
  auto f = invalidated.get_future();
  EXPECT_EQ(f.wait_for(test::kPatience), std::future_status::ready);
}

TEST_F(UnixSocketIpc, ALostPeerInterruptsCallsInFlightAndTheConnectionIsUsedAgain) {
  auto listener = listen();
  service.hold();
  auto c = connect();
  std::atomic<int> interruptions{0};
  c->setInterruptionHandler([&] { ++interruptions; });
  auto p = std::make_shared<std::promise<IpcResult>>();
  auto f = p->get_future();
  std::atomic<int> ended{0};
  c->call("op", {}, [p, &ended](IpcResult r) {
    ++ended;
    p->set_value(std::move(r));
  });
  ASSERT_TRUE(service.waitHeld(1));
  listener->close();  // the daemon goes away with the call unanswered
  auto r = test::await(f);
  EXPECT_EQ(r.error().code, ipc_error::interrupted);
  EXPECT_EQ(interruptions.load(), 1);

  listener.reset();
  EchoService restarted;
  UnixSocketListener again(io.context(), {socket, {}, 0660, std::nullopt}, restarted);
  ASSERT_FALSE(again.listen());
  EXPECT_TRUE(callAndWait(*c, "op").ok());
  service.releaseReversed(0);  // the old replier is answered late: it must go nowhere
  EXPECT_EQ(ended.load(), 1);
}

TEST_F(UnixSocketIpc, InvalidateEndsCallsInFlightOnceAndRefusesLaterCalls) {
  auto listener = listen();
  service.hold();
  auto c = connect();
  auto p = std::make_shared<std::promise<IpcResult>>();
  auto f = p->get_future();
  c->call("op", {}, [p](IpcResult r) { p->set_value(std::move(r)); });
  ASSERT_TRUE(service.waitHeld(1));
  c->invalidate();
  EXPECT_EQ(test::await(f).error().code, ipc_error::invalid);
  EXPECT_EQ(callAndWait(*c, "op").error().code, ipc_error::invalid);
  service.releaseReversed(1);  // the late reply finds nobody waiting (set_value twice would throw)
  EXPECT_TRUE(service.waitClosed(1));
}

TEST_F(UnixSocketIpc, FramesThatAreNotRequestsCloseTheConnectionAndNothingElse) {
  auto listener = listen();
  auto frame = [](const std::string& body) { return test::RawSocket::header(body.size()) + body; };
  const std::string cases[] = {
      test::RawSocket::header(ipc_frame::maxBodySize + 1),  // too large: never read
      test::RawSocket::header(0),
      frame("{nope"),
      frame("[]"),
      frame(R"({"selector":"op"})"),  // no id to answer to
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    test::RawSocket raw(socket);
    raw.send(bytes);
    EXPECT_TRUE(raw.closedByPeer());
  }
  EXPECT_EQ(service.handled(), 0);
  // A request with an id but no usable selector is answered, and the connection goes on.
  test::RawSocket raw(socket);
  const std::string bad = R"({"id":8,"arguments":1})";
  raw.send(test::RawSocket::header(bad.size()) + bad);
  auto reply = raw.readFrame();
  ASSERT_TRUE(reply);
  auto j = nlohmann::json::parse(*reply);
  EXPECT_EQ(j["id"], 8);
  EXPECT_EQ(j["error"]["code"], ipc_error::featureUnsupported);
  const std::string good = R"({"id":9,"selector":"op"})";
  raw.send(test::RawSocket::header(good.size()) + good);
  reply = raw.readFrame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(nlohmann::json::parse(*reply)["id"], 9);
  // And the listener still serves everyone else.
  auto c = connect();
  EXPECT_TRUE(callAndWait(*c, "op").ok());
}

// A peer that sends its requests and then closes its sending side is still answered: every request read
// before the end of its input gets its reply, whether the answer was ready at once or came later, and
// then the listener closes the connection.
TEST_F(UnixSocketIpc, APeerThatHalfClosesGetsEveryAnswerBeforeTheEnd) {
  auto listener = listen();
  const auto frame = [](int id) {
    const std::string body = R"({"id":)" + std::to_string(id) + R"(,"selector":"readStateWithReply:"})";
    return test::RawSocket::header(body.size()) + body;
  };
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "answers held back" : "answers at once");
    service.hold(held);
    test::RawSocket raw(socket);
    ASSERT_TRUE(raw.send(frame(1) + frame(2)));
    raw.shutdownSending();
    if (held) service.releaseReversed(2);
    std::set<int> ids;
    for (int i = 0; i < 2; ++i) {
      const auto reply = raw.readFrame();
      ASSERT_TRUE(reply) << "reply " << i + 1 << " of 2";
      ids.insert(nlohmann::json::parse(*reply)["id"].get<int>());
    }
    EXPECT_EQ(ids, (std::set<int>{1, 2}));
    EXPECT_TRUE(raw.closedByPeer());
  }
}

TEST_F(UnixSocketIpc, AStaleSocketIsReplacedButALiveOneAndOtherFilesAreNot) {
  {
    auto first = listen();
    // A second listener while the first serves.
    EchoService other;
    UnixSocketListener second(io.context(), {socket, {}, 0660, std::nullopt}, other);
    auto error = second.listen();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("another listener"), std::string::npos);
  }
  // The first left its file behind only if it crashed; make one that nobody serves.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto replaced = listen();
  auto c = connect();
  EXPECT_TRUE(callAndWait(*c, "op").ok());
  replaced.reset();

  std::filesystem::remove(socket);
  std::ofstream(socket) << "not a socket";
  UnixSocketListener refused(io.context(), {socket, {}, 0660, std::nullopt}, service);
  auto error = refused.listen();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("not a socket"), std::string::npos);
  EXPECT_EQ(test::readFile(socket), "not a socket");
}

}  // namespace
}  // namespace avrine::test_unix_socket_ipc

namespace avrine::test_unix_socket_ipc {
namespace {

// The peer goes away while a write to it is stalled (it never read anything): the calls end, and the
// next connection of the same client writes its requests as usual.
TEST_F(UnixSocketIpc, AWriteCutOffByThePeerLeavingDoesNotStallTheNextConnection) {
  std::filesystem::create_directories(socket.parent_path());
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);

  auto c = connect();
  const std::string pad(60000, 'x');  // many times the socket's buffer in all
  std::vector<std::future<IpcResult>> calls;
  for (int i = 0; i < 40; ++i) {
    auto p = std::make_shared<std::promise<IpcResult>>();
    calls.push_back(p->get_future());
    c->call("op", {{"pad", pad}}, [p](IpcResult r) { p->set_value(std::move(r)); });
  }
  const int peer = ::accept(listening, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ::close(peer);
  ::close(listening);
  std::filesystem::remove(socket);
  for (auto& f : calls) EXPECT_EQ(test::await(f).error().code, ipc_error::interrupted);

  auto listener = listen();
  EXPECT_TRUE(callAndWait(*c, "op").ok());
}

// What one peer can hold is bounded ---------------------------------------------------------------------------

// The listener serves a fixed number of connections; one more is told why and closed, and a place that
// frees up is taken by the next.
TEST_F(UnixSocketIpc, ConnectionsBeyondTheCapAreRefusedUntilOneCloses) {
  auto listener = listen({}, [](auto& o) { o.maxConnections = 3; });
  std::vector<std::shared_ptr<UnixSocketConnection>> served;
  for (int i = 0; i < 3; ++i) {
    served.push_back(connect());
    ASSERT_TRUE(callAndWait(*served.back(), "op").ok());
  }
  auto extra = connect();
  const auto refused = callAndWait(*extra, "op");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ipc_error::invalid);
  EXPECT_NE(refused.error().message.find("serving 3 connections already"), std::string::npos)
      << refused.error().message;
  ASSERT_TRUE(service.waitRefused(1));

  served.front()->invalidate();
  ASSERT_TRUE(service.waitClosed(1));
  auto next = connect();
  EXPECT_TRUE(callAndWait(*next, "op").ok());
  EXPECT_TRUE(callAndWait(*served[1], "op").ok());
}

// A connection that says nothing for the idle time is closed; its client connects again at its next
// call. One whose request is still being served is not idle, however long the service takes.
TEST_F(UnixSocketIpc, IdleConnectionsAreClosedButNotWhileARequestIsServed) {
  auto listener = listen({}, [](auto& o) { o.idleTimeout = 0.05; });
  auto quiet = connect();
  auto interrupted = std::make_shared<std::promise<void>>();
  auto interruption = interrupted->get_future();
  quiet->setInterruptionHandler([interrupted] { interrupted->set_value(); });
  ASSERT_TRUE(callAndWait(*quiet, "op").ok());
  test::RawSocket raw(socket);  // connected, never a word

  auto busy = connect();
  service.hold();
  auto p = std::make_shared<std::promise<IpcResult>>();
  auto answer = p->get_future();
  busy->call("slow", {}, [p](IpcResult r) { p->set_value(std::move(r)); });
  ASSERT_TRUE(service.waitHeld(1));

  EXPECT_TRUE(raw.closedByPeer());
  ASSERT_EQ(interruption.wait_for(test::kPatience), std::future_status::ready);
  const auto reasons = service.waitDropped(2);
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_EQ(reasons[0], "idle for 0.05 s");

  // The busy connection outlived both and still gets its answer; the quiet one connects again.
  service.hold(false);
  service.releaseReversed(1);
  EXPECT_TRUE(test::await(answer).ok());
  EXPECT_TRUE(callAndWait(*quiet, "op").ok());
}

// A peer that floods requests and never reads the answers: the requests in service at once are bounded
// (the next frame is read only when one is answered), and once its unread answers pass the bound the
// connection is closed. Everyone else is still served.
TEST_F(UnixSocketIpc, APeerThatDoesNotReadItsAnswersIsCutOff) {
  auto listener = listen({}, [](auto& o) {
    o.maxRequestsInFlight = 4;
    o.maxUnsentBytes = 4096;
  });
  const std::string request = R"({"id":1,"selector":"op","arguments":{"pad":"................................"}})";
  std::string flood;
  for (int i = 0; i < 40000; ++i) flood += test::RawSocket::header(request.size()) + request;

  {
    test::RawSocket raw(socket);
    EXPECT_FALSE(raw.send(flood));  // megabytes of answers would wait; the listener hangs up first
    EXPECT_TRUE(raw.closedByPeer());
    const auto reasons = service.waitDropped(1);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "more than 4096 bytes of answers left unread");
  }
  auto c = connect();
  EXPECT_TRUE(callAndWait(*c, "op").ok());

  service.hold();
  const int before = service.handled();
  {
    test::RawSocket raw(socket);
    ASSERT_TRUE(raw.send(flood.substr(0, 10 * (4 + request.size()))));
    ASSERT_TRUE(service.waitHeld(4));
    EXPECT_EQ(service.handled() - before, 4);  // the fifth frame waits for an answer
    service.releaseReversed(4);
    ASSERT_TRUE(service.waitHeld(4));  // answered four: four more are read
    EXPECT_EQ(service.handled() - before, 8);
  }
  service.releaseReversed(4);  // answers for a peer that is gone: the connection ends with them
  EXPECT_TRUE(service.waitClosed(2));
}

}  // namespace
}  // namespace avrine::test_unix_socket_ipc
