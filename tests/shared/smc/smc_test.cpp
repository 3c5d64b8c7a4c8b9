/*
 * Drives the SMC client against a scripted transport, so that requests, answers and errors can be
 * checked without hardware. The client tests hand a shared transport to an SMC, which opens it,
 * builds 80-byte blocks and passes them to call. The transport records each request and lets the
 * script fill in the answer, and the tests then look at the returned values, the errors and the
 * recorded blocks. Key codes, error texts and value decoders are tested on their own.
 */
#include "shared/smc/smc.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "shared/smc/smc_block.h"
#include "shared/smc/smc_values.h"

namespace avrine::test_smc {
namespace {

// A transport that records every block it is given and answers through a script.
class ScriptedTransport : public SMCTransport {
 public:
  // What open returns. Tests change it to make opening fail and later succeed.
  std::int32_t openResult = kSmcSuccess;
  int opens = 0;
  int closes = 0;
  std::vector<SMCCallBlock> sent;
  // By default the request is echoed. Requests leave the result byte 0, so an echo counts as
  // success and a write needs no script of its own.
  std::function<std::int32_t(const SMCCallBlock&, SMCCallBlock&)> answer = [](const SMCCallBlock& in,
                                                                              SMCCallBlock& out) {
    out = in;
    return kSmcSuccess;
  };

  std::int32_t open() override {
    // Failed attempts count as well, which lets a test tell a retry from a kept connection.
    ++opens;
    return openResult;
  }
  void close() override { ++closes; }
  std::int32_t call(std::uint32_t selector, const SMCCallBlock& in, SMCCallBlock& out) override {
    EXPECT_EQ(selector, 2u);
    sent.push_back(in);
    return answer(in, out);
  }
};

// An 80-byte block as hex words of four bytes each, in memory order.
std::string hexWords(const SMCCallBlock& b) {
  std::ostringstream s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i && i % 4 == 0) s << ' ';
    static const char* digits = "0123456789abcdef";
    s << digits[b[i] >> 4] << digits[b[i] & 15];
  }
  return s.str();
}

SMCCallBlock fromHexWords(const std::string& text) {
  SMCCallBlock b{};
  std::size_t n = 0;
  // A space advances by one character and a byte by two, and i + 1 makes sure a full pair is left.
  // Short text leaves the remaining bytes 0.
  for (std::size_t i = 0; i + 1 < text.size() && n < b.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    b[n++] = static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return b;
}

class SMCBlockTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The expected words hold numbers low byte
  // first and would not match on a big-endian host.
  void SetUp() override {
    if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "expected blocks are little-endian";
  }
};

// Words: 0 key | 4-24 unused | 28 data size | 32 data type | 36 unused | 40 result, -, command, - |
// 44 index | 48-76 value bytes.
TEST_F(SMCBlockTest, RequestsMatchTheLayoutByteForByte) {
  const std::vector<std::uint8_t> hold = {0x01, 0x00, 0x00, 0x00};
  struct Row {
    const char* name;
    SMCCallBlock block;
    const char* expected;
  };
  // TC0P is 0x54433050, so it lies in memory as 50304354. At offset 40 the command is the third
  // byte: 00000900 is result 0 and command 9. Index 17 shows as 11000000 at offset 44, and the
  // written value is copied to offset 48 in the order given.
  const Row rows[] = {
      {"key information of TC0P", makeSMCRequest(SMCCommand::readKeyInfo, *smcKeyCode("TC0P")),
       "50304354 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
       "00000900 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
      {"read of #KEY, 4 bytes", makeSMCRequest(SMCCommand::readBytes, *smcKeyCode("#KEY"), 4),
       "59454b23 00000000 00000000 00000000 00000000 00000000 00000000 04000000 00000000 00000000 "
       "00000500 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
      {"key at index 17", makeSMCRequest(SMCCommand::keyAtIndex, 0, 0, 17),
       "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
       "00000800 11000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
      {"write of CHTE 01 00 00 00", makeSMCRequest(SMCCommand::writeBytes, *smcKeyCode("CHTE"), 4, 0, hold),
       "45544843 00000000 00000000 00000000 00000000 00000000 00000000 04000000 00000000 00000000 "
       "00000600 00000000 01000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
  };
  for (const auto& row : rows) EXPECT_EQ(hexWords(row.block), row.expected) << row.name;
}

TEST_F(SMCBlockTest, ClientSendsTheBlocksAndReadsTheAnswerFields) {
  auto t = std::make_shared<ScriptedTransport>();
  // Key information answers size 4 and type "flt " at offsets 28 and 32; the read answers 1.5f.
  t->answer = [](const SMCCallBlock& in, SMCCallBlock& out) {
    out = in;
    SMCBlockView v(out);
    if (v.command() == 9) {
      // The ff bytes fill fields the client must not use, so a read from a wrong offset shows up.
      // The result byte at offset 40 has to stay 0 for the call to succeed.
      out = fromHexWords(
          "50304354 ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff 04000000 20746c66 ffffffff "
          "00ff09ff 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
    } else {
      // Low byte first, 0x3fc00000 is 1.5f. The fifth byte lies beyond the reported size of 4 and
      // must be cut off.
      const std::uint8_t value[] = {0x00, 0x00, 0xc0, 0x3f, 0xaa};
      v.setBytes(value);
    }
    return kSmcSuccess;
  };
  SMC smc(t);
  EXPECT_EQ(smc.readKeyInfo("TC0P"), (SMCKeyInfo{4, "flt "}));
  const auto bytes = smc.read("TC0P");
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0xc0, 0x3f}));
  EXPECT_EQ(decodeSensorValue(bytes), 1.5);
  // One call comes from readKeyInfo and two from read, which looks up the size before it asks for
  // the bytes. The last block holds none of the ff filler, so a request isn't built from an
  // earlier answer.
  ASSERT_EQ(t->sent.size(), 3u);
  EXPECT_EQ(hexWords(t->sent[2]),
            "50304354 00000000 00000000 00000000 00000000 00000000 00000000 04000000 00000000 00000000 "
            "00000500 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
}

TEST(SMCKeyTest, KeyCodesAcceptExactlyFourPrintableAsciiBytes) {
  EXPECT_EQ(smcKeyCode("#KEY"), 0x234B4559u);  // "#" in the most significant byte
  EXPECT_EQ(smcKeyCode("flt "), 0x666C7420u);
  EXPECT_TRUE(smcKeyCode(" ~~ "));  // both ends of the printable range
  // 0x7f and 0x1f sit just outside the printable range. The accented letter takes two bytes, so
  // that text has the right length and fails on its bytes. The explicit length 4 keeps the NUL
  // inside the last one.
  for (std::string bad : {std::string("TC0"), std::string("TC0PX"), std::string(""), std::string("TC0\x7f"),
                          std::string("TC0\x1f"), std::string("T\xc3\xa9P"), std::string("TC\0P", 4)})
    EXPECT_FALSE(smcKeyCode(bad)) << bad;
}

TEST(SMCKeyTest, KeyTextsComeBackMostSignificantFirstWithInvalidBytesReplaced) {
  EXPECT_EQ(smcKeyText(0x234B4559u), "#KEY");
  EXPECT_EQ(smcKeyText(0x54C3A950u), "T\xc3\xa9P");  // valid UTF-8 stays
  // The literal is split because a hex escape takes in every hex digit that follows, so the 0
  // would become part of it.
  EXPECT_EQ(smcKeyText(0x54FF3050u),
            "T\xEF\xBF\xBD"
            "0P");  // a stray byte becomes U+FFFD
  EXPECT_EQ(smcKeyText(0xE2824150u),
            "\xEF\xBF\xBD"
            "AP");  // a cut-off sequence is one U+FFFD
}

TEST(SMCErrorTest, TextsOfEveryCase) {
  struct Row {
    SMCError error;
    const char* text;
  };
  // Status codes print as signed decimals and result bytes as hex without padding, so 0x0A becomes
  // 0xa. Result 0x84 has a wording of its own.
  const Row rows[] = {
      {SMCError::badKey("TC0"), "invalid SMC key TC0"},
      {SMCError::open(kSmcNotFound), "cannot open the battery controller (status -536870160)"},
      {SMCError::call(kSmcNotPrivileged), "battery controller call failed (status -536870207)"},
      {SMCError::smc("TC0P", 0x84), "TC0P: key not present on this system"},
      {SMCError::smc("TC0P", 0x85), "TC0P: SMC result 0x85"},
      {SMCError::smc("TC0P", 0x0A), "TC0P: SMC result 0xa"},
      {SMCError::smc("#17", 0xb8), "#17: SMC result 0xb8"},
      {SMCError::notAllowed("CHIE", "04"), "CHIE=04 is not on the write allowlist"},
      {SMCError::sizeMismatch("CHTE", 4, 1), "CHTE: key is 4 bytes, value is 1"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.error.description(), row.text);
    EXPECT_STREQ(row.error.what(), row.text);
  }
}

TEST(SMCErrorTest, EqualityComparesCaseAndPayload) {
  EXPECT_EQ(SMCError::smc("TC0P", 0x84), SMCError::smc("TC0P", 0x84));
  EXPECT_NE(SMCError::smc("TC0P", 0x84), SMCError::smc("TC0P", 0x85));
  EXPECT_NE(SMCError::smc("TC0P", 0x84), SMCError::smc("TC0D", 0x84));
  EXPECT_NE(SMCError::open(-1), SMCError::call(-1));
  EXPECT_NE(SMCError::sizeMismatch("CHTE", 4, 1), SMCError::sizeMismatch("CHTE", 4, 2));
  EXPECT_TRUE(SMCError::smc("X", 0x84).isKeyNotFound());
  EXPECT_FALSE(SMCError::smc("X", 0x85).isKeyNotFound());
}

// Returns the error so that tests can compare it whole, payload included. If f throws nothing, the
// failure is recorded and the test goes on, so a value must still be returned. Other exception
// types pass through.
template <class F>
SMCError thrown(F f) {
  try {
    f();
  } catch (const SMCError& e) {
    return e;
  }
  ADD_FAILURE() << "no SMCError thrown";
  return SMCError::badKey("");
}

TEST(SMCClientTest, BadKeysAreRefusedBeforeAnyCall) {
  auto t = std::make_shared<ScriptedTransport>();
  SMC smc(t);
  const std::uint8_t one[] = {1};
  for (std::string key : {std::string("TC0"), std::string("TC0\x7f"), std::string("TC\x01P")}) {
    EXPECT_EQ(thrown([&] { smc.readKeyInfo(key); }), SMCError::badKey(key));
    EXPECT_EQ(thrown([&] { smc.read(key); }), SMCError::badKey(key));
    EXPECT_EQ(thrown([&] { smc.read(key, 4); }), SMCError::badKey(key));
    EXPECT_EQ(thrown([&] { smc.writeBytes(key, one); }), SMCError::badKey(key));
  }
  // The key is checked before the transport is used, also for writes and for reads that give a
  // size.
  EXPECT_TRUE(t->sent.empty());
}

TEST(SMCClientTest, ReadsTakeAtMostThirtyTwoBytes) {
  auto t = std::make_shared<ScriptedTransport>();
  t->answer = [](const SMCCallBlock& in, SMCCallBlock& out) {
    out = in;
    SMCBlockView v(out);
    if (v.command() == 9) {
      // 40 is more than the 32 value bytes a block can hold. The numbers 1 to 32 in the answer
      // make a shifted or shortened copy visible in the last byte.
      v.setDataSize(40);
      v.setDataType(*smcKeyCode("ch8*"));
    } else {
      std::vector<std::uint8_t> all(32);
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i + 1);
      v.setBytes(all);
    }
    return kSmcSuccess;
  };
  SMC smc(t);
  const auto bytes = smc.read("RPlt");
  EXPECT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes.back(), 32);
  ASSERT_EQ(t->sent.size(), 2u);
  EXPECT_EQ(SMCBlockReader(t->sent[1]).dataSize(), 40u);  // the size found is what the read asks for

  // Starts the count afresh. A size of 0 still makes a call and gives an empty result.
  t->sent.clear();
  EXPECT_TRUE(smc.read("RPlt", 0).empty());
  EXPECT_EQ(smc.read("RPlt", 2), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(t->sent.size(), 2u);  // one call each, no key information
}

TEST(SMCClientTest, KernelReturnIsCheckedBeforeTheResultByte) {
  auto t = std::make_shared<ScriptedTransport>();
  std::int32_t kr = kSmcSuccess;
  std::uint8_t result = 0;
  // Captures by reference, so changing kr or result below alters the next answer without a new
  // script.
  t->answer = [&](const SMCCallBlock& in, SMCCallBlock& out) {
    out = in;
    SMCBlockView(out).setResult(result);
    return kr;
  };
  SMC smc(t);

  result = 0x84;
  EXPECT_EQ(thrown([&] { smc.read("TC0P", 4); }), SMCError::smc("TC0P", 0x84));
  EXPECT_EQ(thrown([&] { smc.read("TC0P"); }).description(), "TC0P: key not present on this system");
  // A lookup by position has no key to name yet, so the error carries #17 in its place.
  EXPECT_EQ(thrown([&] { smc.keyAtIndex(17); }), SMCError::smc("#17", 0x84));

  // result is still 0x84 here, so getting the call error shows that the failed call takes
  // precedence over the result byte.
  kr = kSmcNotPrivileged;
  EXPECT_EQ(thrown([&] { smc.read("TC0P", 4); }), SMCError::call(kSmcNotPrivileged));
  EXPECT_EQ(thrown([&] { smc.keyAtIndex(17); }), SMCError::call(kSmcNotPrivileged));
}

TEST(SMCClientTest, KeyAtIndexReturnsTheKeyOfTheAnswer) {
  auto t = std::make_shared<ScriptedTransport>();
  t->answer = [](const SMCCallBlock& in, SMCCallBlock& out) {
    out = in;
    // The second key contains the invalid byte 0xFF and comes back with a replacement character,
    // not as an error.
    SMCBlockView(out).setKey(SMCBlockReader(in).index() == 3 ? *smcKeyCode("F0Ac") : 0x54FF3050u);
    return kSmcSuccess;
  };
  SMC smc(t);
  EXPECT_EQ(smc.keyAtIndex(3), "F0Ac");
  EXPECT_EQ(smc.keyAtIndex(4),
            "T\xEF\xBF\xBD"
            "0P");
}

TEST(SMCClientTest, WriteSendsTheValueWithItsLength) {
  auto t = std::make_shared<ScriptedTransport>();
  SMC smc(t);
  const std::uint8_t value[] = {0x08};
  smc.writeBytes("CHIE", value);
  ASSERT_EQ(t->sent.size(), 1u);
  const SMCBlockReader r(t->sent[0]);
  EXPECT_EQ(r.command(), 6);
  EXPECT_EQ(r.dataSize(), 1u);
  EXPECT_EQ(r.bytes()[0], 0x08);

  const std::vector<std::uint8_t> tooLong(33);
  // The 32 is the room in a block, not the size of the key, and the refusal comes before any call.
  EXPECT_EQ(thrown([&] { smc.writeBytes("CHIE", tooLong); }), SMCError::sizeMismatch("CHIE", 32, 33));
  EXPECT_EQ(t->sent.size(), 1u);
}

TEST(SMCOpenTest, AMissingControllerFailsToOpen) {
  auto t = std::make_shared<ScriptedTransport>();
  t->openResult = kSmcNotFound;
  const auto e = thrown([&] { SMC smc(t); });
  EXPECT_EQ(e, SMCError::open(kSmcNotFound));
  EXPECT_EQ(e.description(), "cannot open the battery controller (status -536870160)");
  // The failure that makes the constructor throw gives a null pointer here. A connection that
  // never opened isn't closed either.
  EXPECT_EQ(openSMCOnce(t), nullptr);
  EXPECT_EQ(t->closes, 0);
}

TEST(SMCOpenTest, DestructionClosesTheConnection) {
  auto t = std::make_shared<ScriptedTransport>();
  { SMC smc(t); }
  EXPECT_EQ(t->opens, 1);
  EXPECT_EQ(t->closes, 1);
}

TEST(SMCOpenTest, ConnectionOpensWhenFirstNeededAndRetriesAfterAFailure) {
  auto t = std::make_shared<ScriptedTransport>();
  SMCConnection conn(t);
  EXPECT_FALSE(conn.isOpen());
  EXPECT_EQ(t->opens, 0);

  t->openResult = kSmcNotPrivileged;
  EXPECT_EQ(thrown([&] { conn.get(); }), SMCError::open(kSmcNotPrivileged));
  EXPECT_FALSE(conn.isOpen());

  t->openResult = kSmcSuccess;
  SMC& first = conn.get();
  EXPECT_TRUE(conn.isOpen());
  EXPECT_EQ(&conn.get(), &first);  // kept once open
  // One failed attempt and one that worked; the last get added none.
  EXPECT_EQ(t->opens, 2);
}

TEST(SMCValuesTest, Decoders) {
  EXPECT_EQ(encodeFlt(1.5f), (std::vector<std::uint8_t>{0x00, 0x00, 0xc0, 0x3f}));
  EXPECT_EQ(decodeFlt(encodeFlt(-42.25f)), -42.25f);
  EXPECT_EQ(decodeSensorValue(encodeFlt(47.5f)), 47.5);
  // NaN, infinity and three bytes in place of four all mean no reading.
  EXPECT_EQ(decodeSensorValue(encodeFlt(std::numeric_limits<float>::quiet_NaN())), std::nullopt);
  EXPECT_EQ(decodeSensorValue(encodeFlt(std::numeric_limits<float>::infinity())), std::nullopt);
  EXPECT_EQ(decodeSensorValue(std::vector<std::uint8_t>{0, 0, 0xc0}), std::nullopt);

  // Unlike the floats above, integers are read most significant byte first: 0x1770 is 6000. A key
  // count of two bytes is refused, not padded.
  EXPECT_EQ(decodeKeyCount(std::vector<std::uint8_t>{0x00, 0x00, 0x17, 0x70}), 6000u);  // most significant first
  EXPECT_EQ(decodeKeyCount(std::vector<std::uint8_t>{0x17, 0x70}), std::nullopt);
  EXPECT_EQ(decodeUnsigned(std::vector<std::uint8_t>{0x12, 0x34}), 0x1234u);
  EXPECT_EQ(decodeUnsigned(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
  EXPECT_EQ(encodeUnsigned(0x1234, 4), (std::vector<std::uint8_t>{0, 0, 0x12, 0x34}));
  // 2 counts as set, so any test against exactly 1 would be wrong. Two bytes aren't a flag, even
  // when both are 0.
  EXPECT_EQ(decodeFlag(std::vector<std::uint8_t>{2}), true);
  EXPECT_EQ(decodeFlag(std::vector<std::uint8_t>{0}), false);
  EXPECT_EQ(decodeFlag(std::vector<std::uint8_t>{0, 0}), std::nullopt);
}

}  // namespace
}  // namespace avrine::test_smc
