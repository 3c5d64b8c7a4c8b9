#pragma once

// Small value types of user settings that more than one part of the app reads: what the menu-bar item
// shows, how often the fast-drain check runs, and which instant notifications are on.

#include <cstdint>
#include <optional>
#include <string_view>

namespace avrine {

// What the menu-bar item shows besides the glyph; stored as the case name.
enum class MenuBarMode { timeLeft, until, both, iconOnly };

std::string_view text(MenuBarMode mode);
std::optional<MenuBarMode> menuBarModeFromText(std::string_view text);

// Seconds between fast-drain checks; stored as these raw values.
enum class DrainCheckInterval : int { off = 0, fiveMinutes = 300, fifteenMinutes = 900 };

constexpr int rawValue(DrainCheckInterval interval) { return static_cast<int>(interval); }
std::optional<DrainCheckInterval> drainCheckIntervalFromRawValue(std::int64_t seconds);

// Which instant notifications are on. An absent threshold means that alert is off.
struct InstantAlertSwitches {
  bool charger = true;
  bool heat = true;
  bool lowBattery = true;
  bool overheating = true;
  bool pluggedIn = true;
  std::optional<int> lowPercentBelow;  // percent
  bool chargedToLimit = true;
  bool fullyCharged = true;
  std::optional<int> tempThreshold;  // °C

  bool operator==(const InstantAlertSwitches&) const = default;
};

}  // namespace avrine
