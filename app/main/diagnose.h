#pragma once

#include <nlohmann/json.hpp>

#include "app/main/command_line.h"

namespace avrine {

// What `avrine --diagnose` prints: one JSON object, a key per thing the program found.
nlohmann::json diagnose(const CommandLine& commandLine);

}  // namespace avrine
