/*
 * Drives `DrainNotifier` through what it posts: fast-drain and instant alerts, the weekly summary,
 * battery service alerts and notifications on request. The fixture holds a fake clock, a manual
 * run loop, defaults in memory, a scripted history and a simulated center. History answers and
 * posts arrive on the loop, so a test sets the history, calls a check and runs the loop before it
 * looks at the center. The defaults outlive a notifier, which is why a second `make()` plays a
 * relaunch: stored state carries over, state in memory does not.
 */
#include "app/alerts/drain_notifier.h"

#include <gtest/gtest.h>

#include "app/integration/update_info.h"
#include "app/sensors/accessory_service.h"
#include "app/texts/alert_texts.h"
#include "app/texts/phrases.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/log/log_sinks.h"
#include "platform/notify/sim_notification_center.h"
#include "shared/core/json_coding.h"
#include "shared/core/manual_run_loop.h"
#include "shared/l10n/l10n.h"
#include "shared/records/battery_health.h"

namespace avrine::test_drain_notifier {
namespace {

// History answers set by the test, each delivered later on the run loop as the store delivers them.
struct ScriptedHistory {
  // Empty while there are no per-app records, otherwise the stretch they cover.
  std::optional<DateInterval> span;
  // Joules drawn and seconds on battery: {6000, 300} is 20 W.
  std::pair<double, double> battery;
  std::vector<AppEnergy> apps;
  // In watts; empty when there is no average to compare with.
  std::optional<double> typical;
  std::vector<BatterySession> sessions;
  std::size_t dailyRows = 7;
  // The timer test takes this as the number of drain checks that really ran.
  int spanQueries = 0;

  // The lambdas hold `this` and the loop by reference, so both must outlive the notifier. An
  // answer is copied when it is asked for, not when it is delivered: changing a field later does
  // not alter one already queued. The dates asked for are ignored, so a test sets numbers that fit
  // the window it has in mind.
  AlertHistory bind(RunLoop& loop) {
    AlertHistory h;
    h.appUsageSpan = [this, &loop](Date, double, auto done) {
      ++spanQueries;
      loop.post([done, v = span] { done(v); });
    };
    h.batteryEnergy = [this, &loop](Date, Date, double, auto done) { loop.post([done, v = battery] { done(v); }); };
    h.topApps = [this, &loop](Date, Date, int limit, auto done) {
      // Cut to the caller's limit but not sorted: the test's own order stands, and the case of
      // equal energies relies on it.
      auto list = apps;
      if (list.size() > static_cast<std::size_t>(limit)) list.resize(static_cast<std::size_t>(limit));
      loop.post([done, list] { done(list); });
    };
    h.averageDischargeWatts = [this, &loop](Date, int, auto done) { loop.post([done, v = typical] { done(v); }); };
    h.sessions = [this, &loop](Date, double, auto done) { loop.post([done, v = sessions] { done(v); }); };
    h.dailyRows = [this, &loop](Date, auto done) { loop.post([done, v = dailyRows] { done(v); }); };
    return h;
  }
};

class DrainNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::setCurrentLocale("en_US");
    // The sink is shared by the whole process, so the previous one is kept and put back in
    // TearDown; otherwise later tests would log into this fixture's sink.
    previousSink = Logger::sink();
    Logger::setSink(log);
    // On battery at half charge, so that checks limited to battery power run unless a test changes
    // `current`.
    current.state = PowerState::discharging;
    current.fraction = 0.5;
  }
  void TearDown() override {
    Logger::setSink(previousSink);
    L10n::setCurrentLocale(std::nullopt);
  }

  // Each notifier made here shares the fixture's defaults and center. Interval, switches and the
  // low-power offer are passed as lambdas over the fixture's fields, so a test can change them
  // after the notifier is made.
  std::unique_ptr<DrainNotifier> make() {
    DrainNotifier::Services s;
    s.history = history.bind(loop);
    s.estimate = [this] { return current; };
    s.defaults = &defaults;
    s.center = &center;
    s.mainLoop = &loop;
    s.clock = &clock;
    s.canQuit = [this](const std::string& name) { return running.contains(name); };
    // A fixed zone, so that the weekly summary's Monday at ten does not depend on the machine's.
    s.calendar = [] { return cal::Calendar("en_US", "Europe/Berlin"); };
    return std::make_unique<DrainNotifier>(
        s, [this] { return interval; }, [this] { return switches; }, [this] { return lowPowerOffered; });
  }

  std::vector<NotificationRequest> postedWith(const std::string& prefix) const {
    std::vector<NotificationRequest> out;
    for (const auto& r : center.posted())
      if (r.identifier.starts_with(prefix)) out.push_back(r);
    return out;
  }

  FakeClock clock;
  ManualRunLoop loop{clock};
  MemoryDefaults defaults;
  SimNotificationCenter center{loop};
  ScriptedHistory history;
  Estimate current;
  std::set<std::string> running;
  DrainCheckInterval interval = DrainCheckInterval::fiveMinutes;
  InstantAlertSwitches switches;
  bool lowPowerOffered = false;
  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
  std::shared_ptr<LogSink> previousSink;
};

// Posting ----------------------------------------------------------------------------------------------

TEST_F(DrainNotifierTest, PostsOnALaterTurnAskingForPermissionFirstWhenNeverAsked) {
  auto n = make();
  center.setAuthorization(NotificationAuthorization::notDetermined);
  std::optional<bool> result;
  // `post` returns before anything is delivered; the callback learns the outcome once the loop has
  // run.
  n->post("data-limit", "Data limit reached", "body", "info", {}, [&](bool posted) { result = posted; });
  EXPECT_TRUE(center.posted().empty());
  loop.runPending();
  EXPECT_EQ(center.authorizationRequests(), 1);
  EXPECT_EQ(result, true);
  ASSERT_EQ(center.posted().size(), 1u);
  // No thread was given to `post`, and the request carries the category's name, "info", as its
  // thread.
  EXPECT_EQ(center.posted()[0],
            (NotificationRequest{"data-limit", "Data limit reached", "body", "info", {}, true, "info"}));

  // Asked once: later posts go straight out.
  n->post("data-limit", "Data limit reached", "body", "info");
  // The center keeps both requests though they share an identifier, so its size counts deliveries.
  loop.runPending();
  EXPECT_EQ(center.authorizationRequests(), 1);
  EXPECT_EQ(center.posted().size(), 2u);
}

TEST_F(DrainNotifierTest, PostsNothingWithoutPermissionAndSaysSo) {
  auto n = make();
  std::vector<bool> results;
  auto note = [&](bool posted) { results.push_back(posted); };
  // The refusal answers the first post with false; the second finds it standing and gets false
  // without a new request. Provisional permission, set further down, is enough to post.
  center.setAuthorization(NotificationAuthorization::notDetermined);
  center.answerRequestsWith(false);
  n->post("a", "t", "b", "info", {}, note);
  loop.runPending();
  n->post("b", "t", "b", "info", {}, note);
  loop.runPending();
  EXPECT_TRUE(center.posted().empty());
  EXPECT_EQ(center.authorizationRequests(), 1) << "refused once: never asked again";

  center.setAuthorization(NotificationAuthorization::provisional);
  n->post("c", "t", "b", "info", {}, note);
  loop.runPending();
  EXPECT_EQ(center.posted().size(), 1u);
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
}

TEST_F(DrainNotifierTest, AFailedPostIsLoggedAndAnsweredFalse) {
  auto n = make();
  // Here permission is given and the delivery itself fails, so the error must reach both the log
  // and the callback.
  center.failNextPost("server gone");
  std::optional<bool> result;
  n->post("a", "t", "b", "info", {}, [&](bool posted) { result = posted; });
  loop.runPending();
  EXPECT_TRUE(log->contains("notification: server gone"));
  EXPECT_EQ(result, false);
}

TEST_F(DrainNotifierTest, StartRegistersTheSevenCategoriesAndTheDrainTimer) {
  auto n = make();
  EXPECT_TRUE(center.categories().empty()) << "nothing before start";
  EXPECT_EQ(loop.scheduledCount(), 0);
  n->start();
  std::vector<std::string> ids;
  for (const auto& c : center.categories()) ids.push_back(c.identifier);
  // The order counts: the checks around this one pick categories by position, 0 being "drain", 4
  // "low", 5 "calendar" and 6 "update".
  EXPECT_EQ(ids, (std::vector<std::string>{"drain", "info", "summary", "service", "low", "calendar", "update"}));
  const auto& drain = center.categories()[0].actions;
  EXPECT_EQ(drain, (std::vector<NotificationAction>{{"show-apps", "Show Apps", true, false},
                                                    {"snooze", "Snooze 1 Hour", false, false}}));
  EXPECT_EQ(center.categories()[4].actions[0], (NotificationAction{"low-power", "Turn On Power Saver", false, false}));
  EXPECT_EQ(center.categories()[5].actions,
            (std::vector<NotificationAction>{{"open", "Open Calendar File", true, false}}));
  EXPECT_EQ(center.categories()[6].actions,
            (std::vector<NotificationAction>{{"download", "Download & Install", true, false}}));
  // The first tick comes a full interval after the start, so a launch does not check the drain at
  // once.
  EXPECT_EQ(loop.scheduledCount(), 1);
  EXPECT_EQ(loop.nextFireIn(), DrainNotifier::kTimerInterval);
}

TEST_F(DrainNotifierTest, StoredStateLoadsAndUnreadableStateGivesTheDefaults) {
  auto n = make();
  // `state()` gives access to the notifier's own state, so the test edits it in place;
  // `saveState()` then writes it to the defaults.
  n->state().snoozedUntil = Date(12345);
  n->state().lastFired["overall"] = Date(100);
  n->saveState();
  EXPECT_EQ(make()->state(), n->state());

  // Stored text is taken whole or not at all. The second one is valid JSON, but `lastFired` is
  // absent and so its snooze is dropped too.
  for (const char* bad : {"{not json", R"({"snoozedUntil":12345})", R"({"lastFired":{"overall":"soon"}})"}) {
    SCOPED_TRACE(bad);
    defaults.setString(DrainAlertState::kDefaultsKey, bad);
    EXPECT_EQ(make()->state(), DrainAlertState{});
  }

  // The limit's arming survives the reload. The other two describe a moment that may have passed
  // while no notifier ran; if they were kept, a power change in between would look like one just
  // seen.
  InstantAlertState stored;
  stored.wasExternal = true;
  stored.tempAboveSince = Date(5);
  stored.limitArmed = true;
  defaults.setString(InstantAlertState::kDefaultsKey, json::encode(stored));
  InstantAlertState expected;
  expected.limitArmed = true;
  EXPECT_EQ(make()->instantState(), expected) << "a relaunch forgets the power source and the temperature hold";
}

// Fast drain -------------------------------------------------------------------------------------------

struct DrainCase {
  const char* name;
  std::optional<DateInterval> span;  // relative to now
  std::pair<double, double> battery;
  std::vector<AppEnergy> apps;
  std::optional<double> typical;
  std::optional<DrainAlert> expected;
};

TEST_F(DrainNotifierTest, DrainDecisions) {
  const Date now = clock.now();
  // 300 s long, like the battery time of its case, so the watts come out the same as without
  // records.
  const DateInterval span{now - 400, now - 100};
  // In the first case 30 W is high, but 100 s is too short to judge. In the second, 5 W is 1.67
  // times the typical 3 W, more than the 1.6 times that suffices at 16 W, and Mail's share of 0.58
  // is above the 0.4 that suffices at 5 W: neither ratio nor share counts without enough watts.
  // Without a typical value the line is 20 W, itself included: 5970 / 300 = 19.9 stays quiet, 6000
  // / 300 = 20 fires.
  const DrainCase cases[] = {
      {"on battery for 100\u00a0s only", {}, {3000, 100}, {}, {}, {}},
      {"top app 2.9\u00a0W of 5\u00a0W, typical 3\u00a0W: neither test passes", {}, {1500, 300}, {{"Mail", 870}}, 3, {}},
      {"no typical, 19.9\u00a0W", {}, {5970, 300}, {}, {}, {}},
      {"no typical, 20.0\u00a0W", {}, {6000, 300}, {}, {}, DrainAlert{DrainAlert::Overall{20, {}}, 20, 300}},
      {"typical 10\u00a0W, total 14\u00a0W", {}, {4200, 300}, {}, 10, {}},
      {"typical 10\u00a0W, total 16\u00a0W", {}, {4800, 300}, {}, 10, DrainAlert{DrainAlert::Overall{16, 10}, 16, 300}},
      {"top app 5\u00a0W with a share of 0.4",
       {},
       {3750, 300},
       {{"Mail", 1500}},
       {},
       DrainAlert{DrainAlert::App{"Mail", 5, 0.4}, 12.5, 300}},
      {"equal energy: the first of the list",
       {},
       {3000, 300},
       {{"Mail", 1500}, {"Music", 1500}},
       {},
       DrainAlert{DrainAlert::App{"Mail", 5, 0.5}, 10, 300}},
      {"per-app records: the window is their stretch",
       span,
       {3000, 300},
       {{"Mail", 1500}},
       {},
       DrainAlert{DrainAlert::App{"Mail", 5, 0.5}, 10, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An alert from an earlier case would still be cooling down in the stored state, so it goes
    // before the new notifier loads it.
    defaults.remove(DrainAlertState::kDefaultsKey);
    center.setAuthorization(NotificationAuthorization::authorized);
    history.span = c.span;
    history.battery = c.battery;
    history.apps = c.apps;
    history.typical = c.typical;
    auto n = make();
    // The cases share one center, so each counts from what was there before it.
    const auto before = center.posted().size();
    n->checkDrain(now, DrainCheckInterval::fiveMinutes);
    loop.runPending();
    ASSERT_EQ(center.posted().size() - before, c.expected ? 1u : 0u);
    EXPECT_TRUE(defaults.contains(DrainAlertState::kDefaultsKey)) << "saved after every check";
    if (!c.expected) continue;
    const auto& posted = center.posted().back();
    // Built with the app's own text function: this checks which values go into the text and leaves
    // the wording free to change.
    const auto text = StatusText::drainAlertNotification(*c.expected, current, now);
    EXPECT_EQ(posted.identifier, "drain-" + drainKey(c.expected->cause));
    EXPECT_EQ(posted.title, text.title);
    EXPECT_EQ(posted.body, text.body);
    EXPECT_EQ(posted.category, "drain");
    EXPECT_EQ(posted.threadIdentifier, "drain");
    EXPECT_EQ(n->state().lastFired.at(drainKey(c.expected->cause)), now);
  }
}

TEST_F(DrainNotifierTest, ACoolingDownAppSilencesTheWholeCheckAndASnoozeSilencesEverything) {
  const Date now = clock.now();
  history.battery = {7500, 300};  // 25 W: the overall test alone would pass
  // Mail draws 3000 / 300 = 10 W of the 25 W, a share of 0.4, so it is the cause picked. It fired
  // 1800 s ago, within its hour, and no overall alert may take its place or be recorded as fired.
  history.apps = {{"Mail", 3000}};
  auto n = make();
  n->state().lastFired["app:Mail"] = now - 1800;
  n->checkDrain(now, DrainCheckInterval::fiveMinutes);
  loop.runPending();
  EXPECT_TRUE(center.posted().empty());
  EXPECT_FALSE(n->state().lastFired.contains("overall"));

  // The fresh state ends Mail's cooling down, so only the snooze can keep this check quiet. A
  // silenced check records no firing; otherwise an alert nobody saw would start an hour's silence.
  n->state() = DrainAlertState{};
  n->state().snoozedUntil = now + 10;
  n->checkDrain(now, DrainCheckInterval::fiveMinutes);
  loop.runPending();
  EXPECT_TRUE(center.posted().empty());
  EXPECT_TRUE(n->state().lastFired.empty());
  EXPECT_EQ(make()->state().snoozedUntil, now + 10) << "saved though snoozed";
}

TEST_F(DrainNotifierTest, TheCheckRunsOnDueTicksOnBatteryOnly) {
  auto n = make();
  n->start();
  const Date launched = clock.now();

  // The ticks at 300, 600 and 900 s find the check off. As the last check stays at the launch, the
  // first tick after switching on is already due.
  interval = DrainCheckInterval::off;
  loop.advance(900);
  EXPECT_EQ(history.spanQueries, 0);
  EXPECT_EQ(n->lastCheck(), launched) << "off does not move the last check";

  interval = DrainCheckInterval::fifteenMinutes;
  loop.advance(300);  // 1200 s since launch: due
  EXPECT_EQ(history.spanQueries, 1);
  // After the check at 1200 s the ticks at 1500 and 1800 s come too early for the 900 s interval;
  // the one at 2100 s is due.
  loop.advance(600);
  EXPECT_EQ(history.spanQueries, 1);
  loop.advance(300);  // every third tick
  EXPECT_EQ(history.spanQueries, 2);

  // While charging, the due tick at 3000 s asks nothing but still counts as the last check. The
  // tick at 3300 s is therefore not due, although the state allows it again, and the next check
  // falls at 3900 s. `acDischarging` counts as on battery here, plugged in or not.
  current.state = PowerState::charging;
  loop.advance(900);
  EXPECT_EQ(history.spanQueries, 2);
  current.state = PowerState::acDischarging;
  loop.advance(300);
  EXPECT_EQ(history.spanQueries, 2) << "the skipped check still waits a full interval";
  loop.advance(600);
  EXPECT_EQ(history.spanQueries, 3);
}

TEST_F(DrainNotifierTest, ADrainAlertFiresOnceAndNotAgainWithinTheHourAcrossARelaunch) {
  // 7500 / 300 = 25 W passes the 20 W line that holds without a typical value, so the first tick
  // alerts.
  history.battery = {7500, 300};
  auto n = make();
  n->start();
  loop.advance(300);
  loop.runPending();
  EXPECT_EQ(postedWith("drain-overall").size(), 1u);
  EXPECT_TRUE(log->contains("drain alert: overall 25.0 W"));

  // The old notifier is destroyed before the new one is made, so the two never run side by side.
  // What the new one knows of the alert comes from the defaults.
  n.reset();
  n = make();  // a relaunch
  n->start();
  // The alert came at 300 s, and the new timer starts there. Its ticks up to 3300 s are at most
  // 3000 s after the alert. Of the two that follow, the one at 3600 s is still too early and the
  // one at 3900 s is exactly an hour after it, which is enough.
  loop.advance(3000);
  loop.runPending();
  EXPECT_EQ(postedWith("drain-overall").size(), 1u) << "still cooling down after the relaunch";
  loop.advance(600);  // 3600 s after the first alert
  loop.runPending();
  EXPECT_EQ(postedWith("drain-overall").size(), 2u);
}

TEST_F(DrainNotifierTest, ARunningAppGetsItsQuitCategoryOnceAndAQuitAppDoesNot) {
  auto n = make();
  n->start();
  // 12.5 W in all is under the 20 W line, so it is Mail that brings the alert, with 1500 / 300 = 5
  // W and a share of 0.4.
  history.battery = {3750, 300};
  history.apps = {{"Mail", 1500}};
  running = {"Mail"};
  n->checkDrain(clock.now(), DrainCheckInterval::fiveMinutes);
  loop.runPending();
  ASSERT_EQ(center.posted().size(), 1u);
  const auto& posted = center.posted()[0];
  // The quit button names the app in its title, so an app needs a category of its own. The name
  // also travels in `userInfo`, and the thread stays the one of the plain drain alerts.
  EXPECT_EQ(posted.category, "drain-quit:Mail");
  EXPECT_EQ(posted.userInfo, (NotificationUserInfo{{"app", "Mail"}}));
  EXPECT_EQ(posted.threadIdentifier, "drain");
  const auto& quit = center.categories().back();
  EXPECT_EQ(quit.identifier, "drain-quit:Mail");
  EXPECT_EQ(quit.actions, (std::vector<NotificationAction>{{"quit-app", "Quit Mail", false, true},
                                                           {"show-apps", "Show Apps", true, false},
                                                           {"snooze", "Snooze 1 Hour", false, false}}));
  const int writes = center.categoryWrites();

  // An hour ends Mail's cooling down, so the alert is posted again and uses the category already
  // at the center.
  clock.advance(3600);
  n->checkDrain(clock.now(), DrainCheckInterval::fiveMinutes);
  loop.runPending();
  EXPECT_EQ(center.posted().size(), 2u);
  EXPECT_EQ(center.categoryWrites(), writes) << "found, not registered again";

  // With Mail no longer running the alert still comes, but in the plain category and without an
  // app name to act on.
  running.clear();
  clock.advance(3600);
  n->checkDrain(clock.now(), DrainCheckInterval::fiveMinutes);
  loop.runPending();
  EXPECT_EQ(center.posted().back().category, "drain");
  EXPECT_TRUE(center.posted().back().userInfo.empty());
}

TEST_F(DrainNotifierTest, OldEntriesAndOldQuitCategoriesAreForgottenAfterThirtyDays) {
  auto n = make();
  n->start();
  const Date now = clock.now();
  // One entry is a second older than the memory allows, the other a day old. An app's quit
  // category is kept as long as its entry here, so the two are pruned together.
  n->state().lastFired = {{"app:Old", now - DrainAlertState::kMemory - 1}, {"app:Recent", now - 86400}};
  // Puts two quit categories behind the fixed ones, as earlier alerts would have left them.
  auto categories = DrainNotifier::fixedCategories();
  categories.push_back({"drain-quit:Old", {}});
  categories.push_back({"drain-quit:Recent", {}});
  center.setCategories(categories);

  history.battery = {3750, 300};
  history.apps = {{"Mail", 1500}};
  running = {"Mail"};
  n->checkDrain(now, DrainCheckInterval::fiveMinutes);
  loop.runPending();
  std::set<std::string> ids;
  for (const auto& c : center.categories()) ids.insert(c.identifier);
  EXPECT_FALSE(ids.contains("drain-quit:Old"));
  EXPECT_TRUE(ids.contains("drain-quit:Recent"));
  EXPECT_TRUE(ids.contains("drain-quit:Mail"));
  // Read by a new notifier from the defaults, so this shows that the pruned state was saved and
  // not only changed in memory.
  EXPECT_EQ(make()->state().lastFired, (std::map<std::string, Date>{{"app:Recent", now - 86400}, {"app:Mail", now}}));
}

// Instant alerts ---------------------------------------------------------------------------------------

Reading plugged(bool external) {
  Reading r;
  r.external = external;
  r.charging = external;
  return r;
}

TEST_F(DrainNotifierTest, InstantAlertsWithdrawWhatPluggingAndUnpluggingMadeObsolete) {
  InstantAlertState stored;
  // If this stored source were kept, the first unplugged reading below would look like an
  // unplugging and withdraw a notification.
  stored.wasExternal = true;
  defaults.setString(InstantAlertState::kDefaultsKey, json::encode(stored));
  auto n = make();
  Estimate battery;
  battery.state = PowerState::discharging;
  battery.fraction = 0.5;
  n->evaluateInstantAlerts(battery, plugged(false), std::nullopt, clock.now());
  EXPECT_TRUE(center.removed().empty()) << "the stored power source was forgotten at launch";

  Estimate charging = battery;
  charging.state = PowerState::charging;
  // The source is known from the first reading now, so going to power withdraws "instant-low" and
  // going back withdraws "instant-charged". Both happen within the call, without a run of the
  // loop.
  n->evaluateInstantAlerts(charging, plugged(true), std::nullopt, clock.now());
  n->evaluateInstantAlerts(battery, plugged(false), std::nullopt, clock.now());
  EXPECT_EQ(center.removed(), (std::vector<std::string>{"instant-low", "instant-charged"}));
}

TEST_F(DrainNotifierTest, LowAlertsOfferLowPowerModeOnlyWhenItCanBeTurnedOn) {
  auto n = make();
  Estimate low;
  low.state = PowerState::discharging;
  low.fraction = 0.05;
  low.until = clock.now() + 600;
  // Both passes need a fresh alert, so each begins with a plugged reading. The estimate stays at
  // discharging throughout: it is the reading's `external` that re-arms.
  for (bool offered : {true, false}) {
    SCOPED_TRACE(offered);
    lowPowerOffered = offered;
    n->evaluateInstantAlerts(low, plugged(true), std::nullopt, clock.now());  // re-arms
    n->evaluateInstantAlerts(low, plugged(false), std::nullopt, clock.now());
    EXPECT_TRUE(log->contains("instant alert: low"));
    loop.runPending();
    ASSERT_FALSE(center.posted().empty());
    EXPECT_EQ(center.posted().back().identifier, "instant-low");
    EXPECT_EQ(center.posted().back().category, offered ? "low" : "info");
    EXPECT_TRUE(center.posted().back().critical) << "stays until dismissed";
  }
  // The stored text decodes to the state in memory, though the test never asked for a save.
  EXPECT_EQ(json::decode<InstantAlertState>(*defaults.string(InstantAlertState::kDefaultsKey)), n->instantState());
}

TEST_F(DrainNotifierTest, OverheatingNamesTheAppThatUsedTheMostEnergyLately) {
  auto n = make();
  SystemLoad hot;
  // With these values the first evaluation already alerts; no earlier reading has to start a hold.
  hot.thermal = 2;
  hot.cpuTemp = 97;
  // The second pass has no app records: the alert must still go out, only without a name.
  for (const auto& apps : {std::vector<AppEnergy>{{"Xcode", 900}, {"Mail", 10}}, std::vector<AppEnergy>{}}) {
    history.apps = apps;
    InstantAlert expected{InstantAlert::Overheating{97, {}, false, {}}};
    if (!apps.empty()) std::get<InstantAlert::Overheating>(expected.value).topApp = "Xcode";
    const auto text = StatusText::instantAlertNotification(expected, clock.now());
    n->evaluateInstantAlerts(current, plugged(false), hot, clock.now());
    loop.runPending();
    ASSERT_FALSE(center.posted().empty());
    EXPECT_EQ(center.posted().back().identifier, "instant-overheat");
    EXPECT_EQ(center.posted().back().body, text.body);
    EXPECT_TRUE(center.posted().back().critical);
    // Half an hour on, overheating may be announced again, which the second pass needs.
    clock.advance(1800);
  }
}

// Weekly summary ---------------------------------------------------------------------------------------

// A run is cut at its week's start (its charge there on a straight line) and never at its end, so a run
// across a boundary counts in both weeks: from the boundary in the later, whole to its end in the earlier.
TEST_F(DrainNotifierTest, WeeklyRunsAreCutAtTheWeeksStartOnly) {
  const Date now = clock.now();
  const Date weekAgo = now - 604800;
  const Date twoWeeksAgo = now - 1209600;
  using Pair = std::pair<double, double>;
  // The charges are fractions of a full battery. The two expected pairs hold a run's seconds and
  // the charge it used, or nothing where the run does not count in that week.
  struct Row {
    const char* name;
    Date start, end;
    double from, to;
    std::optional<Pair> lastWeek, previousWeek;
  };
  // Across the boundary, 0.9 to 0.5 over 14400 s passes 0.7 at the week's start, so the later week
  // gets 7200 s and 0.2, the earlier the whole 14400 s and 0.4. A run that ends exactly at a
  // week's start, or starts exactly at its end, is left out. The run past now keeps its full 3600
  // + 600 = 4200 s. A rise from 0.4 to 0.6 counts as 0.2, its size without the sign.
  const std::vector<Row> rows = {
      {"inside the last week", now - 7200, now - 3600, 0.9, 0.6, Pair{3600, 0.3}, std::nullopt},
      {"across the boundary", weekAgo - 7200, weekAgo + 7200, 0.9, 0.5, Pair{7200, 0.2}, Pair{14400, 0.4}},
      {"across the older edge", twoWeeksAgo - 3600, twoWeeksAgo + 3600, 0.8, 0.6, std::nullopt, Pair{3600, 0.1}},
      {"before both weeks", twoWeeksAgo - 7200, twoWeeksAgo - 3600, 0.8, 0.6, std::nullopt, std::nullopt},
      {"ends at the week's start", weekAgo - 3600, weekAgo, 0.8, 0.7, std::nullopt, Pair{3600, 0.1}},
      {"starts at the week's start", weekAgo, weekAgo + 3600, 0.8, 0.7, Pair{3600, 0.1}, std::nullopt},
      {"still running past now", now - 3600, now + 600, 0.5, 0.4, Pair{4200, 0.1}, std::nullopt},
      {"starts at now", now, now + 600, 0.5, 0.4, std::nullopt, std::nullopt},
      {"charging upwards", now - 3600, now - 1800, 0.4, 0.6, Pair{1800, 0.2}, std::nullopt},
  };
  // A failed ASSERT leaves only this lambda, which must therefore return nothing; it also keeps
  // `got[0]` from being read in an empty list. The charge gets a tolerance because the subtraction
  // and the straight line round.
  auto expectPairs = [](const std::vector<Pair>& got, const std::optional<Pair>& expected) {
    ASSERT_EQ(got.size(), expected ? 1u : 0u);
    if (!expected) return;
    EXPECT_DOUBLE_EQ(got[0].first, expected->first);
    EXPECT_NEAR(got[0].second, expected->second, 1e-12);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<BatterySession> runs = {
        {BatterySession::Kind::battery, row.start, row.end, row.from, row.to, {}}};
    expectPairs(DrainNotifier::weeklyRuns(runs, weekAgo, now), row.lastWeek);
    expectPairs(DrainNotifier::weeklyRuns(runs, twoWeeksAgo, weekAgo), row.previousWeek);
  }

  // Several runs keep their order; none gives nothing.
  std::vector<BatterySession> all;
  // Five of the nine rows count in the last week: the first is the run of 3600 s inside it and the
  // last the 1800 s one with rising charge.
  for (const Row& row : rows) all.push_back({BatterySession::Kind::battery, row.start, row.end, row.from, row.to, {}});
  const auto last = DrainNotifier::weeklyRuns(all, weekAgo, now);
  ASSERT_EQ(last.size(), 5u);
  EXPECT_DOUBLE_EQ(last[0].first, 3600);
  EXPECT_DOUBLE_EQ(last[4].first, 1800);
  EXPECT_EQ(DrainNotifier::weeklyRuns({}, weekAgo, now), std::vector<Pair>{});
}

TEST_F(DrainNotifierTest, TheWeeklySummaryIsDueAtTheFirstSampleFromMondayTen) {
  const cal::Calendar berlin("en_US", "Europe/Berlin");
  const Date monday = *berlin.date({2026, 12, 14, 10, 0, 0});
  // Last sent five minutes past ten on the Monday before. At five seconds past ten this Monday
  // seven full days have not yet gone by, so the summary is due by the calendar and not by the
  // time elapsed.
  defaults.setDouble(DrainNotifier::kWeeklySummarySentKey, (monday - 604800 + 300).seconds);
  // Xcode's 36000 J of 360000 J are a share of 0.1. The battery run below used 0.4 of the charge
  // in 14400 s, which makes 36000 s for a full one; the charging session does not enter into it.
  history.battery = {360000, 36000};
  history.apps = {{"Xcode", 36000}};
  history.sessions = {{BatterySession::Kind::battery, monday - 86400, monday - 86400 + 14400, 0.9, 0.5, {}},
                      {BatterySession::Kind::charging, monday - 7200, monday - 3600, 0.5, 0.9, {}}};
  auto n = make();
  n->checkWeeklySummary(true, 0.9, monday - 60);
  loop.runPending();
  EXPECT_TRUE(center.posted().empty());
  // While switched off, the check must not mark the week as done, or the call five seconds later
  // would find nothing due.
  n->checkWeeklySummary(false, 0.9, monday);
  loop.runPending();
  EXPECT_TRUE(center.posted().empty()) << "switched off";
  n->checkWeeklySummary(true, 0.9, monday + 5);
  loop.runPending();
  ASSERT_EQ(center.posted().size(), 1u);
  WeeklySummary expected;
  expected.perCharge = 14400 / 0.4;
  expected.topApp = "Xcode";
  expected.topAppShare = 0.1;
  expected.health = 0.9;
  const auto text = Phrases::weeklySummaryNotification(expected);
  const auto& posted = center.posted()[0];
  // The identifier carries the time of sending, so the summaries of two weeks do not share one.
  EXPECT_EQ(posted.identifier, "weekly-" + std::to_string(static_cast<long long>((monday + 5).unix())));
  EXPECT_EQ(posted.category, "summary");
  EXPECT_EQ(posted.title, text.title);
  EXPECT_EQ(posted.body, text.body);
  n->checkWeeklySummary(true, 0.9, monday + 600);
  loop.runPending();
  EXPECT_EQ(center.posted().size(), 1u) << "once a week";
}

TEST_F(DrainNotifierTest, TooLittleHistoryWaitsForTheNextMonday) {
  const cal::Calendar berlin("en_US", "Europe/Berlin");
  const Date monday = *berlin.date({2026, 12, 14, 10, 0, 0});
  struct Case {
    const char* name;
    std::size_t days;
    double topJoules;  // of a week's 360000 J
    std::optional<double> capacity;
  };
  // 17640 J of 360000 J is 4.9 %, just short of the 18000 J tried after the loop. That leaves the
  // health as the only thing to tell in the last two cases, and health alone makes no summary.
  for (const Case& c : {Case{"two days of history", 2, 36000, 0.9}, Case{"only the health", 7, 0, 0.9},
                        Case{"a top app below 5\u00a0% and the health", 7, 17640, 0.9}}) {
    SCOPED_TRACE(c.name);
    // With no time stored the check is due again; the time left by the previous case would end it
    // before it looked at the history.
    defaults.remove(DrainNotifier::kWeeklySummarySentKey);
    history.dailyRows = c.days;
    history.battery = {360000, 36000};
    history.apps = c.topJoules > 0 ? std::vector<AppEnergy>{{"Xcode", c.topJoules}} : std::vector<AppEnergy>{};
    history.sessions.clear();
    auto n = make();
    n->checkWeeklySummary(true, c.capacity, monday + 60);
    loop.runPending();
    EXPECT_TRUE(center.posted().empty());
    EXPECT_TRUE(log->contains("weekly summary: not enough history"));
    // The time is stored although nothing was posted. Without it the history would be asked again
    // at later samples instead of the next Monday.
    EXPECT_EQ(defaults.doubleValue(DrainNotifier::kWeeklySummarySentKey), (monday + 60).seconds);
  }
  // 5 % of the week's energy is enough for the top app.
  history.apps = {{"Xcode", 18000}};
  // The last case left seven days of history and the week's energy in place, so only the app's
  // share differs now.
  defaults.remove(DrainNotifier::kWeeklySummarySentKey);
  auto n = make();
  n->checkWeeklySummary(true, 0.9, monday + 60);
  loop.runPending();
  EXPECT_EQ(center.posted().size(), 1u);
}

// Battery service --------------------------------------------------------------------------------------

BatteryHealth health(std::optional<std::int64_t> cycles, std::optional<std::string> condition = {}) {
  BatteryHealth h;
  h.capacity = 0.9;
  h.cycles = cycles;
  h.designCycles = 1000;
  h.condition = std::move(condition);
  return h;
}

TEST_F(DrainNotifierTest, AServiceAlertIsDeliveredOnceAndAFailedOneIsTriedAgainOnlyAfterARelaunch) {
  center.setAuthorization(NotificationAuthorization::denied);
  auto n = make();
  // An undelivered alert is not stored as sent, yet it is used up for this notifier: with
  // permission granted, the next call still brings nothing.
  n->checkServiceAlerts(true, health(1200));
  loop.runPending();
  EXPECT_TRUE(center.posted().empty());
  EXPECT_FALSE(defaults.contains(DrainNotifier::kServiceAlertsSentKey));

  center.setAuthorization(NotificationAuthorization::authorized);
  n->checkServiceAlerts(true, health(1200));
  loop.runPending();
  EXPECT_TRUE(center.posted().empty()) << "one try per run";

  n = make();
  // The new notifier has its try again, and a call with the switch off must not use it up, since
  // the next call is to post.
  n->checkServiceAlerts(false, health(1200));
  loop.runPending();
  EXPECT_TRUE(center.posted().empty()) << "switched off";
  n->checkServiceAlerts(true, health(1200));
  // These calls come before the loop runs, so two posts are under way when the first is recorded.
  // Each must add its key to the list as it then stands; writing back a list read earlier would
  // lose the other key. 100 cycles and an unknown count bring no alert.
  n->checkServiceAlerts(true, health(900));
  n->checkServiceAlerts(true, health(100));
  n->checkServiceAlerts(true, health({}));
  loop.runPending();
  ASSERT_EQ(center.posted().size(), 2u);
  EXPECT_EQ(center.posted()[0].identifier, "service-pastCycles");
  EXPECT_EQ(center.posted()[0].category, "service");
  EXPECT_EQ(center.posted()[0].title, Phrases::serviceNotification(ServiceVerdict::makePastCycles(1200, 1000)).title);
  EXPECT_EQ(center.posted()[1].identifier, "service-nearingCycles");
  EXPECT_EQ(defaults.stringArray(DrainNotifier::kServiceAlertsSentKey), (StringArray{"pastCycles", "nearingCycles"}))
      << "both kept though they were posted at the same time";

  // This notifier has its try unspent, so it is the stored key that keeps it quiet.
  n = make();
  n->checkServiceAlerts(true, health(1200));
  loop.runPending();
  EXPECT_EQ(center.posted().size(), 2u) << "delivered once for good";
}

TEST_F(DrainNotifierTest, AConditionIsOneKeyWhateverItsCase) {
  auto n = make();
  n->checkServiceAlerts(true, health(10, "Service Recommended"));
  loop.runPending();
  // After the relaunch only the stored key can tell that this condition was announced. It is kept
  // in lower case, as the identifier below shows, so the other spelling matches it.
  n = make();
  n->checkServiceAlerts(true, health(10, "SERVICE recommended"));
  loop.runPending();
  ASSERT_EQ(center.posted().size(), 1u);
  EXPECT_EQ(center.posted()[0].identifier, "service-condition:service recommended");
}

// On request -------------------------------------------------------------------------------------------

TEST_F(DrainNotifierTest, UpdateTestAndAccessoryNotificationsCarryTheirOwnTextsAndNames) {
  auto n = make();
  // The release notes follow the sentence when there are some; the second update has none and its
  // body ends there.
  n->postUpdateReady(UpdateInfo{"2.1", "https://example.invalid/a", {}, "Faster charts.", {}, {}});
  n->postUpdateReady(UpdateInfo{"2.2", "https://example.invalid/b", {}, {}, {}, {}});
  n->sendTestNotification();
  n->postAccessoryLow("Mouse battery is low", "10% left.", AccessoryBattery{"SN-1", "Mouse", 10});
  loop.runPending();
  ASSERT_EQ(center.posted().size(), 4u);
  EXPECT_EQ(center.posted()[0], (NotificationRequest{"update-2.1",
                                                     "Avrine 2.1 is available",
                                                     "Version 2.1 is ready to install. Faster charts.",
                                                     "update",
                                                     {},
                                                     true,
                                                     "update"}));
  EXPECT_EQ(center.posted()[1].body, "Version 2.2 is ready to install.");
  EXPECT_EQ(center.posted()[2], (NotificationRequest{"test",
                                                     "Avrine notifications work",
                                                     "Alerts like this one appear when something needs your attention.",
                                                     "info",
                                                     {},
                                                     true,
                                                     "info"}));
  // The identifier takes "SN-1" and not the accessory's name, so two accessories of one name stay
  // apart.
  EXPECT_EQ(center.posted()[3].identifier, "accessory-SN-1");
  EXPECT_EQ(center.posted()[3].category, "info");
  EXPECT_TRUE(center.posted()[3].userInfo.empty());

  // The same notifier follows the new locale, so its texts are looked up when it posts and not
  // when it is made. Asking only for a different title leaves the translation free to change.
  L10n::setCurrentLocale("de_DE");
  n->sendTestNotification();
  loop.runPending();
  EXPECT_NE(center.posted().back().title, "Avrine notifications work");
}

}  // namespace
}  // namespace avrine::test_drain_notifier
