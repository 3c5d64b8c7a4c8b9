#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/defaults/defaults.h"
#include "shared/records/reading.h"

namespace avrine {

// Sleeps on battery and the charge they cost. Not measured yet: the watch keeps the last reading it
// was shown and raises nothing. Main thread only.
class SleepWatch {
 public:
  explicit SleepWatch(Defaults& defaults);
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

  static constexpr const char* kPeriodsKey = "sleepPeriods.v1";

  // Hooks installed by the composition root.
  std::function<bool()> alertsEnabled = [] { return true; };
  // (title, body, identifier)
  std::function<void(const std::string&, const std::string&, const std::string&)> notify;

  // Per sample, with the sample's reading.
  void observe(const Reading& reading);

  const std::optional<Reading>& lastReading() const { return lastReading_; }

 private:
  Defaults& defaults_;
  std::optional<Reading> lastReading_;
};

}  // namespace avrine
