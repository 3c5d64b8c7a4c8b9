/*
 * Feeds made-up process facts (path, arguments, cgroup, command name) to appName and compares the
 * exact display name. The tables fix the order in which the naming rules apply, what is stripped
 * or cut for display, and the last fallback, the pid. interpreterKind and nameFromArguments are
 * also called directly, for the inputs in which they recognise nothing. The last test passes
 * appName's result on to desktopEntryFor, so a changed naming rule can break entry matching even
 * if the matcher stays as it is. Cases share no state, so rows can be added or moved freely.
 */
#include "app/sensors/app_naming.h"

#include <gtest/gtest.h>

namespace avrine::app_naming::test_app_naming {
namespace {

// Rows are aggregate-initialised, so the field order is part of each table. A bare {} leaves an
// optional without a value; std::string() instead gives a command name that is present but empty,
// and that row still expects the pid.
struct NamingCase {
  const char* what;
  std::optional<std::string> path;
  std::optional<std::vector<std::string>> arguments;
  std::optional<std::string> cgroup;
  std::optional<std::string> commandName;
  std::string expected;
};

// Puts a unit under the app.slice of user 1000, so the rows differ only in the unit name that the
// launched-app rule has to read.
std::string scope(const std::string& unit) { return "/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit; }

// Rows that fill several facts fix the precedence. A script or module name comes first, then the
// launched app's unit, then the executable: python3 with "-c x" in a Lollypop scope gives
// Lollypop, while cargo in a vte-spawn scope stays cargo. In
// app-gnome-xdg\x2duser\x2ddirs-2011.scope the launcher prefix and the final number go and \x2d
// becomes a dash, which leaves xdg-user-dirs.
TEST(AppNamingTest, NamesProcessesByTheFirstRuleThatGivesOne) {
  // The text after -c is a whole program, not a script path. It must not become a name, so its row
  // expects python3.
  const std::string inline_code = "import os; print(os.environ)";
  const std::vector<NamingCase> cases = {
      {"helper inside an app bundle",
       "/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo Helper",
       {},
       {},
       {},
       "Foo"},
      {"script under a generic folder",
       "/usr/bin/node",
       std::vector<std::string>{"proj/web/dist/index.js"},
       {},
       {},
       "web"},
      {"script with value options first",
       "/usr/bin/node",
       std::vector<std::string>{"--require", "ts-node/register", "tools/migrate.ts"},
       {},
       {},
       "migrate"},
      {"python module", "/usr/bin/python3.11", std::vector<std::string>{"-m", "tools.report"}, {}, {}, "tools.report"},
      {"inline code falls through to the executable",
       "/usr/bin/python3",
       std::vector<std::string>{"-c", inline_code},
       {},
       {},
       "python3"},
      {"inline code falls through to the launched app",
       "/usr/bin/python3",
       std::vector<std::string>{"-c", "x"},
       scope("app-gnome-org.gnome.Lollypop-77.scope"),
       {},
       "Lollypop"},
      {"ruby with a version in its name", "/usr/bin/ruby2.7", std::vector<std::string>{"bin/rails"}, {}, {}, "rails"},
      {"Java main class after a class path",
       "/usr/lib/jvm/java-17/bin/java",
       std::vector<std::string>{"-cp", "lib/*:classes", "com.example.Main"},
       {},
       {},
       "Main"},
      {"jar with a version",
       "/usr/bin/java",
       std::vector<std::string>{"-Xmx2g", "-jar", "/opt/tool-1.2.3.jar"},
       {},
       {},
       "tool"},
      {"Gradle daemon",
       "/usr/bin/java",
       std::vector<std::string>{"org.gradle.launcher.daemon.bootstrap.GradleDaemon"},
       {},
       {},
       "Gradle"},
      {"Java module",
       "/usr/bin/java",
       std::vector<std::string>{"-m", "com.example.app/com.example.app.Launcher"},
       {},
       {},
       "Launcher"},
      {"versions folder", "/opt/mytool/versions/1.0.3", {}, {}, {}, "mytool"},
      {"version file without a versions folder", "/opt/runtime/18.2.0", {}, {}, {}, "runtime"},
      {"reverse-domain executable", "/usr/libexec/com.example.agent", {}, {}, {}, "agent"},
      {"dotted name ending in a number", "/usr/bin/tool.1.2", {}, {}, {}, "tool.1.2"},
      {"no path, no command name", {}, {}, {}, std::string(), "pid 4242"},
      {"no path: the command name", {}, {}, {}, std::string("kworker/0:1"), "kworker/0:1"},
      {"Flatpak app", "/app/bin/chat", {}, scope("app-flatpak-org.example.Chat-1522.scope"), {}, "Chat"},
      {"Snap app",
       "/snap/firefox/4259/usr/lib/firefox/firefox",
       {},
       scope("snap.firefox.firefox-9d3f.scope"),
       {},
       "firefox"},
      {"launched app scope", "/usr/lib/firefox/firefox", {}, scope("app-gnome-firefox-1404.scope"), {}, "firefox"},
      {"launched app with an escaped dash",
       "/usr/bin/xdg-user-dirs-update",
       {},
       scope("app-gnome-xdg\\x2duser\\x2ddirs-2011.scope"),
       {},
       "xdg-user-dirs"},
      {"launched app service without a launcher",
       "/usr/bin/konsole",
       {},
       scope("app-org.kde.konsole@3c4a.service"),
       {},
       "konsole"},
      {"a terminal tab is not an app", "/usr/bin/cargo", {}, scope("vte-spawn-1.scope"), {}, "cargo"},
      // A secret on the command line never becomes a name.
      {"script argument with =", "/usr/bin/node", std::vector<std::string>{"token=s3cr3t"}, {}, {}, "node"},
      {"module with a space", "/usr/bin/python3", std::vector<std::string>{"-m", "pass word"}, {}, {}, "python3"},
      {"overlong class name", "/usr/bin/java", std::vector<std::string>{std::string(101, 'k')}, {}, {}, "java"},
      {"class name of 100 characters, cut for showing",
       "/usr/bin/java",
       std::vector<std::string>{std::string(100, 'k')},
       {},
       {},
       std::string(64, 'k') + "\u2026"},
  };
  // Two lengths meet in the last rows: a class name of 101 characters is rejected and the
  // executable is used, while one of 100 is accepted and only then cut to 64 characters plus an
  // ellipsis.
  for (const auto& c : cases) {
    ProcessFacts facts{4242, c.path, c.arguments, c.cgroup, c.commandName};
    EXPECT_EQ(appName(facts), c.expected) << c.what;
  }
}

// A process names itself: whatever it puts in its name must reach the Apps page, the history, the
// export and the widgets as plain text of a bounded length.
TEST(AppNamingTest, NamesAreMadeDisplayable) {
  // Characters are removed one by one and escape sequences are not parsed, so "[2J" stays once its
  // escape is gone. Some literals are split because a hex escape takes in each hex digit that
  // follows: "\x85b" would be read as one escape. The "not UTF-8" row holds a stray byte, a
  // cut-off sequence, an encoded surrogate and an overlong form; the bracket after the cut-off
  // lead byte has to survive, giving "caf(e".
  const std::vector<NamingCase> cases = {
      {"escape sequences and a bell", {}, {}, {}, "\x1b[2J\x1b]0;owned\x07top", "[2J]0;ownedtop"},
      {"line ends in an executable's name", "/tmp/two\nlines\r", {}, {}, {}, "twolines"},
      {"turned around", {}, {}, {}, "\u202Egnp.exe\u202C", "gnp.exe"},
      {"isolates and marks", {}, {}, {}, "\u2067a\u200Fb\u2069\u061C", "ab"},
      {"C1 controls and DEL",
       {},
       {},
       {},
       "a\xc2\x85"
       "b\xc2\x9b"
       "c\x7f",
       "abc"},
      {"not UTF-8",
       {},
       {},
       {},
       "caf\xff\xc3(\xed\xa0\x80\xc0\xaf"
       "e",
       "caf(e"},
      {"other scripts stay", {}, {}, {}, "M\u00e9tronome \u65e5\u672c", "M\u00e9tronome \u65e5\u672c"},
      {"250 characters", {}, {}, {}, std::string(250, 'n'), std::string(64, 'n') + "\u2026"},
      {"64 characters stay whole", {}, {}, {}, std::string(64, 'n'), std::string(64, 'n')},
      {"64 characters of two bytes",
       {},
       {},
       {},
       [] {
         // The limit counts characters, not bytes: 70 of these take 140 bytes, and the expected
         // name keeps 64 of them, 128 bytes, before the ellipsis. A byte limit of 64 would leave
         // only 32.
         std::string s;
         for (int i = 0; i < 70; ++i) s += "\u00e9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\u00e9";
         return s + "\u2026";
       }()},
      {"spaces left at the ends", {}, {}, {}, "\x1b  name \x07", "name"},
      {"nothing left", {}, {}, {}, "\x1b\x07\u202E", "pid 4242"},
  };
  for (const auto& c : cases) {
    ProcessFacts facts{4242, c.path, c.arguments, c.cgroup, c.commandName};
    EXPECT_EQ(appName(facts), c.expected) << c.what;
  }
}

// A version after the name and a capital letter make no difference, but further letters do: nodejs
// is not taken for node.
TEST(AppNamingTest, InterpreterKinds) {
  EXPECT_EQ(interpreterKind("/usr/bin/python3.12"), InterpreterKind::scriptInterpreter);
  EXPECT_EQ(interpreterKind("/opt/Python"), InterpreterKind::scriptInterpreter);
  EXPECT_EQ(interpreterKind("/usr/bin/ruby2.7"), InterpreterKind::scriptInterpreter);
  EXPECT_EQ(interpreterKind("/usr/bin/java"), InterpreterKind::javaLauncher);
  EXPECT_EQ(interpreterKind("/usr/bin/nodejs"), InterpreterKind::neither);
  EXPECT_EQ(interpreterKind("bash"), InterpreterKind::neither);
}

// nullopt is what lets appName go on to its next rule. A trailing -m or -jar has no value to read,
// so the lookup must also stop at the end of the list.
TEST(AppNamingTest, ArgumentsThatGiveNoName) {
  EXPECT_EQ(nameFromArguments(InterpreterKind::scriptInterpreter, {"-m"}), std::nullopt);
  EXPECT_EQ(nameFromArguments(InterpreterKind::scriptInterpreter, {"-e", "1"}), std::nullopt);
  EXPECT_EQ(nameFromArguments(InterpreterKind::javaLauncher, {"-jar"}), std::nullopt);
  // The argument file is not a class, and x belongs to -cp, so no main class is left. In the table
  // above com.example.Main follows the class path's value and gives Main.
  EXPECT_EQ(nameFromArguments(InterpreterKind::javaLauncher, {"@argfile", "-cp", "x"}), std::nullopt);
  EXPECT_EQ(nameFromArguments(InterpreterKind::scriptInterpreter, {"/"}), std::nullopt);
}

}  // namespace
}  // namespace avrine::app_naming::test_app_naming

namespace avrine::app_naming::test_app_naming {
namespace {

// A process, named by the rules above, finds the desktop entry that launched it; an app the entries
// do not know keeps the name the rules gave.
TEST(DesktopEntryMatchTest, AProcessFindsTheEntryThatLaunchesIt) {
  // Two entries start through a shared program, flatpak and python3, and name the real app in
  // their arguments. They are the bait for the rows in which a bare flatpak or python3 process
  // must find no entry.
  const std::vector<DesktopEntry> entries = {
      {"org.mozilla.firefox", "Firefox", {{"de", "Firefox-Browser"}}, "org.mozilla.firefox", "flatpak",
       {"run", "--branch=stable", "org.mozilla.firefox"}, ""},
      {"org.gnome.TextEditor", "Text Editor", {{"de", "Texteditor"}}, "org.gnome.TextEditor", "gnome-text-editor",
       {}, ""},
      {"us.zoom.Zoom", "Zoom", {}, "Zoom", "zoom-launcher", {}, "zoom"},
      {"diffview", "Diff Viewer", {}, "diffview", "python3", {"/usr/share/diffview/diffview.py", "--new"}, ""},
      {"code", "Visual Studio Code", {}, "vscode", "code", {}, "Code"},
  };
  struct Case {
    const char* what;
    ProcessFacts facts;
    const char* name;                    // what the naming rules give
    std::optional<std::string> entryId;  // the entry found for it
  };
  const Case cases[] = {
      {"a Flatpak app",
       {1, "/app/lib/firefox/firefox", {}, scope("app-flatpak-org.mozilla.firefox-2841.scope"), "firefox"},
       "firefox",
       "org.mozilla.firefox"},
      {"an app the session launched in an app-*.scope",
       {2, "/usr/bin/gnome-text-editor", {}, scope("app-gnome-org.gnome.TextEditor-5120.scope"), {}},
       "TextEditor",
       "org.gnome.TextEditor"},
      {"the window class names the executable",
       {3, "/opt/zoom/zoom", {}, {}, {}},
       "zoom",
       "us.zoom.Zoom"},
      {"an interpreter running the script its Exec names, with arguments",
       {4, "/usr/bin/python3", std::vector<std::string>{"/usr/share/diffview/diffview.py", "left.txt"}, {}, {}},
       "diffview",
       "diffview"},
      {"the program, with the exact spelling before another case",
       {5, "/usr/share/code/code", {}, {}, {}},
       "code",
       "code"},
      {"no entry: the naming rules' name stays", {6, "/usr/bin/pipewire", {}, {}, {}}, "pipewire", std::nullopt},
      {"no entry for a name that is a path", {7, {}, {}, {}, "../code"}, "../code", std::nullopt},
      {"an interpreter running no script is not the app an entry runs with it",
       {8, "/usr/bin/python3", std::vector<std::string>{"-i"}, {}, {}},
       "python3",
       std::nullopt},
      {"a launcher is not the app it started", {9, "/usr/bin/flatpak", {}, {}, {}}, "flatpak", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(appName(c.facts), c.name);
    // The lookup uses the computed name, not c.name, so naming and matching are tested as one
    // chain.
    const DesktopEntry* entry = desktopEntryFor(entries, appName(c.facts));
    // A null result is turned into nullopt, so one comparison covers both a wrong entry and an
    // unexpected one.
    EXPECT_EQ(entry ? std::optional(entry->id) : std::nullopt, c.entryId);
  }
  // The running app's own entry decides over any name, and a name differing in case only matches last.
  EXPECT_EQ(desktopEntryFor(entries, "editor", std::string("org.gnome.TextEditor"))->id, "org.gnome.TextEditor");
  EXPECT_EQ(desktopEntryFor(entries, "CODE")->id, "code");
  EXPECT_EQ(desktopEntryFor(entries, ""), nullptr);
}

}  // namespace
}  // namespace avrine::app_naming::test_app_naming
