/*
 * Locates the app's programs from the path of one of them. Both lookups prefer a file in the same
 * folder and otherwise build a path from a compile-time macro; that second path is returned
 * without checking that it exists.
 */
#include "shared/core/app_programs.h"

namespace avrine {

namespace {

// The error_code overload makes a failed lookup count as absent instead of throwing.
bool isThere(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::filesystem::path appProgramFor(const std::filesystem::path& executable) {
  const auto name = executable.filename().string();
  if (name != kGuiProgram && name != kHeadlessProgram) return executable;
  const auto beside = executable.parent_path() / "avrine";
  if (isThere(beside)) return beside;
  // lexically_normal folds `..` by text alone, without following symbolic links.
  return (executable.parent_path() / AVRINE_LIBEXEC_TO_BIN / "avrine").lexically_normal();
}

std::filesystem::path companionProgram(const std::filesystem::path& app, std::string_view program) {
  const auto beside = app.parent_path() / program;
  if (isThere(beside)) return beside;
  return (app.parent_path() / AVRINE_BIN_TO_LIBEXEC / program).lexically_normal();
}

std::filesystem::path appExecutable() {
  const auto exe = currentExecutable();
  return exe.empty() ? exe : appProgramFor(exe);
}

std::filesystem::path currentExecutable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace avrine
