/*
 * Feeds a SleepWatch pairs of made-up battery readings and checks which it takes for a sleep, then
 * follows that sleep into the stored list, the log line, the alert and the panel line. The second
 * reading of a pair starts a read of the simulated power log, and the period appears once that
 * read has answered, failed or run out of time. The tests therefore run the loop until inFlight()
 * is back to 0 before they look at the results. The defaults outlive a single watch, so calling
 * make() again acts as a restart that loads what the earlier watch stored.
 */
#include "app/sensors/sleep_watch.h"

#include <gtest/gtest.h>

#include "platform/defaults/memory_defaults.h"
#include "platform/log/log_sinks.h"
#include "platform/tools/sim_power_log.h"
#include "shared/core/json_coding.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_sleep_watch {
namespace {

// The parse result is dereferenced unchecked, so the text has to stay in the form the parser
// accepts.
const Date kStart = *parsePowerLogDate("2026-12-15 22:00:00 +0000");

// With a full charge of 1000 mAh the charge reads directly as a fraction: 800 is 0.8, and 10 mAh
// is one percent.
Reading reading(Date date, std::int64_t mah, bool external = false, bool gap = false) {
  Reading r;
  r.date = date;
  r.mah = mah;
  r.maxMah = 1000;
  r.external = external;
  r.gap = gap;
  return r;
}

struct Notice {
  std::string title, body, id;
};

// The loop is built on the clock and the watch uses the defaults, the loop and the log, so the
// watch is declared after all of them.
struct SleepWatchTest : ::testing::Test {
  FakeClock clock{kStart};
  test::WaitableLoop loop{clock};
  MemoryDefaults defaults;
  std::shared_ptr<SimPowerLog> log = std::make_shared<SimPowerLog>();
  std::shared_ptr<CapturingLogSink> lines = std::make_shared<CapturingLogSink>();
  std::vector<Notice> notices;
  bool alerts = true;
  L10n::ScopedOverride english{std::string("en"), std::string("en_US")};
  std::unique_ptr<SleepWatch> watch;

  SleepWatchTest() {
    Logger::setSink(lines);
    make();
  }
  // The watch goes while the sink and the loop still exist. The sink is global, so it is reset to
  // keep this test's sink from serving later tests.
  ~SleepWatchTest() override {
    watch.reset();
    Logger::setSink(nullptr);
  }
  // The old watch is destroyed before the new one is built, so two never work on the same
  // defaults. The callbacks belong to the watch and have to be set again each time; alerts is read
  // at call time, so a test can switch it midway.
  void make() {
    watch.reset();
    watch = std::make_unique<SleepWatch>(defaults, loop, log);
    watch->alertsEnabled = [this] { return alerts; };
    watch->notify = [this](const std::string& t, const std::string& b, const std::string& id) {
      notices.push_back({t, b, id});
    };
  }
  // Feeds the reading before and the first one after a sleep, and waits until the log was read.
  void sleep(Date from, std::int64_t fromMah, Date to, std::int64_t toMah) {
    watch->observe(reading(from, fromMah));
    watch->observe(reading(to, toMah, false, true));
    // A failed ASSERT leaves just this helper, not the calling test, which goes on with its own
    // checks.
    ASSERT_TRUE(loop.runUntil([&] { return watch->inFlight() == 0; }));
  }
  // An absent key counts as an empty list, so a test can compare without first asking whether
  // anything was written.
  std::vector<SleepPeriod> stored() {
    auto data = defaults.data(SleepWatch::kPeriodsKey);
    if (!data) return {};
    return json::decode<std::vector<SleepPeriod>>(std::string(data->begin(), data->end())).value();
  }
};

TEST_F(SleepWatchTest, DetectsOnlyLongSleepsOnBattery) {
  struct Row {
    const char* name;
    Reading before;
    Reading after;
    bool recorded;
  };
  // The limit is inclusive: 1200 s counts and 1199 s does not. The last three rows last far longer
  // than that, so what rules them out is the gap flag or the external power, not the duration.
  const Row rows[] = {
      {"25 minutes on battery", reading(kStart, 800), reading(kStart + 1500, 780, false, true), true},
      {"exactly 1200\u00a0s", reading(kStart, 800), reading(kStart + 1200, 780, false, true), true},
      {"1199\u00a0s", reading(kStart, 800), reading(kStart + 1199, 780, false, true), false},
      {"no gap flag: samples were rare", reading(kStart, 800), reading(kStart + 7200, 700), false},
      {"plugged in before", reading(kStart, 800, true), reading(kStart + 7200, 700, false, true), false},
      {"plugged in after", reading(kStart, 800), reading(kStart + 7200, 700, true, true), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new watch loads the stored list, so without this removal the period of an earlier row
    // would be counted in the next one.
    defaults.remove(SleepWatch::kPeriodsKey);
    make();
    watch->observe(row.before);
    watch->observe(row.after);
    ASSERT_TRUE(loop.runUntil([&] { return watch->inFlight() == 0; }));
    EXPECT_EQ(watch->periods->size(), row.recorded ? 1u : 0u);
    if (row.recorded) {
      const SleepPeriod& p = watch->periods->front();
      EXPECT_EQ(p.start, row.before.date);
      EXPECT_EQ(p.end, row.after.date);
      // Both recorded rows go from 800 to 780 of 1000 mAh, hence 0.8 and 0.78.
      EXPECT_DOUBLE_EQ(p.startFraction, 0.8);
      EXPECT_DOUBLE_EQ(p.endFraction, 0.78);
      EXPECT_EQ(stored(), watch->periods.value());
    }
  }
  // A reading without a charge at either end records nothing.
  make();
  // At 9000 s and with the gap flag set, this reading would complete a sleep if it had a charge.
  Reading unknown = reading(kStart + 9000, 700, false, true);
  unknown.mah.reset();
  watch->observe(reading(kStart, 800));
  watch->observe(unknown);
  // No run of the loop is needed here, since no log read was started. The reading is still
  // remembered as the last one.
  EXPECT_EQ(watch->inFlight(), 0u);
  EXPECT_EQ(watch->lastReading(), unknown);
}

TEST_F(SleepWatchTest, HeavySleepAlertsOnceWithTheWakesWhileAsleep) {
  log->recordSleep(
      kStart, kStart + 7200,
      {{kStart + 1800, "iwlwifi", ""}, {kStart + 3600, "rtc0", "backup.service"}, {kStart + 5400, "iwlwifi", ""}});
  sleep(kStart, 800, kStart + 7200, 700);
  ASSERT_EQ(watch->periods->size(), 1u);
  // The causes keep the order of the log: the network adapter, the timer with the unit that set
  // it, and the adapter again.
  EXPECT_EQ(
      watch->periods->front().wakesWhileAsleep,
      (std::vector<WakeCause>{WakeCause::network(), WakeCause::scheduled("backup.service"), WakeCause::network()}));
  ASSERT_EQ(notices.size(), 1u);
  // The id is made from the time of waking, so different sleeps get different ids.
  EXPECT_EQ(notices[0].id, "sleep-" + std::to_string(static_cast<long long>((kStart + 7200).unix())));
  EXPECT_EQ(notices[0].title, "Lost 10% while asleep");
  // 800 to 700 of 1000 mAh is 10%, and over 2 h that is 5.0% per hour. Two of the three wakes came
  // from the network, which decides both the "mostly for" part and the advice.
  EXPECT_EQ(notices[0].body,
            "Your laptop slept 2\u00a0h on battery, about 5.0% per hour. It woke 3 times while asleep, mostly for "
            "Wi\u2011Fi and Bluetooth. Turning off Wake-on-LAN for the network adapter can help.");
  EXPECT_TRUE(lines->contains("sleep: lost 10% in 120 min, 3 wakes"));

  // The next sample is not a sleep: no second alert.
  watch->observe(reading(kStart + 7260, 699));
  loop.runPending();
  EXPECT_EQ(notices.size(), 1u);

  // Not heavy (loss 0.09), and heavy with alerts off: stored and logged, no alert.
  sleep(kStart + 86400, 800, kStart + 86400 + 7200, 710);
  alerts = false;
  // This sleep loses 0.2 in 2 h, more than the one that alerted above, so the switch alone keeps
  // it silent.
  sleep(kStart + 2 * 86400, 800, kStart + 2 * 86400 + 7200, 600);
  EXPECT_EQ(watch->periods->size(), 3u);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SleepWatchTest, AFailedOrSlowLogReadStillStoresThePeriod) {
  log->setFailing(true);
  // 17994 s is 299.9 min, logged as 299 because the minutes are cut off, not rounded. Unknown
  // wakes are logged as -1, which keeps them apart from a sleep with 0 wakes.
  sleep(kStart, 800, kStart + 18000 - 6, 777);  // 0.023 over 4 h 59.9 min
  ASSERT_EQ(watch->periods->size(), 1u);
  EXPECT_EQ(watch->periods->front().wakesWhileAsleep, std::nullopt);
  EXPECT_TRUE(lines->contains("sleep: lost 2% in 299 min, -1 wakes"));

  // A read that hangs is given up after the limit; the period is stored without wakes while asleep.
  log->setFailing(false);
  log->setHanging(true);
  watch->observe(reading(kStart + 86400, 800));
  watch->observe(reading(kStart + 86400 + 3600, 700, false, true));
  // The failed read above was the first, so this waits for the second to begin. Moving the clock
  // before that could miss the time limit under test.
  ASSERT_TRUE(log->waitForReads(2));
  // One second short of the limit nothing has been added yet; the last second ends the wait.
  loop.advance(SleepWatch::kLogReadLimit - 1);
  EXPECT_EQ(watch->periods->size(), 1u);
  loop.advance(1);
  EXPECT_EQ(watch->inFlight(), 0u);
  ASSERT_EQ(watch->periods->size(), 2u);
  EXPECT_EQ(watch->periods->front().wakesWhileAsleep, std::nullopt);
  EXPECT_EQ(notices.size(), 1u);  // heavy: 0.1 in an hour
}

TEST_F(SleepWatchTest, StoredListLoadsAndEqualListIsWrittenWithoutAnnouncing) {
  sleep(kStart, 800, kStart + 7200, 760);
  const auto first = watch->periods.value();
  // A new watch reads the stored list; an undecodable one gives an empty list.
  make();
  EXPECT_EQ(watch->periods.value(), first);
  defaults.setString(SleepWatch::kPeriodsKey, "[{\"start\":1}]");
  make();
  EXPECT_TRUE(watch->periods->empty());

  defaults.setString(SleepWatch::kPeriodsKey, json::encode(first));
  make();
  int announced = 0;
  auto sub = watch->periods.subscribe([&](const auto&) { ++announced; });
  // With the key gone, finding the list in the defaults at the end proves that it was written
  // again and is not left over from before.
  defaults.remove(SleepWatch::kPeriodsKey);
  sleep(kStart, 800, kStart + 7200, 760);  // the same sleep again
  EXPECT_EQ(announced, 0);
  EXPECT_EQ(stored(), first);
}

TEST_F(SleepWatchTest, PanelLineForARecentCostlySleep) {
  EXPECT_EQ(watch->panelLine(kStart), std::nullopt);
  sleep(kStart, 800, kStart + 7200, 750);  // wakes while asleep unknown: the simulated log is empty
  const Date end = kStart + 7200;
  // A sleep is shown up to and including 10800 s, or 3 h, after waking. A loss of exactly 0.05 is
  // enough.
  EXPECT_EQ(watch->panelLine(end + 10800), "Lost 5% while asleep (2\u00a0h)");
  EXPECT_EQ(watch->panelLine(end + 10801), std::nullopt);
  sleep(kStart + 86400, 800, kStart + 86400 + 7200, 751);  // 0.049: too little
  EXPECT_EQ(watch->panelLine(kStart + 86400 + 7200), std::nullopt);

  // A logged sleep without wakes gives a known count of zero, which adds "never woke". In the
  // first case the log held nothing about the sleep, so the line leaves the wakes out.
  log->recordSleep(kStart + 2 * 86400, kStart + 2 * 86400 + 7200);
  sleep(kStart + 2 * 86400, 800, kStart + 2 * 86400 + 7200, 700);
  EXPECT_EQ(watch->panelLine(kStart + 2 * 86400 + 7200), "Lost 10% while asleep (2\u00a0h) · never woke");
}

}  // namespace
}  // namespace avrine::test_sleep_watch
