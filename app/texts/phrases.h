#pragma once

#include <cstdint>
#include <string>

#include "shared/core/date.h"
#include "shared/records/estimate.h"

// Sentences of the app's notifications, each built from localized lookups.
namespace avrine::Phrases {

struct NotificationText {
  std::string title;
  std::string body;
  bool operator==(const NotificationText&) const = default;
};

// Title "Data limit reached"; the body names the bytes used today on metered connections and the limit.
NotificationText dataLimitNotification(std::int64_t used, std::int64_t limit);

// Title "<name> battery is low"; the body names the percent left.
NotificationText accessoryLowNotification(const std::string& name, std::int64_t percent);

// One line for the tray's tooltip and the headless output: the percent, the power state and, when
// known, the time left or the time to full, e.g. "57% · On battery · 3 h 5 min left".
std::string statusSummary(const Estimate& estimate, Date now);

// A byte count for people, in decimal units: "999 bytes", "12 KB", "1.5 MB", "2.1 GB" (KB without
// fraction digits, MB with one, larger units with up to two; trailing zeros dropped), in the locale's
// number format.
std::string byteCount(std::int64_t bytes);

}  // namespace avrine::Phrases
