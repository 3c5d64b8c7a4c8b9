#pragma once

#include <filesystem>

namespace avrine {

// Draws every widget of the plug-in in every family it comes in, from a fresh, a stale and a missing
// snapshot, in English and German, light and dark, into PNG files in `out`. With `check` it fails on a
// blank picture or a Qt warning. Returns the process's exit status.
int runWidgetShots(int argc, char** argv, const std::filesystem::path& plugin, const std::filesystem::path& out,
                   bool check);

}  // namespace avrine
