/*
 * Runs the helper protocol end to end in one process. A proxy turns each call into a request with
 * a selector and JSON arguments, an in-process connection hands it to a service, and
 * dispatchHelperRequest decodes it and calls the object, whose reply travels back the same way.
 * The fakes answer before they return, so the tests compare results right after each call. Some
 * tests leave out the proxy and dispatch requests themselves, to check what is refused and how
 * replies look as JSON.
 */
#include "shared/helper/helper_protocol.h"

#include <gtest/gtest.h>

#include "platform/ipc/in_process_ipc.h"

namespace avrine::test_helper_protocol {
namespace {

// Records each call and answers with fixed values.
class FakeHelper : public AvrineHelperProtocol {
 public:
  void setCharging(bool on, WriteReply reply) override { answer("setCharging", on, reply); }
  void holdAtLimit(ChargeLimit limit, WriteReply reply) override {
    // Packs both numbers into one so that answer can log them: 80 and 75 become 8075, 100 and 0
    // become 10000.
    answer("holdAtLimit", limit.limit * 100 + limit.resumeBelow, reply);
  }
  void setAdapter(bool on, WriteReply reply) override { answer("setAdapter", on, reply); }
  void setMagSafeLED(std::uint8_t mode, WriteReply reply) override { answer("setMagSafeLED", mode, reply); }
  void readState(StateReply reply) override {
    calls.push_back("readState");
    reply({{"CHTE", "01000000"}, {"CHIE", "00"}}, std::nullopt);
  }
  void heartbeat(std::function<void(bool)> reply) override {
    calls.push_back("heartbeat");
    reply(true);
  }
  void restoreDefaults(WriteReply reply) override { answer("restoreDefaults", 0, reply); }
  void setLowPowerMode(bool on, WriteReply reply) override { answer("setLowPowerMode", on, reply); }
  void version(std::function<void(const std::string&)> reply) override {
    calls.push_back("version");
    reply("3");
  }
  void thresholdsSetElsewhere(std::function<void(bool)> reply) override {
    calls.push_back("thresholdsSetElsewhere");
    reply(true);
  }

  std::vector<std::string> calls;

 private:
  void answer(const std::string& name, int argument, WriteReply& reply) {
    calls.push_back(name + "(" + std::to_string(argument) + ")");
    // The argument picks the outcome, so one fake covers both forms of a reply: setAdapter(false)
    // and restoreDefaults, which pass 0, fail with an error text, and a call with any other
    // argument succeeds without one.
    if (argument == 0)
      reply(false, "CHIE=00", std::string("CHIE: SMC result 0x86"));
    else
      reply(true, "CHTE=01000000", std::nullopt);
  }
};

class Exported : public IpcService {
 public:
  // Keeps a reference, so the object must outlive this service.
  explicit Exported(AvrineHelperProtocol& o) : object(o) {}
  void handle(IpcRequest request, IpcReplier reply) override {
    dispatchHelperRequest(object, request, std::move(reply));
  }
  AvrineHelperProtocol& object;
};

// A whole chain from proxy to fake helper. The order of the members matters: the service refers to
// the helper, the connection to the service, and the proxy comes last because it needs the
// connection and reports into errors. The error handler holds this, so an instance must stay where
// it was built.
struct Proxied {
  FakeHelper helper;
  Exported exported{helper};
  std::shared_ptr<InProcessConnection> connection = std::make_shared<InProcessConnection>(exported);
  std::vector<IpcError> errors;
  HelperProtocolProxy proxy{connection, [this](const IpcError& e) { errors.push_back(e); }};
};

TEST(HelperProtocol, EveryOperationTravelsUnderItsSelectorAndComesBack) {
  Proxied p;
  std::vector<ControlResult> writes;
  auto record = [&](bool ok, const std::string& readBack, const std::optional<std::string>& error) {
    writes.push_back({ok, readBack, error});
  };
  p.proxy.setCharging(true, record);
  p.proxy.setAdapter(false, record);
  p.proxy.setMagSafeLED(4, record);
  p.proxy.restoreDefaults(record);
  p.proxy.setLowPowerMode(true, record);
  std::map<std::string, std::string> state;
  // Starts with a text, so the nullopt expected below can only have come from the reply.
  std::optional<std::string> stateError = "unset";
  p.proxy.readState([&](const auto& map, const auto& error) {
    state = map;
    stateError = error;
  });
  bool engaged = false;
  p.proxy.heartbeat([&](bool e) { engaged = e; });
  std::string version;
  p.proxy.version([&](const std::string& v) { version = v; });
  bool setElsewhere = false;
  p.proxy.thresholdsSetElsewhere([&](bool s) { setElsewhere = s; });

  EXPECT_EQ(p.helper.calls, (std::vector<std::string>{"setCharging(1)", "setAdapter(0)", "setMagSafeLED(4)",
                                                      "restoreDefaults(0)", "setLowPowerMode(1)", "readState",
                                                      "heartbeat", "version", "thresholdsSetElsewhere"}));
  // Stops the test here if a reply is missing, since the lines below index into the list.
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0], (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_EQ(writes[1], (ControlResult{false, "CHIE=00", "CHIE: SMC result 0x86"}));
  EXPECT_EQ(state, (std::map<std::string, std::string>{{"CHTE", "01000000"}, {"CHIE", "00"}}));
  EXPECT_EQ(stateError, std::nullopt);
  EXPECT_TRUE(engaged);
  EXPECT_EQ(version, "3");
  EXPECT_TRUE(setElsewhere);
  EXPECT_TRUE(p.errors.empty());
}

TEST(HelperProtocol, WhatIsNotPartOfTheProtocolNeverReachesTheObject) {
  struct Case {
    const char* selector;
    nlohmann::json arguments;
  };
  // The rows cover unknown selectors, missing arguments (the bare braces make a JSON null), and
  // values of the wrong type, which are not converted: 1 is no Boolean and 2.5 no mode. A mode
  // must fit a byte, so 256 and -1 fail. A hold needs both limit and resumeBelow. Limits of 49 and
  // 101 are refused, as is a resumeBelow of 81 over a limit of 80 or one below zero.
  const Case cases[] = {
      {"setChargeLimit:reply:", {{"on", true}}},
      {"", {}},
      {"setCharging:reply:", {}},
      {"setCharging:reply:", {{"on", 1}}},
      {"setCharging:reply:", {{"on", "true"}}},
      {"setAdapter:reply:", {{"on", nullptr}}},
      {"setLowPowerMode:reply:", {{"enabled", true}}},
      {"setMagSafeLED:reply:", {{"mode", 256}}},
      {"setMagSafeLED:reply:", {{"mode", -1}}},
      {"setMagSafeLED:reply:", {{"mode", 2.5}}},
      {"setMagSafeLED:reply:", {{"mode", true}}},
      {"setMagSafeLED:reply:", {{"mode", "3"}}},
      {"setCharging:reply:", {{"on", false}, {"limit", 80}}},
      {"setCharging:reply:", {{"on", false}, {"resumeBelow", 75}}},
      {"setCharging:reply:", {{"on", false}, {"limit", 49}, {"resumeBelow", 40}}},
      {"setCharging:reply:", {{"on", false}, {"limit", 101}, {"resumeBelow", 75}}},
      {"setCharging:reply:", {{"on", false}, {"limit", 80}, {"resumeBelow", 81}}},
      {"setCharging:reply:", {{"on", false}, {"limit", 80}, {"resumeBelow", -1}}},
      {"setCharging:reply:", {{"on", false}, {"limit", "80"}, {"resumeBelow", 75}}},
  };
  FakeHelper helper;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.selector) + " " + c.arguments.dump());
    std::optional<IpcResult> result;
    dispatchHelperRequest(helper, IpcRequest{c.selector, c.arguments, {}}, [&](IpcResult r) { result = r; });
    // A refusal must still be answered, or the caller would wait for nothing; it also has to be
    // there before the result is read below.
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().code, ipc_error::featureUnsupported);
  }
  // One helper serves all the rows, so a single call that slipped through in any of them shows up
  // here.
  EXPECT_TRUE(helper.calls.empty());
}

// A hold at the limit travels as setCharging with where the limit is; a limit beside "on" true is no hold.
TEST(HelperProtocol, AHoldAtTheLimitCarriesTheLimitAndTheBand) {
  Proxied p;
  std::vector<ControlResult> writes;
  auto record = [&](bool ok, const std::string& readBack, const std::optional<std::string>& error) {
    writes.push_back({ok, readBack, error});
  };
  p.proxy.holdAtLimit({80, 75}, record);
  p.proxy.holdAtLimit({100, 0}, record);
  EXPECT_EQ(p.helper.calls, (std::vector<std::string>{"holdAtLimit(8075)", "holdAtLimit(10000)"}));
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_TRUE(p.errors.empty());

  // FakeHelper does not override chargeToLimit, so a request to charge up to 80 reaches it as
  // plain setCharging(true). The request is built by hand to fix its wire form independently of
  // the proxy.
  FakeHelper helper;
  std::optional<IpcResult> result;
  dispatchHelperRequest(helper, IpcRequest{"setCharging:reply:", {{"on", true}, {"limit", 80}, {"resumeBelow", 75}}, {}},
                        [&](IpcResult r) { result = r; });
  ASSERT_TRUE(result && result->ok());
  EXPECT_EQ(helper.calls, std::vector<std::string>{"setCharging(1)"});
}

// Charging up to the limit travels as setCharging with on true and where the limit is; an object that
// takes no limit while charging (as a helper of an earlier release) gets setCharging(true), as above.
TEST(HelperProtocol, ChargingUpToTheLimitCarriesTheLimitAndTheBand) {
  // Overrides chargeToLimit, so the limit arrives instead of being dropped. It logs with a slash,
  // which keeps chargeToLimit(80/75) apart from the packed number of a hold.
  class KnowsLimits final : public FakeHelper {
   public:
    void chargeToLimit(ChargeLimit limit, WriteReply reply) override {
      calls.push_back("chargeToLimit(" + std::to_string(limit.limit) + "/" + std::to_string(limit.resumeBelow) + ")");
      reply(true, "CHTE=01000000", std::nullopt);
    }
  };
  KnowsLimits helper;
  Exported exported{helper};
  auto connection = std::make_shared<InProcessConnection>(exported);
  std::vector<IpcError> errors;
  HelperProtocolProxy proxy{connection, [&](const IpcError& e) { errors.push_back(e); }};
  std::vector<ControlResult> writes;
  auto record = [&](bool ok, const std::string& readBack, const std::optional<std::string>& error) {
    writes.push_back({ok, readBack, error});
  };
  // The three calls share one selector and differ only in their arguments: on true with a limit,
  // on false with a limit, and on true alone. The dispatcher has to tell them apart by these.
  proxy.chargeToLimit({80, 75}, record);
  proxy.holdAtLimit({80, 75}, record);
  proxy.setCharging(true, record);
  EXPECT_EQ(helper.calls, (std::vector<std::string>{"chargeToLimit(80/75)", "holdAtLimit(8075)", "setCharging(1)"}));
  EXPECT_EQ(writes.size(), 3u);
  EXPECT_TRUE(errors.empty());

  // Out of range, as for a hold.
  std::optional<IpcResult> result;
  dispatchHelperRequest(helper, IpcRequest{"setCharging:reply:", {{"on", true}, {"limit", 40}, {"resumeBelow", 35}}, {}},
                        [&](IpcResult r) { result = r; });
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok());
  // Still the three calls from above: the refused limit of 40 did not fall back to charging
  // without a limit.
  EXPECT_EQ(helper.calls.size(), 3u);
}

TEST(HelperProtocol, TheWireFormOfEachReply) {
  FakeHelper helper;
  // Dispatches one request and returns the JSON of its reply. It reads the result straight after
  // the dispatch, so it suits only an object that replies before it returns and requests that
  // succeed.
  auto served = [&](const char* selector, nlohmann::json arguments) {
    std::optional<IpcResult> result;
    dispatchHelperRequest(helper, IpcRequest{selector, arguments, {}}, [&](IpcResult r) { result = r; });
    return result->value();
  };
  // On success the error key is left out, not sent as null.
  EXPECT_EQ(served("setCharging:reply:", {{"on", true}}),
            nlohmann::json::parse(R"({"ok":true,"readBack":"CHTE=01000000"})"));
  // The request succeeds although the write failed: a failed write is an ordinary reply with ok
  // false, not an IPC error.
  EXPECT_EQ(served("restoreDefaultsWithReply:", {}),
            nlohmann::json::parse(R"({"ok":false,"readBack":"CHIE=00","error":"CHIE: SMC result 0x86"})"));
  EXPECT_EQ(served("readStateWithReply:", {}),
            nlohmann::json::parse(R"({"keyToHex":{"CHIE":"00","CHTE":"01000000"}})"));
  EXPECT_EQ(served("heartbeatWithReply:", {}), nlohmann::json::parse(R"({"engaged":true})"));
  EXPECT_EQ(served("versionWithReply:", {}), nlohmann::json::parse(R"({"version":"3"})"));
  EXPECT_EQ(served("thresholdsSetElsewhereWithReply:", {}), nlohmann::json::parse(R"({"setElsewhere":true})"));
}

// Answers every call with a fixed value or error, as a peer that speaks another protocol would.
class Scripted : public IpcService {
 public:
  explicit Scripted(IpcResult r) : result(std::move(r)) {}
  void handle(IpcRequest, IpcReplier reply) override { reply(result); }
  IpcResult result;
};

TEST(HelperProtocol, AProxyEndsEachCallOnceInTheReplyOrInTheErrorHandler) {
  struct Case {
    const char* name;
    IpcResult served;
    int expectedCode;  // 0: the reply
  };
  // The first two rows are successful transfers whose content does not decode; the proxy itself
  // turns these into replyInvalid. The last two are errors of the connection, whose codes must
  // reach the handler unchanged.
  const Case cases[] = {
      {"undecodable reply", IpcResult::success({{"ok", "yes"}}), ipc_error::replyInvalid},
      {"reply of another shape", IpcResult::success(nlohmann::json::array()), ipc_error::replyInvalid},
      {"connection error", IpcResult::failure(ipc_error::interrupted, "gone"), ipc_error::interrupted},
      {"refused", IpcResult::failure(ipc_error::codeSigningRequirement, "refused"), ipc_error::codeSigningRequirement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted service(c.served);
    auto connection = std::make_shared<InProcessConnection>(service);
    std::vector<int> errors;
    int replies = 0;
    HelperProtocolProxy proxy(connection, [&](const IpcError& e) { errors.push_back(e.code); });
    // Four calls with four different kinds of reply. Against {"ok":"yes"} the first fails on the
    // type of ok, and the others do not find the keys their replies use.
    proxy.setCharging(true, [&](bool, const std::string&, const std::optional<std::string>&) { ++replies; });
    proxy.heartbeat([&](bool) { ++replies; });
    proxy.version([&](const std::string&) { ++replies; });
    proxy.readState([&](const auto&, const auto&) { ++replies; });
    EXPECT_EQ(replies, 0);
    // Exactly four entries: each call reports once, so a caller that waits for an end gets one and
    // never two.
    EXPECT_EQ(errors, std::vector<int>(4, c.expectedCode));
  }
}

TEST(MagSafeLED, OnlyTheFourLightBytesAreCases) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end. The run over all bytes also covers 2, the gap between the valid values.
  for (int byte = 0; byte < 256; ++byte) {
    const auto led = magSafeLEDFromByte(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(led.has_value(), byte == 0 || byte == 1 || byte == 3 || byte == 4) << byte;
    if (led) {
      EXPECT_EQ(static_cast<int>(*led), byte);
    }
  }
  EXPECT_EQ(caseName(MagSafeLED::system), "system");
  EXPECT_EQ(caseName(MagSafeLED::off), "off");
  EXPECT_EQ(caseName(*magSafeLEDFromByte(3)), "green");
  EXPECT_EQ(caseName(MagSafeLED::orange), "orange");
}

}  // namespace
}  // namespace avrine::test_helper_protocol
