#pragma once

#include <filesystem>

namespace avrine {

// Replaces this process with `program`, run with `argv` and the same environment, pid and signal mask. Returns
// only when that fails, with the system's error number.
int runInPlace(const std::filesystem::path& program, char** argv);

}  // namespace avrine
