// The real avrine-helper under abuse and load.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "platform/ipc/unix_socket_ipc.h"
#include "shared/helper/helper_protocol.h"
#include "tests/helper/helper_process.h"
#include "tests/platform/ipc/ipc_test_support.h"

namespace avrine::test_helper_robustness {
namespace {

class HelperRobustness : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(test::fixture("helper/sysfs"), dir / "sys", std::filesystem::copy_options::recursive);
    test::HelperConfig c;
    c.socket = socket;
    c.logFile = dir / "helper.log";
    c.simState = dir / "sim/state.json";
    c.sysfsRoot = dir / "sys";
    helper = std::make_unique<test::HelperProcess>(c);
    ASSERT_TRUE(helper->waitUntilListening()) << helper->log();
  }

  std::optional<std::string> version() {
    auto connection = std::make_shared<UnixSocketConnection>(io.context(), socket);
    auto p = std::make_shared<std::promise<std::optional<std::string>>>();
    auto f = p->get_future();
    HelperProtocolProxy proxy(connection, [p](const IpcError&) { p->set_value(std::nullopt); });
    proxy.version([p](const std::string& v) { p->set_value(v); });
    return test::await(f);
  }

  test::TempDir dir;
  std::filesystem::path socket = dir / "run/helper.sock";
  IoThreads io{2};
  std::unique_ptr<test::HelperProcess> helper;
};

// Random frames, from a fixed seed so that any failure repeats: lengths up to twice the limit, bodies
// cut short, bytes that are no JSON, JSON that is no request, and requests with every kind of wrong id,
// selector and argument. The helper answers what it can, closes what it cannot, and never falls over.
TEST_F(HelperRobustness, FuzzedFramesNeverCrashIt) {
  std::mt19937 rng(0xA771E);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto randomBytes = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  const char* selectors[] = {"setCharging:reply:",
                             "setAdapter:reply:",
                             "setMagSafeLED:reply:",
                             "readStateWithReply:",
                             "heartbeatWithReply:",
                             "restoreDefaultsWithReply:",
                             "setLowPowerMode:reply:",
                             "versionWithReply:",
                             "",
                             "setCharging:",
                             "\xff\xfe"};
  auto randomValue = [&](int depth) -> nlohmann::json {
    switch (pick(depth > 1 ? 8 : 10)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return static_cast<std::int64_t>(rng()) - 2147483648LL;
      case 3: return std::uint64_t(rng()) << 32 | rng();
      case 4: return (rng() % 1000) / 7.0;
      case 5: return randomBytes(pick(8));
      case 6: return pick(256);
      case 7: return "on";
      case 8: return nlohmann::json::array({pick(3), true});
      default: return nlohmann::json{{"on", pick(2) == 0}, {"mode", pick(300) - 20}};
    }
  };
  auto randomRequest = [&]() {
    nlohmann::json j = nlohmann::json::object();
    if (pick(6)) j["id"] = pick(4) ? nlohmann::json(pick(100000)) : randomValue(1);
    if (pick(6)) j["selector"] = pick(4) ? nlohmann::json(selectors[pick(11)]) : randomValue(1);
    if (pick(3))
      j["arguments"] = pick(2) ? randomValue(0) : nlohmann::json{{"on", randomValue(2)}, {"mode", randomValue(2)}};
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  auto header = [](std::size_t n) { return test::RawSocket::header(static_cast<std::uint32_t>(n)); };

  auto deeplyNested = [&](const std::string& open, const std::string& close) {
    const std::string head = R"({"id":1,"selector":"setCharging:reply:","arguments":{"on":)";
    const std::size_t levels = (ipc_frame::maxBodySize - head.size() - 8) / (open.size() + close.size());
    std::string body = head;
    for (std::size_t i = 0; i < levels; ++i) body += open;
    body += "true";
    for (std::size_t i = 0; i < levels; ++i) body += close;
    body += "}}";
    return header(body.size()) + body;
  };

  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    for (int frames = 1 + pick(3); frames > 0; --frames) {
      switch (pick(6)) {
        case 0: {  // a length that may be over the limit, with whatever follows
          const auto n = rng() % (2 * ipc_frame::maxBodySize);
          bytes += header(n) + randomBytes(std::min<std::size_t>(n, 64 + pick(256)));
          break;
        }
        case 1: bytes += randomBytes(1 + pick(40)); break;  // not even a header
        case 2: {                                           // a body cut short
          const auto body = randomRequest();
          bytes += header(body.size() + 1 + pick(50)) + body;
          break;
        }
        case 3: {
          const auto body = randomBytes(1 + pick(200));
          bytes += header(body.size()) + body;
          break;
        }
        default: {
          const auto body = randomRequest();
          bytes += header(body.size()) + body;
          break;
        }
      }
    }
    // Now and then, on a connection of its own, a frame as full as the limit allows of one value nested in
    // itself: refused before it is parsed (it once overflowed the helper's stack), the connection closed.
    if (round % 100 == 17) {
      test::RawSocket deep(socket);
      ASSERT_TRUE(deep.send(deeplyNested(round % 200 == 17 ? "[" : "{\"a\":", round % 200 == 17 ? "]" : "}")));
      EXPECT_TRUE(deep.closedByPeer());
    }
    test::RawSocket raw(socket);
    raw.send(bytes);
    // The helper may still be closing the last rounds' connections, which count against its cap.
    if (round % 50 == 49) {
      ASSERT_TRUE(test::eventually([&] { return version() == "3"; })) << helper->log();
    }
  }
  EXPECT_TRUE(test::eventually([&] { return version() == "3"; }));

  // Floods of requests whose replies are never read, answered at once (the version) and on the serial
  // queue (the heartbeat): the helper hangs up on each once the unread replies pass its bound, and goes on
  // serving everyone else.
  for (const char* selector : {"versionWithReply:", "heartbeatWithReply:"}) {
    SCOPED_TRACE(selector);
    std::string flood;
    for (int id = 1; id <= 60000; ++id) {
      const auto body = ipc_frame::request(static_cast<std::uint64_t>(id), selector, {}).dump();
      flood += header(body.size()) + body;
    }
    test::RawSocket raw(socket);
    EXPECT_FALSE(raw.send(flood));
    EXPECT_TRUE(raw.closedByPeer());
    EXPECT_EQ(version(), "3");
  }
  EXPECT_NE(helper->log().find("bytes of answers left unread"), std::string::npos) << helper->log();
  EXPECT_EQ(helper->terminate(), 0) << helper->log();  // and, under AddressSanitizer, no leak
}

// The helper serves a bounded number of connections; one more is told so at once instead of holding a
// descriptor, and a place that frees up is served again.
TEST_F(HelperRobustness, ConnectionsPastTheCapAreRefusedAndPlacesAreServedAgain) {
  const std::string request = ipc_frame::request(1, "versionWithReply:", {}).dump();
  const std::string frame = test::RawSocket::header(static_cast<std::uint32_t>(request.size())) + request;
  std::vector<std::unique_ptr<test::RawSocket>> held;
  for (int i = 0; i < 32; ++i) {
    held.push_back(std::make_unique<test::RawSocket>(socket));
    ASSERT_TRUE(held.back()->send(frame));
    const auto reply = held.back()->readFrame();
    ASSERT_TRUE(reply) << i;
    ASSERT_EQ(nlohmann::json::parse(*reply)["reply"]["version"], "3") << i;
  }
  test::RawSocket extra(socket);
  const auto refusal = extra.readFrame();
  ASSERT_TRUE(refusal);
  const auto j = nlohmann::json::parse(*refusal);
  EXPECT_EQ(j["id"], 0);
  EXPECT_EQ(j["error"]["code"], ipc_error::invalid);
  EXPECT_TRUE(extra.closedByPeer());
  EXPECT_EQ(version(), std::nullopt);

  held.pop_back();
  EXPECT_TRUE(test::eventually([&] { return version() == "3"; })) << helper->log();
  EXPECT_EQ(helper->terminate(), 0) << helper->log();
}

// Ten thousand requests over eight connections at once, every one answered with its own reply.
TEST_F(HelperRobustness, SoakTenThousandRequestsOverSeveralConnections) {
  constexpr int kConnections = 8;
  constexpr int kPerConnection = 1250;
  std::atomic<int> answered{0}, wrong{0};
  test::Latch all(kConnections * kPerConnection);
  std::vector<std::string> problems;
  std::mutex problemsMutex;
  auto problem = [&](std::string text) {
    ++wrong;
    std::lock_guard l(problemsMutex);
    if (problems.size() < 10) problems.push_back(std::move(text));
  };
  auto done = [&] {
    ++answered;
    all.countDown();
  };

  std::vector<std::shared_ptr<UnixSocketConnection>> connections;
  std::vector<std::unique_ptr<HelperProtocolProxy>> proxies;
  // Declared after everything the callbacks touch, so that it runs first when the test ends, however it
  // ends: closing the connections ends every call still open, and the test waits for those endings.
  // Should a call never end at all, the io threads stop, so that nothing of it can run afterwards.
  test::AtExit drain([&] {
    for (auto& connection : connections) connection->invalidate();
    if (!all.wait()) io.stop();
  });
  for (int c = 0; c < kConnections; ++c) {
    connections.push_back(std::make_shared<UnixSocketConnection>(io.context(), socket));
    proxies.push_back(std::make_unique<HelperProtocolProxy>(connections.back(), [&](const IpcError& e) {
      problem("call failed: " + std::to_string(e.code) + " " + e.message);
      done();
    }));
  }
  for (int i = 0; i < kPerConnection; ++i) {
    for (auto& proxy : proxies) {
      switch (i % 6) {
        case 0:
          proxy->version([&](const std::string& v) {
            if (v != "3") problem("version " + v);
            done();
          });
          break;
        case 1: proxy->heartbeat([&](bool) { done(); }); break;
        case 2:
          proxy->readState([&](const auto& map, const auto& error) {
            if (error || map.size() != 5) problem("state of " + std::to_string(map.size()) + " keys");
            done();
          });
          break;
        case 3:
          proxy->setMagSafeLED(2, [&](bool ok, const std::string&, const std::optional<std::string>& error) {
            if (ok || error != "unknown charge light mode 0x2") problem("light byte 2 accepted");
            done();
          });
          break;
        default: {
          const bool on = i % 6 == 5;
          proxy->setCharging(on, [&, on](bool ok, const std::string& readBack, const std::optional<std::string>&) {
            const char* expected = on ? "CHTE=00000000" : "CHTE=01000000";
            // Write and read-back run together on the one serial queue: the read-back is this write's own.
            if (!ok || readBack != expected) problem("setCharging(" + std::to_string(on) + ") read back " + readBack);
            done();
          });
          break;
        }
      }
    }
  }
  ASSERT_TRUE(all.wait()) << answered.load() << " of " << kConnections * kPerConnection << " answered";
  EXPECT_EQ(answered.load(), kConnections * kPerConnection);
  EXPECT_EQ(wrong.load(), 0) << ::testing::PrintToString(problems);
  EXPECT_EQ(helper->terminate(), 0) << helper->log();  // and, under AddressSanitizer, no leak
}

}  // namespace
}  // namespace avrine::test_helper_robustness
