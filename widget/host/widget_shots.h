#pragma once

#include <filesystem>

namespace avrine {

// Draws every widget of the plug-in in every family it comes in, from a fresh, a stale and a missing
// snapshot, in English and German, light and dark, into PNG files in `out`. The snapshot is the one in
// `snapshot` (a file as the app writes it into the app group, from the machine the app's pictures are
// drawn on), else the plug-in's sample. With `check` it fails on a blank picture or a Qt warning.
// Returns the process's exit status.
int runWidgetShots(int argc, char** argv, const std::filesystem::path& plugin, const std::filesystem::path& out,
                   bool check, const std::filesystem::path& snapshot = {});

}  // namespace avrine
