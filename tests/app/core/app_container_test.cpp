/*
 * Builds the app's container on the simulated battery, clock, run loop, defaults and notifications
 * of the shared fixture, and checks that its services are wired to one another and to the
 * settings. A typical test changes a setting or a simulated input, calls a hook or takes a sample,
 * and then looks at what arrived in another service, the stored snapshot or the posted
 * notifications. Time moves only when a test advances the clock, and work queued on the main loop
 * needs runPending before its result can be checked. The tests of the estimator configuration and
 * the sidebar texts need no container and call plain functions.
 */
#include "app/core/app_container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/integration/shared_snapshot.h"
#include "platform/tools/sim_power_log.h"
#include "shared/core/json_coding.h"
#include "tests/app/core/shell_test_support.h"

namespace avrine::test_app_container {
namespace {

using test::ShellFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class AppContainerTest : public ::testing::Test, protected ShellFixture {
 protected:
  // One Wi-Fi and one Ethernet interface with their counters, plus interfaces that are not counted.
  void writeInterfaces(std::uint64_t wifiIn, std::uint64_t ethernetOut) {
    // Mirrors the layout of Linux's /sys/class/net inside the test's temporary folder.
    const auto net = dir.path() / "sys" / "class" / "net";
    // The wireless and device flags only create directories: in sysfs their presence marks a Wi-Fi
    // interface and one backed by hardware. Existing directories are fine, so a test can call
    // writeInterfaces again to move the counters on.
    auto iface = [&](const std::string& name, const std::string& type, bool wireless, bool device, std::uint64_t rx,
                     std::uint64_t tx) {
      std::filesystem::create_directories(net / name / "statistics");
      if (wireless) std::filesystem::create_directories(net / name / "wireless");
      if (device) std::filesystem::create_directories(net / name / "device");
      test::writeFile(net / name / "type", type + "\n");
      test::writeFile(net / name / "operstate", "up\n");
      test::writeFile(net / name / "statistics" / "rx_bytes", std::to_string(rx) + "\n");
      test::writeFile(net / name / "statistics" / "tx_bytes", std::to_string(tx) + "\n");
    };
    // The two fixed counters, 10 sent over Wi-Fi and 20 received over Ethernet, differ from each
    // other and from the values the tests pass, so a mixed-up direction or interface shows in the
    // result.
    iface("wlan0", "1", true, true, wifiIn, 10);
    iface("enp3s0", "1", false, true, 20, ethernetOut);
    // Type 772 is the loopback type. docker0 has the Ethernet type 1 like a real card and differs
    // only by its missing device directory. Their large counters would stand out if they were
    // added to a total.
    iface("lo", "772", false, false, 1000, 1000);
    iface("docker0", "1", false, false, 5000, 5000);
  }
};

TEST_F(AppContainerTest, BuildsEveryServiceInItsOrderWithoutSamplingOrArmingATimer) {
  auto c = makeContainer();
  // ElementsAre compares the whole list in order, so adding, removing or moving a construction
  // step in the container has to be matched here.
  EXPECT_THAT(trace, ElementsAre("accessories", "navigation", "settings", "history", "topApps", "battery", "systemLoad",
                                 "monitor", "network", "networkHooks", "sharedState", "trackTopApps", "helper",
                                 "charge", "chargeHooks", "drainNotifier", "calendarWatch", "updates", "sleep",
                                 "accessoryHooks", "dataLimit", "fanOut"));
  EXPECT_EQ(loop.scheduledCount(), 0);
  EXPECT_EQ(c->monitor().lastSample(), Date::distantPast());
  EXPECT_FALSE(battery->onChange) << "the power-source callback waits for the delegate";
  EXPECT_FALSE(powerEvents.started());
  EXPECT_FALSE(std::filesystem::exists(dir / "avrine.sqlite")) << "the database opens on first use";
  EXPECT_TRUE(c->charge().status.value().isOff());
  EXPECT_FALSE(c->navigation().pending.value());
}

TEST_F(AppContainerTest, ChargeControllerStartsFromTheStoredEngagedFlag) {
  // This container is a temporary, gone at the end of the statement. The flag is set before the
  // second one is built, which shows that it is read from the defaults during construction.
  EXPECT_FALSE(makeContainer()->charge().adapterMayBeOff);
  defaults.setBool("charge.mayBeEngaged", true);
  EXPECT_TRUE(makeContainer()->charge().adapterMayBeOff);
}

// Every Boolean hook of the wiring table follows its setting as it is when the hook runs.
TEST_F(AppContainerTest, BooleanHooksReadTheirSettingWhenTheyRun) {
  auto c = makeContainer();
  SettingsStore& s = c->settings();
  struct Row {
    const char* hook;
    Setting<bool>* setting;
    std::function<bool()> run;
  };
  // The closures go through the container on each call and the rows point into its settings, so
  // both are valid only while c lives.
  const std::vector<Row> rows = {
      {"monitor.trackTopApps", &s.trackTopApps, [&] { return c->monitor().trackTopApps(); }},
      {"calendarWatch.enabled", &s.calendarWarning, [&] { return c->calendarWatch().enabled(); }},
      {"updates.enabled", &s.autoCheckUpdates, [&] { return c->updates().enabled(); }},
      {"updates.autoInstall", &s.autoInstallUpdates, [&] { return c->updates().autoInstall(); }},
      {"sleep.alertsEnabled", &s.sleepDrainAlert, [&] { return c->sleep().alertsEnabled(); }},
      {"accessories.alertsEnabled", &s.accessoryAlert, [&] { return c->accessories().alertsEnabled(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hook);
    // Going from false to true and back catches a hook that kept the value from construction or
    // from its first run, whatever the setting's default is.
    for (bool value : {false, true, false}) {
      row.setting->set(value);
      EXPECT_EQ(row.run(), value);
    }
  }
}

TEST_F(AppContainerTest, NetworkReadersFollowTheTrackingSettings) {
  writeInterfaces(1000, 2000);
  auto c = makeContainer();
  BatteryMonitor& m = c->monitor();
  c->settings().trackNetwork.set(true);
  // The order is Wi-Fi in, Wi-Fi out, Ethernet in, Ethernet out. The loopback and docker0 counters
  // are missing from it.
  EXPECT_EQ(m.readNetwork(), (NetworkCounters{1000, 10, 20, 2000}));
  c->settings().trackNetwork.set(false);
  // Tracking turned off gives no counters at all, not zeros, so it can't be mistaken for an idle
  // network.
  EXPECT_EQ(m.readNetwork(), std::nullopt);
  // The connection needs no setting.
  ASSERT_TRUE(m.readConnection());
  EXPECT_EQ(m.readConnection()->kind, NetworkConnection::Kind::wifi);

  // Of the four combinations only the one with both settings on yields a result; per-app tracking
  // alone is not enough.
  for (bool network : {false, true})
    for (bool apps : {false, true}) {
      c->settings().trackNetwork.set(network);
      c->settings().trackNetworkApps.set(apps);
      // The callback holds this by reference, so the loop has to run before the variable goes out
      // of scope.
      int answers = 0;
      m.readNetworkApps([&](BatteryMonitor::NetworkApps result) {
        ++answers;
        EXPECT_EQ(result.has_value(), network && apps);
      });
      // A measured answer comes on the main run loop, after the call.
      loop.runPending();
      // The callback is due exactly once in each combination, also when there is nothing to
      // report; a caller waiting for it would otherwise hang.
      EXPECT_EQ(answers, 1);
    }
}

TEST_F(AppContainerTest, TurningNetworkTrackingOffStopsTheCountersAtTheNextSample) {
  writeInterfaces(1000, 2000);
  auto c = makeContainer();
  c->settings().trackNetwork.set(true);
  // Sets the baseline: the traffic checked below is the difference between two samples, not the
  // raw counter.
  c->monitor().sample();
  ASSERT_TRUE(c->monitor().network.value());
  writeInterfaces(1600, 2100);
  clock.advance(60);
  c->monitor().sample();
  ASSERT_TRUE(c->monitor().network.value());
  // 1600 - 1000 = 600 bytes in over Wi-Fi, and 2100 - 2000 = 100 out over Ethernet.
  EXPECT_EQ(c->monitor().network.value()->wifiIn, 600);
  EXPECT_EQ(c->monitor().network.value()->ethernetOut, 100);

  c->settings().trackNetwork.set(false);
  clock.advance(60);
  c->monitor().sample();
  EXPECT_EQ(c->monitor().network.value(), std::nullopt);
  // Lets the history go idle before the container and the fixture's folder are torn down.
  c->history().waitIdle();
}

TEST_F(AppContainerTest, ChargeHooksReachTheChargeController) {
  auto c = makeContainer();
  BatteryMonitor& m = c->monitor();
  ChargeController& charge = c->charge();

  Reading r;
  r.date = clock.now();
  r.osPercent = 50;
  EXPECT_TRUE(m.chargeControl(r).isOff());
  // The hook both returns the controller's command and hands it the reading, which the next line
  // finds stored there.
  EXPECT_EQ(charge.lastReading, r);

  m.onSleep();
  EXPECT_TRUE(charge.asleep);
  // Set by hand so that there is a command for the wake to clear; otherwise the last check could
  // pass without onWake doing anything.
  charge.applied = ChargeCommand{false, true, std::nullopt};
  m.onWake();
  EXPECT_FALSE(charge.asleep);
  EXPECT_FALSE(charge.applied) << "the next sample sends the command again";
}

TEST_F(AppContainerTest, NotifierClosuresBuildFromTheSettingsWhenTheyRun) {
  auto c = makeContainer();
  SettingsStore& s = c->settings();
  DrainNotifier& n = c->drainNotifier();

  s.drainCheck.set(DrainCheckInterval::fifteenMinutes);
  EXPECT_EQ(n.interval(), DrainCheckInterval::fifteenMinutes);
  s.drainCheck.set(DrainCheckInterval::off);
  EXPECT_EQ(n.interval(), DrainCheckInterval::off);

  s.chargerAlert.set(false);
  s.heatAlert.set(true);
  s.lowBatteryAlert.set(false);
  s.overheatingAlert.set(true);
  s.pluggedInAlert.set(false);
  s.lowPercentAlert.set(true);
  s.lowPercentThreshold.set(25);
  s.chargedToLimitAlert.set(true);
  s.fullyChargedAlert.set(false);
  s.tempAlert.set(false);
  s.tempAlertThreshold.set(90);
  // The fields follow the order of the set calls above. A threshold stands for its switch too: 25
  // is present because the low-percent alert is on, while the stored 90 is left out because the
  // temperature alert is off.
  EXPECT_EQ(n.switches(), (InstantAlertSwitches{false, true, false, true, false, 25, true, false, std::nullopt}));
  s.lowPercentAlert.set(false);
  s.tempAlert.set(true);
  // Now the reverse: 25 is still stored but its alert is off, so only 90 comes through.
  EXPECT_EQ(n.switches(), (InstantAlertSwitches{false, true, false, true, false, std::nullopt, true, false, 90}));
}

TEST_F(AppContainerTest, LowPowerModeCanBeTurnedOnOnlyThroughAnEnabledHelperWithConsentWhileItIsOff) {
  auto c = makeContainer();
  struct Case {
    bool helperEnabled, consent, lowPowerOn, expected;
  };
  // The first case meets all three conditions and each other case breaks exactly one, so a failure
  // points at the condition that is not checked.
  for (const Case k : {Case{true, true, false, true}, Case{true, true, true, false}, Case{true, false, false, false},
                       Case{false, true, false, false}}) {
    SCOPED_TRACE(testing::Message() << k.helperEnabled << k.consent << k.lowPowerOn);
    c->charge().helper.status.set(k.helperEnabled ? ServiceStatus::enabled : ServiceStatus::notRegistered);
    c->settings().chargeConsent.set(k.consent);
    system->setLowPowerMode(k.lowPowerOn);
    EXPECT_EQ(c->drainNotifier().canTurnOnLowPower(), k.expected);
  }
}

TEST_F(AppContainerTest, PostingHooksGoThroughTheNotifier) {
  auto c = makeContainer();

  c->updates().onNewVersion(UpdateInfo{"2.0", "https://example.invalid/a.dmg", {}, {}, {}, {}});
  c->sleep().notify("Lost 5% while asleep", "Your laptop slept 8\u00a0h on battery.", "sleep-1");
  c->accessories().onLow(AccessoryBattery{"AA:BB", "Keyboard", 15});
  // Posting may be queued on the main loop, so it is run before the requests are counted.
  loop.runPending();

  const auto& posted = notifications.posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].body.rfind("Version 2.0 is ready to install.", 0), 0u) << posted[0].body;
  // The sleep hook takes title, body and identifier, while the request starts with the identifier;
  // comparing the whole request catches swapped texts.
  EXPECT_EQ(posted[1],
            (NotificationRequest{
                "sleep-1", "Lost 5% while asleep", "Your laptop slept 8\u00a0h on battery.", "info", {}, true, "info"}));
  EXPECT_EQ(posted[2].identifier, "accessory-AA:BB");
  EXPECT_EQ(posted[2].title, "Keyboard battery is low");
  EXPECT_EQ(posted[2].body, "15% left. Charge it soon so it doesn’t run out on you.");
  EXPECT_EQ(posted[2].category, "info");
}

TEST_F(AppContainerTest, ASleepOnBatteryIsRecordedWithTheWakesOfTheSimulatedJournal) {
  // Shared with the container, so the test can still add entries after the platform has been moved
  // into it.
  auto journal = std::make_shared<SimPowerLog>();
  AppPlatform p = platform();
  p.powerLog = journal;
  // Runs the journal work at once on the calling thread, so the outcome doesn't depend on a
  // background thread's timing.
  p.powerLogBackground = [](std::function<void()> work) { work(); };
  auto c = std::make_unique<AppContainer>(std::move(p));
  // Building the container leaves the power events unstarted, so the monitor is started before the
  // sleep is simulated.
  c->monitor().start();
  const Date slept = clock.now();

  powerEvents.sleep();
  clock.advance(7200);
  // The lower charge and the journal entry have to be in place before the wake event, because the
  // finished period is worked out from them.
  battery->registry.insert_or_assign("RawCurrentCapacity", PropertyValue(std::int64_t{2400}));
  journal->recordSleep(slept, clock.now(), {{slept + 3600, "rtc0", "backup.service"}});
  powerEvents.wake();
  loop.runPending();

  ASSERT_EQ(c->sleep().periods->size(), 1u);
  const SleepPeriod& period = c->sleep().periods->front();
  EXPECT_EQ(period.start, slept);
  EXPECT_EQ(period.end, slept + 7200);
  EXPECT_EQ(period.wakesWhileAsleep, std::vector<WakeCause>{WakeCause::scheduled("backup.service")});
  // 12 % in two hours is heavy: the alert goes through the notifier.
  const auto& posted = notifications.posted();
  ASSERT_EQ(posted.size(), 1u);
  // The identifier carries the end of the sleep in whole Unix seconds, so another sleep gets a
  // notification of its own.
  EXPECT_EQ(posted[0].identifier, "sleep-" + std::to_string(static_cast<long long>((slept + 7200).unix())));
  EXPECT_EQ(posted[0].title, "Lost 12% while asleep");
  EXPECT_TRUE(defaults.contains(SleepWatch::kPeriodsKey));
  c->history().waitIdle();
}

TEST_F(AppContainerTest, AccessoryUpdatesReachTheSnapshot) {
  auto c = makeContainer();
  c->accessories().onUpdate({AccessoryBattery{"M1", "Mouse", 80}});
  EXPECT_EQ(c->sharedState().snapshot().accessories, (std::vector<AccessoryBattery>{{"M1", "Mouse", 80}}));
  EXPECT_THAT(widgets.reloads(), ElementsAre("AvrineAccessoriesWidget"));
  // A second store on the same folder reads the snapshot back, which proves that it was written
  // out and not just kept in memory.
  auto stored = SharedSnapshotStore(appGroup).load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accessories->size(), 1u);
}

TEST_F(AppContainerTest, EachSampleRunsTheFanOut) {
  writeInterfaces(1000, 2000);
  auto c = makeContainer();
  c->monitor().sample();
  // Taken after the sample but equal to its time, as the clock stands still between advances.
  const Date first = clock.now();

  auto snapshot = SharedSnapshotStore(appGroup).load();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->written, first);
  EXPECT_EQ(snapshot->estimate, c->monitor().estimate.value());
  EXPECT_EQ(c->sleep().lastReading(), c->monitor().reading.value());
  EXPECT_TRUE(defaults.contains(DataLimitTally::kDefaultsKey));
  EXPECT_EQ(c->fanOut().tally().state().day, ShellFixture::dayKey(first));

  // The accessories are read at most every 300 s however often samples come.
  EXPECT_EQ(c->accessories().lastRefresh(), first);
  // These samples come 60, 120, 180 and 240 s after the first, all too early for another read. The
  // one after the loop lands on exactly 300 s, which is already enough.
  for (int i = 0; i < 4; ++i) {
    clock.advance(60);
    c->monitor().sample();
  }
  EXPECT_EQ(c->accessories().lastRefresh(), first);
  clock.advance(60);
  c->monitor().sample();
  EXPECT_EQ(c->accessories().lastRefresh(), first + 300);
  c->history().waitIdle();
}

TEST_F(AppContainerTest, EstimatorConfigurationHookFollowsTheChargeSettingsAtEachSample) {
  auto c = makeContainer();
  c->charge().helper.status.set(ServiceStatus::enabled);
  c->settings().chargeConsent.set(true);
  c->settings().charge.modify([](ChargeSettings& s) {
    s.enabled = true;
    s.limit = 80;
    s.sailing = 5;
  });
  EXPECT_EQ(c->monitor().estimatorConfig().chargeLimit, 0.8);
  c->settings().chargeConsent.set(false);
  // Withdrawn consent alone removes the limit, though the charge settings still say enabled at 80.
  EXPECT_EQ(c->monitor().estimatorConfig().chargeLimit, std::nullopt);
}

TEST(EstimatorConfigurationTest, ChargeLimitMovesTargetAndHoldThresholdWhileChargeControlIsInForce) {
  struct Case {
    const char* name;
    bool helperEnabled, consent, enabled;
    int limit, sailing;
    bool topUp;
    std::optional<double> chargeLimit;
    double target, hold;
  };
  // The expected holds lie 3 points under the lower end of the band: 80 - 5 - 3 gives 0.72. An end
  // below 20 counts as 20, so 60 - 45 = 15 gives 0.17, and 100 - 0 - 3 = 97 is capped at 0.75.
  // Rows without a limit expect target 0.8 and hold 0.75 whatever the settings say, as the row
  // with limit 70 shows. In the last row limit minus band doesn't fit an int, so that subtraction
  // needs a wider type.
  const Case cases[] = {
      {"limit 80, band 5", true, true, true, 80, 5, false, 0.8, 0.8, 0.72},
      {"band reaching below 20", true, true, true, 60, 45, false, 0.6, 0.6, 0.17},
      {"no limit: the default hold is lower", true, true, true, 100, 0, false, 1.0, 1.0, 0.75},
      {"top up in force", true, true, true, 80, 5, true, std::nullopt, 0.8, 0.75},
      {"no consent", true, false, true, 80, 5, false, std::nullopt, 0.8, 0.75},
      {"helper not enabled", false, true, true, 80, 5, false, std::nullopt, 0.8, 0.75},
      {"charge control off", true, true, false, 70, 5, false, std::nullopt, 0.8, 0.75},
      {"hand-edited extremes", true, true, true, 2147483647, -2147483647 - 1, false, 21474836.47, 21474836.47, 0.75},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ChargeSettings s;
    s.enabled = k.enabled;
    s.limit = k.limit;
    s.sailing = k.sailing;
    // The function is given no current time, so a top-up counts as in force as long as this date
    // is set, however old it is.
    if (k.topUp) s.topUpUntil = Date(1000);
    const EstimatorConfig config = estimatorConfiguration(k.helperEnabled, k.consent, s);
    // An exact comparison, unlike the two below: the limit has to come out as the very double that
    // the literal gives, as 80 / 100.0 does for 0.8.
    EXPECT_EQ(config.chargeLimit, k.chargeLimit);
    EXPECT_DOUBLE_EQ(config.chargeTarget, k.target);
    EXPECT_DOUBLE_EQ(config.holdThreshold, k.hold);
  }
}

TEST_F(AppContainerTest, SettingThePendingSectionItAlreadyHoldsAnnouncesNothing) {
  auto c = makeContainer();
  std::vector<std::optional<SidebarItem>> heard;
  auto sub = c->navigation().pending.subscribe([&](const std::optional<SidebarItem>& v) { heard.push_back(v); });
  c->navigation().pending.set(SidebarItem::apps);
  c->navigation().pending.set(SidebarItem::apps);
  c->navigation().pending.set(std::nullopt);
  // Three set calls give two announcements: the repeated one is dropped, and subscribing doesn't
  // report the value already there.
  EXPECT_THAT(heard, ElementsAreArray(std::vector<std::optional<SidebarItem>>{SidebarItem::apps, std::nullopt}));
}

TEST(SidebarItemTest, TextsRoundTripInSidebarOrder) {
  const std::vector<std::string> names = {"overview", "charging", "history", "sessions",
                                          "apps",     "network",  "battery", "thermals"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto item = sidebarItemFromText(names[i]);
    ASSERT_TRUE(item);
    // The enum's numeric values must match the order of this list, so a new section has to be put
    // at the same place in both.
    EXPECT_EQ(static_cast<std::size_t>(*item), i);
    EXPECT_EQ(text(*item), names[i]);
  }
  // Matching is case-sensitive, and an unknown text gives an empty result.
  EXPECT_FALSE(sidebarItemFromText("Overview"));
}

}  // namespace
}  // namespace avrine::test_app_container
