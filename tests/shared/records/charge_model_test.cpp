/*
 * Checks how the charge settings and the smaller records around them are stored as JSON, compared
 * and given their defaults. Most tests encode a value to exact text, decode that text and compare
 * the result with the start value. The failure tests take the encoding of fresh settings as a
 * valid base and damage one key at a time, or replace the limit and band together, so that a
 * refusal can only come from that change. The full record and fullSettings() describe the same
 * settings and have to be changed together.
 */
#include "shared/records/charge_model.h"

#include <gtest/gtest.h>

#include "shared/core/json_coding.h"

namespace avrine::test_charge_model {
namespace {

using json::Json;

// A complete stored record with every optional field present.
constexpr const char* kFullSettings =
    R"({"calibration":{"started":1000.0,"step":"charge","stepStarted":2000.5},"dischargeToLimit":true,)"
    R"("enabled":false,"heatProtection":38.5,"limit":90,"lowPowerBelow":20,"magSafe":"showLimit","sailing":3,)"
    R"("scheduledTopUpTarget":800000000.0,"stopWhileAsleep":false,"topUpSchedule":{"hour":7,"minute":30,)"
    R"("weekdays":[1,7]},"topUpUntil":799990000.0})";

// Builds the value that kFullSettings holds as text. The values differ from the defaults where a
// default exists, so a field that decoding skipped would show up as a difference.
ChargeSettings fullSettings() {
  ChargeSettings s;
  s.enabled = false;
  s.limit = 90;
  s.sailing = 3;
  s.heatProtection = 38.5;
  s.stopWhileAsleep = false;
  s.dischargeToLimit = true;
  s.topUpUntil = Date(799990000);
  s.chargeLight = ChargeLightMode::showLimit;
  s.calibration = Calibration{CalibrationStep::charge, Date(2000.5), Date(1000)};
  // The weekdays are given as 7, 1 but stored as [1,7], so the encoding does not depend on the
  // order they were given in.
  s.topUpSchedule = TopUpSchedule{{7, 1}, 7, 30};
  s.scheduledTopUpTarget = Date(8e8);
  s.lowPowerBelow = 20;
  return s;
}

TEST(ChargeSettingsTest, FreshSettingsHoldTheDefaultsAndEncodeWithoutAbsentFields) {
  const ChargeSettings s;
  // Heat protection is optional but starts at 35.0, so it is written here, while the optional
  // fields that start empty leave no key behind. The light mode is stored under the key magSafe.
  EXPECT_EQ(json::encode(s),
            R"({"dischargeToLimit":false,"enabled":true,"heatProtection":35.0,"limit":80,"magSafe":"system",)"
            R"("sailing":5,"stopWhileAsleep":true})");
  EXPECT_EQ(json::decode<ChargeSettings>(json::encode(s)), s);
}

TEST(ChargeSettingsTest, EveryFieldRoundTrips) {
  EXPECT_EQ(json::encode(fullSettings()), kFullSettings);
  std::string error;
  EXPECT_EQ(json::decode<ChargeSettings>(kFullSettings, &error), fullSettings()) << error;
}

// Starts from the full record because some edits reach through an optional, such as
// calibration->step, and need it to hold a value.
TEST(ChargeSettingsTest, EqualityCoversEveryField) {
  const ChargeSettings base = fullSettings();
  // Each edit has to set something other than what fullSettings() holds, or the copy stays equal
  // to the base and the check fails. A new field needs an edit here, since nothing else in this
  // test would notice that equality leaves it out.
  auto edits = std::vector<void (*)(ChargeSettings&)>{
      [](ChargeSettings& s) { s.enabled = true; },
      [](ChargeSettings& s) { s.limit = 85; },
      [](ChargeSettings& s) { s.sailing = 4; },
      [](ChargeSettings& s) { s.heatProtection.reset(); },
      [](ChargeSettings& s) { s.stopWhileAsleep = true; },
      [](ChargeSettings& s) { s.dischargeToLimit = false; },
      [](ChargeSettings& s) { s.topUpUntil = Date(1); },
      [](ChargeSettings& s) { s.chargeLight = ChargeLightMode::off; },
      [](ChargeSettings& s) { s.calibration->step = CalibrationStep::hold; },
      [](ChargeSettings& s) { s.topUpSchedule->minute = 31; },
      [](ChargeSettings& s) { s.scheduledTopUpTarget.reset(); },
      [](ChargeSettings& s) { s.lowPowerBelow = 21; },
  };
  // Every edit works on a fresh copy, so a difference comes from one field alone. The index in the
  // message counts from 0 in the order of the list above.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    ChargeSettings changed = base;
    edits[i](changed);
    EXPECT_NE(changed, base) << "field " << i;
  }
}

// Decoding does not fill gaps from a fresh record: a missing optional key means the feature is
// off. A null value counts as absent too, and an unknown key is passed over.
TEST(ChargeSettingsTest, MissingOptionalKeysDecodeAsAbsentNotAsDefaults) {
  const auto s = json::decode<ChargeSettings>(
      R"({"enabled":true,"limit":80,"sailing":5,"stopWhileAsleep":true,"dischargeToLimit":false,"magSafe":"off",)"
      R"("someFutureKey":[1,2],"topUpUntil":null})");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->heatProtection);  // heat protection off, although a fresh record has 35.0
  EXPECT_FALSE(s->topUpUntil);
  EXPECT_EQ(s->chargeLight, ChargeLightMode::off);
}

TEST(ChargeSettingsTest, DecodeFailsOnAMissingOrIllTypedRequiredKeyOrABadNestedValue) {
  const Json valid = Json::parse(json::encode(ChargeSettings{}));
  for (const char* key : {"enabled", "limit", "sailing", "stopWhileAsleep", "dischargeToLimit", "magSafe"}) {
    SCOPED_TRACE(key);
    Json missing = valid;
    missing.erase(key);
    EXPECT_FALSE(json::decodeJson<ChargeSettings>(missing));
    Json illTyped = valid;
    // The string "1" is wrong for all six keys at once: it is no boolean, no whole number and no
    // light mode.
    illTyped[key] = "1";
    EXPECT_FALSE(json::decodeJson<ChargeSettings>(illTyped));
  }
  // An optional key may be missing, but once present its value has to be complete and well typed.
  // A schedule without a minute or a calibration without stepStarted therefore fails the whole
  // settings record instead of reading as absent.
  const std::pair<const char*, Json> bad[] = {
      {"magSafe", "rainbow"},
      {"limit", 80.5},
      {"enabled", 1},
      {"heatProtection", "35"},
      {"calibration", Json::parse(R"({"step":"rest","stepStarted":0})")},
      {"calibration", Json::parse(R"({"step":"hold"})")},
      {"topUpSchedule", Json::parse(R"({"weekdays":[2],"hour":8})")},
      {"topUpSchedule", Json::parse(R"({"weekdays":2,"hour":8,"minute":0})")},
  };
  for (const auto& [key, value] : bad) {
    SCOPED_TRACE(std::string(key) + " = " + value.dump());
    Json j = valid;
    j[key] = value;
    EXPECT_FALSE(json::decodeJson<ChargeSettings>(j));
  }
}

// The limit and the band read back exactly as stored, also outside what the settings page writes (a
// limit of 50 with a band of 40 resumes at 20; a limit of 30 with a band of 15 is shown as 20): the policy
// and the views bound what they use. Only what is no whole number of the field's type is refused.
TEST(ChargeSettingsTest, DecodeKeepsTheLimitAndBandAsStoredAndRefusesWhatIsNoWholeNumber) {
  struct Row {
    const char* limit;
    const char* sailing;
    std::optional<std::pair<int, int>> want;  // none: the decode fails
  };
  // Both ends of the int range decode, and one step beyond either end is refused, not wrapped or
  // clamped. 80.0 is refused although its value is whole, because JSON parsing makes it a
  // floating-point number. The lowest int is written as -2147483647 - 1 since 2147483648 does not
  // fit an int and would give the pair a wider type.
  const Row rows[] = {
      {"80", "5", std::pair{80, 5}},       {"50", "40", std::pair{50, 40}},
      {"30", "40", std::pair{30, 40}},     {"30", "15", std::pair{30, 15}},
      {"150", "-10", std::pair{150, -10}}, {"2147483647", "-2147483648", std::pair{2147483647, -2147483647 - 1}},
      {"\"abc\"", "5", std::nullopt},      {"80", "\"abc\"", std::nullopt},
      {"1e30", "5", std::nullopt},         {"80", "1e30", std::nullopt},
      {"80.0", "5", std::nullopt},         {"2147483648", "5", std::nullopt},
      {"80", "-2147483649", std::nullopt}, {"80", "null", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.limit) + " / " + row.sailing);
    Json j = Json::parse(json::encode(ChargeSettings{}));
    // Parsing the row's text keeps its JSON type, so the quoted "abc" becomes a string and 80.0
    // stays a floating-point number.
    j["limit"] = Json::parse(row.limit);
    j["sailing"] = Json::parse(row.sailing);
    const auto s = json::decodeJson<ChargeSettings>(j);
    // On a mismatch this leaves the test at once, so the reads of s and want below happen only
    // when both hold a value.
    ASSERT_EQ(s.has_value(), row.want.has_value());
    if (!s) continue;
    EXPECT_EQ(s->limit, row.want->first);
    EXPECT_EQ(s->sailing, row.want->second);
  }
}

TEST(ChargeLightModeTest, TextsInDeclarationOrderAndUnknownTextGivesNothing) {
  std::vector<std::string_view> texts;
  // The texts are collected in the order of the list, so the comparison below fixes that order as
  // well as the spelling.
  for (auto mode : allChargeLightModes()) {
    texts.push_back(text(mode));
    EXPECT_EQ(chargeLightModeFromText(text(mode)), mode);
  }
  EXPECT_EQ(texts, (std::vector<std::string_view>{"system", "showLimit", "off"}));
  EXPECT_FALSE(chargeLightModeFromText("ShowLimit"));
  EXPECT_FALSE(chargeLightModeFromText(""));
}

// An absent light is a state of its own and must not compare equal to kLightSystem. The other two
// checks flip one flag each, so equality has to look at both.
TEST(ChargeCommandTest, NeutralChargesOnTheAdapterAndAnAbsentLightDiffersFromEveryByte) {
  EXPECT_EQ(ChargeCommand::neutral(), (ChargeCommand{true, true, std::nullopt}));
  EXPECT_NE(ChargeCommand::neutral(), (ChargeCommand{true, true, ChargeCommand::kLightSystem}));
  EXPECT_NE(ChargeCommand::neutral(), (ChargeCommand{false, true, std::nullopt}));
  EXPECT_NE(ChargeCommand::neutral(), (ChargeCommand{true, false, std::nullopt}));
}

TEST(ChargePolicyStateTest, StartsClearAndBothKeysAreRequired) {
  EXPECT_EQ(ChargePolicyState{}, (ChargePolicyState{false, false}));
  // The braces fill holding first and heatPaused second, while the JSON lists heatPaused first.
  // Swapping the members would turn this text around.
  EXPECT_EQ(json::encode(ChargePolicyState{true, false}), R"({"heatPaused":false,"holding":true})");
  EXPECT_EQ(json::decode<ChargePolicyState>(R"({"holding":false,"heatPaused":true})"),
            (ChargePolicyState{false, true}));
  EXPECT_FALSE(json::decode<ChargePolicyState>(R"({"holding":true})"));
}

TEST(CalibrationTest, StartsWithTheDischargeStepAndLeavesOutAnAbsentStart) {
  const auto c = Calibration::starting(Date(500));
  // Starting sets the step's date and the date of the whole calibration to the same moment, here
  // 500. The braces take the step's date before the overall one.
  EXPECT_EQ(c, (Calibration{CalibrationStep::discharge, Date(500), Date(500)}));
  EXPECT_EQ(json::encode(Calibration{CalibrationStep::hold, Date(10), std::nullopt}),
            R"({"step":"hold","stepStarted":10.0})");
  // A date stored as the whole number 5 is accepted, though encoding writes dates with a decimal
  // point. The missing start stays absent and is not filled from stepStarted.
  EXPECT_EQ(json::decode<Calibration>(R"({"step":"discharge","stepStarted":5})"),
            (Calibration{CalibrationStep::discharge, Date(5), std::nullopt}));
}

TEST(TopUpScheduleTest, DefaultIsWeekdaysAtEightAndWeekdayOrderDoesNotMatter) {
  EXPECT_EQ(json::encode(TopUpSchedule::makeDefault()), R"({"hour":8,"minute":0,"weekdays":[2,3,4,5,6]})");
  // The days 6, 2, 4, 3, 5 compare equal to the default's 2 to 6, so the stored order carries no
  // meaning.
  EXPECT_EQ(json::decode<TopUpSchedule>(R"({"weekdays":[6,2,4,3,5],"hour":8,"minute":0})"),
            TopUpSchedule::makeDefault());
  // An empty list of days is a valid schedule and does not fall back to the default days.
  EXPECT_EQ(json::decode<TopUpSchedule>(R"({"weekdays":[],"hour":8,"minute":0})"), (TopUpSchedule{{}, 8, 0}));
}

}  // namespace
}  // namespace avrine::test_charge_model
