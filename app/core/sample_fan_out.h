#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/core/settings_store.h"
#include "platform/defaults/defaults.h"
#include "shared/core/clock.h"
#include "shared/core/date.h"
#include "shared/records/battery_health.h"
#include "shared/records/estimate.h"
#include "shared/records/network_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

// The day's tally of bytes moved over metered connections, with its once-a-day notice. Loaded once,
// written back under kDefaultsKey whenever it changes.
class DataLimitTally {
 public:
  static constexpr const char* kDefaultsKey = "dataLimitState.v1";

  // "yyyy-mm-dd" of a date in the user's calendar and time zone.
  using DayKey = std::function<std::string(Date)>;

  // An absent or undecodable stored tally gives an empty day, 0 bytes, not notified.
  DataLimitTally(Defaults& defaults, DayKey dayKey);

  // The notice due after a sample: bytes used today and the limit.
  struct Notice {
    std::int64_t used = 0;
    std::int64_t limit = 0;
    bool operator==(const Notice&) const = default;
  };

  // Counts one sample's traffic: `delta` (none counts as 0) adds only on a metered path. Answers the
  // notice to post when the limit is crossed and today's notice has not gone out yet.
  std::optional<Notice> add(const std::optional<NetworkDelta>& delta, bool metered, bool alertOn, int limitGB,
                            Date now);

  const DataLimitState& state() const { return state_; }

  // The day key of `date` in the current calendar and time zone, "%04d-%02d-%02d".
  static std::string currentDayKey(Date date);

 private:
  Defaults& defaults_;
  DayKey dayKey_;
  DataLimitState state_;
};

// Hands every sample to the parts of the app that work per sample, in a fixed order: the widget snapshot
// sees the sample before any alert is evaluated, and the tally sees this sample's network delta. Each
// step is a call into one service; the composition root binds them. Runs on the main thread.
class SampleFanOut {
 public:
  struct Steps {
    std::function<void(const Estimate&, const Reading&, const SystemLoad&, const std::optional<NetworkDelta>&,
                       bool metered, Date now)>
        updateSharedState;
    std::function<void(Date now)> scanNetworkApps;
    std::function<void(Date now, double minimumInterval)> refreshAccessories;
    std::function<void(const Estimate&, const Reading&, const SystemLoad&, Date now)> evaluateInstantAlerts;
    std::function<void(const Estimate&, Date now)> evaluateCalendar;
    std::function<void(const Reading&)> observeSleep;
    std::function<void(bool enabled, std::optional<double> capacity, Date now)> checkWeeklySummary;
    std::function<void(bool enabled, const BatteryHealth&)> checkServiceAlerts;
    // Posts the data-limit notification (title, body) soon, without waiting.
    std::function<void(const std::string& title, const std::string& body)> postDataLimit;

    // The monitor's network delta of this sample, and the network path's metered flag.
    std::function<std::optional<NetworkDelta>()> networkDelta;
    std::function<bool()> metered;
  };

  static constexpr double kAccessoryInterval = 300;
  static constexpr const char* kDataLimitIdentifier = "data-limit";

  SampleFanOut(Steps steps, SettingsStore& settings, DataLimitTally tally, const Clock& clock);

  void operator()(const Estimate& estimate, const Reading& reading, const SystemLoad& load);

  const DataLimitTally& tally() const { return tally_; }

 private:
  void countDataLimit();

  Steps steps_;
  SettingsStore& settings_;
  DataLimitTally tally_;
  const Clock& clock_;
};

}  // namespace avrine
