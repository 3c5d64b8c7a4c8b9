#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace avrine {

// Unpacks a downloaded tarball (gzip, xz or none) into a fresh folder, refusing anything that could
// reach outside it or that an installed tree never holds.
struct UnpackLimits {
  std::uint64_t maxBytes = std::uint64_t{1} << 30;  // the unpacked files together
  std::uint64_t maxEntries = 20000;
  // Asked between entries and pieces of data; true stops the unpacking (its time is up).
  std::function<bool()> expired;
};

struct UnpackOutcome {
  enum class Problem {
    none,
    unreadable,   // not an archive, or a damaged one
    unsafe,       // an absolute path, "..", a link leaving the tree, a path through a link, a device, FIFO or hard link
    tooLarge,     // more bytes or entries than the limits allow
    timedOut,     // `expired` said so
    writeFailed,  // the folder could not take a file
    noUnpacker,   // the module avrine-archive, which unpacks over libarchive, could not be loaded
  };
  Problem problem = Problem::none;
  std::string detail;  // which entry and why, for the log

  explicit operator bool() const { return problem == Problem::none; }
};

const char* describe(UnpackOutcome::Problem problem);

// `into` must exist and be empty; on a problem it keeps what was unpacked so far (the caller removes it).
// Files keep their owner's execute bit and lose set-id bits and group or other write permission.
UnpackOutcome unpackTarball(std::string_view archive, const std::filesystem::path& into, const UnpackLimits& limits);

}  // namespace avrine
