#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/battery_monitor.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/panel/panel_view_model.h"
#include "shared/core/clock.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"

namespace avrine {

class AccessoryService;

// What the panel does while it is open, and nothing while it is closed: it reloads its model when it
// opens and after every sample the monitor stores, refreshes the accessories, ticks its texts' clock
// at every minute boundary, and every 2 s reads the connection and the interface counters (the live
// rate and the traffic since the last sample), with the per-app traffic every second pass while the
// connection section is expanded. Main thread only.
class PanelActivity {
 public:
  struct Inputs {
    BatteryMonitor& monitor;
    PanelViewModel& model;
    AccessoryService* accessories;  // none: no accessory refresh
    RunLoop& loop;
    const Clock& clock;
    std::function<bool()> connectionExpanded;  // the "panel.showConnection" setting, read at every pass
  };

  static constexpr double kInterval = 2;
  static constexpr double kTolerance = 0.2;
  static constexpr double kAccessoryInterval = 300;

  explicit PanelActivity(Inputs inputs);
  ~PanelActivity();
  PanelActivity(const PanelActivity&) = delete;
  PanelActivity& operator=(const PanelActivity&) = delete;

  // The panel's live network state.
  Observable<PanelNetwork> network;
  // The time the panel's texts use: set at every minute boundary while open, and when it opens.
  Observable<Date> now;

  // Opening starts every job afresh (no rate for the first 2 s, the first per-app answer reloads the
  // model); closing cancels them, a pending wait included.
  void setVisible(bool visible);
  bool visible() const { return visible_; }
  // Passes of the live refresh since the panel opened.
  std::int64_t passes() const { return pass_; }

 private:
  struct Previous {
    NetworkCounters counters;
    Date at;
  };
  void livePass(std::uint64_t session);
  void appsAnswered(std::uint64_t session, BatteryMonitor::NetworkApps answer);
  void nextPass(std::uint64_t session);
  void armMinute();
  bool current(std::uint64_t session) const { return visible_ && session == session_; }

  Inputs in_;
  bool visible_ = false;
  std::uint64_t session_ = 0;
  std::int64_t pass_ = 0;
  std::optional<Previous> previous_;
  bool firstAnswer_ = true;
  std::int64_t scans_ = 0;
  Timer live_;
  Timer minute_;
  Subscription revision_;
  std::shared_ptr<PanelActivity*> self_ = std::make_shared<PanelActivity*>(this);
};

}  // namespace avrine
