/*
 * Tests the snapshot record that the app writes as JSON text, and the battery health inside it. A
 * filled snapshot is copied, changed, encoded and decoded, and must come back equal. The plain
 * lists are written even when empty, optional members only when set, and a missing required key or
 * a mistyped value rejects the whole text. A SharedSnapshotEncoder kept across many snapshots must
 * write what encode() writes for each of them, so nothing from an earlier snapshot may show up in
 * a later text.
 */
#include "shared/records/shared_snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "shared/core/json_coding.h"
#include "shared/records/reading.h"

namespace avrine::test_shared_snapshot {
namespace {

using json::Json;
using ::testing::UnorderedElementsAre;

// Gives the names in whatever order the object holds them; the caller compares them without regard
// to order.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (const auto& [key, value] : j.items()) out.push_back(key);
  return out;
}

// A snapshot as the app writes it in the middle of a day: every field set.
SharedSnapshot fullSnapshot() {
  SharedSnapshot s;
  s.written = Date(7.8e8);
  s.estimate.state = PowerState::discharging;
  s.estimate.fraction = 0.57;
  s.estimate.watts = 9.5;
  s.estimate.until = Date(7.8e8 + 14400);
  s.estimate.displayPercent = 57;
  // One point has its optional member and one does not, so both forms take part in each round
  // trip.
  s.recent = {{Date(7.8e8 - 300), 0.58, 9.1, true}, {Date(7.8e8 - 600), 0.6, std::nullopt, false}};
  s.topApps = {{"Browser", 4200.5}, {"Editor", 900}};
  s.health = BatteryHealth{0.91, 312, 1000, 31.5, std::nullopt, "Normal"};
  s.load = SystemLoad{0.25, 1.5, 1, false, 62.0, std::nullopt, 2400.0, 6000.0, std::nullopt};
  s.historyUpdated = Date(7.8e8 - 60);
  s.batteryJoules = 54000;
  s.batterySeconds = 7200;
  s.thermals = {{Date(7.8e8 - 600), 61.0, 55.5, false}};
  // An optional list has three states: absent, empty and filled. Absent and empty must stay
  // distinct in the JSON.
  s.accessories = std::vector<AccessoryBattery>{{"AA:BB", "Mouse", 48}};
  NetworkSummary n;
  n.rateIn = 1200;
  n.rateOut = 300;
  n.today = {1, 2, 3, 4, 0};
  n.recent = {{Date(7.8e8 - 300), 10, 20, 30, 40}};
  n.topApps = {{"Browser", 5000, 600}};
  n.metered = true;
  s.network = n;
  s.trackNetwork = true;
  s.trackTopApps = true;
  return s;
}

TEST(SharedSnapshotTest, EmptyWritesOnlyTheRequiredKeysAndTheListsAndReadsBackEqual) {
  const Json j = SharedSnapshot::empty();
  // recent, topApps and thermals appear although they are empty; accessories, being optional, does
  // not.
  EXPECT_THAT(keys(j), UnorderedElementsAre("written", "estimate", "recent", "topApps", "thermals"));
  EXPECT_EQ(j["written"], Json(Date::distantPast())) << "the distant past, a large negative number";
  // That is more than 1,900 years before the zero point in 2001.
  EXPECT_LT(j["written"].get<double>(), -6e10);
  EXPECT_EQ(j["estimate"], Json(Estimate::placeholder()));
  EXPECT_EQ(SharedSnapshot::decode(j.dump()), SharedSnapshot::empty());
  // The same address twice: one shared object is returned, not a new one for each call.
  EXPECT_EQ(&SharedSnapshot::empty(), &SharedSnapshot::empty());
}

TEST(SharedSnapshotTest, RoundTripsWithAndWithoutAccessories) {
  SharedSnapshot with = fullSnapshot();
  EXPECT_EQ(SharedSnapshot::decode(with.encode()), with);
  EXPECT_EQ(Json::parse(with.encode())["written"], 7.8e8) << "seconds since 1 January 2001";

  SharedSnapshot none = fullSnapshot();
  none.accessories.reset();
  EXPECT_FALSE(Json::parse(none.encode()).contains("accessories"));
  EXPECT_EQ(SharedSnapshot::decode(none.encode()), none);

  SharedSnapshot emptyList = fullSnapshot();
  emptyList.accessories = std::vector<AccessoryBattery>{};
  EXPECT_EQ(Json::parse(emptyList.encode())["accessories"], Json::array()) << "an empty list is written";
  const auto decoded = SharedSnapshot::decode(emptyList.encode());
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(decoded->accessories) << "an empty list reads as a list, not as none";
  EXPECT_TRUE(decoded->accessories->empty());
}

// The tracking settings are said only where the app told them, and a snapshot of an app that did not
// say reads as before: none.
TEST(SharedSnapshotTest, TrackingSettingsAreWrittenWhenKnownAndReadAsNoneFromOlderSnapshots) {
  for (const bool on : {true, false}) {
    SharedSnapshot s = fullSnapshot();
    // The settings must be written without any traffic data, as they do not depend on `network`.
    s.network.reset();
    s.trackNetwork = on;
    // Opposite values, so that swapping the two keys would show.
    s.trackTopApps = !on;
    const Json j = Json::parse(s.encode());
    EXPECT_EQ(j["trackNetwork"], on);
    EXPECT_EQ(j["trackTopApps"], !on);
    EXPECT_EQ(SharedSnapshot::decode(s.encode()), s);
  }
  Json older = fullSnapshot();
  older.erase("trackNetwork");
  older.erase("trackTopApps");
  const auto decoded = SharedSnapshot::decode(older.dump());
  ASSERT_TRUE(decoded);
  // Tests for absence, not for "off": a stored false would be an optional with a value and fail
  // here.
  EXPECT_FALSE(decoded->trackNetwork);
  EXPECT_FALSE(decoded->trackTopApps);
  EXPECT_TRUE(decoded->network);
}

// One encoder across the snapshots a running app writes gives encode()'s text, byte for byte, each time:
// with every optional member present and absent, and as the chart lists it keeps change and come back.
TEST(SharedSnapshotTest, TheEncoderWritesWhatEncodeWritesAsTheListsChange) {
  // Each case starts from a new full snapshot, so changes do not add up from row to row.
  const auto with = [](auto change) {
    SharedSnapshot s = fullSnapshot();
    change(s);
    return s;
  };
  // The order of the rows matters, because one encoder goes through them all: lists change, return
  // to their first form, become empty and fill again, and optional members vanish after they have
  // been written. The name to escape contains the text of a snapshot key with an empty list, so an
  // encoder that found its place by searching for that text would be caught out.
  const std::vector<std::pair<std::string, SharedSnapshot>> cases = {
      {"empty", SharedSnapshot::empty()},
      {"full", fullSnapshot()},
      {"next sample", with([](SharedSnapshot& s) {
         s.written = s.written + 60;
         s.estimate.fraction = 0.56;
         s.network->rateIn = 900;
       })},
      {"charge points refreshed", with([](SharedSnapshot& s) { s.recent.push_back({Date(7.8e8), 0.57, 9.4, true}); })},
      {"temperature points refreshed", with([](SharedSnapshot& s) { s.thermals.front().cpu = 70.5; })},
      {"traffic refreshed", with([](SharedSnapshot& s) { s.network->recent.front().wifiIn = 11; })},
      {"back to the first lists", fullSnapshot()},
      {"lists emptied", with([](SharedSnapshot& s) {
         s.recent.clear();
         s.thermals.clear();
         s.network->recent.clear();
       })},
      {"no network", with([](SharedSnapshot& s) { s.network.reset(); })},
      {"no rates, not metered", with([](SharedSnapshot& s) {
         s.network->rateIn.reset();
         s.network->rateOut.reset();
         s.network->metered = false;
       })},
      {"no accessories yet", with([](SharedSnapshot& s) { s.accessories.reset(); })},
      {"no accessories connected", with([](SharedSnapshot& s) { s.accessories = std::vector<AccessoryBattery>{}; })},
      {"texts to escape", with([](SharedSnapshot& s) { s.topApps.front().app = "\"recent\":[] \\ \u00e9"; })},
      {"no optional member", with([](SharedSnapshot& s) {
         s.health.reset();
         s.load.reset();
         s.historyUpdated.reset();
         s.batteryJoules.reset();
         s.batterySeconds.reset();
         s.accessories.reset();
         s.network.reset();
         s.trackNetwork.reset();
         s.trackTopApps.reset();
       })},
      {"network tracking off", with([](SharedSnapshot& s) {
         s.network.reset();
         s.trackNetwork = false;
       })},
      {"app tracking off", with([](SharedSnapshot& s) { s.trackTopApps = false; })},
  };
  // Made once, outside the loop; a new encoder for each row would have nothing to carry over and
  // would prove nothing.
  SharedSnapshotEncoder encoder;
  for (const auto& [name, snapshot] : cases) EXPECT_EQ(encoder.encode(snapshot), snapshot.encode()) << name;

  // A text that is not UTF-8 fails as encode() does, and what comes after is written right.
  SharedSnapshot bad = with([](SharedSnapshot& s) { s.network->topApps.front().app = "\xff"; });
  // The byte 0xFF occurs in no valid UTF-8 text. The failing call stops the encoder partway
  // through a snapshot, so the last check makes it write a full one afterwards.
  EXPECT_ANY_THROW(bad.encode());
  EXPECT_ANY_THROW(encoder.encode(bad));
  EXPECT_EQ(encoder.encode(fullSnapshot()), fullSnapshot().encode());
}

// The charts change a little at every sample: the oldest bucket leaves, the newest changes, one comes. Each
// text written is the one a fresh encoding writes, also when dates repeat or go back.
TEST(SharedSnapshotTest, TheEncoderWritesChartsThatChangeAtEverySampleAsAFreshEncoding) {
  SharedSnapshot s = fullSnapshot();
  // Apart from the last one, a point depends only on its index, so overlapping charts hold
  // identical points: index 5 is dated 1,500 seconds with a fraction of 0.55 in each chart that
  // has it. The last fraction is set separately and stands for the newest point, which is still
  // changing. An empty chart has no last point to set.
  const auto chart = [](int first, int count, double last) {
    std::vector<HistoryPoint> points;
    for (int i = first; i < first + count; ++i) points.push_back({Date(300.0 * i), 0.5 + i % 7 * 0.01, 7.5, i % 2 == 0});
    if (!points.empty()) points.back().fraction = last;
    return points;
  };
  // In turn the newest value changes, the window moves on by one, a point is added, points go at
  // both ends, the list empties and a short chart follows. When the window moves, point 95 also
  // changes from 0.2 to its regular 0.54, since it is no longer the last.
  std::vector<std::vector<HistoryPoint>> charts = {chart(0, 96, 0.1), chart(0, 96, 0.2), chart(1, 96, 0.2),
                                                   chart(1, 97, 0.3), chart(5, 90, 0.3), {}, chart(3, 10, 0.4)};
  auto repeated = chart(3, 10, 0.4);
  // vector::insert accepts a reference to one of its own elements, so the fifth point ends up
  // twice in a row.
  repeated.insert(repeated.begin() + 4, repeated[4]);  // a date twice
  charts.push_back(repeated);
  auto back = chart(3, 10, 0.4);
  std::reverse(back.begin(), back.end());
  // Here the dates descend; the ascending chart added next checks the way back.
  charts.push_back(back);
  charts.push_back(chart(3, 10, 0.4));
  SharedSnapshotEncoder encoder;
  for (std::size_t i = 0; i < charts.size(); ++i) {
    // The three chart lists are rebuilt from the same points, so they change in the same step
    // while the other members stay as they are.
    s.recent = charts[i];
    s.thermals.clear();
    for (const auto& p : charts[i]) s.thermals.push_back({p.date, p.fraction * 100, std::nullopt, p.onBattery});
    s.network->recent.clear();
    for (const auto& p : charts[i])
      s.network->recent.push_back({p.date, static_cast<std::int64_t>(p.fraction * 1000), 1, 2, 3});
    EXPECT_EQ(encoder.encode(s), s.encode()) << i;
  }
}

TEST(SharedSnapshotTest, AbsentOrNullKeysFallBackAndUnknownKeysAreIgnored) {
  // The two required members are enough to decode. The second text also sets optional ones and
  // lists to null, which must read like a missing key, and adds a key that nothing knows.
  const std::string estimate = Json(Estimate::placeholder()).dump();
  for (const std::string& text :
       {R"({"written":12.5,"estimate":)" + estimate + "}",
        R"({"written":12.5,"estimate":)" + estimate +
            R"(,"recent":null,"topApps":null,"thermals":null,"health":null,"load":null,"historyUpdated":null,
              "batteryJoules":null,"batterySeconds":null,"accessories":null,"network":null,"later":{"x":1}})"}) {
    SCOPED_TRACE(text);
    const auto s = SharedSnapshot::decode(text);
    ASSERT_TRUE(s);
    // The estimate is not set here, so a default snapshot's estimate must equal the placeholder in
    // the text.
    SharedSnapshot expected;
    expected.written = Date(12.5);
    EXPECT_EQ(*s, expected);
  }
}

TEST(SharedSnapshotTest, MissingRequiredKeysOrWrongTypesFailTheWholeRecord) {
  Json valid = fullSnapshot();
  struct Row {
    const char* name;
    std::function<void(Json&)> spoil;
  };
  // Each row spoils one place, in some rows inside a nested record. Numbers are not adapted: 3.5
  // cycles are not cut to 3, and 1 is not taken for true, unlike the registry values behind a
  // Reading.
  const Row rows[] = {
      {"no estimate", [](Json& j) { j.erase("estimate"); }},
      {"no written", [](Json& j) { j.erase("written"); }},
      {"written as text", [](Json& j) { j["written"] = "yesterday"; }},
      {"recent not a list", [](Json& j) { j["recent"] = Json::object(); }},
      {"health cycles as a fraction", [](Json& j) { j["health"]["cycles"] = 3.5; }},
      {"batteryJoules as text", [](Json& j) { j["batteryJoules"] = "54000"; }},
      {"accessory without a percent", [](Json& j) { j["accessories"][0].erase("percent"); }},
      {"network metered as a number", [](Json& j) { j["network"]["metered"] = 1; }},
  };
  // The unspoiled text has to decode, or the failures below would prove nothing.
  ASSERT_TRUE(SharedSnapshot::decode(valid.dump()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Json j = valid;
    row.spoil(j);
    EXPECT_FALSE(SharedSnapshot::decode(j.dump()));
  }
  // Text that does not parse and a list at the top level give an empty optional, not an exception.
  EXPECT_FALSE(SharedSnapshot::decode("not json"));
  EXPECT_FALSE(SharedSnapshot::decode("[]"));
}

TEST(BatteryHealthTest, FromReading) {
  struct Row {
    const char* name;
    Reading reading;
    BatteryHealth expected;
  };
  // Varies only what the rules look at; the other members are fixed and must be copied through
  // unchanged.
  const auto reading = [](std::optional<std::int64_t> maxMah, std::optional<std::int64_t> designMah, bool external,
                          std::optional<std::int64_t> adapterWatts) {
    Reading r;
    r.maxMah = maxMah;
    r.designMah = designMah;
    r.external = external;
    r.adapterWatts = adapterWatts;
    r.cycleCount = 120;
    r.designCycleCount = 1000;
    r.temperature = 30.5;
    r.condition = "Normal";
    return r;
  };
  const auto health = [](std::optional<double> capacity, std::optional<std::int64_t> adapterWatts) {
    return BatteryHealth{capacity, 120, 1000, 30.5, adapterWatts, "Normal"};
  };
  // Capacity is maxMah over designMah with no upper limit: 5500 / 5000 gives 1.1. It is absent
  // without a full-charge value or with a design of 0, which cannot be divided by, while a design
  // of 1 divides as usual. The adapter's 96 watts are taken over only while external power is
  // connected, although the reading holds them in either case.
  const Row rows[] = {
      {"capacity over design, may exceed 1", reading(5500, 5000, false, {}), health(1.1, {})},
      {"design 0 gives no capacity", reading(5000, 0, false, {}), health({}, {})},
      {"design 1 divides", reading(5000, 1, false, {}), health(5000, {})},
      {"no full-charge capacity", reading({}, 5000, false, {}), health({}, {})},
      {"adapter only on external power", reading(4000, 5000, false, 96), health(0.8, {})},
      {"adapter while plugged in", reading(4000, 5000, true, 96), health(0.8, 96)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BatteryHealth::fromReading(row.reading), row.expected);
  }
  EXPECT_EQ(BatteryHealth::fromReading(Reading{}), BatteryHealth{}) << "none stays none";
}

TEST(BatteryHealthTest, JsonWritesOnlyWhatIsPresent) {
  EXPECT_EQ(Json(BatteryHealth{}), Json::object());
  // Empty members must leave no key, not even a null; on the way back a null condition is accepted
  // and reads as absent.
  const BatteryHealth h{0.9, 10, {}, {}, 65, {}};
  EXPECT_EQ(Json(h), Json::parse(R"({"capacity":0.9,"cycles":10,"adapterWatts":65})"));
  EXPECT_EQ(json::decode<BatteryHealth>(R"({"capacity":0.9,"cycles":10,"adapterWatts":65,"condition":null})"), h);
}

}  // namespace
}  // namespace avrine::test_shared_snapshot
