#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/desktop_entries.h"

namespace avrine::app_naming {

// The rules that turn what is known about a process into the name of the app a user recognises.

enum class InterpreterKind { neither, scriptInterpreter, javaLauncher };

// From the executable's file name: lower-cased and cut before its first digit or ".", "java" is the
// Java launcher and node, python, ruby, perl and php are script interpreters (python3.12, Python and
// ruby2.7 included).
InterpreterKind interpreterKind(std::string_view path);

// The script, module, jar or main class an interpreter was started with. An argument that would give
// the name is used only when it looks like a path, a module or a class name (no "=", no white space,
// at most 100 characters): a secret passed on a command line must never become an app name.
std::optional<std::string> nameFromArguments(InterpreterKind kind, const std::vector<std::string>& arguments);

// tool-1.2.3.jar gives tool.
std::string jarName(std::string_view argument);
// The last "." part; a class of Gradle's gives "Gradle".
std::string mainClassName(std::string_view argument);
// The script's file name without its extension, or the folder above a generic one: web/dist/index.js
// gives web.
std::optional<std::string> scriptName(std::string_view argument);

// The outermost ".app" bundle in a path.
std::optional<std::string> bundleName(std::string_view path);

// The app a sandbox runs the process for: the Flatpak app id of an "app-flatpak-ID-N.scope" control
// group, the snap of a "snap.NAME.APP-…" one or of an executable under /snap/NAME/.
std::optional<std::string> sandboxAppName(const std::optional<std::string>& cgroup,
                                          const std::optional<std::string>& path);

// The app the user's session started the process as: the desktop app id of the "app-*.scope" (or
// "app-*.service") control group that systemd keeps for each launched app, launcher prefix removed.
std::optional<std::string> launchedAppName(const std::optional<std::string>& cgroup);
// The whole desktop app id of that control group ("org.gnome.TextEditor", "firefox"), launcher prefix
// and ".desktop" removed.
std::optional<std::string> launchedAppId(const std::optional<std::string>& cgroup);

// The executable's file name, with a version-numbered file named after its folder and a reverse-domain
// name cut to its last piece.
std::optional<std::string> executableName(std::string_view path);

// The longest name shown, in characters; a longer one is cut and ends in "…".
inline constexpr std::size_t kMaxNameCharacters = 64;

// A name as it may be shown, stored and exported: control characters (escape sequences, bells, line
// ends) and the marks that turn the direction of text are taken out, as is anything that is not UTF-8,
// spaces left at the ends are dropped, and the rest is cut at kMaxNameCharacters. Empty when nothing
// is left.
std::string displayable(std::string_view name);

// What a process is known by.
struct ProcessFacts {
  int pid = 0;
  std::optional<std::string> path;
  std::optional<std::vector<std::string>> arguments;  // read only for interpreters
  std::optional<std::string> cgroup;
  std::optional<std::string> commandName;
};

// The first rule that gives a name: interpreter arguments, own bundle or sandbox, launched app,
// executable name, command name, else "pid N"; made displayable, and "pid N" when nothing of it is.
std::string appName(const ProcessFacts& facts);

// Where appName's facts come from when they are read from the system: each is asked for only when a
// rule reaches it (the arguments only of an interpreter, the control group only when neither they nor
// a bundle give the name, the command name only when no other rule does), at most once.
struct FactSource {
  int pid = 0;
  std::function<std::optional<std::string>()> path;
  std::function<std::optional<std::vector<std::string>>()> arguments;
  std::function<std::optional<std::string>()> cgroup;
  std::function<std::optional<std::string>()> commandName;
};
std::string appName(const FactSource& source);

// The desktop entry that launches the app of a name as appName() gives it: the running app's own
// entry when its desktop id is known, else the first entry whose id, last piece of a reverse-domain
// id, window class, program, or script or class run by an interpreter in its Exec, equals the name
// (the exact spelling before one that differs in case only). The name is only ever compared, never
// made into a path.
const DesktopEntry* desktopEntryFor(const std::vector<DesktopEntry>& entries, std::string_view name,
                                    const std::optional<std::string>& runningDesktopId = std::nullopt);

}  // namespace avrine::app_naming
