/*
 * Drives a MainViewModel against a real history store and checks what its observable values hold
 * once loads land. Each test writes rows through a separate database connection, builds the model,
 * triggers loads by calling a load method or setting a range or period, then calls settle() before
 * reading anything. Until then the values are still those of the previous load. The generation
 * counter shows which assignments started a reload of the main lists; the apps page and the
 * weekday draw load without moving it.
 */
#include "app/history/main_view_model.h"

#include <gtest/gtest.h>

#include "tests/app/history/history_test_support.h"

namespace avrine::test::test_main_view_model {
namespace {

class MainViewModelTest : public HistoryFixture {
 protected:
  // The model is built on the fixture's store, loop and clock, so it is destroyed before the base
  // class takes its own things down.
  void TearDown() override {
    model.reset();
    HistoryFixture::TearDown();
  }

  Date now() const { return clock.now(); }
  static cal::Calendar utc() { return cal::Calendar("en_US", "UTC"); }

  // Builds the model without starting a load, so generation() is still 0 afterwards. The capacity
  // source answers 50.0 and counts its calls. A second call replaces the model, and references
  // returned earlier then dangle.
  MainViewModel& makeModel() {
    model = std::make_unique<MainViewModel>(
        theStore(),
        [this]() -> std::optional<double> {
          ++capacityCalls;
          return 50.0;
        },
        loop, clock, &MainViewModelTest::utc);
    return *model;
  }

  // Opens a second connection for writing rows directly. The fetch first makes the store answer a
  // query, so the store has already been at work on the database when this connection opens it.
  sqlite::Database file() {
    fetch<std::vector<DailyStat>>([&](auto done) { theStore().daily(now(), done); });
    return openFile(dbPath());
  }

  // Runs the store and the main loop until neither has anything left to do: every load started so far,
  // and every load those started, has landed. Bounded, so a load that never lands fails instead of hanging.
  void settle() {
    for (int round = 0; round < 1000; ++round) {
      theStore().waitIdle();
      // The order matters: once the store is idle, a loop that ran nothing means no callback is
      // left that could start another load. If something did run, it may have queued new store
      // work, so the round repeats.
      if (loop.runPending() == 0) return;
    }
    ADD_FAILURE() << "the loads never settled";
  }

  // A sample every minute over the `hours` before now, discharging at 10 W.
  void seedMinutes(double hours) {
    std::vector<SampleRow> rows;
    // Both ends are included: two hours give 121 rows, from -7200 to 0.
    for (double t = -hours * 3600; t <= 0; t += 60) rows.push_back({t});
    auto db = file();
    insertSamples(db, now(), rows);
  }

  int capacityCalls = 0;
  std::unique_ptr<MainViewModel> model;
};

TEST_F(MainViewModelTest, AnEmptyHistoryPublishesEmptyValues) {
  auto& m = makeModel();
  EXPECT_EQ(m.overviewBattery.value(), std::nullopt) << "absent before the first load";
  bool done = false;
  m.reload(now(), [&] { done = true; });
  settle();
  ASSERT_TRUE(done);
  EXPECT_TRUE(m.points->empty());
  EXPECT_TRUE(m.sessions->empty());
  EXPECT_TRUE(m.todayPoints->empty());
  EXPECT_EQ(m.networkTotals.value(), NetworkDelta{});
  EXPECT_TRUE(m.daily->empty());
  EXPECT_EQ(m.overviewBattery.value(), BatteryEnergy{});
  EXPECT_EQ(m.appsBattery.value(), BatteryEnergy{});
  BatteryStats empty;
  // The share is the one statistic that is expected to be zero rather than its default when there
  // is no history.
  empty.batteryShareThisWeek = 0.0;
  EXPECT_EQ(m.stats.value(), empty);

  // The flag is still true from the reload, so the callback clears it; finding it false proves
  // that the load completed even though it had nothing to publish.
  m.loadWeekdayDraw(now(), [&] { done = false; });
  settle();
  EXPECT_FALSE(done);
  EXPECT_EQ(m.weekdayDraw.value(), std::nullopt);
}

TEST_F(MainViewModelTest, AReloadRacingARangeChangeKeepsTheNewerResult) {
  seedMinutes(7 * 24);
  auto& m = makeModel();
  std::vector<std::vector<HistoryPoint>> shown;
  int energyAnnouncements = 0;
  auto s1 = m.points.subscribe([&](const auto& p) { shown.push_back(p); });
  auto s2 = m.overviewBattery.subscribe([&](const auto&) { ++energyAnnouncements; });

  // Two changes in quick succession: both reloads start before either's results land.
  m.range.set(HistoryRange::days7);
  // The second set comes before settle(), so nothing from the first reload has been delivered to
  // the main loop yet.
  m.range.set(HistoryRange::hours4);
  settle();

  EXPECT_EQ(m.generation(), 2);
  const auto expected = fetch<std::vector<HistoryPoint>>(
      [&](auto done) { theStore().points(now() - 14400, Date::distantFuture(), 360, done); });
  ASSERT_FALSE(expected.empty());
  // A count of one also shows that subscribing does not itself deliver the current value.
  ASSERT_EQ(shown.size(), 1u) << "the first reload's lists are dropped";
  EXPECT_EQ(shown[0], expected);
  EXPECT_EQ(energyAnnouncements, 1) << "the superseded reload stops before the overview";
}

TEST_F(MainViewModelTest, TheSpansListsNameTheSpanAndTimeTheyWereLoadedFor) {
  seedMinutes(2);
  auto& m = makeModel();
  EXPECT_EQ(m.loaded.value(), std::nullopt) << "none before the first load";
  // Kept in a variable because the clock is advanced below, after which now() no longer gives the
  // time of this load.
  const Date first = now();
  m.reload(first);
  settle();
  EXPECT_EQ(m.loaded.value(), (SpanLoad{{HistoryRange::hours24, std::nullopt}, first}));

  // Picked but not landed: the lists and what they were loaded for are still the span before.
  clock.advance(30);
  m.range.set(HistoryRange::days7);
  EXPECT_EQ(m.loaded.value(), (SpanLoad{{HistoryRange::hours24, std::nullopt}, first}));
  settle();
  EXPECT_EQ(m.loaded.value(), (SpanLoad{{HistoryRange::days7, std::nullopt}, now()}));

  // Of two overlapping reloads only the newer one's span and time are published.
  const DateInterval period{now() - 3600, now()};
  m.reload(now());
  clock.advance(30);
  m.period.set(period);
  settle();
  // Two explicit reloads and two changed values: reload, range, reload, period. A superseded
  // reload still counts.
  EXPECT_EQ(m.generation(), 4);
  EXPECT_EQ(m.loaded.value(), (SpanLoad{{HistoryRange::days7, period}, now()}));
}

TEST_F(MainViewModelTest, ChartsAskForFinerBucketsOnlyForEightHours) {
  seedMinutes(24);
  auto& m = makeModel();
  struct Case {
    HistoryRange range;
    std::size_t buckets;
  };
  // The order matters: 24 hours is the model's initial range, so setting it first would change
  // nothing and start no load. The buckets come to 28800 / 240 = 120 seconds and 86400 / 360 = 240
  // seconds, wide enough for the minute samples to fill each one.
  for (const Case c : {Case{HistoryRange::hours8, 240}, Case{HistoryRange::hours24, 360}}) {
    SCOPED_TRACE(toString(c.range));
    m.range.set(c.range);
    settle();
    EXPECT_GE(m.points->size(), c.buckets);
    EXPECT_LE(m.points->size(), c.buckets + 2);
    EXPECT_EQ(m.load->size(), m.points->size());
  }
}

// One minute at 25 W in a day at 10 W: the buckets of every chart average it away, but every span that
// holds it names the same peak, the sample's own, as the last 8 hours do; a span without it names its
// own highest sample; a charging sample's power is no draw.
TEST_F(MainViewModelTest, EverySpanNamesTheSamplesOwnPeak) {
  std::vector<SampleRow> rows;
  for (double t = -30 * 3600; t <= 0; t += 60) rows.push_back({t});
  for (auto& r : rows) {
    // Comparing doubles with == works here because the times are whole seconds, built by adding 60
    // to -108000, and so are exact.
    if (r.at == -2 * 3600) r.watts = 25.0;
    if (r.at == -26 * 3600) r.watts = 18.0;
    if (r.at == -3 * 3600) r = {r.at, 0.5, 1500, 60.0, 1, 1};  // charging at 60 W: not a draw
  }
  {
    auto db = file();
    insertSamples(db, now(), rows);
  }
  auto& m = makeModel();
  struct Case {
    HistoryRange range;
    std::optional<DateInterval> period;
    std::optional<double> peak;
  };
  // The 25 W sample lies two hours back, inside the four spans that end now. The first period runs
  // from 28 to 24 hours ago and holds only the 18 W sample as its high; the second ends 35 hours
  // ago, before the oldest row at 30 hours, so it has no peak.
  const std::vector<Case> cases{{HistoryRange::hours4, {}, 25.0},
                                {HistoryRange::hours8, {}, 25.0},
                                {HistoryRange::hours24, {}, 25.0},
                                {HistoryRange::days7, {}, 25.0},
                                {HistoryRange::hours24, DateInterval{now() - 28 * 3600, now() - 24 * 3600}, 18.0},
                                {HistoryRange::hours24, DateInterval{now() - 40 * 3600, now() - 35 * 3600}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(toString(c.range)) + (c.period ? " with a period" : ""));
    m.range.set(c.range);
    // When range and period both change, as in the fifth case, two reloads overlap and the later
    // one, which has both new values, is the one published.
    m.period.set(c.period);
    settle();
    EXPECT_EQ(m.peak.value(), c.peak);
    EXPECT_EQ(m.stats->peakDraw, std::optional(25.0)) << "the last 8 hours";
    double highestBucket = 0;
    for (const auto& p : m.points.value()) highestBucket = std::max(highestBucket, p.watts.value_or(0));
    if (c.peak) {
      // A plain average could not pass: in a 240-second bucket, one minute at 25 W and three at 10
      // W make 13.75 W. Equality also keeps the 60 W charging sample out of the drawn watts.
      EXPECT_EQ(highestBucket, *c.peak) << "the chart reaches the peak its page names, however wide its buckets";
    }
  }
}

TEST_F(MainViewModelTest, SessionsAndTheLastEightHoursIgnoreThePeriod) {
  std::vector<SampleRow> rows;
  for (double t = 0; t <= 3600; t += 60) rows.push_back({-20 * 86400.0 + t});  // a session 20 days ago,
  rows.push_back({-15 * 86400.0, 0.5, 1500, 20.0, 1, 1});                      // a charge between,
  for (double t = -7200; t <= 0; t += 60) rows.push_back({t});                 // and a session now
  {
    auto db = file();
    insertSamples(db, now(), rows);
  }
  auto& m = makeModel();
  // A whole day on which no row was written: the samples lie 20 and 15 days back and in the last
  // two hours.
  const Date tenDaysAgo = utc().startOfDay(now() - 10 * 86400);
  m.period.set(DateInterval{tenDaysAgo, tenDaysAgo + 86400});
  settle();

  EXPECT_EQ(m.generation(), 1);
  EXPECT_TRUE(m.points->empty()) << "nothing was stored on the chosen day";
  ASSERT_EQ(m.sessions->size(), 2u);
  // Sessions are listed newest first, so the last one is the oldest.
  EXPECT_EQ(m.sessions->back().start, now() - 20 * 86400);
  EXPECT_EQ(m.todayPoints->front().date, now() - 7200);
  EXPECT_EQ(m.stats->onBatteryToday, 7200);
  // 50 / 10 * 3600 = 18000 seconds, five hours at the seeded 10 W.
  EXPECT_EQ(m.stats->fullChargeLife, 50.0 / 10.0 * 3600) << "from the capacity, asked once";
  EXPECT_EQ(capacityCalls, 1);
}

TEST_F(MainViewModelTest, OnlyADifferentValueStartsALoad) {
  auto& m = makeModel();
  const DateInterval day{now() - 86400, now()};
  struct Step {
    const char* name;
    std::function<void()> assign;
    std::int64_t generation;
  };
  // The steps share one model and build on each other, so their order is part of the test: each
  // expected generation is the running total, and a repeated number means that the step started no
  // reload.
  const Step steps[] = {
      {"a period", [&] { m.period.set(day); }, 1},
      {"the same period", [&] { m.period.set(day); }, 1},
      {"another period",
       [&] {
         m.period.set(DateInterval{day.start, day.end + 60});
       },
       2},
      {"no period", [&] { m.period.set(std::nullopt); }, 3},
      {"the same range", [&] { m.range.set(HistoryRange::hours24); }, 3},
      {"the apps page's range loads only its apps", [&] { m.appsRange.set(HistoryRange::days7); }, 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.assign();
    settle();
    EXPECT_EQ(m.generation(), s.generation);
  }
}

TEST_F(MainViewModelTest, TheAppsPageLoadsItsOwnSpan) {
  ASSERT_EQ(insertAppUsage({{"Mail", 5}, {"Music", 7}}, now() - 3 * 86400), WriteResult::stored);
  ASSERT_EQ(insertAppUsage({{"Mail", 1}}, now() - 60), WriteResult::stored);
  auto& m = makeModel();
  int energyAnnouncements = 0;
  auto s = m.appsBattery.subscribe([&](const auto&) { ++energyAnnouncements; });

  m.appsRange.set(HistoryRange::days7);
  settle();
  // Usage is summed per app over the span and sorted by energy, highest first: Mail is 5 + 1 = 6,
  // below Music's 7.
  EXPECT_EQ(m.apps.value(), (std::vector<AppEnergy>{{"Music", 7}, {"Mail", 6}}));
  m.appsPeriod.set(DateInterval{now() - 3600, now()});
  settle();
  // The period takes precedence over the seven-day range and leaves only the entry from a minute
  // ago.
  EXPECT_EQ(m.apps.value(), (std::vector<AppEnergy>{{"Mail", 1}}));
  EXPECT_EQ(m.appsBattery.value(), BatteryEnergy{});
  EXPECT_EQ(energyAnnouncements, 2) << "the energy announces every load, even unchanged";
  EXPECT_EQ(m.generation(), 0);
}

TEST_F(MainViewModelTest, WeekdayDrawFromThirtyCalendarDays) {
  // Ten days of summaries; an hour on battery at 10 W two and nine days ago (both Tuesdays).
  std::vector<SampleRow> rows;
  for (int daysAgo : {2, 9})
    for (double t = 0; t <= 3600; t += 60) rows.push_back({-daysAgo * 86400.0 + t});
  {
    auto db = file();
    insertSamples(db, now(), rows);
    // The summaries run from today back to nine days ago, so both sampled days have one.
    for (int i = 0; i < 10; ++i) {
      sqlite::Statement s(db, "INSERT INTO daily (day, minutes) VALUES (?, 60)");
      s.bindAll({utc().dayKey(now() - i * 86400)});
      ASSERT_EQ(s.step(), SQLITE_DONE);
    }
  }
  auto& m = makeModel();
  bool done = false;
  m.loadWeekdayDraw(now(), [&] { done = true; });
  settle();
  ASSERT_TRUE(done);
  ASSERT_TRUE(m.weekdayDraw.value());
  const auto& draw = *m.weekdayDraw.value();
  ASSERT_EQ(draw.days.size(), 7u);
  // Weekday 3 is the Tuesday that holds both sampled hours; the other six days are listed without
  // a value rather than left out.
  for (const auto& d : draw.days) EXPECT_EQ(d.watts, d.weekday == 3 ? std::optional<double>(10.0) : std::nullopt);
  EXPECT_EQ(draw.thisWeek, 10.0);
  EXPECT_EQ(draw.lastWeek, 10.0);
  EXPECT_EQ(m.generation(), 0) << "independent of the reloads";
}

TEST_F(MainViewModelTest, LoadsLandingAfterTheModelIsGoneAreDropped) {
  seedMinutes(1);
  bool done = false;
  makeModel().reload(now(), [&] { done = true; });
  model->loadWeekdayDraw(now(), [&] { done = true; });
  // Destroyed while both loads are outstanding, so settle() runs whatever they deliver with no
  // model behind it. The completion callbacks must be dropped too, not just the results.
  model.reset();
  settle();
  EXPECT_FALSE(done);
}

}  // namespace
}  // namespace avrine::test::test_main_view_model
