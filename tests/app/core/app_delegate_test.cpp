/*
 * Runs an AppDelegate through launch, quit, termination, URLs, notification responses and fallback
 * windows, against simulated services instead of a desktop. A test builds a delegate with
 * makeDelegate, calls its entry points directly and then reads what the fakes recorded. Delegates
 * built one after another in a test share the fixture's defaults, login item and container, which
 * is how successive launches are played. Work queued on the main loop waits until the test calls
 * loop.runPending(), so checks before and after that call see different states.
 */
#include "app/core/app_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/app_container.h"
#include "app/integration/shared_snapshot.h"
#include "platform/log/log_sinks.h"
#include "shared/core/json_coding.h"
#include "tests/app/core/shell_test_support.h"

namespace avrine::test_app_delegate {
namespace {

using test::ShellFixture;
using ::testing::ElementsAre;

// Stands in for a real window and keeps the hooks it was built with, so a test can fire them
// itself. close() calls willClose before it clears visible: code running inside the hook still
// sees the closing window as visible and has to discount it when it looks for other visible
// windows.
struct FakeWindow final : FallbackWindow {
  WindowID id;
  FallbackWindowHooks hooks;
  bool visible = false;
  int fronted = 0;
  FakeWindow(WindowID i, FallbackWindowHooks h) : id(i), hooks(std::move(h)) {}
  void bringToFront() override {
    visible = true;
    ++fronted;
  }
  bool isVisible() const override { return visible; }
  void close() override {
    if (hooks.willClose) hooks.willClose();
    visible = false;
  }
};

// Keeps policy changes and activations in one list, so a test can check their order as well as
// their presence. A policy other than regular is recorded as "accessory".
struct Activation final : ApplicationActivation {
  std::vector<std::string> events;
  void setActivationPolicy(Policy p) override { events.push_back(p == Policy::regular ? "regular" : "accessory"); }
  void activateIgnoringOtherApps() override { events.push_back("activate"); }
};

// Adds to ShellFixture a container and recorders for what the delegate asks of its surroundings.
// The pointers in built belong to windows handed over to the delegate, so they are valid only
// while that delegate lives. A delegate held in a test body is destroyed before the fixture, and
// so before the container it points to.
class AppDelegateTest : public ::testing::Test, protected ShellFixture {
 protected:
  AppDelegateTest() {
    container = makeContainer();
    // Charge control is on by default and the helper is not registered: setup would open at launch.
    container->settings().showSetupAtLaunch.set(false);
    // The user (1000) runs an editor; another user runs a browser.
    runApps({{600, "code", "/usr/share/code/code", 1000}, {800, "firefox", "/usr/lib/firefox/firefox", 1001}});
  }

  struct App {
    int pid;
    std::string name, path;
    std::uint32_t uid;
    // Tells two processes with the same pid apart. Passing another value, such as 9000 for pid
    // 600, plays a process id that was given to a new program.
    std::uint64_t start = 6000;
  };
  // Launched from the desktop, each in its own unit under its user's service manager.
  void runApps(const std::vector<App>& apps) {
    // The process table and the process control are filled from the same list, so a lookup by name
    // and a later signal agree about a pid unless a test changes one of them on purpose.
    std::vector<ScriptedProcess> table;
    std::vector<ProcessStatus> statuses;
    for (const auto& a : apps) {
      ScriptedProcess p;
      p.pid = a.pid;
      p.path = a.path;
      p.name = a.name;
      p.cgroup = "/user.slice/user-" + std::to_string(a.uid) + ".slice/user@" + std::to_string(a.uid) +
                 ".service/app.slice/app-gnome-" + a.name + "-" + std::to_string(a.pid) + ".scope";
      table.push_back(std::move(p));
      statuses.push_back({a.pid, 400, 500, a.uid, a.start});
    }
    quitterTable->set(table);
    quitterControl->set(statuses);
  }
  ~AppDelegateTest() override {
    // The delegate reads both flags without being handed them, so they outlast the fixture.
    // QuitDecision ends with installerQuitting set; left that way, later quit decisions would skip
    // the question.
    quitConfirmed = false;
    installerQuitting = false;
  }

  // Reads installed at the time of the call, so a test has to set it beforehand. The callbacks
  // capture the fixture and read its members when they run, so answer can still be changed
  // afterwards. Without a container the delegate can still register the login item, which is
  // enough for the autostart tests.
  std::unique_ptr<AppDelegate> makeDelegate(bool withContainer = true) {
    AppDelegate::Services s;
    s.mainLoop = &loop;
    s.router = &router;
    s.activation = &activation;
    s.loginItem = &loginItem;
    s.installed = installed;
    s.defaults = &defaults;
    s.makeWindow = [this](WindowID id, AppContainer&, FallbackWindowHooks hooks) {
      auto w = std::make_unique<FakeWindow>(id, std::move(hooks));
      // The raw pointer is noted before ownership goes to the caller through the returned
      // unique_ptr.
      built.push_back(w.get());
      return w;
    };
    s.confirmQuit = [this](bool chargeControlOn) {
      askedWithChargeControl.push_back(chargeControlOn);
      return answer;
    };
    auto d = std::make_unique<AppDelegate>(std::move(s));
    if (withContainer) d->container = container.get();
    return d;
  }

  // Opens through a scene action from now on, recording the windows asked for.
  void installAction() {
    router.install([this](std::string_view id) { opened.emplace_back(id); });
  }

  std::unique_ptr<AppContainer> container;
  OpenWindowProxy router;
  Activation activation;
  std::vector<FakeWindow*> built;
  std::vector<std::string> opened;
  std::vector<bool> askedWithChargeControl;
  bool answer = true;
  bool installed = true;
};

// Launch ---------------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, LaunchStartsTheServicesAndTakesTheFirstSample) {
  auto d = makeDelegate();
  d->applicationDidFinishLaunching();
  EXPECT_EQ(AppDelegate::shared(), d.get());
  EXPECT_TRUE(router.hasFallback());
  EXPECT_TRUE(notifications.hasDelegate());
  EXPECT_TRUE(battery->onChange);
  EXPECT_TRUE(powerEvents.started());
  // The simulated clock moves only when a test advances it, so the time of the first sample can be
  // compared exactly.
  EXPECT_EQ(container->monitor().lastSample(), clock.now());
  EXPECT_GT(container->monitor().scheduledInterval(), 0);
  EXPECT_TRUE(container->drainNotifier().started());
  EXPECT_EQ(appGroup.boolValue("chargeControlOn"), false) << "on, but without consent charge control is not in force";
  container->settings().chargeConsent.set(true);
  loop.runPending();
  EXPECT_EQ(appGroup.boolValue("chargeControlOn"), true) << "the control's mirror of the charge setting";
  EXPECT_TRUE(built.empty()) << "the tray item is shown and setup is not due";

  // Destroying the delegate has to clear the shared pointer too, or code that reaches the delegate
  // through shared() would use a dead object.
  d.reset();
  EXPECT_EQ(AppDelegate::shared(), nullptr);
  container->history().waitIdle();
}

TEST_F(AppDelegateTest, LoginItemIsRegisteredAtEveryLaunchUntilOneRegistrationSucceeds) {
  auto sink = std::make_shared<CapturingLogSink>();
  // The sink belongs to the whole process, so the previous one is kept and put back at the end.
  // The checks in between are EXPECTs, which carry on after a failure, so the last line is still
  // reached.
  auto previous = Logger::sink();
  Logger::setSink(sink);
  loginItem.failNext(SimService::Operation::registration, ServiceError{"not allowed"});

  // The temporary delegate dies at the end of the statement, so this is one complete launch. The
  // failed attempt counts as a registration but stores no key, and the missing key is what makes
  // the next launch try again: the count goes 1, 2, and then stays at 2 once the key is stored.
  makeDelegate(false)->applicationDidFinishLaunching();
  EXPECT_EQ(loginItem.registerCount(), 1);
  EXPECT_FALSE(defaults.contains(AppDelegate::kDidSetupLoginItemKey));
  EXPECT_TRUE(sink->contains("login item: not allowed"));

  makeDelegate(false)->applicationDidFinishLaunching();
  EXPECT_EQ(loginItem.registerCount(), 2);
  EXPECT_EQ(defaults.boolValue(AppDelegate::kDidSetupLoginItemKey), true);
  EXPECT_EQ(loginItem.status(), ServiceStatus::enabled);

  // The user may turn it off later; the app does not register it again.
  loginItem.unregisterService([](auto) {});
  makeDelegate(false)->applicationDidFinishLaunching();
  EXPECT_EQ(loginItem.registerCount(), 2);
  Logger::setSink(previous);
}

TEST_F(AppDelegateTest, ARunFromABuildFolderLeavesAutostartAloneAndSaysSo) {
  auto sink = std::make_shared<CapturingLogSink>();
  auto previous = Logger::sink();
  Logger::setSink(sink);
  // The second pass shows that the first left nothing behind in the defaults that would silence
  // the message or allow a registration.
  for (int launch = 0; launch < 2; ++launch) {
    installed = false;
    makeDelegate(false)->applicationDidFinishLaunching();
  }
  EXPECT_EQ(loginItem.registerCount(), 0);
  EXPECT_EQ(loginItem.status(), ServiceStatus::notRegistered);
  EXPECT_FALSE(defaults.contains(AppDelegate::kDidSetupLoginItemKey)) << "an installed run registers it later";
  const auto messages = sink->messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "login item: run from a build folder, autostart left alone"), 2)
      << "once per launch";
  Logger::setSink(previous);
}

// The table encodes two independent rules. The main window is due when there is no tray item.
// Setup is due when it may be shown at launch and either the login item is off, or charge control
// is on for a battery that can be controlled while the helper is not enabled. In the fourth case
// the login item is fine but the helper is missing, so setup opens; with "none" as the charge
// hardware the same settings open nothing.
TEST_F(AppDelegateTest, WindowsDueAtLaunch) {
  struct Case {
    const char* name;
    bool showInMenuBar, showSetup, loginEnabled, chargeOn, helperEnabled;
    std::vector<WindowID> windows;
    std::string chargeVia = "charge_behaviour";
  };
  const Case cases[] = {
      {"tray shown, nothing to set up", true, false, false, true, false, {}},
      {"no tray item: main window", false, false, true, true, true, {WindowID::main}},
      {"login item off", true, true, false, false, true, {WindowID::setup}},
      {"charge control on, helper not enabled", true, true, true, true, false, {WindowID::setup}},
      {"everything set up", true, true, true, true, true, {}},
      {"charge control off", true, true, true, false, false, {}},
      // Nothing to install a helper for: the battery's driver lets nothing limit charging.
      {"charge control on, battery cannot be controlled", true, true, true, true, false, {}, "none"},
      {"login item off, battery cannot be controlled", true, true, false, true, false, {WindowID::setup}, "none"},
      {"no tray item and setup due", false, true, false, true, true, {WindowID::main, WindowID::setup}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The charge hardware is part of the platform given to the constructor, so a case cannot reuse
    // the last container. The old one is destroyed first, so two never exist side by side.
    container.reset();
    built.clear();
    // With the key stored, the launch does not register the login item, and its status stays the
    // one the case chose.
    defaults.setBool(AppDelegate::kDidSetupLoginItemKey, true);
    SimService login{loop};
    if (k.loginEnabled) login.registerService();
    auto p = platform();
    p.chargeHardware.chargeVia = k.chargeVia;
    container = std::make_unique<AppContainer>(std::move(p));
    container->settings().showInMenuBar.set(k.showInMenuBar);
    container->settings().showSetupAtLaunch.set(k.showSetup);
    container->settings().charge.modify([&](ChargeSettings& c) { c.enabled = k.chargeOn; });
    container->charge().helper.status.set(k.helperEnabled ? ServiceStatus::enabled : ServiceStatus::notRegistered);

    // Filled by hand rather than by makeDelegate, because the login item differs from case to
    // case. The delegate is declared after the login item and the list of windows it refers to, so
    // it is destroyed before them.
    AppDelegate::Services s;
    s.mainLoop = &loop;
    s.router = &router;
    s.activation = &activation;
    s.loginItem = &login;
    s.defaults = &defaults;
    std::vector<WindowID> windows;
    s.makeWindow = [&](WindowID id, AppContainer&, FallbackWindowHooks hooks) {
      windows.push_back(id);
      return std::make_unique<FakeWindow>(id, std::move(hooks));
    };
    AppDelegate d(std::move(s));
    d.container = container.get();
    d.applicationDidFinishLaunching();
    // Comparing vectors also fixes the order: when both windows are due, main is asked for before
    // setup.
    EXPECT_EQ(windows, k.windows);
    container->history().waitIdle();
  }
}

// The first launch of an installed app registers its login item and opens the setup window, where the
// user sees it and may turn it off; the next launch finds everything enabled and opens nothing. Were the
// login item's status read after the registration, no window would ever show it.
TEST_F(AppDelegateTest, TheFirstLaunchShowsTheSetupWhileItRegistersTheLoginItem) {
  container->settings().showSetupAtLaunch.set(true);
  container->charge().helper.status.set(ServiceStatus::enabled);  // the package enabled the helper
  const auto launch = [this] {
    built.clear();
    auto d = makeDelegate();
    d->applicationDidFinishLaunching();
    std::vector<WindowID> windows;
    // The ids are copied out while the delegate is alive, since the windows in built go away with
    // it when the lambda returns. The next launch starts by clearing those pointers.
    for (const FakeWindow* w : built) windows.push_back(w->id);
    container->history().waitIdle();
    return windows;
  };
  EXPECT_EQ(launch(), std::vector<WindowID>{WindowID::setup});
  EXPECT_EQ(loginItem.status(), ServiceStatus::enabled);
  EXPECT_EQ(defaults.boolValue(AppDelegate::kDidSetupLoginItemKey), true);
  EXPECT_EQ(launch(), std::vector<WindowID>{});
  // Turned off by the user later: setup is due again, and the app does not register it behind their back.
  loginItem.unregisterService([](auto) {});
  loop.runPending();
  EXPECT_EQ(launch(), std::vector<WindowID>{WindowID::setup});
  EXPECT_EQ(loginItem.status(), ServiceStatus::notRegistered);
}

// Quit -----------------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, QuitDecision) {
  auto d = makeDelegate();
  container->settings().chargeConsent.set(true);
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });

  // The system quitting (logout, restart, shutdown) never asks, even with charge control on.
  EXPECT_EQ(d->applicationShouldTerminate(true), AppDelegate::TerminateReply::now);
  EXPECT_TRUE(askedWithChargeControl.empty());

  answer = false;
  EXPECT_EQ(d->applicationShouldTerminate(false), AppDelegate::TerminateReply::cancel);
  answer = true;
  EXPECT_EQ(d->applicationShouldTerminate(false), AppDelegate::TerminateReply::now);
  // Charge control stays enabled in the settings, but without consent it is not in force, so the
  // third question is asked with false. The answer is still true here, hence the reply now.
  container->settings().chargeConsent.set(false);
  EXPECT_EQ(d->applicationShouldTerminate(false), AppDelegate::TerminateReply::now);
  EXPECT_THAT(askedWithChargeControl, ElementsAre(true, true, false));

  // Confirmed in the panel, or the updater relaunching: no second question.
  answer = false;
  // With the answer set to no, a question asked by mistake would show up twice: as a cancel reply
  // and as a fourth entry in the list.
  quitConfirmed = true;
  EXPECT_EQ(d->applicationShouldTerminate(false), AppDelegate::TerminateReply::now);
  quitConfirmed = false;
  installerQuitting = true;
  EXPECT_EQ(d->applicationShouldTerminate(false), AppDelegate::TerminateReply::now);
  EXPECT_EQ(askedWithChargeControl.size(), 3u);
}

TEST_F(AppDelegateTest, TerminationSavesStateMarksTheSnapshotStaleAndRestoresCharging) {
  auto d = makeDelegate();
  d->applicationDidFinishLaunching();
  container->history().waitIdle();
  loop.runPending();
  // The launch may already have saved the estimator state and reloaded widgets. Both records are
  // emptied so that whatever is found below must come from the termination.
  defaults.remove(EstimatorState::kDefaultsKey);
  widgets.clear();
  container->charge().helper.status.set(ServiceStatus::enabled);
  container->settings().chargeConsent.set(true);
  defaults.setBool("charge.mayBeEngaged", true);

  // The checks follow without running the loop, because a process that is about to end gets no
  // later turn: saving, the snapshot and the restore must all be done when this call returns.
  d->applicationWillTerminate();
  EXPECT_TRUE(defaults.contains(EstimatorState::kDefaultsKey));
  auto snapshot = SharedSnapshotStore(appGroup).load();
  ASSERT_TRUE(snapshot);
  // Only the time is moved to the distant past, which makes the snapshot count as old; the
  // estimate in it is still the monitor's current one.
  EXPECT_EQ(snapshot->written, Date::distantPast());
  EXPECT_EQ(snapshot->estimate, container->monitor().estimate.value());
  EXPECT_THAT(widgets.reloads(), ElementsAre(RecordingWidgetHost::kAllKinds));
  EXPECT_EQ(helper.restores, 1);
  EXPECT_EQ(defaults.boolValue("charge.mayBeEngaged"), false);
}

TEST_F(AppDelegateTest, TerminationLeavesChargingAloneWithoutAnEnabledHelperOrConsent) {
  auto d = makeDelegate();
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });
  container->settings().chargeConsent.set(true);
  // The first call has consent but no enabled helper, the second an enabled helper but no consent.
  // One missing condition is enough, and the single count at the end covers both calls.
  d->applicationWillTerminate();  // helper not registered
  container->charge().helper.status.set(ServiceStatus::enabled);
  container->settings().chargeConsent.set(false);
  d->applicationWillTerminate();
  EXPECT_EQ(helper.restores, 0);
}

// Reopen and URLs ------------------------------------------------------------------------------------

TEST_F(AppDelegateTest, ReopenOpensTheMainWindow) {
  auto d = makeDelegate();
  installAction();
  EXPECT_TRUE(d->applicationShouldHandleReopen());
  EXPECT_THAT(opened, ElementsAre("main"));
}

TEST_F(AppDelegateTest, RefreshURLSamplesUnlessASampleIsLessThanThirtySecondsOld) {
  auto d = makeDelegate();
  installAction();
  d->applicationDidFinishLaunching();
  const Date launched = clock.now();

  clock.advance(29);
  d->openURLs({"avrine://refresh"});
  EXPECT_EQ(container->monitor().lastSample(), launched);
  // The sample is now exactly 30 seconds old, which no longer counts as less than thirty. The
  // first of the two URLs samples at launch + 30; the second finds a sample of age zero and leaves
  // it. Another 45 seconds give the launch + 75 below, where the path and query after the host
  // make no difference.
  clock.advance(1);
  d->openURLs({"avrine://refresh", "avrine://refresh"});
  EXPECT_EQ(container->monitor().lastSample(), launched + 30);
  clock.advance(45);
  d->openURLs({"avrine://refresh/now?x=1"});
  EXPECT_EQ(container->monitor().lastSample(), launched + 75);
  EXPECT_TRUE(opened.empty());
  container->history().waitIdle();
}

TEST_F(AppDelegateTest, OtherURLsOfTheSchemeOpenTheMainWindowAndOtherSchemesAreIgnored) {
  auto d = makeDelegate();
  installAction();
  struct Case {
    const char* url;
    bool opens;
  };
  // Both comparisons are case-sensitive: "Avrine" is a foreign scheme and is ignored, while
  // "Refresh" is merely an unknown host and opens the window. "avrine:refresh" has no host at all,
  // so it opens the window instead of sampling.
  for (const Case k :
       {Case{"avrine://panel", true}, Case{"avrine://open", true}, Case{"avrine:", true}, Case{"avrine:refresh", true},
        Case{"avrine://Refresh", true}, Case{"Avrine://refresh", false}, Case{"AVRINE://panel", false},
        Case{"https://avrine.invalid/", false}, Case{"avrinex://panel", false}, Case{"not a url", false}}) {
    SCOPED_TRACE(k.url);
    opened.clear();
    d->openURLs({k.url});
    EXPECT_EQ(opened.size(), k.opens ? 1u : 0u);
  }
  EXPECT_EQ(container->monitor().lastSample(), Date::distantPast()) << "none of these is a refresh";
}

TEST(URLPartsTest, SchemeAndHost) {
  EXPECT_EQ(parseURL("avrine://refresh"), (URLParts{"avrine", "refresh"}));
  // User info and port are stripped from the host. An empty or absent authority gives no host
  // rather than an empty one, while a missing scheme, or one starting with a digit, makes the
  // whole parse fail.
  EXPECT_EQ(parseURL("avrine://user@panel:80/x"), (URLParts{"avrine", "panel"}));
  EXPECT_EQ(parseURL("avrine:///path"), (URLParts{"avrine", std::nullopt}));
  EXPECT_EQ(parseURL("avrine:refresh"), (URLParts{"avrine", std::nullopt}));
  EXPECT_EQ(parseURL("://x"), std::nullopt);
  EXPECT_EQ(parseURL("1avrine://x"), std::nullopt);
}

// Notification responses -----------------------------------------------------------------------------

TEST_F(AppDelegateTest, ResponsesRouteToTheirEffects) {
  auto d = makeDelegate();
  installAction();
  d->applicationDidFinishLaunching();
  container->history().waitIdle();
  loop.runPending();

  struct Case {
    const char* name;
    std::string action, category;
    std::optional<std::string> app;
    std::optional<SidebarItem> section;  // pending afterwards
    bool opensMain;
  };
  const std::string dismiss = kDismissActionIdentifier;
  const std::string click = kDefaultActionIdentifier;
  // A plain click is routed by its category, a button by its action, and a dismissal does nothing.
  // A quit-app response needs an app name in its user info; without one it falls back to showing
  // the apps.
  const Case cases[] = {
      {"quit-app that could be asked", "quit-app", "instant", std::string("code"), std::nullopt, false},
      {"quit-app without an app", "quit-app", "instant", std::nullopt, SidebarItem::apps, true},
      {"calendar click", click, "calendar", std::nullopt, std::nullopt, false},
      {"summary click", click, "summary", std::nullopt, SidebarItem::overview, true},
      {"service click", click, "service", std::nullopt, SidebarItem::battery, true},
      {"snooze", "snooze", "drain", std::nullopt, std::nullopt, false},
      {"open", "open", "drain", std::nullopt, std::nullopt, true},
      {"download", "download", "update", std::nullopt, std::nullopt, true},
      {"show-apps", "show-apps", "drain", std::nullopt, SidebarItem::apps, true},
      {"click on an instant alert", click, "instant", std::nullopt, SidebarItem::apps, true},
      {"dismissed summary falls through to nothing", dismiss, "summary", std::nullopt, std::nullopt, false},
      {"dismissed alert", dismiss, "instant", std::nullopt, std::nullopt, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Cleared for each case, since a section left pending by the previous one would pass for the
    // result of this one.
    container->navigation().pending.set(std::nullopt);
    opened.clear();
    NotificationResponse r{k.action, "id-1", k.category, {}};
    if (k.app) r.userInfo["app"] = *k.app;
    bool completed = false;
    d->didReceive(r, [&] { completed = true; });
    EXPECT_FALSE(completed) << "routing happens on a later turn of the main loop";
    loop.runPending();
    EXPECT_TRUE(completed);
    EXPECT_EQ(container->navigation().pending.value(), k.section);
    EXPECT_EQ(opened.size(), k.opensMain ? 1u : 0u);
  }
  // The cases share one process control, so a single request proves that only the response naming
  // "code" led to a signal.
  ASSERT_EQ(quitterControl->requests().size(), 1u);
  EXPECT_EQ(quitterControl->requests()[0].pid, 600);
  auto state = json::decode<DrainAlertState>(*defaults.string(DrainAlertState::kDefaultsKey));
  ASSERT_TRUE(state);
  // The clock stood still during the cases, so the snooze is exactly one hour (3600 seconds) from
  // now.
  EXPECT_EQ(state->snoozedUntil, clock.now() + 3600);
  EXPECT_TRUE(container->updates().message.value()) << "the download ran as a task of its own";
}

// The quit action of a drain alert, from the offer to the click.
TEST_F(AppDelegateTest, TheQuitActionActsOnlyOnWhatTheQuitterAllows) {
  auto d = makeDelegate();
  installAction();
  d->applicationDidFinishLaunching();
  container->history().waitIdle();
  loop.runPending();

  // Posts a drain alert about `name` and answers it with the quit action as the server would: the
  // category and user info of the notification posted.
  auto offerAndClick = [&](const std::string& name, const std::function<void()>& beforeClick) {
    const DrainAlert alert{DrainAlert::App{name, 6, 0.5}, 12, 300};
    container->drainNotifier().postDrainAlert(alert, clock.now());
    loop.runPending();
    const NotificationRequest posted = notifications.posted().back();
    // Runs between the offer and the click, the gap in which the app may end or its pid change
    // hands. What was allowed when the alert was posted has to be checked again when the user
    // answers.
    if (beforeClick) beforeClick();
    container->navigation().pending.set(std::nullopt);
    opened.clear();
    notifications.respond({"quit-app", posted.identifier, posted.category, posted.userInfo});
    loop.runPending();
    return posted;
  };

  auto posted = offerAndClick("code", {});
  EXPECT_EQ(posted.category, "drain-quit:code");
  EXPECT_EQ(posted.userInfo, (NotificationUserInfo{{"app", "code"}}));
  ASSERT_EQ(quitterControl->requests().size(), 1u);
  // The request carries the complete status that runApps stored, start time 6000 included, so that
  // a different process under pid 600 can be told from the one that was looked up.
  EXPECT_EQ(quitterControl->requests()[0], (ProcessStatus{600, 400, 500, 1000, 6000}));
  EXPECT_TRUE(opened.empty()) << "asked to quit: nothing more";

  posted = offerAndClick("firefox", {});
  EXPECT_EQ(posted.category, "drain") << "another user's app is not offered";
  EXPECT_TRUE(posted.userInfo.empty());

  struct Case {
    const char* what;
    std::function<void()> beforeClick;
    std::size_t signalled;  // requests made to the process control by the click
  };
  // With 0 the lookup already fails: "code" belongs to uid 1001, or pid 600 is now "backup". With
  // 1 the lookup succeeds and the refusal comes from the process control: the start time changes
  // from 6000 to 9999 just before the signal, or the system says no.
  const Case refused[] = {
      {"the app ended and its name now runs as another user",
       [&] {
         runApps({{610, "code", "/usr/share/code/code", 1001}});
       },
       0},
      {"the app ended and its process id went to another program",
       [&] {
         runApps({{600, "backup", "/usr/bin/backup", 1000, 9000}});
       },
       0},
      {"the process id is reused between the lookup and the signal",
       [&] { quitterControl->beforeSignal([&] {
               quitterControl->set({{600, 400, 500, 1000, 9999}});
             }); }, 1},
      {"the system refuses the signal", [&] { quitterControl->setOutcome(SignalOutcome::notPermitted); }, 1},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // Puts back the processes, the hook and the outcome that the previous case changed; the offer
    // itself would fail otherwise. Requests keep adding up across cases, so they are counted from
    // before.
    runApps({{600, "code", "/usr/share/code/code", 1000}});
    quitterControl->beforeSignal({});
    quitterControl->setOutcome(SignalOutcome::sent);
    const std::size_t before = quitterControl->requests().size();
    posted = offerAndClick("code", c.beforeClick);
    EXPECT_EQ(posted.category, "drain-quit:code");
    const auto requests = quitterControl->requests();
    ASSERT_EQ(requests.size(), before + c.signalled);
    for (std::size_t i = before; i < requests.size(); ++i) EXPECT_EQ(requests[i].pid, 600);
    EXPECT_EQ(container->navigation().pending.value(), SidebarItem::apps) << "the refusal shows the apps instead";
    EXPECT_THAT(opened, ElementsAre("main"));
  }
  container->history().waitIdle();
}

TEST_F(AppDelegateTest, LowPowerResponseAsksTheHelperWhenItMay) {
  auto d = makeDelegate();
  installAction();
  d->applicationDidFinishLaunching();
  container->history().waitIdle();
  // The same two conditions as for restoring charging at termination: an enabled helper and the
  // user's consent. With both, the request goes to the helper and no window opens.
  container->charge().helper.status.set(ServiceStatus::enabled);
  container->settings().chargeConsent.set(true);
  d->didReceive({"low-power", "id", "instant", {}}, {});
  loop.runPending();
  EXPECT_EQ(helper.lowPowerRequests, 1);
  EXPECT_TRUE(opened.empty());
}

TEST_F(AppDelegateTest, ASummaryClickWhileOverviewIsPendingAnnouncesNothingButBringsTheWindowForward) {
  auto d = makeDelegate();
  installAction();
  d->applicationDidFinishLaunching();
  container->navigation().pending.set(SidebarItem::overview);
  int announced = 0;
  // Subscribed after the value is set, so the count covers the click alone. The click selects the
  // section that is already pending, which is no change and is not announced; opening the window
  // therefore must not depend on an announcement.
  auto sub = container->navigation().pending.subscribe([&](const auto&) { ++announced; });
  d->didReceive({kDefaultActionIdentifier, "id", "summary", {}}, {});
  loop.runPending();
  EXPECT_EQ(announced, 0);
  EXPECT_THAT(opened, ElementsAre("main"));
  container->history().waitIdle();
}

TEST_F(AppDelegateTest, ResponsesDoNothingWithoutALaunchedDelegate) {
  auto d = makeDelegate();
  installAction();
  // A delegate with a container exists, but it has not launched, and the static function is given
  // no delegate to act on. The response is dropped without a failure.
  AppDelegate::routeResponse("open", "drain", std::nullopt);
  EXPECT_TRUE(opened.empty());
}

TEST_F(AppDelegateTest, NotificationsShowWithSoundListAndBannerWhileActive) {
  auto d = makeDelegate();
  d->applicationDidFinishLaunching();
  EXPECT_EQ(notifications.present(NotificationRequest{}), (PresentationOptions{true, true, true}));
  container->history().waitIdle();
}

// Fallback windows -----------------------------------------------------------------------------------

TEST_F(AppDelegateTest, FallbackWindowsAreBuiltOnceAndShownAgain) {
  auto d = makeDelegate();
  container->settings().showInMenuBar.set(false);
  d->applicationDidFinishLaunching();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->id, WindowID::main);
  EXPECT_THAT(activation.events, ElementsAre("regular", "activate"));

  // Closing hides the window but the delegate keeps the object. Opening it again raises fronted
  // from 1 to 2 instead of building a second window.
  built[0]->close();
  router.open(WindowID::main);
  EXPECT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->fronted, 2);
  EXPECT_TRUE(built[0]->visible);

  // Once an action is known the scene windows open, and the fallback window is left as it is.
  installAction();
  router.open(WindowID::main);
  EXPECT_THAT(opened, ElementsAre("main"));
  EXPECT_EQ(built[0]->fronted, 2);
  container->history().waitIdle();
}

TEST_F(AppDelegateTest, ClosingTheLastVisibleFallbackWindowReturnsToAccessoryWhileTheTrayItemIsShown) {
  auto d = makeDelegate();
  d->applicationDidFinishLaunching();
  router.open(WindowID::main);
  router.open(WindowID::setup);
  ASSERT_EQ(built.size(), 2u);
  FakeWindow& main = *built[0];
  FakeWindow& setup = *built[1];
  activation.events.clear();

  main.close();
  EXPECT_TRUE(activation.events.empty()) << "the setup window is still visible";
  // The setup window's completion closes it.
  ASSERT_TRUE(setup.hooks.onDone);
  // The setup window alone is given a completion hook, as the main window has no task to finish.
  // Calling it goes through close(), so willClose runs as it would for a close by the user.
  EXPECT_FALSE(main.hooks.onDone);
  setup.hooks.onDone();
  EXPECT_FALSE(setup.visible);
  EXPECT_THAT(activation.events, ElementsAre("accessory"));

  // Without a tray item the app stays a regular application.
  activation.events.clear();
  container->settings().showInMenuBar.set(false);
  router.open(WindowID::main);
  main.close();
  EXPECT_THAT(activation.events, ElementsAre("regular", "activate"));
  container->history().waitIdle();
}

TEST_F(AppDelegateTest, NoFallbackWindowWithoutAContainer) {
  auto d = makeDelegate(false);
  d->applicationDidFinishLaunching();
  // The fallback is asked for a window, but building one takes a reference to a container. The
  // request must end before the activation policy is touched, or the app would become a regular
  // one with nothing to show.
  router.open(WindowID::main);
  EXPECT_TRUE(built.empty());
  EXPECT_TRUE(activation.events.empty());
}

}  // namespace
}  // namespace avrine::test_app_delegate
