/*
 * Checks the message format that carries calls between processes: a four-byte big-endian length,
 * then a JSON body. The encoder's output includes the header while the decoders take the body
 * alone, so the round trip cuts off the first four bytes. Decoding yields a variant, and the tests
 * go by which alternative it holds: a usable message, a bad request whose id can still be
 * answered, or something unreadable.
 */
#include "platform/ipc/frame.h"

#include <gtest/gtest.h>

namespace avrine::test_frame {
namespace {

TEST(IpcFrame, HeaderIsTheBigEndianBodyLength) {
  const auto frame = ipc_frame::encode(nlohmann::json{{"id", 1}});
  ASSERT_EQ(frame.size(), 4u + 8u);
  // The explicit length keeps the zero bytes; without it the string would end at the first one and
  // be empty.
  EXPECT_EQ(frame.substr(0, 4), std::string("\0\0\0\x08", 4));
  EXPECT_EQ(frame.substr(4), R"({"id":1})");
  std::array<std::uint8_t, 4> h{0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(ipc_frame::bodyLength(h), 0x01020304u);
}

TEST(IpcFrame, EncodesInvalidUtf8InsteadOfThrowing) {
  // 0xff never occurs in UTF-8, and nlohmann::json's dump() throws on it by default, which would
  // lose the whole error message.
  const auto frame = ipc_frame::encode(nlohmann::json{{"error", std::string("bad \xff byte")}});
  EXPECT_NE(frame.find("bad"), std::string::npos);
}

TEST(IpcFrame, RequestRoundTrip) {
  const auto body = ipc_frame::encode(ipc_frame::request(42, "setCharging:reply:", {{"on", true}})).substr(4);
  auto decoded = ipc_frame::decodeRequest(body);
  ASSERT_TRUE(std::holds_alternative<ipc_frame::Request>(decoded));
  const auto& r = std::get<ipc_frame::Request>(decoded);
  EXPECT_EQ(r.id, 42u);
  EXPECT_EQ(r.selector, "setCharging:reply:");
  EXPECT_EQ(r.arguments, (nlohmann::json{{"on", true}}));
}

TEST(IpcFrame, RequestsThatCannotBeServed) {
  struct Case {
    const char* body;
    enum { request, bad, unreadable } expected;
  };
  // The id separates bad from unreadable: with id 5 an error can be sent back, but without a
  // positive integer id there is no call to answer. 18446744073709551615 is 2^64 - 1, the largest
  // unsigned 64-bit value, and is refused as well.
  const Case cases[] = {
      {R"({"id":1,"selector":"versionWithReply:"})", Case::request},  // arguments may be left out
      {R"({"id":1,"selector":"x","arguments":null})", Case::request},
      {"", Case::unreadable},
      {"{", Case::unreadable},
      {"[1,2]", Case::unreadable},
      {R"("text")", Case::unreadable},
      {R"({"selector":"x"})", Case::unreadable},
      {R"({"id":0,"selector":"x"})", Case::unreadable},
      {R"({"id":-3,"selector":"x"})", Case::unreadable},
      {R"({"id":"7","selector":"x"})", Case::unreadable},
      {R"({"id":1.5,"selector":"x"})", Case::unreadable},
      {R"({"id":18446744073709551615,"selector":"x"})", Case::unreadable},
      {R"({"id":5})", Case::bad},
      {R"({"id":5,"selector":17})", Case::bad},
      {R"({"id":5,"selector":"x","arguments":[true]})", Case::bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto d = ipc_frame::decodeRequest(c.body);
    switch (c.expected) {
      case Case::request: EXPECT_TRUE(std::holds_alternative<ipc_frame::Request>(d)); break;
      case Case::unreadable: EXPECT_TRUE(std::holds_alternative<ipc_frame::Unreadable>(d)); break;
      case Case::bad:
        ASSERT_TRUE(std::holds_alternative<ipc_frame::BadRequest>(d));
        EXPECT_EQ(std::get<ipc_frame::BadRequest>(d).id, 5u);
        EXPECT_EQ(std::get<ipc_frame::BadRequest>(d).error.code, ipc_error::featureUnsupported);
        break;
    }
  }
}

// Nesting a value `levels` deep inside the arguments (or the reply) of an otherwise good message.
std::string nested(const std::string& head, std::size_t levels) {
  // The head leaves two objects open, which the final braces close: two levels give the head, then
  // [[]], then }}.
  return head + std::string(levels, '[') + std::string(levels, ']') + "}}";
}

// A whole frame of nested arrays once overflowed the stack: the parsed value was copied level by level.
// Such a frame is refused before it is parsed; what the protocol really sends is far shallower.
TEST(IpcFrame, RefusesMessagesNestedDeeperThanTheProtocolNeeds) {
  const std::string request = R"({"id":1,"selector":"setCharging:reply:","arguments":{"on":)";
  const std::string reply = R"({"id":1,"reply":{"value":)";
  // Each level costs two bytes and the closing braces two more, so the request ends up two or
  // three bytes under maxBodySize and its size is not what gets it refused.
  const std::size_t fillsAFrame = (ipc_frame::maxBodySize - request.size()) / 2 - 2;
  struct Case {
    std::size_t levels;  // inside the two objects that hold the value
    bool readable;
  };
  // The two enclosing objects count too: maxDepth - 2 arrays reach maxDepth exactly and pass, one
  // more is refused.
  const Case cases[] = {
      {0, true}, {ipc_frame::maxDepth - 2, true}, {ipc_frame::maxDepth - 1, false}, {fillsAFrame, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    // Zero levels would leave the key without a value, which is not JSON, so a plain true is used.
    const auto r = ipc_frame::decodeRequest(c.levels ? nested(request, c.levels) : request + "true}}");
    EXPECT_EQ(std::holds_alternative<ipc_frame::Request>(r), c.readable);
    EXPECT_EQ(std::holds_alternative<ipc_frame::Unreadable>(r), !c.readable);
    const auto a = ipc_frame::decodeReply(c.levels ? nested(reply, c.levels) : reply + "true}}");
    EXPECT_EQ(std::holds_alternative<ipc_frame::Reply>(a), c.readable);
  }
  // Brackets inside texts are not nesting.
  const auto text =
      ipc_frame::decodeRequest(R"({"id":2,"selector":"x","arguments":{"t":"[[[[[[[[[[[[\"{{{{{{{{{{{{"}})");
  // The escaped quote does not end the text, so the braces after it must not count either.
  ASSERT_TRUE(std::holds_alternative<ipc_frame::Request>(text));
  EXPECT_EQ(std::get<ipc_frame::Request>(text).arguments["t"], "[[[[[[[[[[[[\"{{{{{{{{{{{{");
}

TEST(IpcFrame, Replies) {
  auto ok = ipc_frame::decodeReply(ipc_frame::reply(3, IpcResult::success({{"version", "3"}})).dump());
  ASSERT_TRUE(std::holds_alternative<ipc_frame::Reply>(ok));
  EXPECT_EQ(std::get<ipc_frame::Reply>(ok).id, 3u);
  EXPECT_EQ(std::get<ipc_frame::Reply>(ok).result.value(), (nlohmann::json{{"version", "3"}}));

  auto failed = ipc_frame::decodeReply(ipc_frame::reply(4, IpcResult::failure(4102, "refused")).dump());
  ASSERT_TRUE(std::holds_alternative<ipc_frame::Reply>(failed));
  EXPECT_EQ(std::get<ipc_frame::Reply>(failed).result.error(), (IpcError{4102, "refused"}));

  // With an id but no outcome, call 9 can still be ended, here with replyInvalid; a reply without
  // an id is unreadable.
  auto neither = ipc_frame::decodeReply(R"({"id":9})");
  ASSERT_TRUE(std::holds_alternative<ipc_frame::Reply>(neither));
  EXPECT_EQ(std::get<ipc_frame::Reply>(neither).result.error().code, ipc_error::replyInvalid);

  EXPECT_TRUE(std::holds_alternative<ipc_frame::Unreadable>(ipc_frame::decodeReply("nonsense")));
  EXPECT_TRUE(std::holds_alternative<ipc_frame::Unreadable>(ipc_frame::decodeReply(R"({"reply":{}})")));
}

}  // namespace
}  // namespace avrine::test_frame
