/*
 * Hands the process over to another program with execv, which returns only on failure.
 */
#include "platform/process/run_in_place.h"

#include <unistd.h>

#include <cerrno>

namespace avrine {

int runInPlace(const std::filesystem::path& program, char** argv) {
  ::execv(program.c_str(), argv);
  return errno;
}

}  // namespace avrine
