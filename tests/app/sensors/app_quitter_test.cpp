/*
 * Checks which running apps may be asked to quit and what comes of asking. The first test calls
 * AppQuitter::match on hand-made records; the others run a whole AppQuitter on a scripted process
 * table, which gives paths, cgroups and names, and a scripted control, which gives parents,
 * sessions, users and start times. Both fakes must describe the same pids, as a lookup draws on
 * both. A quit looks the app up and then sends its request through the control, and the tests read
 * the recorded requests and the captured log.
 */
#include "app/sensors/app_quitter.h"

#include <gtest/gtest.h>

#include "platform/log/log_sinks.h"

namespace avrine::test_app_quitter {
namespace {

std::string scope(const std::string& unit) { return "/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit; }

// The defaults describe a regular app that still runs, so a row spells out the two flags only when
// it tests one of them.
RunningAppInfo info(std::optional<std::string> name, std::optional<std::string> bundleName,
                    std::optional<std::string> bundleID, bool regular = true, bool terminated = false) {
  return {std::move(name), std::move(bundleName), std::move(bundleID), regular, terminated};
}

TEST(AppQuitterMatch, Rules) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<RunningAppInfo> list;
    std::optional<std::string> own;
    std::optional<std::size_t> expected;  // index into list
  };
  // The own id also covers ids that continue it after a dot: with "avrine", the id
  // "avrine.widgets" is left out but "avrinex" is found. Without an own id nothing is held back on
  // that ground, and "avrine" itself matches.
  const std::vector<Case> cases = {
      {"by name", "firefox", {info("firefox", std::nullopt, "firefox")}, "avrine", 0},
      {"by bundle name when the measured name differs",
       "TextEditor",
       {info("gnome-text-editor", "TextEditor", "org.gnome.TextEditor")},
       "avrine",
       0},
      {"names are case-sensitive", "Firefox", {info("firefox", std::nullopt, "firefox")}, "avrine", std::nullopt},
      {"a helper is not an app", "firefox", {info("firefox", std::nullopt, "firefox", false)}, "avrine", std::nullopt},
      {"an ended app", "firefox", {info("firefox", std::nullopt, "firefox", true, true)}, "avrine", std::nullopt},
      {"no bundle id", "rsync", {info("rsync", std::nullopt, std::nullopt)}, "avrine", std::nullopt},
      {"this app", "avrine", {info("avrine", std::nullopt, "avrine")}, "avrine", std::nullopt},
      {"this app's sub-id", "widgets", {info("widgets", std::nullopt, "avrine.widgets")}, "avrine", std::nullopt},
      {"same letters without the dot", "avrinex", {info("avrinex", std::nullopt, "avrinex")}, "avrine", 0},
      {"own id unknown", "avrine", {info("avrine", std::nullopt, "avrine")}, std::nullopt, 0},
      {"the desktop's shell", "gnome-shell", {info("gnome-shell", "Shell", "org.gnome.Shell")}, "avrine", std::nullopt},
      {"first of two identical records",
       "code",
       {info("code", std::nullopt, "code", false), info("code", std::nullopt, "code"),
        info("code", std::nullopt, "code")},
       "avrine",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = AppQuitter::match(c.name, c.list, c.own);
    // An assertion, because the lines below dereference both optionals. It also ends the test at
    // the first row that fails.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      // The comparison is by value, and records 1 and 2 of the last row are equal. What that row
      // shows is that record 0, a helper of the same name, is passed over.
      EXPECT_EQ(*found, c.list[*c.expected]);
    }
  }
}

// The user's session: a service manager, a session leader, an editor with a helper, a flatpak, a
// terminal script, this app, and another user's browser.
class AppQuitterTest : public ::testing::Test {
 protected:
  AppQuitterTest() {
    Logger::setSink(log);
    // Pid 700 is the avrine process added below, so the quitter can meet its own process in the
    // list.
    table.setOwnPid(700);
    std::vector<ScriptedProcess> processes;
    auto add = [&](int pid, std::string path, std::string cgroup, std::string name) {
      ScriptedProcess p;
      p.pid = pid;
      p.usage = {static_cast<std::uint64_t>(pid) * 10, 0};
      p.path = std::move(path);
      p.cgroup = std::move(cgroup);
      p.name = std::move(name);
      processes.push_back(std::move(p));
    };
    add(1, "/usr/lib/systemd/systemd", "/init.scope", "systemd");
    add(400, "/usr/lib/systemd/systemd", "/user.slice/user-1000.slice/user@1000.service/init.scope", "systemd");
    add(500, "/usr/bin/gnome-session", scope("session.slice/gnome-session.service"), "gnome-session");
    add(600, "/usr/share/code/code", scope("app-gnome-code-600.scope"), "code");
    // Shares path and scope with 600, so only the parent given in the statuses below tells the
    // helper from the app.
    add(610, "/usr/share/code/code", scope("app-gnome-code-600.scope"), "code");
    add(620, "/app/bin/chat", scope("app-flatpak-org.example.Chat-620.scope"), "chat");
    add(630, "/usr/bin/rsync", scope("vte-spawn-1.scope"), "rsync");
    add(700, "/usr/bin/avrine", scope("app-gnome-avrine-700.scope"), "avrine");
    add(800, "/usr/lib/firefox/firefox", "/user.slice/user-1001.slice/app-gnome-firefox-800.scope", "firefox");
    table.set(processes);
    // Columns are pid, parent, session, user and start time. 400, 500 and 800 lead their own
    // sessions, as session equals pid; 610 has 600 as its parent, which makes 600 the top process
    // of the editor.
    const std::vector<ProcessStatus> statuses = {
        {1, 0, 1, 0, 10},
        {400, 1, 400, 1000, 4000},
        {500, 400, 500, 1000, 5000},
        {600, 400, 500, 1000, 6000},
        {610, 600, 500, 1000, 6100},
        {620, 400, 500, 1000, 6200},
        {630, 500, 500, 1000, 6300},
        {700, 400, 500, 1000, 7000},
        {800, 1, 800, 1001, 8000},
    };
    control.set(statuses);
    control.setOwnUid(1000);
  }
  // The sink is shared by the whole test program, so it is taken out again before the next test
  // logs.
  ~AppQuitterTest() override { Logger::setSink(nullptr); }

  std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
  ScriptedProcessTable table;
  ScriptedProcessControl control;
  // Declared after the two fakes it is given, so it is built after them and destroyed before them.
  AppQuitter quitter{table, control, "avrine"};
};

TEST_F(AppQuitterTest, OffersOnlyTheUsersOwnApps) {
  struct Case {
    const char* name;
    std::optional<int> pid;
  };
  const std::vector<Case> cases = {
      {"code", 600},                    // the top process, not its helper
      {"Chat", 620},                    // a flatpak by its app id's name
      {"rsync", std::nullopt},          // started from a terminal: not an app
      {"avrine", std::nullopt},         // this app
      {"firefox", std::nullopt},        // another user's
      {"systemd", std::nullopt},        // process 1 and the user's service manager (a session leader)
      {"gnome-session", std::nullopt},  // the session leader
      {"../code", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto app = quitter.runningApp(c.name);
    ASSERT_EQ(app.has_value(), c.pid.has_value());
    if (app) {
      EXPECT_EQ(app->process.pid, *c.pid);
    }
  }
  const auto chat = quitter.runningApp("Chat");
  ASSERT_TRUE(chat);
  // The id comes from the scope: app-flatpak-org.example.Chat-620.scope without the launcher
  // prefix and the final pid. The name "Chat" is its last part; the executable is called chat.
  EXPECT_EQ(chat->info.bundleID, "org.example.Chat");
}

TEST_F(AppQuitterTest, QuitSignalsTheProcessFoundAndLogs) {
  EXPECT_EQ(quitter.quitApp("code"), QuitResult::asked);
  ASSERT_EQ(control.requests().size(), 1u);
  // The request carries the full status seen at lookup and not just the pid, because the start
  // time, here 6000, is what tells this process from a later one with the same pid.
  EXPECT_EQ(control.requests()[0], (ProcessStatus{600, 400, 500, 1000, 6000}));
  EXPECT_TRUE(log->contains("quit code: asked"));
}

TEST_F(AppQuitterTest, NothingToQuitSendsNothing) {
  // Both apps are running, but one belongs to user 1001 and the other is this app. They are turned
  // down at lookup, so the control never hears of them.
  EXPECT_FALSE(quitter.quit("firefox"));
  EXPECT_FALSE(quitter.quit("avrine"));
  EXPECT_TRUE(control.requests().empty());
  EXPECT_TRUE(log->contains("quit firefox: not possible"));
}

TEST_F(AppQuitterTest, AProcessIdReusedBeforeTheSignalIsLeftAlone) {
  // Between the lookup and the signal the editor ends and its id goes to a new process.
  control.beforeSignal([this] { control.set({{600, 400, 500, 1000, 9999}}); });
  EXPECT_EQ(quitter.quitApp("code"), QuitResult::notFound);
  // The request went out and was recorded; it failed because the status it carried has start time
  // 6000 while pid 600 now has 9999. The identity is therefore compared at the moment of the
  // signal.
  EXPECT_EQ(control.requests().size(), 1u);
  EXPECT_TRUE(log->contains("quit code: not possible"));
}

TEST_F(AppQuitterTest, ARefusedSignalIsReportedAsRefused) {
  // Both outcomes end in the same result, so a caller cannot tell a lack of permission from
  // another failure.
  for (auto outcome : {SignalOutcome::notPermitted, SignalOutcome::failed}) {
    control.setOutcome(outcome);
    EXPECT_EQ(quitter.quitApp("Chat"), QuitResult::refused);
  }
  EXPECT_TRUE(log->contains("quit Chat: not possible"));
}

TEST_F(AppQuitterTest, AnUnreadableProcessListOffersNothing) {
  // nullopt means that the list could not be read, which differs from an empty list. The control
  // still knows pid 600, but its statuses alone offer no app.
  table.set(std::nullopt);
  EXPECT_TRUE(quitter.runningApps().empty());
  EXPECT_EQ(quitter.quitApp("code"), QuitResult::notFound);
}

}  // namespace
}  // namespace avrine::test_app_quitter
