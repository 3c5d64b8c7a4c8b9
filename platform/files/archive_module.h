#pragma once

#include <filesystem>
#include <string_view>

#include "platform/files/safe_unpack.h"
#include "platform/process/app_modules.h"

namespace avrine {

// The module that unpacks tarballs for unpackTarball, loaded at the first.
inline constexpr char kArchiveModule[] = "avrine-archive";

AVRINE_MODULE_EXPORT void avrine_unpack_tarball(std::string_view archive, const std::filesystem::path& into,
                                                const UnpackLimits& limits, UnpackOutcome& outcome);

}  // namespace avrine
