/*
 * Checks how a published snapshot is loaded from a store, judged by its age, and reduced to what
 * may still be shown. Stores in memory feed the loading tests; the others hand over snapshots
 * directly. Every moment is counted from one fixed date and passed in as an argument, so no test
 * depends on a running clock.
 */
#include "widget/snapshot_reader.h"

#include <gtest/gtest.h>

#include "platform/defaults/memory_defaults.h"

namespace avrine::test_snapshot_reader {
namespace {

const Date kNow(800000000.0);

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Only `written` varies; the forecast times hang on `kNow`, so an old snapshot still has times
// ahead of it. Fraction and display percent differ, as do hold and target, so a mix-up between
// them would show.
SharedSnapshot discharging(Date written) {
  SharedSnapshot s;
  s.written = written;
  s.estimate.state = PowerState::discharging;
  s.estimate.fraction = 0.42;
  s.estimate.displayPercent = 43;
  s.estimate.watts = 8.5;
  s.estimate.until = kNow + 7200;
  s.estimate.rangeStart = kNow + 6000;
  s.estimate.rangeEnd = kNow + 8000;
  s.estimate.holdPercent = 80;
  s.estimate.targetPercent = 90;
  s.estimate.control = ChargeControlStatus{};
  return s;
}

TEST(WidgetSnapshot, LoadGivesTheEmptySnapshotForAnythingItCannotRead) {
  MemoryDefaults noKey, text, corrupt, noEstimate;
  text.setString(SharedSnapshot::kDefaultsKey, discharging(kNow).encode());  // a text, not data
  corrupt.setData(SharedSnapshot::kDefaultsKey, bytes("not json"));
  // Valid JSON with a date but no estimate is rejected as a whole: the result equals the empty
  // snapshot, and the date is not kept.
  noEstimate.setData(SharedSnapshot::kDefaultsKey, bytes("{\"written\": 800000000}"));
  // The casts give the braced list one element type, which the loop needs to deduce it from a null
  // pointer and the stores.
  for (const Defaults* store : {static_cast<const Defaults*>(nullptr), static_cast<const Defaults*>(&noKey),
                                static_cast<const Defaults*>(&text), static_cast<const Defaults*>(&corrupt),
                                static_cast<const Defaults*>(&noEstimate)}) {
    const SharedSnapshot s = WidgetSnapshot::load(store);
    EXPECT_EQ(s, SharedSnapshot::empty());
    EXPECT_TRUE(WidgetSnapshot::isMissing(s));
    EXPECT_TRUE(WidgetSnapshot::isStale(s, kNow));
  }
}

TEST(WidgetSnapshot, LoadReadsAGoodAndAFutureDatedSnapshotAsWritten) {
  // Loading does not judge the date. The second snapshot is an hour ahead, far beyond the 900
  // seconds that count as fresh, and still comes back unchanged.
  for (const Date written : {kNow - 60, kNow + 3600}) {
    MemoryDefaults store;
    const SharedSnapshot published = discharging(written);
    store.setData(SharedSnapshot::kDefaultsKey, bytes(published.encode()));
    const SharedSnapshot s = WidgetSnapshot::load(&store);
    EXPECT_EQ(s, published);
    EXPECT_FALSE(WidgetSnapshot::isMissing(s));
  }
}

TEST(WidgetSnapshot, StalenessCountsBothWaysBeyondTheLimit) {
  struct Row {
    double age;  // entry date minus written
    bool stale;
  } rows[] = {
      {0, false},
      {899, false},
      {900, false},
      {900.001, true},
      {86400, true},
      // Written after the entry's date: the clock was set back. Within the limit it is fresh, beyond it stale.
      {-600, false},
      {-900, false},
      {-901, true},
      {-86400, true},
  };
  // A negative age puts the writing after the entry: -901 means written at `kNow + 901`, one
  // second over the limit.
  for (const Row& r : rows) EXPECT_EQ(WidgetSnapshot::isStale(kNow - r.age, kNow), r.stale) << r.age;
  EXPECT_TRUE(WidgetSnapshot::isStale(Date::distantPast(), kNow));
}

TEST(WidgetSnapshot, AgingClearsOnlyTheTimesAlreadyReached) {
  SharedSnapshot s = discharging(kNow);
  // With these two the times fall at 600, 3600, 6000, 7200 and 8000 seconds, so 599 lies just
  // before the first of them.
  s.estimate.to80 = kNow + 600;
  s.estimate.full = kNow + 3600;
  s.estimate.beyondDay = true;

  const Estimate before = WidgetSnapshot::agedEstimate(s, kNow + 599);
  EXPECT_EQ(before, s.estimate);

  // A time equal to the entry's date counts as reached.
  const Estimate at80 = WidgetSnapshot::agedEstimate(s, kNow + 600);
  EXPECT_FALSE(at80.to80);
  EXPECT_EQ(at80.full, kNow + 3600);
  EXPECT_EQ(at80.until, kNow + 7200);

  // The range goes together with `until`: its end at 8000 seconds is still ahead, yet it is
  // cleared at 7200.
  const Estimate atEmpty = WidgetSnapshot::agedEstimate(s, kNow + 7200);
  EXPECT_FALSE(atEmpty.until);
  EXPECT_FALSE(atEmpty.rangeStart);
  EXPECT_FALSE(atEmpty.rangeEnd);
  EXPECT_FALSE(atEmpty.full);
  // Nothing else moves: the draw, the level, the flags and the charge-control status stay as published.
  EXPECT_TRUE(atEmpty.beyondDay);
  EXPECT_EQ(atEmpty.watts, 8.5);
  EXPECT_EQ(atEmpty.fraction, 0.42);
  EXPECT_EQ(atEmpty.control, s.estimate.control);
}

TEST(WidgetSnapshot, TheStaleEstimateKeepsTheLevelAndDropsEveryTime) {
  // No current date is passed, so this call does not measure the age; the caller decides with
  // `isStale`. `until` is dropped although it lies 7200 seconds ahead.
  const Estimate e = WidgetSnapshot::staleEstimate(discharging(kNow - 5000));
  // Fields not set here keep their defaults, so comparing the whole estimate also catches a time
  // that was left in.
  Estimate expected;
  expected.state = PowerState::discharging;
  expected.stale = true;
  expected.fraction = 0.42;
  expected.holdPercent = 80;
  // The published target of 90 is not carried over.
  expected.targetPercent = 80;
  expected.displayPercent = 43;
  EXPECT_EQ(e, expected);
}

TEST(WidgetSnapshot, APublishedNoBatteryStaysButNothingPublishedIsMarkedStale) {
  SharedSnapshot noBattery;
  noBattery.written = kNow - 5000;
  noBattery.estimate = Estimate::placeholder();
  noBattery.health = BatteryHealth{};
  // The snapshot is 5000 seconds old, but its estimate comes back unchanged and without the stale
  // mark.
  EXPECT_EQ(WidgetSnapshot::staleEstimate(noBattery), noBattery.estimate);
  EXPECT_FALSE(WidgetSnapshot::staleEstimate(noBattery).stale);

  // Nothing could be read: no claim that the machine has no battery.
  const Estimate missing = WidgetSnapshot::staleEstimate(SharedSnapshot::empty());
  EXPECT_TRUE(missing.stale);
}

}  // namespace
}  // namespace avrine::test_snapshot_reader
