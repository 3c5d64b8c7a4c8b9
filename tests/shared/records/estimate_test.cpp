/*
 * Checks the Estimate record: how its percentage is chosen, what the shared placeholder holds, and
 * how it is written to and read from JSON. The placeholder also serves as the valid base that the
 * decode failures are made from, so a change to its fields affects those tests too. The last test
 * covers the stored names of the power states and which of them drain the battery.
 */
#include "shared/records/estimate.h"

#include <gtest/gtest.h>

#include "shared/core/json_coding.h"

namespace avrine::test_estimate {
namespace {

using json::Json;

TEST(EstimateTest, PercentPrefersDisplayPercentElseRoundsFractionHalfAwayFromZero) {
  struct Row {
    std::optional<std::int64_t> displayPercent;
    double fraction;
    std::int64_t percent;
  };
  // A display percent wins outright, so 57 is returned although the fraction says 90. For 0.825
  // the product is 82.5, which gives 83, where rounding half to even would give 82. A fraction
  // above 1 is not clamped: 1.05 gives 105.
  const Row rows[] = {
      {57, 0.9, 57},
      {std::nullopt, 0.825, 83},
      {std::nullopt, 0.835, 84},
      {std::nullopt, 0.575, 57},  // the 64-bit product lies just below 57.5
      {std::nullopt, 1.05, 105},
      {std::nullopt, 0.0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fraction);
    Estimate e;
    e.fraction = row.fraction;
    e.displayPercent = row.displayPercent;
    EXPECT_EQ(e.percent(), row.percent);
  }
}

TEST(EstimateTest, PlaceholderStandsForNoBatteryWithEveryOptionalAbsent) {
  const Estimate& p = Estimate::placeholder();
  // The addresses are compared, so every call has to return the same object and not a new equal
  // one.
  EXPECT_EQ(&p, &Estimate::placeholder());
  // The whole object is compared, so an absent optional written as null would add a key and fail.
  EXPECT_EQ(Json(p), Json::parse(R"({"state":"noBattery","settling":false,"stale":false,"fraction":0.0,
                                     "beyondDay":false,"targetPercent":80})"));
}

// The dates all differ, so a date decoded into the wrong field would break the round trip.
TEST(EstimateTest, JsonRoundTripsWithEveryFieldSet) {
  Estimate e;
  e.state = PowerState::acDischarging;
  e.settling = true;
  e.stale = true;
  e.fraction = 0.42;
  e.watts = 12.5;
  e.until = Date(7.5e8);
  e.rangeStart = Date(7.49e8);
  e.rangeEnd = Date(7.51e8);
  e.to80 = Date(7.6e8);
  e.full = Date(7.7e8);
  e.holdPercent = 80;
  e.control = ChargeControlStatus::held(80, 75);
  e.targetPercent = 86;
  e.displayPercent = 41;

  const Json j = e;
  EXPECT_EQ(j["state"], "acDischarging");
  EXPECT_EQ(j["control"], Json::parse(R"({"held":{"limit":80,"resumeBelow":75}})"));
  // Goes through text and not only through a Json value, so fractions such as 0.42 have to survive
  // printing and parsing exactly.
  EXPECT_EQ(json::decode<Estimate>(j.dump()), e);
  EXPECT_EQ(json::decode<Estimate>(Json(Estimate::placeholder()).dump()), Estimate::placeholder());
}

TEST(EstimateTest, DecodeFailsOnMissingRequiredKeyUnknownStateOrWrongType) {
  const Json good = Estimate::placeholder();
  // These are the fields that even the placeholder writes. None of them falls back to a default
  // when its key is missing.
  for (const char* key : {"state", "settling", "stale", "fraction", "beyondDay", "targetPercent"}) {
    SCOPED_TRACE(key);
    Json j = good;
    j.erase(key);
    EXPECT_FALSE(json::decodeJson<Estimate>(j));
  }
  Json unknown = good;
  unknown["state"] = "sleeping";
  EXPECT_FALSE(json::decodeJson<Estimate>(unknown));
  Json wrongType = good;
  wrongType["targetPercent"] = "80";
  EXPECT_FALSE(json::decodeJson<Estimate>(wrongType));
  Json badControl = good;
  // The control is optional, but an empty object names no case. It fails the whole estimate and is
  // not read as an absent control.
  badControl["control"] = Json::object();
  EXPECT_FALSE(json::decodeJson<Estimate>(badControl));

  Json extra = good;
  extra["comment"] = "ignored";
  EXPECT_EQ(json::decodeJson<Estimate>(extra), Estimate::placeholder());
}

TEST(PowerStateTest, StoredTextIsTheCaseName) {
  const std::pair<PowerState, const char*> rows[] = {
      {PowerState::discharging, "discharging"}, {PowerState::acDischarging, "acDischarging"},
      {PowerState::charging, "charging"},       {PowerState::hold, "hold"},
      {PowerState::notCharging, "notCharging"}, {PowerState::full, "full"},
      {PowerState::noBattery, "noBattery"},
  };
  for (const auto& [state, stored] : rows) {
    // States are stored by name and not by number, so reordering the enum leaves stored records
    // readable, while changing a text does not.
    EXPECT_EQ(Json(state), stored);
    EXPECT_EQ(Json(stored).get<PowerState>(), state);
  }
  EXPECT_FALSE(powerStateFromText("Discharging"));
  // Running down while on the adapter counts as draining as well, so this is not a test for being
  // unplugged.
  EXPECT_TRUE(isDraining(PowerState::acDischarging));
  EXPECT_FALSE(isDraining(PowerState::hold));
}

}  // namespace
}  // namespace avrine::test_estimate
