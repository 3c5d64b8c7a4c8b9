/*
 * Pins the JSON form of the network records and the merging of per-app traffic lists. Records go
 * out through encode or a conversion to Json and come back through decode, which gives an empty
 * optional when the input does not fit. The key names checked here are the stored format: after
 * renaming a required one, text written before would no longer decode.
 */
#include "shared/records/network_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "shared/core/json_coding.h"

namespace avrine::test_network_records {
namespace {

using json::Json;

TEST(NetworkRecordsTest, RecordsRoundTripThroughTheirJsonKeys) {
  const NetworkDelta delta{1, 2, 3, 4, 9.5};
  // Compared as text, which also fixes the sorted key order and the absence of blanks. The
  // literals below are parsed before they are compared, so their spelling may differ.
  EXPECT_EQ(json::encode(delta), R"({"ethernetIn":3,"ethernetOut":4,"seconds":9.5,"wifiIn":1,"wifiOut":2})");
  EXPECT_EQ(json::decode<NetworkDelta>(json::encode(delta)), delta);

  const NetworkPoint point{Date(7.5e8), 10, 20, 30, 40};
  EXPECT_EQ(Json(point),
            Json::parse(R"({"date":750000000.0,"wifiIn":10,"wifiOut":20,"ethernetIn":30,"ethernetOut":40})"));
  EXPECT_EQ(json::decode<NetworkPoint>(json::encode(point)), point);

  const AppNetwork app{"Mail", 100, 5};
  EXPECT_EQ(Json(app), Json::parse(R"({"app":"Mail","bytesIn":100,"bytesOut":5})"));
  EXPECT_EQ(json::decode<AppNetwork>(json::encode(app)), app);

  const DataLimitState limit{"2025-03-05", 123456789, true};
  EXPECT_EQ(Json(limit), Json::parse(R"({"day":"2025-03-05","meteredBytes":123456789,"notified":true})"));
  EXPECT_EQ(json::decode<DataLimitState>(json::encode(limit)), limit);

  // Covers nesting too: the delta, the points and the app inside the summary must each survive the
  // trip.
  const NetworkSummary summary{1500.5, 20.25, delta, {point, NetworkPoint{Date(7.5e8 + 300), 1, 1, 1, 1}}, {app}, true};
  EXPECT_EQ(json::decode<NetworkSummary>(json::encode(summary)), summary);
}

TEST(NetworkRecordsTest, SummaryWithoutRatesOmitsTheirKeys) {
  const NetworkSummary summary{std::nullopt, std::nullopt, NetworkDelta{}, {}, {}, false};
  const Json j = summary;
  EXPECT_FALSE(j.contains("rateIn"));
  EXPECT_FALSE(j.contains("rateOut"));
  // decodeJson takes an already parsed value where decode takes text; a missing rate reads back as
  // nullopt.
  EXPECT_EQ(json::decodeJson<NetworkSummary>(j), summary);
}

TEST(NetworkRecordsTest, LinkIsCodedAsItsTextAndOnlyKnownTextsDecode) {
  EXPECT_EQ(Json(NetworkLink::wifi), Json("wifi"));
  EXPECT_EQ(Json(NetworkLink::ethernet), Json("ethernet"));
  EXPECT_EQ(json::decode<NetworkLink>(R"("ethernet")"), NetworkLink::ethernet);
  // An unknown or differently capitalised text gives nullopt, not a default link.
  EXPECT_EQ(json::decode<NetworkLink>(R"("cellular")"), std::nullopt);
  EXPECT_EQ(json::decode<NetworkLink>(R"("WiFi")"), std::nullopt);
  EXPECT_EQ(networkLinkFromString(""), std::nullopt);
  EXPECT_EQ(kAllNetworkLinks[0], NetworkLink::wifi);  // chart series order
  EXPECT_EQ(kAllNetworkLinks[1], NetworkLink::ethernet);
}

TEST(NetworkRecordsTest, MissingOrMistypedRequiredKeysFailToDecode) {
  struct Row {
    const char* what;
    // Holds only the outcome, because the rows decode different types; the decoding itself happens
    // while the table is built.
    bool decodes;
  };
  // Each text lacks or spoils one thing. The number 1 written as text is not converted, and a
  // single incomplete app in topApps fails the whole summary.
  const Row rows[] = {
      {"delta without seconds",
       json::decode<NetworkDelta>(R"({"wifiIn":1,"wifiOut":2,"ethernetIn":3,"ethernetOut":4})").has_value()},
      {"point without date",
       json::decode<NetworkPoint>(R"({"wifiIn":1,"wifiOut":2,"ethernetIn":3,"ethernetOut":4})").has_value()},
      {"app without bytesOut", json::decode<AppNetwork>(R"({"app":"Mail","bytesIn":1})").has_value()},
      {"app with text bytes", json::decode<AppNetwork>(R"({"app":"Mail","bytesIn":"1","bytesOut":2})").has_value()},
      {"summary without metered",
       json::decode<NetworkSummary>(
           R"({"today":{"wifiIn":0,"wifiOut":0,"ethernetIn":0,"ethernetOut":0,"seconds":0},"recent":[],"topApps":[]})")
           .has_value()},
      {"summary with a bad app",
       json::decode<NetworkSummary>(
           R"({"today":{"wifiIn":0,"wifiOut":0,"ethernetIn":0,"ethernetOut":0,"seconds":0},"recent":[],"topApps":[{"app":"x"}],"metered":false})")
           .has_value()},
      {"limit without notified", json::decode<DataLimitState>(R"({"day":"2025-03-05","meteredBytes":1})").has_value()},
  };
  for (const auto& row : rows) EXPECT_FALSE(row.decodes) << row.what;
}

TEST(NetworkRecordsTest, MergeSumsPerAppThenSortsByTotalAndName) {
  using V = std::vector<AppNetwork>;
  // Larger than any list, so rows with this limit are not cut.
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  struct Row {
    const char* name;
    V values;
    V into;
    std::size_t limit;
    V expected;
  };
  // Entries are summed by app name first, then sorted, and only then cut to the limit. In the
  // fourth row Safari's new 100 joins the existing 10 in and 10 out, giving 110 and 10, ahead of
  // Mail's 60 and Music's 2. Equal totals, 100 and 100, fall back to the name. A sum past the
  // largest signed 64-bit value stays at that value, where a plain addition would overflow.
  const Row rows[] = {
      {"equal totals in name order",
       {},
       {{"Safari", 50, 50}, {"Mail", 60, 40}},
       all,
       {{"Mail", 60, 40}, {"Safari", 50, 50}}},
      {"empty new list only sorts and limits",
       {},
       {{"A", 1, 0}, {"B", 5, 0}, {"C", 3, 0}},
       2,
       {{"B", 5, 0}, {"C", 3, 0}}},
      {"empty existing list sums repeats",
       {{"Mail", 10, 1}, {"Safari", 5, 5}, {"Mail", 10, 1}},
       {},
       all,
       {{"Mail", 20, 2}, {"Safari", 5, 5}}},
      {"new bytes add to the existing entry",
       {{"Safari", 100, 0}, {"Music", 1, 1}},
       {{"Mail", 60, 0}, {"Safari", 10, 10}},
       3,
       {{"Safari", 110, 10}, {"Mail", 60, 0}, {"Music", 1, 1}}},
      {"limit 0", {{"Mail", 1, 1}}, {{"Safari", 1, 1}}, 0, {}},
      {"sum sticks at the limit",
       {{"Big", std::numeric_limits<std::int64_t>::max(), 0}},
       {{"Big", 10, 0}},
       all,
       {{"Big", std::numeric_limits<std::int64_t>::max(), 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AppNetwork::merge(row.values, row.into, row.limit), row.expected);
  }
}

}  // namespace
}  // namespace avrine::test_network_records
