/*
 * Derives the name shown for a process from its path, arguments, control group and command name,
 * and finds the desktop entry that goes with such a name. `appName` tries its rules in a fixed
 * order; a rule that finds nothing returns nullopt, which lets the next one run. The name found
 * then passes through `displayable`. `desktopEntryFor` applies the same argument rules to an
 * entry's command, so that an entry running a script or a class answers to the name its process
 * gets. It is all string work and keeps no state between calls.
 */
#include "app/sensors/app_naming.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace avrine::app_naming {

namespace {

constexpr std::array kScriptInterpreters{"node", "python", "ruby", "perl", "php"};
// Met before a script, one of these ends the search in `nameFromArguments`: what follows may be
// program text, which must not be taken for a path.
constexpr std::array kInlineCodeOptions{"-c", "-e", "--eval", "-p", "--print"};
// Options whose value is the next argument, which has to be skipped with them: `node -r
// dotenv/config tool.js` would otherwise be named "config" instead of "tool".
constexpr std::array kScriptValueOptions{"-r", "--require", "--import", "--loader", "--experimental-loader",
                                         "-W", "-X"};
constexpr std::array kJavaValueOptions{
    "-cp",           "-classpath",  "--class-path",  "-p",          "--module-path",  "--upgrade-module-path",
    "--add-modules", "--add-opens", "--add-exports", "--add-reads", "--patch-module", "--limit-modules"};
constexpr std::array kGenericScriptNames{"index", "cli",  "main", "server", "app",   "run", "start",       "__main__",
                                         "bin",   "dist", "lib",  "src",    "build", "out", "node_modules"};
constexpr std::size_t kMaxNameArgument = 100;

template <std::size_t N>
bool contains(const std::array<const char*, N>& table, std::string_view s) {
  return std::any_of(table.begin(), table.end(), [s](const char* e) { return s == e; });
}

// Empty pieces are dropped, so "/usr//bin/" gives "usr" and "bin". The pieces are views into `s`,
// whose text must outlive them.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    auto end = s.find(separator, pos);
    if (end == std::string_view::npos) end = s.size();
    if (end > pos) parts.push_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string_view lastSlashPart(std::string_view s) {
  const auto slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Empty text passes here; the callers turn an empty name into none themselves.
bool looksLikeName(std::string_view s) {
  if (s.size() > kMaxNameArgument || s.find('=') != std::string_view::npos) return false;
  return std::none_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

std::optional<std::string> nonEmpty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// True when strtod consumes the whole text, so "12", "1.5" and "1e5" all count. Leading white
// space is refused first because strtod would skip it, and the copy supplies the terminating null
// it needs.
bool isNumber(std::string_view s) {
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return false;
  const std::string text(s);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

std::string withoutScriptExtension(std::string_view name) {
  for (std::string_view ext : {".cjs", ".mjs", ".cts", ".mts", ".js", ".ts", ".py", ".rb", ".pl", ".php"})
    if (endsWith(name, ext)) return std::string(name.substr(0, name.size() - ext.size()));
  return std::string(name);
}

// systemd escapes a "-" inside a unit name's parts as "\x2d".
std::string unescapeUnitPart(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must be there; an incomplete escape is copied as it stands. With them
    // checked, stoi cannot throw and the value fits in one byte.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
      // Passes over the "x" and the two digits; the loop's own step passes over the backslash.
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A desktop app id without its ".desktop"; none when nothing that could be a name is left.
std::optional<std::string> cleanAppId(std::string id) {
  if (endsWith(id, ".desktop")) id.resize(id.size() - 8);
  if (id.empty() || !looksLikeName(id)) return std::nullopt;
  return id;
}

// The name an app id stands for: a reverse-domain id (three pieces or more) gives its last piece.

std::optional<std::string> nameOfAppId(std::string raw) {
  const auto clean = cleanAppId(std::move(raw));
  if (!clean) return std::nullopt;
  const std::string& id = *clean;
  const auto pieces = split(id, '.');
  // "org.gnome.TextEditor" gives "TextEditor", while "foo.bar" has too few pieces and stays whole.
  // A number at the end says nothing about the app, so such an id stays whole too.
  if (pieces.size() >= 3 && !isNumber(pieces.back())) return std::string(pieces.back());
  return id;
}

struct AppUnit {
  std::string launcher;  // empty when the unit names none
  std::string appId;
};

// "app[-LAUNCHER]-APPID-RANDOM.scope" or "app[-LAUNCHER]-APPID[@RANDOM].service".
std::optional<AppUnit> parseAppUnit(std::string_view unit) {
  if (!startsWith(unit, "app-")) return std::nullopt;
  std::string_view body;
  if (endsWith(unit, ".scope")) {
    // 4 is the length of "app-" and 6 that of ".scope"; the two cannot overlap, so the subtraction
    // does not wrap. "app-gnome-firefox-1234.scope" leaves "gnome-firefox-1234", and cutting at
    // the last hyphen leaves "gnome-firefox".
    body = unit.substr(4, unit.size() - 4 - 6);
    const auto dash = body.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    body = body.substr(0, dash);
  } else if (endsWith(unit, ".service")) {
    body = unit.substr(4, unit.size() - 4 - 8);
    // Without an "@", find gives npos and the whole body is kept.
    body = body.substr(0, body.find('@'));
  } else {
    return std::nullopt;
  }
  // The split comes before the unescaping: a hyphen that belongs to a name is still "\x2d" here
  // and cannot be mistaken for the separator. "flatpak-org.foo.My\x2dApp" gives the launcher
  // "flatpak" and the id "org.foo.My-App".
  const auto dash = body.find('-');
  AppUnit u;
  if (dash == std::string_view::npos) {
    u.appId = unescapeUnitPart(body);
  } else {
    u.launcher = unescapeUnitPart(body.substr(0, dash));
    u.appId = unescapeUnitPart(body.substr(dash + 1));
  }
  if (u.appId.empty()) return std::nullopt;
  return u;
}

// The path's parts with the innermost first, so that the unit nearest to the process decides. They
// are views into the caller's string.
std::vector<std::string_view> cgroupUnits(const std::optional<std::string>& cgroup) {
  if (!cgroup) return {};
  auto parts = split(*cgroup, '/');
  std::reverse(parts.begin(), parts.end());
  return parts;
}

}  // namespace

InterpreterKind interpreterKind(std::string_view path) {
  std::string name(lastSlashPart(path));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // "python3.12" becomes "python". A name that begins with a digit or a dot becomes empty and
  // matches no interpreter.
  const auto cut = std::find_if(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
  name.erase(cut, name.end());
  if (name == "java") return InterpreterKind::javaLauncher;
  if (contains(kScriptInterpreters, name)) return InterpreterKind::scriptInterpreter;
  return InterpreterKind::neither;
}

// Reads from the left until one argument decides. The list must begin after the interpreter's own
// name, since the first argument without a leading "-" is taken for the script or the main class.
std::optional<std::string> nameFromArguments(InterpreterKind kind, const std::vector<std::string>& arguments) {
  if (kind == InterpreterKind::neither) return std::nullopt;
  // When the deciding argument does not look like a name, the answer is none; the search does not
  // go on, because later arguments belong to the program being run.
  auto named = [](std::string_view argument, auto rule) -> std::optional<std::string> {
    if (!looksLikeName(argument)) return std::nullopt;
    return rule(argument);
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    const bool hasNext = i + 1 < arguments.size();
    if (kind == InterpreterKind::scriptInterpreter) {
      // The module name is kept whole: `python -m http.server` gives "http.server".
      if (a == "-m") {
        if (!hasNext) return std::nullopt;
        return named(arguments[i + 1], [](std::string_view s) { return nonEmpty(std::string(s)); });
      }
      if (contains(kInlineCodeOptions, a)) return std::nullopt;
      if (!startsWith(a, "-")) return named(a, scriptName);
      // Only the separate form needs the skip; "--require=x" is one argument, is not in the table
      // and is passed over alone. An option at the very end just ends the loop.
      if (contains(kScriptValueOptions, a)) ++i;
    } else {
      if (a == "-jar") {
        if (!hasNext) return std::nullopt;
        return named(arguments[i + 1], [](std::string_view s) { return nonEmpty(jarName(s)); });
      }
      if (a == "-m" || a == "--module") {
        if (!hasNext) return std::nullopt;
        // The value may be "module/class": "my.mod/com.foo.Main" is cut to "com.foo.Main" and then
        // to "Main".
        return named(arguments[i + 1], [](std::string_view s) { return nonEmpty(mainClassName(lastSlashPart(s))); });
      }
      // An argument that begins with "@" names a file of further arguments for the Java launcher,
      // not a class.
      if (!startsWith(a, "-") && !startsWith(a, "@"))
        return named(a, [](std::string_view s) { return nonEmpty(mainClassName(s)); });
      if (contains(kJavaValueOptions, a)) ++i;
    }
  }
  return std::nullopt;
}

std::string jarName(std::string_view argument) {
  std::string_view name = lastSlashPart(argument);
  if (endsWith(argument, ".jar")) name.remove_suffix(std::min<std::size_t>(4, name.size()));
  // A version suffix: a hyphen and a digit, then only word characters, dots and hyphens to the end.
  auto versionChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '-'; };
  // "log4j-core-2.17.1" passes the hyphen before "core", as no digit follows it, and is cut at the
  // next one to "log4j-core". "tool-1.0+x" stays whole because "+" is no version character.
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] != '-' || !std::isdigit(static_cast<unsigned char>(name[i + 1]))) continue;
    if (std::all_of(name.begin() + static_cast<long>(i) + 2, name.end(), versionChar))
      return std::string(name.substr(0, i));
  }
  return std::string(name);
}

std::string mainClassName(std::string_view argument) {
  if (startsWith(argument, "org.gradle.")) return "Gradle";
  const auto dot = argument.rfind('.');
  return std::string(dot == std::string_view::npos ? argument : argument.substr(dot + 1));
}

std::optional<std::string> scriptName(std::string_view argument) {
  auto parts = split(argument, '/');
  if (parts.empty()) return std::nullopt;
  std::string name = withoutScriptExtension(parts.back());
  parts.pop_back();
  // Climbs one folder at a time: "/opt/tool/src/main.py" goes from "main" to "src" to "tool". When
  // the folders run out the generic name stays, so a bare "index.js" gives "index".
  while (contains(kGenericScriptNames, name) && !parts.empty()) {
    name = std::string(parts.back());
    parts.pop_back();
  }
  return nonEmpty(std::move(name));
}

std::optional<std::string> bundleName(std::string_view path) {
  // The first match is the outermost bundle, so a helper in
  // "/Applications/Foo.app/Contents/Bar.app/" is named "Foo". A slash must come before the
  // bundle's name.
  const auto app = path.find(".app/");
  if (app == std::string_view::npos) return std::nullopt;
  const auto slash = path.rfind('/', app);
  if (slash == std::string_view::npos) return std::nullopt;
  return nonEmpty(std::string(path.substr(slash + 1, app - slash - 1)));
}

std::optional<std::string> sandboxAppName(const std::optional<std::string>& cgroup,
                                          const std::optional<std::string>& path) {
  for (std::string_view unit : cgroupUnits(cgroup)) {
    // The first Flatpak unit settles the answer, even when its id yields no name.
    if (auto u = parseAppUnit(unit); u && u->launcher == "flatpak") return nameOfAppId(u->appId);
    if (startsWith(unit, "snap.")) {
      // "snap.firefox.firefox-1.scope" has the snap's name as its second piece.
      const auto pieces = split(unit, '.');
      if (pieces.size() >= 3) return nameOfAppId(std::string(pieces[1]));
    }
  }
  if (path && startsWith(*path, "/snap/")) {
    const auto parts = split(*path, '/');
    if (parts.size() >= 3) return nameOfAppId(std::string(parts[1]));
  }
  return std::nullopt;
}

std::optional<std::string> launchedAppName(const std::optional<std::string>& cgroup) {
  for (std::string_view unit : cgroupUnits(cgroup)) {
    if (auto u = parseAppUnit(unit)) return nameOfAppId(u->appId);
  }
  return std::nullopt;
}

// Unlike `launchedAppName`, this keeps a reverse-domain id whole.
std::optional<std::string> launchedAppId(const std::optional<std::string>& cgroup) {
  for (std::string_view unit : cgroupUnits(cgroup)) {
    if (auto u = parseAppUnit(unit)) return cleanAppId(u->appId);
  }
  return std::nullopt;
}

std::optional<std::string> executableName(std::string_view path) {
  const auto parts = split(path, '/');
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  const bool version =
      std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
  if (version) {
    // Starts at the folder above the file and climbs; the test before the decrement keeps the
    // unsigned index from wrapping. "/opt/tool/versions/1.2.3" gives "tool".
    for (std::size_t i = parts.size() - 1; i-- > 0;) {
      if (parts[i] != "versions") continue;
      if (i >= 1) return std::string(parts[i - 1]);
      break;
    }
    // With no usable "versions" folder the parent names the file: "/opt/tool/1.2.3" gives "tool".
    return std::string(parts.size() >= 2 ? parts[parts.size() - 2] : last);
  }
  if (last.find(' ') == std::string_view::npos) {
    const auto pieces = split(last, '.');
    if (pieces.size() >= 3 && !isNumber(pieces.back())) return std::string(pieces.back());
  }
  return std::string(last);
}

std::string displayable(std::string_view name) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    // The lead byte tells the length of the UTF-8 sequence; 0 marks a byte that cannot begin one.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x06 ? 2
                               : (lead >> 4) == 0x0e ? 3
                               : (lead >> 3) == 0x1e ? 4
                                                     : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    bool valid = length != 0 && i + length <= name.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      valid = (next & 0xc0) == 0x80;
      // Each continuation byte adds six bits: 0xc3 0xa9 starts as 3 and becomes 3 * 64 + 0x29 =
      // 0xe9.
      c = (c << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point are no characters either.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && c >= kSmallest[length] && c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff);
    if (!valid) {
      // Only one byte is dropped, so that a good character right after a broken sequence is still
      // read.
      ++i;
      continue;
    }
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    const bool directional = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
                             (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
    if (!control && !directional) {
      // Reached only when one more character would be shown, so a name of exactly 64 stays uncut.
      // Characters taken out do not count.
      if (characters == kMaxNameCharacters) {
        out += "\u2026";
        break;
      }
      out.append(name.substr(i, length));
      ++characters;
    }
    i += length;
  }
  // Spaces left at either end by what was taken out.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string appName(const FactSource& source) {
  const auto path = source.path();
  const auto name = [&]() -> std::optional<std::string> {
    if (path) {
      // An interpreter whose arguments give no name falls through to the later rules, and may end
      // up under its own file name.
      if (const auto kind = interpreterKind(*path); kind != InterpreterKind::neither)
        if (const auto arguments = source.arguments())
          if (auto name = nameFromArguments(kind, *arguments)) return name;
      if (auto name = bundleName(*path)) return name;
    }
    // Read once here and shared by the next two rules; a sandbox is tried first because it is the
    // more specific.
    const auto cgroup = source.cgroup();
    if (auto name = sandboxAppName(cgroup, path)) return name;
    if (auto name = launchedAppName(cgroup)) return name;
    if (path && !path->empty())
      if (auto name = executableName(*path)) return name;
    if (auto name = source.commandName(); name && !name->empty()) return name;
    return std::nullopt;
  }();
  // When nothing of the name can be shown, the pid is used at once; the remaining rules are not
  // tried.
  if (name)
    if (auto shown = displayable(*name); !shown.empty()) return shown;
  return "pid " + std::to_string(source.pid);
}

std::string appName(const ProcessFacts& facts) {
  // The getters hold `facts` by reference, which is enough because the source lives only for this
  // call.
  return appName(FactSource{facts.pid, [&] { return facts.path; }, [&] { return facts.arguments; },
                            [&] { return facts.cgroup; }, [&] { return facts.commandName; }});
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, or std::equal could read past the end of `b`. The casts matter
  // because tolower is undefined for negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Programs that only start the app an entry is for: a process of theirs is not that app.
bool launcherProgram(std::string_view program) {
  static constexpr std::array<std::string_view, 6> kLaunchers = {"flatpak", "snap", "sh", "bash", "env", "pkexec"};
  return std::find(kLaunchers.begin(), kLaunchers.end(), program) != kLaunchers.end();
}

// What an entry answers to: its id, the id's last piece when it is reverse-domain, the window class,
// the program (unless it is an interpreter or a launcher), and the name an interpreter's arguments give.
std::vector<std::string> entryKeys(const DesktopEntry& e) {
  // Some keys may be empty, such as the window class of an entry without one; `desktopEntryFor`
  // skips those.
  std::vector<std::string> keys{e.id, e.startupWMClass};
  // Two dots mean three pieces, the same threshold as in `nameOfAppId`, so "TextEditor" finds
  // "org.gnome.TextEditor".
  if (std::count(e.id.begin(), e.id.end(), '.') >= 2) keys.push_back(e.id.substr(e.id.rfind('.') + 1));
  const InterpreterKind kind = interpreterKind(e.program);
  if (kind == InterpreterKind::neither && !launcherProgram(e.program)) keys.push_back(e.program);
  if (auto fromArguments = nameFromArguments(kind, e.arguments)) keys.push_back(*fromArguments);
  return keys;
}

}  // namespace

const DesktopEntry* desktopEntryFor(const std::vector<DesktopEntry>& entries, std::string_view name,
                                    const std::optional<std::string>& runningDesktopId) {
  // An id that matches no entry is no failure: the search goes on by name. The pointer returned
  // points into `entries` and is valid only while that vector is unchanged.
  if (runningDesktopId)
    for (const auto& e : entries)
      if (e.id == *runningDesktopId) return &e;
  if (name.empty()) return nullptr;
  std::vector<std::vector<std::string>> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(entryKeys(e));
  // The exact pass covers all entries before the looser one starts, so for "code" a later entry
  // with the key "code" wins over an earlier one with "Code".
  for (bool exact : {true, false})
    for (std::size_t i = 0; i < entries.size(); ++i)
      for (const auto& key : keys[i])
        if (!key.empty() && (exact ? key == name : equalsIgnoringCase(key, name))) return &entries[i];
  return nullptr;
}

}  // namespace avrine::app_naming
