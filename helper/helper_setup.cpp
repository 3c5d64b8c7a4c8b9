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

// The app a unit's command line serves: the word after --app-path, as the unit carries it.
std::string servedApp(const std::string& unit) {
  const std::string_view option = "--app-path \"";
  const auto at = unit.find(option);
  if (at == std::string::npos) return {};
  std::string app;
  for (auto i = at + option.size(); i < unit.size() && unit[i] != '"' && unit[i] != '\n'; ++i) {
    if (unit[i] == '\\' && i + 1 < unit.size()) ++i;
    app += unit[i];
  }
  return app;
}

bool isEmptyFolder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) && std::filesystem::is_empty(p, ec) && !ec;
}

// The folders an install makes for its own files (the drop-in's, the helper's) go when left empty.
void removeEmptyInstallFolder(const std::filesystem::path& folder) {
  const auto name = folder.filename().string();
  std::error_code ec;
  if ((name.ends_with(".service.d") || name == "avrine") && isEmptyFolder(folder)) std::filesystem::remove(folder, ec);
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
                                                   uid_t uid, const std::filesystem::path& root) {
  HelperInstallPlan plan;
  plan.refusal = helperUnitMasked(layout, root);
  const auto unitPath = layout.unitDirectory / layout.unitName;
  const auto installedUnit = contents(under(root, unitPath));
  if (kind == HelperInstallKind::buildFolder) {
    const auto unit = helperUnitText(layout.buildFolderHelper, app, true);
    if (!unit || !self.is_absolute()) return std::nullopt;
    plan.files.push_back({layout.buildFolderHelper, {}, self, 0755});
    plan.files.push_back({unitPath, *unit, std::nullopt, 0644});
  } else if (installedUnit && installedUnit->rfind(kBuildFolderMark, 0) == 0) {
    // Units in /etc override the package's: a build folder's would go on running instead of it.
    plan.removed = {unitPath, layout.buildFolderHelper};
    plan.replaced.push_back("removed " + unitPath.string() + ", a build folder's unit serving " +
                            servedApp(*installedUnit) + ", which overrode the package's");
  }
  plan.files.push_back({allowedUserDropInPath(layout), allowedUserDropIn(uid), std::nullopt, 0644});
  for (const auto& file : plan.files) {
    const auto before = contents(under(root, file.path));
    if (!before) continue;
    const auto after = file.copy ? contents(*file.copy) : std::optional(file.text);
    if (before == after) continue;
    std::string line = "replaced " + file.path.string();
    if (file.path == unitPath) line += ", which served " + servedApp(*before);
    if (file.path == allowedUserDropInPath(layout)) {
      const auto uidAt = before->find("UID=");
      if (uidAt != std::string::npos) line += ", which named user " + before->substr(uidAt + 4, before->find('\n', uidAt) - uidAt - 4);
    }
    plan.replaced.push_back(line);
  }
  plan.systemctl = {{"daemon-reload"}, {"enable", "--now", "--", layout.unitName}};
  if (!plan.replaced.empty()) {
    // enable --now leaves a running helper as it is: with its old program, app and user.
    plan.systemctl.push_back({"restart", "--", layout.unitName});
    plan.replaced.push_back("restarted " + layout.unitName + " to serve what was installed");
  }
  return plan;
}

namespace {

// How systemd finds a unit file masked, read the way `systemctl --root` reads it: the file's links
// followed inside `root` (an absolute target is taken under it, ".." never leaves it), ending at
// /dev/null, or at an empty file. Says how, or none for a unit that is not masked (or not there).
std::optional<std::string> maskOf(const std::filesystem::path& root, std::filesystem::path path) {
  constexpr int kMaxLinks = 32;
  int links = 0;
  std::error_code ec;
  for (; links < kMaxLinks && std::filesystem::is_symlink(under(root, path), ec); ++links) {
    const auto target = std::filesystem::read_symlink(under(root, path), ec);
    if (ec) return std::nullopt;
    path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
  }
  if (links == kMaxLinks) return std::nullopt;
  if (path == "/dev/null") return "it leads to /dev/null";
  const auto file = under(root, path);
  if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) != 0 || ec)
    return std::nullopt;
  return links == 0 ? "it is empty" : "it leads to an empty file";
}

}  // namespace

std::optional<std::string> helperUnitMasked(const HelperLayout& layout, const std::filesystem::path& root) {
  for (const std::filesystem::path& folder : {layout.unitDirectory, std::filesystem::path("/run/systemd/system")}) {
    const auto how = maskOf(root, folder / layout.unitName);
    if (!how) continue;
    return (folder / layout.unitName).string() + " masks the helper (" + *how + "); unmask it first: " +
           "systemctl unmask " + layout.unitName;
  }
  return std::nullopt;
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
  } else if (std::error_code ec; !std::filesystem::exists(std::filesystem::symlink_status(under(root, unit), ec))) {
    // The unit went first (removed by hand, or by an earlier removal cut short): its helper is ours still.
    remove(layout.buildFolderHelper);
  }
  return plan;
}

std::optional<std::string> applyHelperInstall(const HelperInstallPlan& plan, const std::filesystem::path& root,
                                              ChildProcessRunner& runner, const std::filesystem::path& program) {
  if (plan.refusal) return plan.refusal;
  for (const auto& path : plan.removed) {
    std::error_code ec;
    std::filesystem::remove(under(root, path), ec);
    if (ec) return "cannot remove " + under(root, path).string() + ": " + ec.message();
    removeEmptyInstallFolder(under(root, path).parent_path());
  }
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
    removeEmptyInstallFolder(path.parent_path());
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
    const auto plan = planHelperInstall(kind, layout, self, appPath, static_cast<uid_t>(uid), "/");
    if (!plan) {
      std::fputs("avrine-helper --setup install: --app-path must be an absolute path\n", stderr);
      return 2;
    }
    failure = applyHelperInstall(*plan, "/", runner);
    if (!failure)
      for (const auto& line : plan->replaced) std::printf("avrine-helper --setup %s: %s\n", action.c_str(), line.c_str());
  }
  if (failure) {
    std::fprintf(stderr, "avrine-helper --setup %s: %s\n", action.c_str(), failure->c_str());
    return 1;
  }
  return 0;
}

}  // namespace avrine
