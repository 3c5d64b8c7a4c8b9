/*
 * Tests how one battery reading is put together from two property dictionaries, the registry's and
 * the power source's, and how it is written to and read from JSON. Many tests fill in just the
 * keys a rule needs, call `read` and look at the resulting fields. A dictionary value of the wrong
 * kind counts as absent, so the next source in line gets its turn. JSON decoding is stricter:
 * there a wrong kind or a missing required key rejects the whole reading.
 */
#include "shared/records/reading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine::test_reading {
namespace {

// One fixed date for the readings made here, so that whole readings can be compared.
const Date kAt(700000000.0);

// Leaves the power source empty unless a test gives one, so a rule can be checked on the registry
// alone.
Reading read(const PropertyMap& registry, const PropertyMap& powerSource = {}) {
  return Reading::fromRegistry(registry, powerSource, kAt, false);
}

TEST(ReadingTest, FullDictionariesFillEveryField) {
  // Keys that compete carry different values, so a wrong pick shows: 4321 against 86 for the
  // charge, -1200 against -1100 for the current, "Check Battery" against "Good" for the condition.
  const PropertyMap registry{
      {"RawCurrentCapacity", 4321},
      {"RawMaxCapacity", 5000},
      {"MaxCapacity", 100},
      {"CurrentCapacity", 86},
      {"DesignCapacity", 5600},
      {"Voltage", 12480},
      {"InstantAmperage", -1200},
      {"Amperage", -1100},
      {"ExternalConnected", false},
      {"IsCharging", false},
      {"FullyCharged", false},
      {"CycleCount", 212},
      {"DesignCycleCount9C", 1000},
      {"Temperature", 3105},
      {"AdapterDetails", PropertyMap{{"Watts", 96}}},
      {"ChargerData", PropertyMap{{"SlowChargingReason", 4}}},
      {"PowerTelemetryData", PropertyMap{{"SystemPowerIn", 14250}}},
      {"BatteryHealthCondition", "Check Battery"},
  };
  const PropertyMap powerSource{
      {"Type", "InternalBattery"}, {"Power Source State", "Battery Power"},
      {"Time to Empty", 245},      {"Time to Full Charge", 0},
      {"Current Capacity", 86},    {"BatteryHealth", "Good"},
  };
  const Reading r = Reading::fromRegistry(registry, powerSource, kAt, true);

  // Members not set here keep their defaults, and the comparison covers them too: the full-charge
  // time of 0 must leave osMinutesToFull empty.
  Reading want;
  want.date = kAt;
  want.mah = 4321;
  want.maxMah = 5000;
  want.designMah = 5600;
  want.mv = 12480;
  want.ma = -1200;
  want.osMinutesToEmpty = 245;
  want.osPercent = 86;
  want.cycleCount = 212;
  want.designCycleCount = 1000;
  // The raw 3105 is in hundredths; the 14250 behind systemPowerIn is in thousandths.
  want.temperature = 31.05;
  want.adapterWatts = 96;
  want.slowChargingReason = 4;
  want.systemPowerIn = 14.25;
  want.condition = "Check Battery";
  want.gap = true;
  EXPECT_EQ(r, want);
  // The two capacities give 0.8642; the rounder 86 percent is not used while they are present.
  EXPECT_DOUBLE_EQ(*r.fraction(), 4321.0 / 5000.0);
}

TEST(ReadingTest, EmptyDictionariesGiveOnlyDefaults) {
  const Reading r = read({}, {});
  Reading want;
  want.date = kAt;
  EXPECT_EQ(r, want);
  EXPECT_FALSE(r.fraction());
}

struct CapacityCase {
  const char* name;
  PropertyMap registry;
  // An empty brace in the rows stands for an absent value.
  std::optional<std::int64_t> mah;
  std::optional<std::int64_t> maxMah;
};

TEST(ReadingTest, CapacityRule) {
  // Each raw key is tried on its own. Where one is missing or not a number, MaxCapacity or
  // CurrentCapacity steps in, but a MaxCapacity of 100 marks both as percentages, and then neither
  // may pass for a capacity. CurrentCapacity alone cannot be told apart either, so 4000 without a
  // MaxCapacity gives no charge. Fractions are cut toward zero: 3999.9 gives 3999 and -12.7 gives
  // -12.
  const std::vector<CapacityCase> cases{
      {"raw keys win over a percent MaxCapacity",
       {{"RawCurrentCapacity", 3000}, {"RawMaxCapacity", 4000}, {"MaxCapacity", 100}, {"CurrentCapacity", 75}},
       3000,
       4000},
      {"MaxCapacity 100 is a percent, never a capacity", {{"MaxCapacity", 100}, {"CurrentCapacity", 86}}, {}, {}},
      {"MaxCapacity 101 is a capacity", {{"MaxCapacity", 101}, {"CurrentCapacity", 50}}, 50, 101},
      {"CurrentCapacity stays optional", {{"MaxCapacity", 4500}}, {}, 4500},
      {"no MaxCapacity, no fallback", {{"CurrentCapacity", 4000}}, {}, {}},
      {"one raw key, the other falls back",
       {{"RawCurrentCapacity", 3900}, {"MaxCapacity", 4800}, {"CurrentCapacity", 3800}},
       3900,
       4800},
      {"raw keys of the wrong kind fall back",
       {{"RawCurrentCapacity", "3900"}, {"RawMaxCapacity", true}, {"MaxCapacity", 4800}, {"CurrentCapacity", 3800}},
       3800,
       4800},
      {"fractional numbers are truncated", {{"RawCurrentCapacity", 3999.9}, {"RawMaxCapacity", -12.7}}, 3999, -12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = read(c.registry);
    EXPECT_EQ(r.mah, c.mah);
    EXPECT_EQ(r.maxMah, c.maxMah);
  }
}

TEST(ReadingTest, PercentMaxCapacityFallsBackToSystemPercent) {
  // The MaxCapacity of 100 leaves both capacities empty, so the fraction is the system percent, 86
  // / 100.
  const Reading r = read({{"MaxCapacity", 100}, {"CurrentCapacity", 86}}, {{"Current Capacity", 86}});
  EXPECT_DOUBLE_EQ(*r.fraction(), 0.86);
}

struct FractionCase {
  const char* name;
  std::optional<std::int64_t> mah;
  std::optional<std::int64_t> maxMah;
  std::optional<std::int64_t> osPercent;
  std::optional<double> fraction;
};

TEST(ReadingTest, Fraction) {
  // The ratio needs both values and a capacity above 0, and is held between 0 and 1: 500 of 400
  // gives 1. Otherwise the system percent divided by 100 is used as it stands, so 105 gives 1.05.
  // With neither there is no value.
  const std::vector<FractionCase> cases{
      {"ratio", 2000, 4000, 10, 0.5},
      {"above full clamps to 1", 500, 400, {}, 1.0},
      {"negative charge clamps to 0", -20, 400, {}, 0.0},
      {"zero capacity falls back to the percent", 100, 0, 40, 0.4},
      {"negative capacity falls back to the percent", 100, -5, 40, 0.4},
      {"percent is not clamped", {}, {}, 105, 1.05},
      {"only one capacity uses the percent", 100, {}, 30, 0.3},
      {"nothing", 100, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reading r;
    r.mah = c.mah;
    r.maxMah = c.maxMah;
    r.osPercent = c.osPercent;
    // Ends the test on a mismatch, since dereferencing an empty optional below would be undefined.
    ASSERT_EQ(r.fraction().has_value(), c.fraction.has_value());
    if (c.fraction) {
      EXPECT_DOUBLE_EQ(*r.fraction(), *c.fraction);
    }
  }
}

TEST(ReadingTest, CurrentPrefersInstantAmperageAndKeepsSign) {
  // The sign is passed through whichever key supplies the current, and text under InstantAmperage
  // makes Amperage count again.
  EXPECT_EQ(read({{"Amperage", -950}}).ma, -950);
  EXPECT_EQ(read({{"InstantAmperage", 1500}, {"Amperage", -950}}).ma, 1500);
  EXPECT_EQ(read({{"InstantAmperage", "fast"}, {"Amperage", 800}}).ma, 800);
}

struct FlagCase {
  const char* name;
  PropertyMap registry;
  PropertyMap powerSource;
  bool external;
  bool charging;
  bool fullyCharged;
};

TEST(ReadingTest, Flags) {
  // A registry Boolean decides even when it is false; the power source is asked only if the
  // registry key is missing or holds text. The number 1 counts as true, the text "yes" does not.
  // For external power the fallback looks for the state "AC Power". The flags are not reconciled
  // with each other: charging without external power is kept as reported.
  const std::vector<FlagCase> cases{
      {"power source says AC", {}, {{"Power Source State", "AC Power"}}, true, false, false},
      {"power source says battery", {}, {{"Power Source State", "Battery Power"}}, false, false, false},
      {"nothing says anything", {}, {}, false, false, false},
      {"number 1 counts as true", {{"ExternalConnected", 1}, {"IsCharging", 1}}, {}, true, true, false},
      {"registry wins over the power source",
       {{"ExternalConnected", false}, {"IsCharging", false}, {"FullyCharged", false}},
       {{"Power Source State", "AC Power"}, {"Is Charging", true}, {"Is Charged", true}},
       false,
       false,
       false},
      {"power source fallbacks", {}, {{"Is Charging", true}, {"Is Charged", 1}}, false, true, true},
      {"text is no Boolean",
       {{"ExternalConnected", "yes"}, {"IsCharging", "yes"}},
       {{"Power Source State", "AC Power"}, {"Is Charging", false}},
       true,
       false,
       false},
      {"power-source state of the wrong kind", {}, {{"Power Source State", 1}}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = read(c.registry, c.powerSource);
    EXPECT_EQ(r.external, c.external);
    EXPECT_EQ(r.charging, c.charging);
    EXPECT_EQ(r.fullyCharged, c.fullyCharged);
  }
}

struct MinutesCase {
  const char* name;
  PropertyMap registry;
  PropertyMap powerSource;
  std::optional<std::int64_t> toEmpty;
  std::optional<std::int64_t> toFull;
};

TEST(ReadingTest, SystemMinutes) {
  // A time to empty counts from 1 minute up; 0 and -1 mean none. The time to full comes from the
  // power source first and from AvgTimeToFull when that gives 0 or nothing. For the average, 0 and
  // 65535 are absent while 65534 is still a value. So 0 with an average of 95 gives 95, and 40
  // with the same average gives 40.
  const std::vector<MinutesCase> cases{
      {"time to empty -1", {}, {{"Time to Empty", -1}}, {}, {}},
      {"time to empty 0", {}, {{"Time to Empty", 0}}, {}, {}},
      {"time to empty 1", {}, {{"Time to Empty", 1}}, 1, {}},
      {"full 0 with average 65535", {{"AvgTimeToFull", 65535}}, {{"Time to Full Charge", 0}}, {}, {}},
      {"full 0 with average 95", {{"AvgTimeToFull", 95}}, {{"Time to Full Charge", 0}}, {}, 95},
      {"average 65534 is accepted", {{"AvgTimeToFull", 65534}}, {}, {}, 65534},
      {"average 0 is absent", {{"AvgTimeToFull", 0}}, {}, {}, {}},
      {"power source wins", {{"AvgTimeToFull", 95}}, {{"Time to Full Charge", 40}}, {}, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = read(c.registry, c.powerSource);
    EXPECT_EQ(r.osMinutesToEmpty, c.toEmpty);
    EXPECT_EQ(r.osMinutesToFull, c.toFull);
  }
}

TEST(ReadingTest, ScaledValues) {
  // Small inputs make the divisors plain: 305 / 100 is 3.05 and 850 / 1000 is 0.85.
  const Reading r = read({{"Temperature", 305}, {"PowerTelemetryData", PropertyMap{{"SystemPowerIn", 850}}}});
  EXPECT_DOUBLE_EQ(*r.temperature, 3.05);
  EXPECT_DOUBLE_EQ(*r.systemPowerIn, 0.85);
}

TEST(ReadingTest, NestedDictionariesMustBeDictionaries) {
  // The path to Watts can break at each step: the outer value is no dictionary, is an array that
  // holds one, lacks the key or has text under it. The result is an absent wattage, not an error.
  const std::vector<std::pair<const char*, PropertyMap>> cases{
      {"not a dictionary", {{"AdapterDetails", 96}}},
      {"an array", {{"AdapterDetails", PropertyArray{PropertyMap{{"Watts", 96}}}}}},
      {"without Watts", {{"AdapterDetails", PropertyMap{{"Current", 3000}}}}},
      {"Watts as text", {{"AdapterDetails", PropertyMap{{"Watts", "96"}}}}},
  };
  for (const auto& [name, registry] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read(registry).adapterWatts);
  }
  // The rating is read whether or not the adapter is connected.
  EXPECT_EQ(read({{"ExternalConnected", false}, {"AdapterDetails", PropertyMap{{"Watts", 61}}}}).adapterWatts, 61);
}

TEST(ReadingTest, ConditionPrefersTextInOrder) {
  EXPECT_EQ(read({{"BatteryHealthCondition", "Service Recommended"}}, {{"BatteryHealth", "Good"}}).condition,
            "Service Recommended");
  // A condition that is not text is skipped, so BatteryHealth supplies it. In the next check the
  // power source's BatteryHealthCondition wins over a "Normal" from the registry.
  EXPECT_EQ(read({{"BatteryHealthCondition", 3}}, {{"BatteryHealth", "Good"}}).condition, "Good");
  EXPECT_EQ(read({{"BatteryHealthCondition", "Normal"}}, {{"BatteryHealthCondition", "Check Battery"}}).condition,
            "Check Battery");
  EXPECT_FALSE(read({}, {{"BatteryHealth", 1}}).condition);
}

TEST(ReadingTest, NumbersThatFitNoIntegerAreAbsent) {
  // Converting NaN, an infinity or 1e30, far over the signed 64-bit limit of about 9.2e18, to an
  // integer is undefined in C++, so such values have to be ruled out before the conversion.
  const Reading r = read({{"Voltage", std::numeric_limits<double>::quiet_NaN()},
                          {"CycleCount", 1e30},
                          {"DesignCapacity", -std::numeric_limits<double>::infinity()}});
  EXPECT_FALSE(r.mv);
  EXPECT_FALSE(r.cycleCount);
  EXPECT_FALSE(r.designMah);
}

TEST(ReadingTest, JsonRoundTripAndKeys) {
  Reading r;
  r.date = kAt;
  r.mah = 4000;
  r.maxMah = 5000;
  r.ma = -800;
  r.external = true;
  r.temperature = 30.0;
  r.systemPowerIn = 12.5;
  r.condition = "Normal";
  r.gap = true;
  // The flags are written even when false, while absent optional members such as mv get no key.
  const nlohmann::json j = r;
  EXPECT_EQ(j, nlohmann::json::parse(R"({"date":700000000.0,"mah":4000,"maxMah":5000,"ma":-800,"external":true,
      "charging":false,"fullyCharged":false,"temperature":30.0,"systemPowerIn":12.5,"condition":"Normal","gap":true})"));
  EXPECT_EQ(json::decode<Reading>(j.dump()), r);
  // A default reading, with nothing measured, must survive the trip as well.
  Reading empty;
  EXPECT_EQ(json::decode<Reading>(nlohmann::json(empty).dump()), empty);
}

TEST(ReadingTest, JsonDecodingRequiresTheFlagsAndDate) {
  // Holds the required keys, one optional key and one unknown key that must be ignored.
  const nlohmann::json full =
      nlohmann::json::parse(R"({"date":1.0,"external":false,"charging":true,"fullyCharged":false,"gap":false,
          "extra":"ignored","mah":12})");
  ASSERT_TRUE(json::decodeJson<Reading>(full));
  EXPECT_EQ(json::decodeJson<Reading>(full)->mah, 12);
  for (const char* key : {"date", "external", "charging", "fullyCharged", "gap"}) {
    SCOPED_TRACE(key);
    // A fresh copy for each key, so that just one is missing at a time.
    nlohmann::json j = full;
    j.erase(key);
    EXPECT_FALSE(json::decodeJson<Reading>(j));
  }
  nlohmann::json wrongKind = full;
  // An optional member may be absent but not mistyped: text under mah fails the whole reading,
  // while text under a registry key would only be skipped.
  wrongKind["mah"] = "12";
  EXPECT_FALSE(json::decodeJson<Reading>(wrongKind));
}

TEST(PropertyMapTest, JsonFormRoundTrips) {
  // Integers, fractions, Booleans, texts, maps and arrays must each come back as the same kind,
  // also when nested or empty.
  const PropertyMap map{{"i", 7},
                        {"d", 2.5},
                        {"b", true},
                        {"t", "text"},
                        {"m", PropertyMap{{"x", -1}}},
                        {"a", PropertyArray{1, "two", PropertyMap{}}}};
  const nlohmann::json j = toJson(map);
  EXPECT_EQ(j, nlohmann::json::parse(R"({"i":7,"d":2.5,"b":true,"t":"text","m":{"x":-1},"a":[1,"two",{}]})"));
  EXPECT_EQ(propertyMapFromJson(j), map);
  // JSON null has no counterpart in a PropertyMap, and the outermost value must be an object. Both
  // throw, where decodeJson gives an empty optional.
  EXPECT_THROW(propertyMapFromJson(nlohmann::json::parse(R"({"n":null})")), json::DecodeError);
  EXPECT_THROW(propertyMapFromJson(nlohmann::json::array()), json::DecodeError);
}

}  // namespace
}  // namespace avrine::test_reading
