/*
 * Fixes the stored JSON form of ChargeControlStatus: an object whose one known key names the case
 * and whose value is an object with the payload. Encoding is checked as exact text and decoding as
 * a value, then malformed input and equality are checked. The step texts used inside the
 * calibrating payload get a test of their own.
 */
#include "shared/records/charge_control_status.h"

#include <gtest/gtest.h>

#include "shared/core/json_coding.h"

namespace avrine::test_charge_control_status {
namespace {

using json::Json;
using S = ChargeControlStatus;

TEST(ChargeControlStatusTest, EveryCaseEncodesToItsOneKeyFormAndBack) {
  struct Row {
    S status;
    const char* text;  // exactly as written, compact
  };
  // An absent top-up end leaves its key out, so the payload becomes an empty object and not a
  // null. The calibration step has no name of its own and is stored under _0.
  const Row rows[] = {
      {S::off(), R"({"off":{}})"},
      {S::charging(80), R"({"charging":{"limit":80}})"},
      {S::held(80, 75), R"({"held":{"limit":80,"resumeBelow":75}})"},
      {S::heatPaused(36.2), R"({"heatPaused":{"celsius":36.2}})"},
      {S::dischargingToLimit(80), R"({"dischargingToLimit":{"limit":80}})"},
      {S::topUp(Date(7.5e8)), R"({"topUp":{"until":750000000.0}})"},
      {S::topUp(std::nullopt), R"({"topUp":{}})"},
      {S::calibrating(CalibrationStep::hold), R"({"calibrating":{"_0":"hold"}})"},
      {S::asleep(), R"({"asleep":{}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The comparison is on text, so key order, spacing and number form all count: Date(7.5e8) has
    // to come out as 750000000.0.
    EXPECT_EQ(json::encode(row.status), row.text);
    std::string error;
    EXPECT_EQ(json::decode<S>(row.text, &error), row.status) << error;
  }
}

TEST(ChargeControlStatusTest, DecodesTheWrittenExamplesWithSpaces) {
  EXPECT_EQ(json::decode<S>(R"({"topUp": {"until": 7.5e8}})"), S::topUp(Date(7.5e8)));
  EXPECT_EQ(json::decode<S>(R"({"calibrating": {"_0": "charge"}})"), S::calibrating(CalibrationStep::charge));
  // Keys that are no case name do not count.
  EXPECT_EQ(json::decode<S>(R"({"held": {"limit": 90, "resumeBelow": 85}, "note": 1})"), S::held(90, 85));
}

TEST(ChargeControlStatusTest, NotExactlyOneKnownCaseFailsWithItsOwnMessage) {
  // Only known case names are counted: "paused" gives zero and "off" with "asleep" gives two. In
  // the last text held also lacks its payload, yet the message is still the one about the key
  // count, so the count is checked before any payload.
  for (const char* text :
       {R"({})", R"({"off":{},"asleep":{}})", R"({"paused":{}})", R"({"charging":{"limit":80},"held":{}})"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(json::decode<S>(text, &error));
    EXPECT_EQ(error, "Invalid number of keys found, expected one.");
  }
}

TEST(ChargeControlStatusTest, MissingOrIllTypedPayloadFails) {
  // Limits must be whole numbers, so 80.5 and the string "80" both fail. A case without payload
  // still needs an object as its value, which is why "off" with 1 is refused.
  for (const char* text :
       {R"({"held":{"limit":80}})", R"({"charging":{}})", R"({"charging":{"limit":"80"}})",
        R"({"charging":{"limit":80.5}})", R"({"heatPaused":{"celsius":true}})", R"({"calibrating":{"_0":"rest"}})",
        R"({"calibrating":{}})", R"({"topUp":{"until":"soon"}})", R"({"off":1})", R"([])"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::decode<S>(text));
  }
}

TEST(ChargeControlStatusTest, EqualityComparesCaseAndEveryPayloadValue) {
  EXPECT_NE(S::heatPaused(36.2), S::heatPaused(36.25));
  EXPECT_NE(S::charging(80), S::dischargingToLimit(80));
  EXPECT_NE(S::held(80, 75), S::held(80, 74));
  // A top-up without an end is not the same as one that ends at date zero.
  EXPECT_NE(S::topUp(std::nullopt), S::topUp(Date(0)));
  EXPECT_NE(S::calibrating(CalibrationStep::charge), S::calibrating(CalibrationStep::hold));
  EXPECT_EQ(S::held(80, 75), S::held(80, 75));
  EXPECT_EQ(S{}, S::off());
}

TEST(CalibrationStepTest, TextsRoundTripAndUnknownTextGivesNothing) {
  for (auto step : {CalibrationStep::discharge, CalibrationStep::charge, CalibrationStep::hold})
    EXPECT_EQ(calibrationStepFromText(text(step)), step);
  EXPECT_EQ(text(CalibrationStep::discharge), "discharge");
  // The lookup is case-sensitive.
  EXPECT_FALSE(calibrationStepFromText("Hold"));
}

}  // namespace
}  // namespace avrine::test_charge_control_status
