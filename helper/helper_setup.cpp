#include "helper/helper_setup.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "helper/helper_unit_template.h"
#include "platform/files/path_text.h"
#include "platform/files/replace.h"

namespace avrine {

namespace {

// The first line of a unit a build-folder install writes: removal takes away only such a unit.
constexpr std::string_view kBuildFolderMark = "# Installed by Avrine from a build folder.\n";

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// A path as one word of a unit's command line: quoted, with systemd's specifiers and variables escaped.
std::optional<std::string> unitWord(const std::filesystem::path& p) {
  const std::string s = p.string();
  if (!p.is_absolute() || unusablePathCharacter(s, true)) return std::nullopt;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

std::optional<std::string> contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path under(const std::filesystem::path& root, const std::filesystem::path& p) {
  return root / p.relative_path();
}

std::optional<std::string> systemctl(ChildProcessRunner& runner, const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments) {
  const ChildOutcome outcome = runner.run(program.string(), arguments, INFINITY);
  if (!outcome.started) return "cannot run " + program.string() + ": " + outcome.launchError;
  if (outcome.status != 0) {
    std::string line = program.string();
    for (const auto& a : arguments) line += " " + a;
    return line + " failed (status " + std::to_string(outcome.status) + ")";
  }
  return std::nullopt;
}

bool isEmptyFolder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) && std::filesystem::is_empty(p, ec) && !ec;
}

}  // namespace

std::optional<std::string> helperUnitText(const std::filesystem::path& helper, const std::filesystem::path& app,
                                          bool buildFolder) {
  const auto helperWord = unitWord(helper);
  const auto appWord = unitWord(app);
  if (!helperWord || !appWord) return std::nullopt;
  std::string text = kHelperUnitTemplate;
  replaceAll(text, "@AVRINE_HELPER_PATH@", *helperWord);
  replaceAll(text, "@AVRINE_APP_PATH@", *appWord);
  // An app built in a home folder must stay visible for the peer check, read-only.
  replaceAll(text, "@AVRINE_PROTECT_HOME@", buildFolder ? "read-only" : "yes");
  return buildFolder ? std::string(kBuildFolderMark) + text : text;
}

std::string allowedUserDropIn(uid_t uid) {
  return "[Service]\nEnvironment=AVRINE_HELPER_ALLOWED_UID=" + std::to_string(uid) + "\n";
}

std::filesystem::path allowedUserDropInPath(const HelperLayout& layout) {
  return layout.unitDirectory / (layout.unitName + ".d") / "allowed-user.conf";
}

std::optional<HelperInstallPlan> planHelperInstall(HelperInstallKind kind, const HelperLayout& layout,
                                                   const std::filesystem::path& self, const std::filesystem::path& app,
                                                   uid_t uid) {
  HelperInstallPlan plan;
  if (kind == HelperInstallKind::buildFolder) {
    const auto unit = helperUnitText(layout.buildFolderHelper, app, true);
    if (!unit || !self.is_absolute()) return std::nullopt;
    plan.files.push_back({layout.buildFolderHelper, {}, self, 0755});
    plan.files.push_back({layout.unitDirectory / layout.unitName, *unit, std::nullopt, 0644});
  }
  plan.files.push_back({allowedUserDropInPath(layout), allowedUserDropIn(uid), std::nullopt, 0644});
  plan.systemctl = {{"daemon-reload"}, {"enable", "--now", "--", layout.unitName}};
  return plan;
}

HelperInstallPlan planHelperRemoval(const HelperLayout& layout, const std::filesystem::path& root) {
  HelperInstallPlan plan;
  plan.systemctl = {{"disable", "--now", "--", layout.unitName}, {"daemon-reload"}};
  auto remove = [&plan](std::filesystem::path path) { plan.files.push_back({std::move(path), {}, std::nullopt, 0}); };
  remove(allowedUserDropInPath(layout));
  const auto unit = layout.unitDirectory / layout.unitName;
  const auto text = contents(under(root, unit));
  if (text && text->rfind(kBuildFolderMark, 0) == 0) {
    remove(unit);
    remove(layout.buildFolderHelper);
  }
  return plan;
}

std::optional<std::string> applyHelperInstall(const HelperInstallPlan& plan, const std::filesystem::path& root,
                                              ChildProcessRunner& runner, const std::filesystem::path& program) {
  for (const auto& file : plan.files) {
    std::string bytes = file.text;
    if (file.copy) {
      const auto copied = contents(*file.copy);
      if (!copied) return "cannot read " + file.copy->string();
      bytes = *copied;
    }
    // Renamed over the old file: a running helper being replaced keeps its own.
    if (std::string why; !replaceFileContents(under(root, file.path), bytes, file.mode, &why)) return why;
  }
  for (const auto& arguments : plan.systemctl)
    if (auto failed = systemctl(runner, program, arguments)) return failed;
  return std::nullopt;
}

std::optional<std::string> applyHelperRemoval(const HelperInstallPlan& plan, const std::filesystem::path& root,
                                              ChildProcessRunner& runner, const std::filesystem::path& program) {
  // Stopped first, so that the helper restores normal charging before its files go; a unit that is
  // not loaded (never installed, or already gone) has nothing to stop.
  std::optional<std::string> failure;
  if (!plan.systemctl.empty()) systemctl(runner, program, plan.systemctl.front());
  for (const auto& file : plan.files) {
    const auto path = under(root, file.path);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec && !failure) failure = "cannot remove " + path.string() + ": " + ec.message();
    // The folders an install makes for its own files (the drop-in's, the helper's) go when left empty.
    const auto folder = path.parent_path();
    const auto name = folder.filename().string();
    if ((name.ends_with(".service.d") || name == "avrine") && isEmptyFolder(folder)) std::filesystem::remove(folder, ec);
  }
  for (std::size_t i = 1; i < plan.systemctl.size(); ++i)
    if (auto failed = systemctl(runner, program, plan.systemctl[i]); failed && !failure) failure = failed;
  return failure;
}

int helperSetupMain(int argc, const char* const* argv) {
  CLI::App app{"avrine-helper --setup: installs, enables or removes the helper's unit (as root, through pkexec)"};
  std::string action, appPath;
  app.add_option("--setup", action, "install (from a build folder), enable (as packaged) or remove")
      ->required()
      ->check(CLI::IsMember({"install", "enable", "remove"}));
  app.add_option("--app-path", appPath, "with install: the app the helper serves");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (::geteuid() != 0) {
    std::fputs("avrine-helper --setup: must run as root (through pkexec)\n", stderr);
    return 1;
  }
  HelperLayout layout;
  PosixSpawnRunner runner;
  std::optional<std::string> failure;
  if (action == "remove") {
    failure = applyHelperRemoval(planHelperRemoval(layout, "/"), "/", runner);
  } else {
    // The user who asked: pkexec names them; nobody else can be made the allowed user this way.
    const char* caller = std::getenv("PKEXEC_UID");
    char* end = nullptr;
    const unsigned long uid = caller && *caller ? std::strtoul(caller, &end, 10) : 0;
    if (!caller || !*caller || *end || uid > 4294967294UL) {
      std::fputs("avrine-helper --setup: run it through pkexec, which names the user it serves\n", stderr);
      return 1;
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto kind = action == "install" ? HelperInstallKind::buildFolder : HelperInstallKind::package;
    // A unit systemd would load without its command: refused, naming what stands in the way.
    if (const auto bad = unusablePathCharacter(appPath, true)) {
      std::fprintf(stderr, "avrine-helper --setup install: --app-path holds %s, which a unit cannot carry: %s\n",
                   bad->c_str(), appPath.c_str());
      return 2;
    }
    const auto plan = planHelperInstall(kind, layout, self, appPath, static_cast<uid_t>(uid));
    if (!plan) {
      std::fputs("avrine-helper --setup install: --app-path must be an absolute path\n", stderr);
      return 2;
    }
    failure = applyHelperInstall(*plan, "/", runner);
  }
  if (failure) {
    std::fprintf(stderr, "avrine-helper --setup %s: %s\n", action.c_str(), failure->c_str());
    return 1;
  }
  return 0;
}

}  // namespace avrine
