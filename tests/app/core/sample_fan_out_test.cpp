/*
 * Checks the fan-out that takes one battery sample through a fixed series of steps, and the daily
 * tally of metered traffic that runs among them. Recorder supplies the steps as lambdas that note
 * their call and arguments, and hands back the network delta and metered flag a test has prepared.
 * Tests set settings and recorder inputs, call the fan-out once per sample, then read the recorder
 * or decode the tally from the in-memory defaults. A second fan-out on the same defaults plays a
 * restart.
 */
#include "app/core/sample_fan_out.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/defaults/memory_defaults.h"
#include "shared/core/json_coding.h"

namespace avrine::test_sample_fan_out {
namespace {

using ::testing::ElementsAre;

// Decimal gigabytes, the unit of the limit setting and of the notice: 2'100'000'000 bytes read as
// 2.1 GB.
constexpr std::int64_t GB = 1'000'000'000;

// Records which step ran, in order, with what it was given.
struct Recorder {
  std::vector<std::string> calls;
  std::optional<NetworkDelta> delta;
  bool metered = false;
  std::optional<double> capacity;
  bool weeklyEnabled = false;
  bool serviceEnabled = false;
  std::optional<BatteryHealth> health;
  std::vector<std::pair<std::string, std::string>> dataLimitPosts;
  double accessoryInterval = 0;

  // The lambdas hold a pointer to this recorder, so it must stay in place and outlive any fan-out
  // built from them.
  SampleFanOut::Steps steps() {
    SampleFanOut::Steps s;
    s.updateSharedState = [this](const Estimate&, const Reading&, const SystemLoad&,
                                 const std::optional<NetworkDelta>& d, bool m, Date) {
      calls.push_back("sharedState");
      delta = d;
      metered = m;
    };
    s.scanNetworkApps = [this](Date) { calls.push_back("scanNetworkApps"); };
    s.refreshAccessories = [this](Date, double interval) {
      calls.push_back("accessories");
      accessoryInterval = interval;
    };
    s.evaluateInstantAlerts = [this](const Estimate&, const Reading&, const SystemLoad&, Date) {
      calls.push_back("instantAlerts");
    };
    s.evaluateCalendar = [this](const Estimate&, Date) { calls.push_back("calendar"); };
    s.observeSleep = [this](const Reading&) { calls.push_back("sleep"); };
    s.checkWeeklySummary = [this](bool enabled, std::optional<double> c, Date) {
      calls.push_back("weeklySummary");
      weeklyEnabled = enabled;
      capacity = c;
    };
    s.checkServiceAlerts = [this](bool enabled, const BatteryHealth& h) {
      calls.push_back("serviceAlerts");
      serviceEnabled = enabled;
      health = h;
    };
    s.postDataLimit = [this](const std::string& title, const std::string& body) {
      calls.push_back("dataLimitPost");
      dataLimitPosts.emplace_back(title, body);
    };
    s.networkDelta = [this] { return nextDelta; };
    s.metered = [this] { return nextMetered; };
    return s;
  }

  // Read when the step runs, not when the steps are made, so a test can change both between
  // samples of one fan-out. A delta left in place is delivered again by the next sample.
  std::optional<NetworkDelta> nextDelta;
  bool nextMetered = false;
};

// Day keys by whole UTC days, so the tests do not depend on the machine's time zone.
std::string utcDay(Date d) { return "d" + std::to_string(static_cast<long long>(d.unix() / 86400)); }

class SampleFanOutTest : public ::testing::Test {
 protected:
  // One hour into UTC day 20000: advancing by 600 s stays within "d20000", advancing by 86400 s
  // lands in "d20001".
  SampleFanOutTest() { clock.setWall(Date::fromUnix(86400.0 * 20000 + 3600)); }

  // Each call builds a new tally on the shared defaults, so a later fan-out knows of earlier
  // samples only what was stored.
  SampleFanOut make() { return SampleFanOut(recorder.steps(), settings, DataLimitTally(defaults, utcDay), clock); }

  static NetworkDelta wifiIn(std::int64_t bytes) {
    NetworkDelta d;
    d.wifiIn = bytes;
    return d;
  }

  // Decodes what is in the defaults rather than asking the tally, which proves that the state was
  // saved. No stored text gives no state.
  std::optional<DataLimitState> stored() const {
    auto text = defaults.string(DataLimitTally::kDefaultsKey);
    return text ? json::decode<DataLimitState>(*text) : std::nullopt;
  }

  // Declared before the settings, which are built on it; members are constructed in this order.
  MemoryDefaults defaults;
  SettingsStore settings{defaults};
  FakeClock clock;
  Recorder recorder;
  Reading reading;
  SystemLoad load;
};

TEST_F(SampleFanOutTest, RunsEveryStepInItsOrder) {
  settings.trackNetwork.set(true);
  settings.trackNetworkApps.set(true);
  settings.dataLimitAlert.set(true);
  settings.dataLimitGB.set(1);
  // Twice the limit of 1 GB on a metered link, so that the conditional notice appears in the order
  // too, next to the scan that needs both tracking settings.
  recorder.nextDelta = wifiIn(2 * GB);
  recorder.nextMetered = true;
  auto fanOut = make();
  fanOut(Estimate::placeholder(), reading, load);
  // The notice is posted from inside the tally step, after the snapshot and the network scan.
  EXPECT_THAT(recorder.calls, ElementsAre("sharedState", "scanNetworkApps", "dataLimitPost", "accessories",
                                          "instantAlerts", "calendar", "sleep", "weeklySummary", "serviceAlerts"));
  EXPECT_EQ(recorder.delta, wifiIn(2 * GB));
  EXPECT_TRUE(recorder.metered);
  EXPECT_EQ(recorder.accessoryInterval, 300);
}

TEST_F(SampleFanOutTest, ScansPerAppTrafficOnlyWhileBothSettingsAreOnWhenTheSampleRuns) {
  // Built once, before the settings change, so the cases show that a sample reads the settings as
  // they are when it runs.
  auto fanOut = make();
  struct Case {
    bool network, apps, scans;
  };
  for (const Case c :
       {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.network << c.apps);
    settings.trackNetwork.set(c.network);
    settings.trackNetworkApps.set(c.apps);
    recorder.calls.clear();
    fanOut(Estimate::placeholder(), reading, load);
    EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "scanNetworkApps"), c.scans ? 1 : 0);
  }
}

TEST_F(SampleFanOutTest, WeeklySummaryAndServiceAlertsGetTheSettingsAndTheHealthOfTheReading) {
  auto fanOut = make();
  struct Case {
    std::optional<std::int64_t> maxMah, designMah;
    std::optional<double> capacity;
  };
  // Capacity is maximum over design charge: 4500 / 5000 = 0.9. A design charge of zero or a
  // missing value on either side gives no capacity instead of a division.
  for (const Case c : {Case{4500, 5000, 0.9}, Case{4500, 0, std::nullopt}, Case{4500, std::nullopt, std::nullopt},
                       Case{std::nullopt, 5000, std::nullopt}}) {
    reading.maxMah = c.maxMah;
    reading.designMah = c.designMah;
    reading.cycleCount = 321;
    // The two switches are given opposite values, so a mix-up between them would show. Both steps
    // are called even when switched off: they receive the switch as an argument and are not
    // skipped.
    settings.weeklySummary.set(c.capacity.has_value());
    settings.serviceAlert.set(!c.capacity.has_value());
    fanOut(Estimate::placeholder(), reading, load);
    EXPECT_EQ(recorder.capacity, c.capacity);
    EXPECT_EQ(recorder.weeklyEnabled, c.capacity.has_value());
    EXPECT_EQ(recorder.serviceEnabled, !c.capacity.has_value());
    ASSERT_TRUE(recorder.health);
    EXPECT_EQ(recorder.health->capacity, c.capacity);
    EXPECT_EQ(recorder.health->cycles, 321);
  }
}

TEST_F(SampleFanOutTest, DataLimitNoticeGoesOutOnceADayWhenTheLimitIsCrossed) {
  settings.dataLimitAlert.set(true);
  settings.dataLimitGB.set(2);
  // Starts today at 1.5 GB with no notice sent, so the first sample of 0.6 GB makes 2.1 GB and
  // crosses the limit of 2 GB.
  defaults.setString(DataLimitTally::kDefaultsKey,
                     json::encode(DataLimitState{utcDay(clock.now()), 1'500'000'000, false}));
  auto fanOut = make();
  recorder.nextMetered = true;

  recorder.nextDelta = wifiIn(600'000'000);
  fanOut(Estimate::placeholder(), reading, load);
  EXPECT_EQ(stored(), (DataLimitState{utcDay(clock.now()), 2'100'000'000, true}));
  ASSERT_EQ(recorder.dataLimitPosts.size(), 1u);
  EXPECT_EQ(recorder.dataLimitPosts[0].first, "Data limit reached");
  EXPECT_EQ(recorder.dataLimitPosts[0].second, "You’ve used 2.1\u00a0GB on metered connections today. Your limit is 2\u00a0GB.");

  clock.advance(600);
  // The same 0.6 GB arrives again: the count goes on to 2.7 GB although the notice is not
  // repeated.
  fanOut(Estimate::placeholder(), reading, load);
  EXPECT_EQ(recorder.dataLimitPosts.size(), 1u);
  EXPECT_EQ(stored()->meteredBytes, 2'700'000'000);

  // A restart the same day keeps quiet too: the flag is stored.
  auto restarted = make();
  // Brings the total to 3.3 GB, still over the limit, so nothing but the stored flag holds the
  // notice back.
  restarted(Estimate::placeholder(), reading, load);
  EXPECT_EQ(recorder.dataLimitPosts.size(), 1u);
}

TEST_F(SampleFanOutTest, ANewDayStartsTheTallyOverAndMayPostAgain) {
  settings.dataLimitAlert.set(true);
  settings.dataLimitGB.set(1);
  auto fanOut = make();
  recorder.nextMetered = true;
  // Exactly the limit: reaching it is enough, the total need not go beyond.
  recorder.nextDelta = wifiIn(GB);
  fanOut(Estimate::placeholder(), reading, load);
  EXPECT_EQ(recorder.dataLimitPosts.size(), 1u);

  // Past midnight: this sample's delta is the new day's first.
  clock.advance(86400);
  recorder.nextDelta = wifiIn(300);
  fanOut(Estimate::placeholder(), reading, load);
  // The old total and the old flag are both dropped: 300 bytes, not 1'000'000'300, and a notice
  // may be due again.
  EXPECT_EQ(stored(), (DataLimitState{utcDay(clock.now()), 300, false}));

  recorder.nextDelta = wifiIn(GB);
  fanOut(Estimate::placeholder(), reading, load);
  EXPECT_EQ(recorder.dataLimitPosts.size(), 2u);
  EXPECT_TRUE(stored()->notified);
}

TEST_F(SampleFanOutTest, OnlyMeteredTrafficCountsButEverySampleKeepsTheDay) {
  settings.dataLimitAlert.set(true);
  settings.dataLimitGB.set(1);
  // Day 19999. Its 900 bytes and its set flag must both be gone after the first sample of today.
  const std::string yesterday = utcDay(clock.now() - 86400);
  defaults.setString(DataLimitTally::kDefaultsKey, json::encode(DataLimitState{yesterday, 900, true}));
  auto fanOut = make();

  // Not metered: nothing counted, but the new day is stored.
  recorder.nextMetered = false;
  // Five times the limit, so counting it by mistake would also post a notice.
  recorder.nextDelta = wifiIn(5 * GB);
  fanOut(Estimate::placeholder(), reading, load);
  EXPECT_EQ(stored(), (DataLimitState{utcDay(clock.now()), 0, false}));

  // Metered, but no delta (tracking off or the first sample) and a negative one add nothing.
  recorder.nextMetered = true;
  recorder.nextDelta.reset();
  fanOut(Estimate::placeholder(), reading, load);
  // With the total at 0, subtracting would leave -700; the total has to stay at 0.
  recorder.nextDelta = wifiIn(-700);
  fanOut(Estimate::placeholder(), reading, load);
  EXPECT_EQ(stored()->meteredBytes, 0);

  // Every link and direction counts.
  recorder.nextDelta = NetworkDelta{1, 2, 3, 4, 60};
  fanOut(Estimate::placeholder(), reading, load);
  EXPECT_EQ(stored()->meteredBytes, 10);
  EXPECT_TRUE(recorder.dataLimitPosts.empty());
}

TEST_F(SampleFanOutTest, WithTheAlertOffTheCountGrowsQuietly) {
  settings.dataLimitAlert.set(false);
  settings.dataLimitGB.set(1);
  auto fanOut = make();
  recorder.nextMetered = true;
  recorder.nextDelta = wifiIn(3 * GB);
  fanOut(Estimate::placeholder(), reading, load);
  // The flag stays false although 3 GB is over the limit of 1 GB. Setting it while the alert is
  // off would silence the alert for the rest of the day.
  EXPECT_EQ(stored(), (DataLimitState{utcDay(clock.now()), 3 * GB, false}));
  EXPECT_TRUE(recorder.dataLimitPosts.empty());

  // Turned on later the same day: the next sample posts, with the limit now in force.
  settings.dataLimitAlert.set(true);
  // No new traffic, so the notice comes from the 3 GB already stored and the switch alone.
  recorder.nextDelta.reset();
  fanOut(Estimate::placeholder(), reading, load);
  ASSERT_EQ(recorder.dataLimitPosts.size(), 1u);
  EXPECT_TRUE(stored()->notified);
}

TEST_F(SampleFanOutTest, AnAbsentOrCorruptStoredTallyStartsAnEmptyDay) {
  // Besides the absent key, one text is valid JSON with a number in place of the day's text, and
  // one is no JSON at all.
  for (const char* storedText : {"", "{\"day\":5}", "not json"}) {
    SCOPED_TRACE(storedText);
    if (*storedText)
      defaults.setString(DataLimitTally::kDefaultsKey, storedText);
    else
      defaults.remove(DataLimitTally::kDefaultsKey);
    DataLimitTally tally(defaults, utcDay);
    EXPECT_EQ(tally.state(), DataLimitState{});
    // Nothing is counted and no notice is due, yet the call stores an empty tally under today's
    // key, replacing the text that could not be read.
    EXPECT_FALSE(tally.add(std::nullopt, false, false, 1, clock.now()));
    EXPECT_EQ(stored(), (DataLimitState{utcDay(clock.now()), 0, false}));
  }
}

// The stored tally is a file anyone can edit and counters can jump: a sum at the integer limit stays
// there instead of overflowing (the sanitized app would end at the first sample).
TEST_F(SampleFanOutTest, TheDataTallyStopsAtTheIntegerLimit) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t stored;
    NetworkDelta delta;
  };
  NetworkDelta everyCounter;
  // Two of these halves make the largest integer less one and a third would overflow, so adding up
  // the delta itself has to stop at the limit, not just adding it to the total.
  everyCounter.wifiIn = everyCounter.wifiOut = everyCounter.ethernetIn = everyCounter.ethernetOut = kMax / 2;
  // The total starts at the limit, 10 below it, and at 0 with a delta that is too large on its
  // own.
  for (const Case& c : {Case{kMax, wifiIn(1'000'000)}, Case{kMax - 10, wifiIn(kMax)}, Case{0, everyCounter}}) {
    SCOPED_TRACE(c.stored);
    // The notice is marked as sent, which is why add returns false below even though the total is
    // far over the limit.
    defaults.setString(DataLimitTally::kDefaultsKey, json::encode(DataLimitState{utcDay(clock.now()), c.stored, true}));
    DataLimitTally tally(defaults, utcDay);
    EXPECT_FALSE(tally.add(c.delta, true, true, 2, clock.now()));
    EXPECT_EQ(tally.state().meteredBytes, kMax);
  }
}

TEST(DataLimitDayKeyTest, IsTheLocalDateOfTheCurrentCalendar) {
  // 2024-03-10 12:00 UTC is that date in every zone within ±11 h.
  EXPECT_EQ(DataLimitTally::currentDayKey(Date::fromUnix(1710072000)), "2024-03-10");
}

}  // namespace
}  // namespace avrine::test_sample_fan_out
