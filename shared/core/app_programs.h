#pragma once

#include <filesystem>
#include <string_view>

namespace avrine {

// The app's programs. Users and the desktop start `avrine`, which answers what needs no app itself (its
// help and version, actions and URLs for the running app) and runs one of the others in its place for
// the rest: `avrine-gui` for a start with windows and a tray item, `avrine-headless` for one without.
// Those live beside `avrine` in a build folder, and in <libexecdir>/avrine when installed.
inline constexpr std::string_view kGuiProgram = "avrine-gui";
inline constexpr std::string_view kHeadlessProgram = "avrine-headless";

// The `avrine` that `executable` runs for: itself, or for `avrine-gui` and `avrine-headless` the
// `avrine` beside them (a build folder) or in <prefix>/bin (installed under <prefix>/<libexecdir>/avrine).
std::filesystem::path appProgramFor(const std::filesystem::path& executable);

// `program` (one of the two above) as the `avrine` at `app` runs it.
std::filesystem::path companionProgram(const std::filesystem::path& app, std::string_view program);

// This process's own executable; empty when the system does not say.
std::filesystem::path currentExecutable();

// appProgramFor(currentExecutable()); empty when the system does not say.
std::filesystem::path appExecutable();

}  // namespace avrine
