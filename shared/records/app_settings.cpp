/*
 * Converts two settings enums to and from their stored form, giving none for a stored value that
 * matches no case.
 */
#include "shared/records/app_settings.h"

#include <array>

namespace avrine {

namespace {

// Indexed by the enum's value, so the order must follow the declaration of MenuBarMode: until is 1
// and gives "until".
constexpr std::array<std::string_view, 4> kMenuBarModeTexts = {"timeLeft", "until", "both", "iconOnly"};

}  // namespace

std::string_view text(MenuBarMode mode) { return kMenuBarModeTexts[static_cast<std::size_t>(mode)]; }

std::optional<MenuBarMode> menuBarModeFromText(std::string_view t) {
  for (std::size_t i = 0; i < kMenuBarModeTexts.size(); ++i)
    if (kMenuBarModeTexts[i] == t) return static_cast<MenuBarMode>(i);
  return std::nullopt;
}

std::optional<DrainCheckInterval> drainCheckIntervalFromRawValue(std::int64_t seconds) {
  for (auto interval : {DrainCheckInterval::off, DrainCheckInterval::fiveMinutes, DrainCheckInterval::fifteenMinutes})
    if (rawValue(interval) == seconds) return interval;
  return std::nullopt;
}

}  // namespace avrine
