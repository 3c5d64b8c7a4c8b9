#include "widget/host/timeline_runner.h"

#include <gtest/gtest.h>

#include "shared/core/manual_run_loop.h"
#include "tests/widget/host/scripted_widget.h"

namespace avrine::test_timeline_runner {
namespace {

const Date kStart(800000000.0);

using test::NumberedEntry;
using test::ScriptedWidget;

class TimelineRunnerTest : public ::testing::Test {
 protected:
  FakeClock clock{kStart};
  ManualRunLoop loop{clock};
  ScriptedWidget widget;
  std::vector<std::pair<double, int>> shown;  // seconds since the start, entry number

  widgets::Context context() {
    widgets::Context c;
    c.clock = &clock;
    c.loop = &loop;
    return c;
  }
  std::unique_ptr<TimelineRunner> runner() {
    return std::make_unique<TimelineRunner>(widget, nlohmann::json::object(), context(), [this](const auto& e) {
      shown.emplace_back(clock.now() - kStart, static_cast<const NumberedEntry&>(*e).number);
    });
  }
};

TEST_F(TimelineRunnerTest, ShowsEachEntryAtItsDateAndAsksAgainAtTheReloadDate) {
  widget.offsets = {0, 300, 600, 660};
  widget.reloadIn = 660;
  auto r = runner();
  EXPECT_EQ(r->nextWake(), kStart + 300);
  loop.advance(1000);
  // Each entry comes at its date; the reload at 660 s brings a new timeline, whose first entry shows at once.
  using Shown = std::vector<std::pair<double, int>>;
  EXPECT_EQ(shown, (Shown{{0, 0}, {300, 1}, {600, 2}, {660, 0}, {960, 1}}));
  EXPECT_EQ(widget.asked, 2);
  EXPECT_EQ(r->nextWake(), kStart + 660 + 600);
}

TEST_F(TimelineRunnerTest, AnIdleWidgetWakesOnlyAtItsEntriesAndReloads) {
  widget.offsets = {0};
  widget.reloadIn = 1800;
  auto r = runner();
  int wakes = 0;
  while (loop.nextFireIn() >= 0 && clock.now() - kStart < 4 * 3600) {
    loop.fireNext();
    ++wakes;
  }
  // Four hours of a timeline renewed every half hour: eight wakes, not one a second.
  EXPECT_EQ(wakes, 8);
  EXPECT_EQ(widget.asked, 9);
  EXPECT_LE(loop.scheduledCount(), 1);
}

TEST_F(TimelineRunnerTest, AReloadDateInThePastIsRetriedAMinuteLaterNotInALoop) {
  widget.reloadIn = -10;
  auto r = runner();
  EXPECT_EQ(widget.asked, 1);
  EXPECT_EQ(r->nextWake(), kStart + TimelineRunner::kMinimumReload);
  loop.advance(TimelineRunner::kMinimumReload);
  EXPECT_EQ(widget.asked, 2);
}

TEST_F(TimelineRunnerTest, AReloadDropsATimelineStillBeingMadeAndARemovedWidgetHearsNothing) {
  widget.measure = true;
  auto r = runner();
  loop.advance(0.5);
  r->reload();  // the app signalled meanwhile: the first measurement is dropped
  loop.advance(0.7);
  EXPECT_TRUE(shown.empty());
  loop.advance(0.3);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_DOUBLE_EQ(shown[0].first, 1.5);

  r->reload();
  r.reset();  // removed before the measurement ends
  loop.advance(5);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(loop.scheduledCount(), 0);
}

TEST_F(TimelineRunnerTest, EntriesAlreadyPastShowTheLatestAtOnce) {
  widget.offsets = {-600, -60, 120};
  auto r = runner();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].second, 1);
  EXPECT_EQ(r->nextWake(), kStart + 120);
}

}  // namespace
}  // namespace avrine::test_timeline_runner
