/*
 * Checks the warning for a meeting that outlasts the battery, from the bare decision to the line
 * shown and the notification. `CalendarWarning::check` is tried first on plain values. Then a
 * `CalendarWatch` runs on a simulated event store, with a `DrainNotifier` that posts to a
 * simulated center; a test feeds it estimates through `evaluate` and runs the loop before it looks
 * at what was posted. The watch keeps its events between calls, so the order and times of the
 * `evaluate` calls decide when it reads the store. The last test covers the toggle's texts and its
 * choice of a folder.
 */
#include "app/alerts/calendar_watch.h"

#include <gtest/gtest.h>

#include "app/alerts/drain_notifier.h"
#include "app/texts/phrases.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/notify/sim_notification_center.h"
#include "shared/core/manual_run_loop.h"
#include "shared/l10n/l10n.h"

namespace avrine::test_calendar_watch {
namespace {

// The tests count from this fixed instant, so no result depends on the machine's clock.
const Date kNow(800000000.0);

// `untilIn` counts seconds from `kNow`, not from the time later passed to `evaluate`:
// draining(7200) names the same run-out however far a test has moved on.
Estimate draining(double untilIn) {
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.3;
  e.until = kNow + untilIn;
  return e;
}

// The id doubles as the title. Without `endIn` the event has no end, and `check` must pass over it
// rather than take it as endless.
CalendarEvent event(const std::string& id, double startIn, std::optional<double> endIn) {
  return CalendarEvent{id,    id, kNow + startIn, endIn ? std::optional<Date>(kNow + *endIn) : std::nullopt, false,
                       false, {}};
}

TEST(CalendarWarningTest, TheMeetingTheBatteryDoesNotLastThrough) {
  const Estimate twoHours = draining(7200);
  // This event and the declined one both span the 7200 s run-out, so only their flags keep them
  // from being warned about.
  CalendarEvent allDay = event("all-day", -3600, 80000);
  allDay.isAllDay = true;
  CalendarEvent declined = event("declined", 600, 9000);
  declined.declined = true;
  Estimate settling = twoHours;
  settling.settling = true;
  Estimate charging = twoHours;
  charging.state = PowerState::charging;
  Estimate ac = twoHours;
  ac.state = PowerState::acDischarging;

  struct Case {
    const char* name;
    Estimate estimate;
    std::vector<CalendarEvent> events;
    std::optional<std::string> warned;
  };
  // The run-out must come strictly before the end: with a run-out at 7200 s an end at 7200 gives
  // nothing and one at 7260 warns. The look-ahead is 14400 s, its end excluded. The two look-ahead
  // cases run out at 600 s, long before the event starts, so a warning does not need the event to
  // be under way when the battery empties.
  const Case cases[] = {
      {"started 30\u00a0min ago, ends after the run-out", twoHours, {event("a", -1800, 10800)}, "a"},
      {"ends before the run-out", twoHours, {event("a", 600, 7000)}, {}},
      {"ends at the run-out", twoHours, {event("a", 600, 7200)}, {}},
      {"ends a minute after", twoHours, {event("a", 600, 7260)}, "a"},
      {"starts at the end of the look-ahead", draining(600), {event("a", 14400, 15000)}, {}},
      {"a second earlier", draining(600), {event("a", 14399, 15000)}, "a"},
      {"all-day and declined never", twoHours, {allDay, declined}, {}},
      {"no end never", twoHours, {event("a", 600, {})}, {}},
      {"equal starts: the first", twoHours, {event("b", 600, 9000), event("a", 600, 9000)}, "b"},
      {"the earliest start", twoHours, {event("b", 900, 9000), event("a", 600, 9000)}, "a"},
      {"settling", settling, {event("a", 600, 9000)}, {}},
      {"charging", charging, {event("a", 600, 9000)}, {}},
      {"plugged in but draining", ac, {event("a", 600, 9000)}, "a"},
      {"run-out already past", draining(0), {event("a", 600, 9000)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = CalendarWarning::check(c.estimate, c.events, kNow);
    // Comparing optional ids covers both outcomes: a missing warning fails here just as an
    // unwanted one does.
    EXPECT_EQ(w ? std::optional<std::string>(w->event.id) : std::nullopt, c.warned);
    if (w) {
      EXPECT_EQ(w->end, *w->event.end);
      EXPECT_EQ(w->runsOut, *c.estimate.until);
    }
  }
}

class CalendarWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { L10n::setCurrentLocale("en_US"); }
  void TearDown() override { L10n::setCurrentLocale(std::nullopt); }

  // The drain interval is off and no history is given, so this notifier serves the tests only for
  // posting.
  std::unique_ptr<DrainNotifier> makeNotifier() {
    DrainNotifier::Services s;
    s.defaults = &defaults;
    s.center = &center;
    s.mainLoop = &loop;
    s.clock = &clock;
    return std::make_unique<DrainNotifier>(
        s, [] { return DrainCheckInterval::off; }, [] { return InstantAlertSwitches{}; }, [] { return false; });
  }

  StoredEvent meeting(std::string id, double startIn, double endIn) {
    StoredEvent e;
    e.itemIdentifier = std::move(id);
    e.title = "Standup";
    e.start = kNow + startIn;
    e.end = kNow + endIn;
    // Built from `e.itemIdentifier` because `id` has been moved from by now.
    e.link = "https://meet.example.org/" + e.itemIdentifier;
    return e;
  }

  // Members are built in the order they stand and destroyed in reverse. The notifier is given
  // pointers to the clock, loop, defaults and center, and the watch is given the notifier and the
  // store, so the order must stay.
  FakeClock clock{kNow};
  ManualRunLoop loop{clock};
  MemoryDefaults defaults;
  SimNotificationCenter center{loop};
  SimEventStore store;
  std::unique_ptr<DrainNotifier> notifier = makeNotifier();
  bool on = true;
  CalendarWatch watch{[this] { return on; }, *notifier, store};
};

TEST_F(CalendarWatchTest, WarnsOnceperMeetingKeepsTheLineWhileSettlingAndClearsOffBattery) {
  // The canceled event starts first (100 s against 600 s) and would win as the earliest if the
  // watch did not drop it.
  StoredEvent canceled = meeting("canceled", 100, 9000);
  canceled.canceled = true;
  store.setEvents({canceled, meeting("standup", 600, 9000)});
  watch.evaluate(draining(7200), kNow);
  loop.runPending();
  ASSERT_TRUE(watch.warning.value());
  // The id joins the item's identifier and the start in Unix seconds, so a meeting moved to
  // another time counts as a new event.
  const std::string id = "standup-" + std::to_string(static_cast<long long>((kNow + 600).unix()));
  const auto expected = CalendarWarning::Warning{
      CalendarEvent{id, "Standup", kNow + 600, kNow + 9000, false, false, "https://meet.example.org/standup"},
      kNow + 9000, kNow + 7200};
  EXPECT_EQ(*watch.warning.value(), Phrases::calendarWarningLine(expected));
  EXPECT_EQ(watch.link.value(), "https://meet.example.org/standup");
  ASSERT_EQ(center.posted().size(), 1u);
  EXPECT_EQ(center.posted()[0].identifier, "calendar-" + id);
  EXPECT_EQ(center.posted()[0].category, "calendar");
  EXPECT_EQ(center.posted()[0].title, Phrases::calendarWarningNotification(expected).title);

  watch.evaluate(draining(7200), kNow + 60);
  // This run-out lies well after the meeting's end at 9000 s and would bring no warning if the
  // estimate were settled. While it settles, its value must not decide anything.
  Estimate settling = draining(99999);
  settling.settling = true;
  watch.evaluate(settling, kNow + 120);
  loop.runPending();
  EXPECT_TRUE(watch.warning.value()) << "a settling estimate keeps the line";
  EXPECT_EQ(center.posted().size(), 1u) << "notified once";

  // Moved to another start: a new id, notified again.
  store.setEvents({meeting("standup", 900, 9000)});
  // Only 180 s have passed since the first read, so without this signal the watch would go on with
  // the events it holds.
  store.change();
  watch.evaluate(draining(7200), kNow + 180);
  loop.runPending();
  EXPECT_EQ(center.posted().size(), 2u);

  // The run-out is the same as before, so it is the charging state alone that clears the line and
  // the link.
  Estimate charging = draining(7200);
  charging.state = PowerState::charging;
  watch.evaluate(charging, kNow + 240);
  EXPECT_EQ(watch.warning.value(), std::nullopt);
  EXPECT_EQ(watch.link.value(), std::nullopt);
}

TEST_F(CalendarWatchTest, ReadsOnAccessAgainAfterAChangeOrFifteenMinutesAndNotWhileOff) {
  store.setEvents({meeting("standup", 600, 9000)});
  store.setStatus(CalendarAuthorization::denied);
  // Events are read inside `evaluate`; without access it leaves the store unread and gives no
  // warning.
  watch.evaluate(draining(7200), kNow);
  EXPECT_EQ(store.reads(), 0);
  EXPECT_EQ(watch.warning.value(), std::nullopt);

  store.setStatus(CalendarAuthorization::fullAccess);
  watch.evaluate(draining(7200), kNow + 1);
  EXPECT_EQ(store.resets(), 1) << "access granted: the store starts anew";
  EXPECT_EQ(store.reads(), 1);
  // 799 s after the read at +1 the held events still serve. The change then forces a read at +801,
  // and the fifteen minutes count from there: +1701 is exactly 900 s later, which is enough.
  watch.evaluate(draining(7200), kNow + 800);
  EXPECT_EQ(store.reads(), 1);
  store.change();
  watch.evaluate(draining(7200), kNow + 801);
  EXPECT_EQ(store.reads(), 2) << "a change forces a read";
  watch.evaluate(draining(7200), kNow + 1701);
  EXPECT_EQ(store.reads(), 3);
  EXPECT_EQ(store.resets(), 1);

  on = false;
  watch.evaluate(draining(7200), kNow + 1702);
  EXPECT_EQ(watch.warning.value(), std::nullopt);
  on = true;
  // The last read was 2 s ago, well inside the fifteen minutes, so only the loss of the held
  // events can explain another one.
  watch.evaluate(draining(7200), kNow + 1703);
  EXPECT_EQ(store.reads(), 4) << "switching off dropped the events";
}

TEST_F(CalendarWatchTest, OpensTheWarnedEventElseTheCalendarApp) {
  // With no warning there is no event to open, so the calendar app opens instead. Once a warning
  // stands, its link is opened and the app count stays at 1.
  watch.openEvent();
  EXPECT_EQ(store.appOpens(), 1);
  store.setEvents({meeting("standup", 600, 9000)});
  watch.evaluate(draining(7200), kNow);
  watch.openEvent();
  EXPECT_EQ(store.opened(), (std::vector<std::string>{"https://meet.example.org/standup"}));
  EXPECT_EQ(store.appOpens(), 1);
}

// This test has no fixture, so it sets the locale itself and must reset it at the end. Its EXPECT
// checks go on after a failure, so the reset is still reached.
TEST(CalendarWarningToggleModelTest, ExplainsUnreadableCalendarsAndPicksTheDesktopFolder) {
  L10n::setCurrentLocale("en_US");
  using M = CalendarWarningToggleModel;
  using A = CalendarAuthorization;
  struct Case {
    bool on;
    A status;
    std::optional<std::string> explanation;
    bool offersSettings;
  };
  const std::string choose = "Choose the folder that holds your calendar files (.ics).";
  const std::string unreadable = "Avrine can’t read the calendar folder. Choose another one.";
  // With the switch off nothing is explained, even for a denied folder. `restricted` is the one
  // status here that is explained without an offer of settings.
  const Case cases[] = {
      {false, A::denied, std::nullopt, false},
      {false, A::notDetermined, std::nullopt, false},
      {true, A::fullAccess, std::nullopt, false},
      {true, A::notDetermined, choose, true},  // no folder chosen
      {true, A::denied, unreadable, true},     // a folder that is gone or cannot be read
      {true, A::writeOnly, unreadable, true},
      {true, A::restricted, std::string("Calendar access is restricted on this system."), false},
  };
  for (const auto& c : cases) {
    // Doubling the status leaves the lowest bit to `on`, so each pair of the two has its own
    // number in the trace.
    SCOPED_TRACE(static_cast<int>(c.status) * 2 + c.on);
    EXPECT_EQ(M::explanation(c.on, c.status), c.explanation);
    EXPECT_EQ(M::offersSettings(c.on, c.status), c.offersSettings);
  }

  std::string folder;
  // `request` takes a getter, a setter and a source for the desktop's folder. The first call
  // stores what the source gives; the second finds a folder stored and must not replace it.
  M::request([&] { return folder; }, [&](std::string f) { folder = std::move(f); }, [] { return "/cal"; });
  EXPECT_EQ(folder, "/cal");
  M::request([&] { return folder; }, [&](std::string f) { folder = std::move(f); }, [] { return "/other"; });
  EXPECT_EQ(folder, "/cal") << "a chosen folder stays";
  L10n::setCurrentLocale(std::nullopt);
}

}  // namespace
}  // namespace avrine::test_calendar_watch
