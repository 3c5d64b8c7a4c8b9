#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/history/history_store.h"
#include "platform/power/sim_battery.h"
#include "shared/core/date.h"

namespace avrine {

// A plausible past for the simulated machine, so that a newcomer without a laptop sees full pages: a
// week of working days and lighter weekends on the simulated battery model, repeated for `days` days
// up to `end`, written to the history as samples every `step` seconds, with the per-app energy of the
// time on battery, and the Wi-Fi traffic of the simulated machine's apps (link and per app) as its live
// model moves it. Deterministic: the same arguments give the same rows.
struct SeedHistoryOptions {
  int days = 30;
  double step = 120;
  std::filesystem::path resources;  // the scenarios' folder's parent (the app's resources)
  // Where the battery model keeps its state; when given it is kept, so that a simulated battery on the
  // seeded scenario can go on from the end of the seeded past. Empty: a temporary file, removed after.
  std::filesystem::path stateFile;
  // The scenario of the simulated battery the app runs on, with its `stateFile`: the past is seeded on
  // that battery's own days (a week of them when its days repeat) under its name, and ends where that
  // battery goes on, later in its scenario than anything it has run so far. Absent: the seeded week.
  std::optional<SimScenario> live;
  // The past of the same laptop on its charger at the end: plugged in `pluggedFor` seconds before it and
  // charging from there, and with `holdAt` (a percent) held at that charge once it gets there, its
  // charging stopped as a charge limit stops it. Absent: the past ends on battery.
  struct OnCharger {
    double pluggedFor = 0;
    std::optional<double> holdAt;
  };
  std::optional<OnCharger> endsOnCharger;
};

// The seeded past's scenario: the working day on weekdays, each a little different, and lighter
// weekends mostly on the charger; none with `error` set when the working day cannot be loaded.
std::optional<SimScenario> seededWeekScenario(const std::filesystem::path& resources, std::string* error = nullptr);

struct SeedHistoryResult {
  long long samples = 0;
  std::string error;  // empty when the seeding ran; a failed write is logged by the store
};

// Runs on the calling thread and waits until the store has written everything.
SeedHistoryResult seedHistory(HistoryStore& store, const SeedHistoryOptions& options, Date end);

inline constexpr int kMaxSeedDays = 365;

}  // namespace avrine
