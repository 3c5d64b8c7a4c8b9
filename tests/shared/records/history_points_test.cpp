/*
 * Checks the JSON form and the identity of the three history records: battery points, thermal
 * points and energy per app. Each is encoded, compared with the expected object and decoded again,
 * then damaged input and the difference between id and equality are covered.
 */
#include "shared/records/history_points.h"

#include <gtest/gtest.h>

#include "shared/core/json_coding.h"

namespace avrine::test_history_points {
namespace {

using json::Json;

TEST(HistoryPointsTest, PointsRoundTripWithOptionalKeysOmittedWhenAbsent) {
  const HistoryPoint withWatts{Date(7.5e8), 0.42, 7.25, true};
  EXPECT_EQ(Json(withWatts), Json::parse(R"({"date":750000000.0,"fraction":0.42,"watts":7.25,"onBattery":true})"));
  EXPECT_EQ(json::decode<HistoryPoint>(json::encode(withWatts)), withWatts);

  const HistoryPoint withoutWatts{Date(7.5e8), 1.0, std::nullopt, false};
  // Looks for the key itself, because a null would also decode as absent and pass the round trip
  // below.
  EXPECT_FALSE(Json(withoutWatts).contains("watts"));
  EXPECT_EQ(json::decode<HistoryPoint>(json::encode(withoutWatts)), withoutWatts);

  const ThermalPoint cpuOnly{Date(7.5e8), 61.5, std::nullopt, true};
  EXPECT_EQ(Json(cpuOnly), Json::parse(R"({"date":750000000.0,"cpu":61.5,"throttling":true})"));
  EXPECT_EQ(json::decode<ThermalPoint>(json::encode(cpuOnly)), cpuOnly);

  const AppEnergy energy{"Safari", 1234.5};
  EXPECT_EQ(Json(energy), Json::parse(R"({"app":"Safari","joules":1234.5})"));
  EXPECT_EQ(json::decode<AppEnergy>(json::encode(energy)), energy);
}

TEST(HistoryPointsTest, RequiredKeysMustBePresentAndTypedUnknownKeysAreIgnored) {
  EXPECT_FALSE(json::decode<AppEnergy>(R"({"app":"Safari"})"));
  EXPECT_FALSE(json::decode<AppEnergy>(R"({"app":"Safari","joules":"12"})"));
  EXPECT_FALSE(json::decode<HistoryPoint>(R"({"date":1,"fraction":0.5})"));
  // The watts may be left out, but a value of the wrong type fails the whole point and is not
  // dropped.
  EXPECT_FALSE(json::decode<HistoryPoint>(R"({"date":1,"fraction":0.5,"watts":"x","onBattery":true})"));
  EXPECT_FALSE(json::decode<ThermalPoint>(R"({"date":1,"cpu":50})"));

  // A null cpu reads the same as a missing one, and the unknown fan key does no harm.
  EXPECT_EQ(json::decode<ThermalPoint>(R"({"date":1,"throttling":false,"cpu":null,"fan":1200})"),
            (ThermalPoint{Date(1), std::nullopt, std::nullopt, false}));
}

// Two values with the same id can still differ, so an equal id must not be taken to mean unchanged
// content. Here 10 and 20 joules for one app share an id, as do two points at date 5 with and
// without watts.
TEST(HistoryPointsTest, IdentityIsTheAppOrTheDateNotTheWholeValue) {
  const AppEnergy a{"Mail", 10}, b{"Mail", 20};
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), b.id());
  const HistoryPoint p{Date(5), 0.5, std::nullopt, true}, q{Date(5), 0.5, 3.0, true};
  EXPECT_NE(p, q);
  EXPECT_EQ(p.id(), q.id());
}

}  // namespace
}  // namespace avrine::test_history_points
