/*
 * Tests the model behind the panel's history: which range and period it holds, when it reloads,
 * and which figures it publishes from the store. A change of range or period starts a load on the
 * store, and its answer comes back through the simulated loop, so settle() has to run before
 * published values are compared. The generation counter shows how many reloads took place. The
 * last test needs no store and checks how the charge used on battery is added up from a list of
 * points.
 */
#include "app/ui/menubar/panel/panel_view_model.h"

#include <gtest/gtest.h>

#include "platform/defaults/memory_defaults.h"
#include "shared/texts/status_text.h"
#include "tests/app/history/history_test_support.h"

namespace avrine::test::test_panel_view_model {
namespace {

class PanelViewModelTest : public HistoryFixture {
 protected:
  // The model loads from the fixture's store, so it has to be gone before the base class tears
  // that down.
  void TearDown() override {
    model.reset();
    HistoryFixture::TearDown();
  }
  // A fixed locale and time zone keep day boundaries and texts the same on every machine.
  static cal::Calendar utc() { return cal::Calendar("en_US", "UTC"); }

  PanelViewModel& makeModel() {
    model = std::make_unique<PanelViewModel>(theStore(), defaults, loop, clock, &PanelViewModelTest::utc);
    return *model;
  }

  // Alternates between the store and the loop because each can give the other new work. If 1,000
  // rounds do not end it, the test fails here with a clear message, not later on a half loaded
  // value.
  void settle() {
    for (int round = 0; round < 1000; ++round) {
      theStore().waitIdle();
      if (loop.runPending() == 0) return;
    }
    ADD_FAILURE() << "the loads never settled";
  }

  // The daily query goes through the store before a second connection opens the same database and
  // inserts the rows; its result is not used. The first value of a row is its offset in seconds
  // from the current time.
  void seed(const std::vector<SampleRow>& rows) {
    fetch<std::vector<DailyStat>>([&](auto done) { theStore().daily(clock.now(), done); });
    auto db = openFile(dbPath());
    insertSamples(db, clock.now(), rows);
  }

  MemoryDefaults defaults;
  std::unique_ptr<PanelViewModel> model;
};

TEST_F(PanelViewModelTest, TheRangeIsReadBackFromItsKeyAndAnythingElseReadsAsEightHours) {
  struct Case {
    std::optional<std::string> stored;
    HistoryRange expected;
  };
  // The stored name must match exactly, including case, so "Hours24" falls back to eight hours
  // just as an unknown name does.
  const std::vector<Case> cases{{std::nullopt, HistoryRange::hours8},
                                {"hours24", HistoryRange::hours24},
                                {"days30", HistoryRange::days30},
                                {"Hours24", HistoryRange::hours8},
                                {"weeks2", HistoryRange::hours8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    // Every case gets its own defaults, so no key is left over from the one before.
    MemoryDefaults d;
    if (c.stored) d.setString(PanelViewModel::kRangeKey, *c.stored);
    PanelViewModel m(theStore(), d, loop, clock, &PanelViewModelTest::utc);
    EXPECT_EQ(m.range.value(), c.expected);
  }
  auto& m = makeModel();
  m.setRange(HistoryRange::hours24);
  EXPECT_EQ(defaults.string(PanelViewModel::kRangeKey), "hours24");
  // A second model on the same defaults stands for the next start of the app and must find the
  // range the first one saved.
  PanelViewModel again(theStore(), defaults, loop, clock, &PanelViewModelTest::utc);
  EXPECT_EQ(again.range.value(), HistoryRange::hours24);
  settle();
}

TEST_F(PanelViewModelTest, OnlyAChangedRangeOrPeriodReloads) {
  auto& m = makeModel();
  // Settles before taking the difference, so reloads that are started later by the change are
  // counted too.
  auto reloadsAfter = [&](auto change) {
    const auto before = m.generation();
    change();
    settle();
    return m.generation() - before;
  };
  // With the key removed, setting the range it already has shows two effects apart: the value does
  // not change, so nothing reloads, yet the key is written again.
  defaults.remove(PanelViewModel::kRangeKey);
  EXPECT_EQ(reloadsAfter([&] { m.setRange(HistoryRange::hours8); }), 0);
  EXPECT_EQ(defaults.string(PanelViewModel::kRangeKey), "hours8") << "the key is written at every assignment";
  EXPECT_EQ(reloadsAfter([&] { m.setRange(HistoryRange::days7); }), 1);
  const DateInterval period{clock.now() - 7200, clock.now() - 3600};
  EXPECT_EQ(reloadsAfter([&] { m.setPeriod(period); }), 1);
  EXPECT_EQ(reloadsAfter([&] { m.setPeriod(period); }), 0);
  EXPECT_EQ(reloadsAfter([&] { m.setPeriod(std::nullopt); }), 1) << "clearing a period reloads";
  // The range picker writes the fields themselves.
  EXPECT_EQ(reloadsAfter([&] { m.range.set(HistoryRange::days30); }), 1);
  EXPECT_EQ(defaults.string(PanelViewModel::kRangeKey), "days30");
  EXPECT_EQ(reloadsAfter([&] { m.period.set(period); }), 1);
  // The range is saved, but a chosen period lives in the model alone.
  EXPECT_FALSE(defaults.contains("panel.period"));
}

TEST_F(PanelViewModelTest, AReloadPublishesTheSpansFiguresAndTodaysNetwork) {
  // Eight hours on battery at a falling charge, then nothing.
  std::vector<SampleRow> rows;
  // One sample a minute, both ends included, makes 481 rows, and the charge falls from 0.9 to 0.9
  // − 0.48 = 0.42.
  for (int i = 0; i <= 8 * 60; ++i) rows.push_back({-8 * 3600.0 + i * 60, 0.9 - i * 0.001});
  seed(rows);
  auto& m = makeModel();
  // Before the first load there is no value at all, which differs from a loaded result of zero.
  EXPECT_EQ(m.battery.value(), std::nullopt);
  bool done = false;
  m.reload(clock.now(), [&] { done = true; });
  settle();
  ASSERT_TRUE(done);
  // Lower bounds are enough here: the test does not depend on how many of the 481 samples are kept
  // as points, or on how the edges of the span are counted.
  EXPECT_GT(m.points->size(), 100u);
  ASSERT_TRUE(m.battery.value().has_value());
  EXPECT_GT(m.battery.value()->seconds, 7 * 3600.0);
  EXPECT_EQ(m.networkToday.value(), NetworkDelta{});

  // The last reload wins, whichever lands last; a changed span drops the older results.
  m.reload(clock.now());
  // The period is set while the eight hour load is still outstanding, since nothing has settled in
  // between. Older points showing up below would mean that the outdated load had been published.
  m.setPeriod(DateInterval{clock.now() - 3600, clock.now()});
  settle();
  // Allows one sample interval of 60 seconds before the start of the period.
  for (const auto& p : m.points.value()) EXPECT_GE(p.date, clock.now() - 3600 - 60);
}

TEST(UsedOnBatteryTest, EachRunCountsItsNetDropAndItsLength) {
  const Date t0(7.0e8);
  // Times are in minutes after t0, which keeps the expected lengths easy to read off the table.
  auto p = [&](double minutes, double fraction, bool onBattery) {
    return HistoryPoint{t0 + minutes * 60, fraction, std::nullopt, onBattery};
  };
  struct Case {
    const char* name;
    std::vector<HistoryPoint> points;
    ChargeUsed used;
    std::optional<std::string> text;
  };
  // A run is a stretch of neighbouring points on battery. The first case has two, 1.0 to 0.8 in 60
  // minutes and 0.9 to 0.85 in 30, together 0.25 in 90 minutes; the charge gained between them is
  // not offset. A run that gains counts as 0 but keeps its length. A drop of 0.004 is still
  // reported as a fraction, but it is too small to get a text.
  const std::vector<Case> cases{
      {"two runs with a charge between",
       {p(0, 1.0, true), p(60, 0.8, true), p(70, 0.85, false), p(80, 0.9, true), p(110, 0.85, true)},
       {0.25, 90 * 60},
       "Used 25% in 1\u00a0h\u00a030\u00a0min on battery"},
      {"a single point", {p(0, 0.5, true)}, {0, 0}, std::nullopt},
      {"a span that ends on battery counts its last run",
       {p(0, 0.6, false), p(10, 0.6, true), p(40, 0.5, true)},
       {0.1, 30 * 60},
       "Used 10% in 30\u00a0min on battery"},
      {"a gain on battery is not subtracted", {p(0, 0.5, true), p(30, 0.55, true)}, {0, 30 * 60}, std::nullopt},
      {"below half a percent", {p(0, 0.5, true), p(30, 0.496, true)}, {0.004, 30 * 60}, std::nullopt},
      {"plugged in throughout", {p(0, 0.5, false), p(30, 0.6, false)}, {0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChargeUsed got = chargeUsedOnBattery(c.points);
    // The drops are differences of decimal fractions such as 1.0 − 0.8, which are not exact in
    // binary, so they are compared with a small tolerance.
    EXPECT_NEAR(got.fraction, c.used.fraction, 1e-9);
    EXPECT_NEAR(got.seconds, c.used.seconds, 1e-6);
    EXPECT_EQ(usedOnBatteryText(c.points), c.text);
  }
}

}  // namespace
}  // namespace avrine::test::test_panel_view_model
