#pragma once

#include <string>

#include "shared/core/date.h"
#include "shared/records/app_settings.h"

namespace avrine::SettingsView {

// What the General tab decides.

// The label of a "Tray shows" row, its sample clock time taken from `now`'s day.
std::string menuBarModeLabel(MenuBarMode mode, Date now);
// 17:58 of the day of `now` in the user's short time style (the current date when that day has no such
// time).
std::string sampleClockTime(Date now);

struct GeneralState {
  bool menuBarControlsEnabled = true;  // "Tray shows" and "Show battery percentage"
  std::string menuBarCaption;
  bool perAppNetworkEnabled = true;
  bool operator==(const GeneralState&) const = default;
};
GeneralState general(bool showInMenuBar, bool trackNetwork);

}  // namespace avrine::SettingsView
