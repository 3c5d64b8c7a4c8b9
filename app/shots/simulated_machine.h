#pragma once

#include <filesystem>
#include <memory>

#include "app/core/app_container.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/ipc/unix_socket_ipc.h"
#include "platform/notify/sim_notification_center.h"
#include "platform/power/system_power_events.h"
#include "platform/services/sim_service.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/clock.h"
#include "shared/core/manual_run_loop.h"

namespace avrine {

// The whole app on a simulated machine with a fixed clock: `days` of seeded history in a store under
// `folder`, then a few live samples. The pictures and the window's benchmarks draw on it.
struct SimulatedMachine {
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
  std::unique_ptr<AppContainer> container;

  SimulatedMachine(Date now, int days, const std::filesystem::path& dir);

  // A Wi-Fi interface in the machine's own sysfs, so that the network figures are live.
  void setWifiCounters(long long in, long long out) const;
  // Until every load started so far has landed: a load that lands may start the next (the weekday
  // figures load one day after the other), so the store and the main loop take turns until both are idle.
  void settle();
};

}  // namespace avrine
