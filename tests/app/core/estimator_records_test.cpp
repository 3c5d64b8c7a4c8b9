/*
 * Exercises the records an estimator runs on: an average whose old samples fade with time, a
 * displayed time that resists small changes, the saved state built from both, and the fitted
 * parameters and configuration. Behaviour cases call a record directly and then compare both the
 * result and the record left behind. JSON cases start from a valid record, alter parts of it and
 * decode again. That separates three outcomes: the whole record refused, an optional read as
 * absent, or a number brought into range.
 */
#include "app/core/estimator_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared/core/json_coding.h"

namespace avrine::test_estimator_records {
namespace {

using json::Json;

// A sample lasting dt has weight 1 - 2^(-dt / half-life), and older samples fade by 2^(-dt /
// half-life). The mean is normalised by the accumulated weight s, so a single sample reads back as
// itself however small s is. After 10 and 20, at 60 s each, the weights are about 0.0329 and
// 0.0341, which gives 15.09.
TEST(EWMATest, WeightsByHalfLife) {
  EWMA e;
  EXPECT_FALSE(e.mean());
  e.add(10, 60, 1200);
  EXPECT_DOUBLE_EQ(*e.mean(), 10);
  EXPECT_NEAR(e.s, 1 - std::exp2(-0.05), 1e-15);
  EXPECT_NEAR(e.s, 0.0341, 1e-4);
  e.add(20, 60, 1200);
  EXPECT_NEAR(*e.mean(), 15.1, 0.05);

  // A gap of many half-lives forgets the past almost entirely.
  e.add(40, 12000, 1200);
  // 12000 s is ten half-lives, so the earlier samples keep a factor of 2^-10, about 0.001, and s
  // comes close to 1.
  EXPECT_NEAR(*e.mean(), 40, 0.1);
  EXPECT_GT(e.s, 0.99);
}

TEST(EWMATest, JsonNeedsBothFields) {
  EWMA e{1.5, 0.25};
  EXPECT_EQ(Json(e), Json::parse(R"({"m":1.5,"s":0.25})"));
  EXPECT_EQ(json::decode<EWMA>(R"({"m":1.5,"s":0.25})"), e);
  EXPECT_FALSE(json::decode<EWMA>(R"({"m":1.5})"));
  EXPECT_FALSE(json::decode<EWMA>(R"({"m":1.5,"s":"0.25"})"));
}

// Midnight UTC, on every grid.
constexpr double kMidnight = 1699920000;

// An absent raw time clears the record. Otherwise a change beyond the dead band must be seen on
// two updates running, and a raw time back inside the band resets the count. Force, an empty
// record or a shown time already passed skips the wait.
TEST(ShownTimeTest, RoundsToTheClockAndMovesOnlyAfterConfirmation) {
  const EstimatorConfig& config = EstimatorConfig::defaults();
  const Date now = Date::fromUnix(kMidnight + 36000);
  auto at = [&](double secondsFromNow) { return std::optional<Date>(now + secondsFromNow); };
  const std::optional<Date> none;

  struct Row {
    const char* what;
    ShownTime before;
    std::optional<Date> raw;
    bool force;
    std::optional<Date> result;
    ShownTime after;
  };
  // 7560 s is 360 s away from 7200, outside the band, and rounds to 25 * 300 = 7500. 1350 s is
  // 22.5 minutes and rounds to 23, or 1380. Band and grid both narrow near the end: 180 s is
  // tolerated two hours out, while 150 s already counts at twenty minutes.
  const Row rows[] = {
      {"no raw time clears", {at(7200), 1}, none, false, none, {none, 0}},
      {"first time rounds to five minutes", {}, at(7270), false, at(7200), {at(7200), 0}},
      {"3\u00a0min off stays and resets pending", {at(7200), 1}, at(7380), false, at(7200), {at(7200), 0}},
      {"6\u00a0min off once waits", {at(7200), 0}, at(7560), false, at(7200), {at(7200), 1}},
      {"6\u00a0min off twice moves", {at(7200), 1}, at(7560), false, at(7500), {at(7500), 0}},
      {"force moves within the band", {at(7200), 0}, at(7400), true, at(7500), {at(7500), 0}},
      {"a passed time is replaced at once", {at(-60), 0}, at(7400), false, at(7500), {at(7500), 0}},
      {"final stretch rounds to the minute", {}, at(1220), false, at(1200), {at(1200), 0}},
      {"final stretch: 90\u00a0s never moves", {at(1200), 1}, at(1290), false, at(1200), {at(1200), 0}},
      {"final stretch: 150\u00a0s twice moves, half away from zero",
       {at(1200), 1},
       at(1350),
       false,
       at(1380),
       {at(1380), 0}},
      // Never a time behind the clock: the battery's end rounds up to the next minute from now.
      {"seconds left round up, not back", {}, at(20), false, at(60), {at(60), 0}},
      {"an end already reached shows the next minute", {at(-60), 0}, at(-45), false, at(0), {at(0), 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ShownTime t = row.before;
    EXPECT_EQ(t.update(row.raw, now, row.force, config), row.result);
    EXPECT_EQ(t, row.after);
  }
}

TEST(ShownTimeTest, JsonOmitsAbsentShown) {
  ShownTime t{Date(7.5e8), 1};
  EXPECT_EQ(Json(t), Json::parse(R"({"shown":750000000.0,"pending":1})"));
  EXPECT_EQ(Json(ShownTime{}), Json::parse(R"({"pending":0})"));
  EXPECT_EQ(json::decode<ShownTime>(R"({"pending":0})"), ShownTime{});
  EXPECT_FALSE(json::decode<ShownTime>(R"({"shown":750000000.0})"));
}

// Filled with values unlike the defaults, so a field lost in encoding or decoding shows up as an
// inequality. to80 stays without a shown time to cover the nested absent case.
EstimatorState fullState() {
  EstimatorState s;
  s.state = PowerState::discharging;
  s.candidate = PowerState::hold;
  s.candidateTicks = 1;
  s.drainStart = Date(7.0e8);
  s.chargeStart = Date(6.9e8);
  s.lastSample = Date(7.0e8 + 60);
  s.lastDrainSample = Date(7.0e8 + 60);
  s.draw = {0.5, 0.05};
  s.drawNow = {3.1, 0.3};
  s.voltage = {600, 0.05};
  s.chargeRate = {100, 0.1};
  s.until = {Date(7.0e8 + 9000), 1};
  s.to80 = {std::nullopt, 0};
  s.full = {Date(7.0e8 + 3600), 0};
  s.mismatchSince = Date(7.0e8 + 30);
  return s;
}

TEST(EstimatorStateTest, JsonRoundTrips) {
  for (const EstimatorState& s : {fullState(), EstimatorState{}}) {
    auto back = json::decode<EstimatorState>(json::encode(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  EXPECT_EQ(Json(fullState())["state"], "discharging");
  EXPECT_EQ(std::string(EstimatorState::kDefaultsKey), "estimatorState.v1");
}

TEST(EstimatorStateTest, DecodeRequiresAveragesAndShownTimesButNotOptionals) {
  const Json good = fullState();
  // These keys have no absent form, so losing one refuses the whole state instead of carrying on
  // with a zero count or an empty average.
  for (const char* key : {"candidateTicks", "draw", "drawNow", "voltage", "chargeRate", "until", "to80", "full"}) {
    SCOPED_TRACE(key);
    Json j = good;
    j.erase(key);
    EXPECT_FALSE(json::decodeJson<EstimatorState>(j));
  }
  Json noState = good;
  noState.erase("state");
  auto decoded = json::decodeJson<EstimatorState>(noState);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->state);

  Json badState = good;
  // A missing optional is accepted, but one that is present must be readable: an unknown state
  // name refuses the record and is not taken as absent.
  badState["candidate"] = "paused";
  EXPECT_FALSE(json::decodeJson<EstimatorState>(badState));
  Json badAverage = good;
  badAverage["draw"] = Json::parse(R"({"m":1})");
  EXPECT_FALSE(json::decodeJson<EstimatorState>(badAverage));
}

// Stored counters come from a file anyone can edit: a count at the integer limit would overflow at the
// next sample (and put years on the menu bar), a negative one would never confirm. Both are bounded.
TEST(EstimatorStateTest, StoredCountersAreBoundedOnDecode) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t stored;
    std::int64_t decoded;
  };
  for (const Case c : {Case{max, 1000000}, Case{min, 0}, Case{-1, 0}, Case{1, 1}, Case{1000001, 1000000}}) {
    SCOPED_TRACE(c.stored);
    Json j = fullState();
    j["candidateTicks"] = c.stored;
    j["until"]["pending"] = c.stored;
    auto decoded = json::decodeJson<EstimatorState>(j);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->candidateTicks, c.decoded);
    EXPECT_EQ(decoded->until.pending, c.decoded);

    // Counting on from the stored value confirms the moved time instead of overflowing.
    ShownTime until = decoded->until;
    // moved lies 11000 s past the stored time, far outside the dead band, and is expected back
    // unrounded, so it has to be on the five-minute grid. A decoded 0 becomes 1 and keeps the old
    // time; a decoded 1 or 1000000 reaches the second confirmation and moves.
    const Date before = *until.shown, moved(7.0e8 + 20000);
    EXPECT_EQ(until.update(moved, Date(7.0e8), false, EstimatorConfig::defaults()),
              c.decoded + 1 >= 2 ? moved : before);
  }
}

// Stored times come from the same file. One no clock could have given (years ahead, or no number at
// all) reads as absent, so the first sample shows the time it works out, never the stored one.
TEST(EstimatorStateTest, StoredTimesOutsideTheClocksYearsReadAsAbsent) {
  const char* fields[] = {"drainStart", "chargeStart", "lastSample", "lastDrainSample", "mismatchSince"};
  // Stored numbers count from Date's own epoch, hence the shift by kUnixOffset. In Unix seconds
  // the last two values are 4102444800 and -1, one step outside the accepted range at either end.
  for (const double stored : {1e18, -1e18, 4102444800.0 - Date::kUnixOffset, -Date::kUnixOffset - 1}) {
    SCOPED_TRACE(stored);
    Json j = Json(fullState());
    for (const char* field : fields) j[field] = stored;
    // pending is 0 here so that a far-future time, had it survived decoding, would still be on
    // display after the single update below.
    j["until"] = Json::parse(R"({"pending":0})");
    j["until"]["shown"] = stored;
    auto decoded = json::decodeJson<EstimatorState>(j);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->drainStart, std::nullopt);
    EXPECT_EQ(decoded->chargeStart, std::nullopt);
    EXPECT_EQ(decoded->lastSample, std::nullopt);
    EXPECT_EQ(decoded->lastDrainSample, std::nullopt);
    EXPECT_EQ(decoded->mismatchSince, std::nullopt);
    EXPECT_EQ(decoded->until.shown, std::nullopt);

    const Date now = Date::fromUnix(1678300200), raw = now + 9000;  // on the five-minute grid
    EXPECT_EQ(decoded->until.update(raw, now, false, EstimatorConfig::defaults()), raw);

    // Twenty-four nulls satisfy the hourly list, so fittedAt alone is on trial: a bad time becomes
    // absent and the rest of the fit stays usable.
    auto fitted = json::decodeJson<FittedParams>(
        Json{{"hourlyDraw", Json(std::vector<Json>(24, nullptr))}, {"fittedAt", stored}});
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->fittedAt, std::nullopt);
  }
  // The first and last moments of the clock's years are kept.
  Json j = Json(fullState());
  j["lastSample"] = -Date::kUnixOffset;
  j["drainStart"] = 4102444799.0 - Date::kUnixOffset;
  auto decoded = json::decodeJson<EstimatorState>(j);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->lastSample, Date::fromUnix(0));
  EXPECT_EQ(decoded->drainStart, Date::fromUnix(4102444799));
}

Json hourly(std::size_t n) {
  Json hours = Json::array();
  for (std::size_t h = 0; h < n; ++h) hours.push_back(h % 3 == 0 ? Json(nullptr) : Json(5.0 + double(h)));
  return hours;
}

TEST(FittedParamsTest, JsonRoundTripsAndNullHoursAreAbsent) {
  auto p = json::decodeJson<FittedParams>(Json{{"hourlyDraw", hourly(24)}});
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->hourlyDraw[0]);
  EXPECT_EQ(p->hourlyDraw[1], 6.0);
  EXPECT_FALSE(p->overallDraw);
  EXPECT_FALSE(p->taper);

  p->overallDraw = 7.5;
  p->energyCorrection = 0.95;
  p->taper = std::vector<double>{1.0, 0.8, 0.6};
  p->rangeLow = 0.8;
  p->rangeHigh = 1.2;
  p->fittedAt = Date(7.5e8);
  EXPECT_EQ(json::decodeJson<FittedParams>(Json(*p)), p);
  // Absent hours are written back as null; leaving them out would move later hours to the wrong
  // index.
  EXPECT_EQ(Json(*p)["hourlyDraw"], hourly(24));
  EXPECT_EQ(std::string(FittedParams::kDefaultsKey), "estimatorFitted.v1");
}

// The step indexes the hourly list by the hour of the day: a stored list of any other length
// is refused rather than read past its end.
TEST(FittedParamsTest, DecodeRefusesAnHourlyListThatIsMissingMistypedOrNot24Long) {
  EXPECT_FALSE(json::decodeJson<FittedParams>(Json::parse(R"({"overallDraw":5.0})")));
  for (std::size_t n : {0u, 12u, 23u, 25u}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(json::decodeJson<FittedParams>(Json{{"hourlyDraw", hourly(n)}}));
  }
  Json mistyped = hourly(24);
  // Hour 4 is a number in the generated list, so its type is the one difference. It is neither
  // converted nor read as an absent hour.
  mistyped[4] = "5";
  EXPECT_FALSE(json::decodeJson<FittedParams>(Json{{"hourlyDraw", mistyped}}));
  mistyped[4] = true;
  EXPECT_FALSE(json::decodeJson<FittedParams>(Json{{"hourlyDraw", mistyped}}));
  EXPECT_FALSE(json::decodeJson<FittedParams>(Json{{"hourlyDraw", 5.0}}));
}

TEST(EstimatorConfigTest, DefaultsAreSharedAndUnfitted) {
  const EstimatorConfig& d = EstimatorConfig::defaults();
  EXPECT_EQ(&d, &EstimatorConfig::defaults());
  EXPECT_FALSE(d.fittedModel);
  EXPECT_EQ(d.fittedInUse(), nullptr);
  EXPECT_EQ(d.confirmTicks, 2);
  EXPECT_EQ(d.checkpointLevels, (std::vector<double>{0.8, 0.5, 0.2}));
  EXPECT_TRUE(d.mismatchBand.contains(0.5));
  EXPECT_TRUE(d.mismatchBand.contains(2.0));
  EXPECT_FALSE(d.mismatchBand.contains(2.01));

  // fittedInUse points at the fit held inside this very config, so the pointer must not outlive
  // it.
  EstimatorConfig fitted = d;
  fitted.fitted = FittedParams{};
  EXPECT_EQ(fitted.fittedInUse(), nullptr);  // stored fits are carried but unused unless asked for
  fitted.fittedModel = true;
  EXPECT_EQ(fitted.fittedInUse(), &*fitted.fitted);
}

}  // namespace
}  // namespace avrine::test_estimator_records
