/*
 * Unpacks a tarball through a function looked up by name in a separate module at run time, and
 * puts an outcome's problem into words. One UnpackOutcome passes through the whole call: the
 * lookup is given its detail to write to, and the unpacking function gets the outcome itself. When
 * the lookup yields nothing, the problem is noUnpacker and no unpacking is tried.
 */
#include "platform/files/safe_unpack.h"

#include "platform/files/archive_module.h"

namespace avrine {

const char* describe(UnpackOutcome::Problem problem) {
  switch (problem) {
    case UnpackOutcome::Problem::none: return "unpacked";
    case UnpackOutcome::Problem::unreadable: return "not a readable archive";
    case UnpackOutcome::Problem::unsafe: return "an entry that is not safe to unpack";
    case UnpackOutcome::Problem::tooLarge: return "more than the size limits allow";
    case UnpackOutcome::Problem::timedOut: return "unpacking took too long";
    case UnpackOutcome::Problem::writeFailed: return "could not write a file";
    case UnpackOutcome::Problem::noUnpacker: return "the archive library could not be loaded";
  }
  // Reached only by a value outside the enum.
  return "?";
}

UnpackOutcome unpackTarball(std::string_view archive, const std::filesystem::path& into, const UnpackLimits& limits) {
  UnpackOutcome outcome;
  if (auto* unpack = appModuleFunction<decltype(avrine_unpack_tarball)>(kArchiveModule, "avrine_unpack_tarball",
                                                                         &outcome.detail))
    unpack(archive, into, limits, outcome);
  else
    outcome.problem = UnpackOutcome::Problem::noUnpacker;
  return outcome;
}

}  // namespace avrine
