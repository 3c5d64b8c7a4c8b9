#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"

namespace avrine::SettingsView {

// What the History tab decides.

// The four files an export writes.
std::vector<std::string> exportFiles();
std::string exportPanelMessage();
// Whether `folder` already holds a file of an earlier export.
bool holdsEarlierExport(const std::filesystem::path& folder);
// The result line: where it went (and that it replaced an earlier export), or why it failed.
std::string exportResult(const std::filesystem::path& folder, bool replaced,
                         const std::optional<HistoryExportError>& error);

}  // namespace avrine::SettingsView
