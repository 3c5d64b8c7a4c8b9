#include "shared/core/json_coding.h"

#include <gtest/gtest.h>

#include <variant>

#include "shared/core/date.h"

namespace avrine::test_json_coding {
namespace {

using json::Json;

struct Sample {
  int count = 0;
  double watts = 0;
  std::optional<std::string> name;
  std::optional<Date> when;
  bool operator==(const Sample&) const = default;
};

void to_json(Json& j, const Sample& s) {
  j = Json::object();
  json::put(j, "count", s.count);
  json::put(j, "watts", s.watts);
  json::put(j, "name", s.name);
  json::put(j, "when", s.when);
}

void from_json(const Json& j, Sample& s) {
  json::require(j, "count", s.count);
  json::require(j, "watts", s.watts);
  json::optional(j, "name", s.name);
  json::optional(j, "when", s.when);
}

// An enumeration with payloads: held(limit) or off.
struct Status {
  std::variant<std::monostate, int> value;  // monostate = off, int = held
  bool operator==(const Status&) const = default;
};

void to_json(Json& j, const Status& s) {
  if (auto p = std::get_if<int>(&s.value))
    j = json::encodeCase("held", json::positional({*p}));
  else
    j = json::encodeCase("off");
}

void from_json(const Json& j, Status& s) {
  auto c = json::decodeCase(j, "Status");
  if (c.name == "held")
    s.value = json::require<int>(*c.payload, "_0");
  else if (c.name == "off")
    s.value = std::monostate{};
  else
    throw json::DecodeError("Status: unknown case " + c.name);
}

TEST(JsonCoding, RoundTripAndOmittedOptionals) {
  Sample s{3, 1.5, std::nullopt, Date(12.5)};
  const std::string text = json::encode(s);
  EXPECT_EQ(text, R"({"count":3,"watts":1.5,"when":12.5})");
  EXPECT_EQ(json::decode<Sample>(text), s);
  s.name = "x";
  EXPECT_EQ(json::decode<Sample>(json::encode(s)), s);
}

// The defaults files' text: what nlohmann's indented dump gives, for every kind of value and text.
TEST(JsonCoding, PrettyTextIsTheIndentedDumpByteForByte) {
  std::string base64;
  for (int i = 0; i < 3000; ++i) base64 += "QUJD+/9=";
  const std::vector<std::pair<const char*, Json>> cases = {
      {"empty object", Json::object()},
      {"empty array", Json::array()},
      {"scalars", Json{{"null", nullptr}, {"true", true}, {"false", false}, {"int", -42},
                       {"unsigned", std::numeric_limits<std::uint64_t>::max()},
                       {"double", 0.1}, {"large", 1.7976931348623157e308}, {"whole double", 3.0}}},
      {"a data value", Json{{"snapshot.v1", Json{{"$data", base64}}}, {"flag", true}}},
      {"nested and empty", Json{{"a", Json::array({1, Json::array(), Json::object(), Json::array({Json{{"b", 2}}})})},
                                {"c", Json{{"d", Json{{"e", Json::array({"x", nullptr})}}}}}}},
      {"top-level array", Json::array({1, "two", Json{{"three", 3}}})},
      {"a lone text", Json("plain")},
      {"texts to escape", Json{{"quote\"key", "a \"quoted\" text"}, {"backslash", "C:\\path"},
                               {"controls", std::string("tab\tnew\nline\x01\x1f nul\0end", 22)}, {"delete", "\x7f"},
                               {"unicode", "\u00e9\u20ac\U0001F600"}, {"slash", "a/b"}}},
      {"not UTF-8", Json{{"bad", "ok \xff\xfe end"}, {"cut \xe2\x82", "v"}}},
      // Long texts are checked in blocks: one character to escape anywhere, in a later block or at the end.
      {"long texts to escape", Json{{"later block", std::string(130, 'a') + "\"" + std::string(70, 'b')},
                                    {"last character", std::string(191, 'c') + "\n"},
                                    {"first of a block", std::string(64, 'd') + "\x01" + std::string(10, 'e')},
                                    {"long plain", std::string(257, 'f')}}},
  };
  for (const auto& [name, j] : cases)
    EXPECT_EQ(json::prettyText(j), j.dump(2, ' ', false, Json::error_handler_t::replace)) << name;
  // Texts are tested several bytes at a time: each byte to escape, and each next to it that is not, at every
  // place of a word and past it.
  for (const char c : {'\0', '\x1f', '\x7f', '\x80', '\xff', '"', '\\', ' ', '~', '!', '#', '[', ']', '\x21', '\x5d'})
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(17, 'x');
      text[at] = c;
      const Json j{{"k", text}};
      EXPECT_EQ(json::prettyText(j), j.dump(2, ' ', false, Json::error_handler_t::replace))
          << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " at " << at;
    }
}

TEST(JsonCoding, DecodeFailures) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"count":1,"watts":2})", true},
      {R"({"count":1,"watts":2,"name":null})", true},  // null reads as absent
      {R"({"watts":2})", false},                       // missing required
      {R"({"count":"1","watts":2})", false},           // wrong type
      {R"({"count":1.5,"watts":2})", false},           // a real is not an integer
      {R"({"count":true,"watts":2})", false},          // a Boolean is not a number
      {R"({"count":-2147483648,"watts":2})", true},
      {R"({"count":4294967297,"watts":2})", false},  // does not fit the field: no wrap-around
      {R"({"count":-2147483649,"watts":2})", false},
      {R"({"count":1,"watts":2,"name":4})", false},  // optional of the wrong type
      {R"([1,2])", false},
      {R"(not json)", false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto got = json::decode<Sample>(c.text, &error);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(JsonCoding, EnumPayloadForm) {
  EXPECT_EQ(json::encode(Status{80}), R"({"held":{"_0":80}})");
  EXPECT_EQ(json::encode(Status{}), R"({"off":{}})");
  EXPECT_EQ(json::decode<Status>(R"({"held":{"_0":75}})"), Status{75});
  EXPECT_FALSE(json::decode<Status>(R"({"held":{}})"));
  EXPECT_FALSE(json::decode<Status>(R"({"held":{"_0":1},"off":{}})"));
  EXPECT_FALSE(json::decode<Status>(R"({"sideways":{}})"));
}

TEST(Date, ReferenceAndDistantDates) {
  EXPECT_DOUBLE_EQ(Date::fromUnix(978307200).seconds, 0);
  EXPECT_EQ(Date(1.2345).unixMilliseconds(), 978307201235);
  // Far dates convert to the system clock without overflow and keep their order.
  EXPECT_LT(Date::distantPast().toSystem(), Date(0).toSystem());
  EXPECT_GT(Date::distantFuture().toSystem(), Date(0).toSystem());
  const auto now = std::chrono::system_clock::now();
  EXPECT_NEAR(Date::fromSystem(now).toSystem().time_since_epoch().count(), now.time_since_epoch().count(), 5000);
}

}  // namespace
}  // namespace avrine::test_json_coding
