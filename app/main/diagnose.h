#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/main/command_line.h"

namespace avrine {

// What `avrine --diagnose` prints: one JSON object, a key per thing the program found.
nlohmann::json diagnose(const CommandLine& commandLine);

// The "history" key: what the database at `url` holds (rows per table, first and last sample), so a user
// can see what is stored. A missing file is reported, not created.
nlohmann::json diagnoseHistory(const std::filesystem::path& url);

}  // namespace avrine
