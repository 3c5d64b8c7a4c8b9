#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/app_container.h"
#include "app/main/seed_history.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/ipc/unix_socket_ipc.h"
#include "platform/notify/sim_notification_center.h"
#include "platform/power/system_power_events.h"
#include "platform/services/sim_service.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/clock.h"
#include "shared/core/manual_run_loop.h"

namespace avrine {

// What a simulated machine does as the app on a real desktop does, in its folder: the app's settings and
// the state it shares with the widgets written to JSON files (waited for by settle()), and the Wi-Fi figures
// read from a /proc/net/wireless of its own and asked of NetworkManager; with `sysfsRoot`, the battery read
// from that sysfs tree as on a laptop, in place of the simulated one (which writes its state file at every
// sample).
struct SimulatedMachineLive {
  bool jsonFiles = false;
  bool wifiFigures = false;
  std::filesystem::path sysfsRoot;
};

// The whole app on a simulated machine with a fixed clock: `days` of seeded history in a store under
// `folder`, then a few live samples. The pictures and the window's benchmarks draw on it.
struct SimulatedMachine {
  using Live = SimulatedMachineLive;

  FakeClock clock;
  ManualRunLoop loop{clock};
  MemoryDefaults defaults;
  MemoryDefaults appGroup;
  SimulatedPowerEvents powerEvents;
  SimService helperDaemon{loop};
  SimService loginItem{loop};
  SimNotificationCenter notifications{loop};
  RecordingWidgetHost widgets;
  IoThreads io;
  std::filesystem::path folder;
  std::unique_ptr<JsonFileDefaults> fileDefaults;  // with Live::jsonFiles, in place of the ones above
  std::unique_ptr<JsonFileDefaults> fileAppGroup;
  std::unique_ptr<AppContainer> container;
  int seededDays = 0;
  std::map<std::pair<double, double>, std::unique_ptr<HistoryStore>> pastsOnCharger;
  std::map<double, std::unique_ptr<HistoryStore>> pastsUntil;

  SimulatedMachine(Date now, int days, const std::filesystem::path& dir, Live live = {});

  // The same laptop's past in a state on its charger, ending at the clock's now: plugged in for a while
  // before it and charging, or held at a charge (SeedHistoryOptions::OnCharger); a store of its own,
  // seeded once and kept open while the machine lives.
  HistoryStore& pastOnCharger(double pluggedFor, std::optional<double> holdAt = std::nullopt);

  // The same laptop's past up to `end`, before the clock's now: what it did from there on is the state's
  // own (a sleep that left no samples, a build recorded sample by sample). A store of its own, seeded
  // once per `end` and kept open while the machine lives.
  HistoryStore& pastUntil(Date end);

  // A store of its own in the machine's folder, seeded with the laptop's past up to `end`.
  std::unique_ptr<HistoryStore> seededPast(const std::string& name, SeedHistoryOptions options, Date end);

  // Until every load started so far has landed: a load that lands may start the next (the weekday
  // figures load one day after the other), so the store and the main loop take turns until both are idle;
  // then until the JSON files are written.
  void settle();
};

}  // namespace avrine
