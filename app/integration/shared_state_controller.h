#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "app/integration/shared_snapshot.h"
#include "platform/defaults/defaults.h"
#include "platform/widgets/widget_host.h"
#include "shared/core/date.h"
#include "shared/records/accessory_battery.h"
#include "shared/records/estimate.h"
#include "shared/records/network_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

// Keeps the widget snapshot up to date and rations the widget host's timeline reloads: every sample
// updates and saves the snapshot; a change that the widgets would show differently re-reads the history
// parts first and then reloads every timeline; the temperature and accessory widgets have narrower
// reloads of their own. Main thread only.
//
// Threads: the history parts arrive as the store's answers, on the main run loop; the widget host is
// asked from the main thread (thermal and accessory reloads too) and never answers.
class SharedStateController {
 public:
  // The start of the local day of a date, in the user's current calendar.
  using StartOfDay = std::function<Date(Date)>;

  static constexpr const char* kThermalsWidgetKind = "AvrineThermalsWidget";
  static constexpr const char* kComponentTempsWidgetKind = "AvrineComponentTempsWidget";
  static constexpr const char* kAccessoriesWidgetKind = "AvrineAccessoriesWidget";

  // Seconds.
  static constexpr double kChangeSettleTime = 120;       // before a power-state or settling change reloads
  static constexpr double kQuietReloadInterval = 1800;   // before a moved time or charge step reloads
  static constexpr double kTimeMoveThreshold = 300;      // a shown time moved by more than this
  static constexpr double kThermalTemperatureStep = 10;  // °C of CPU temperature
  static constexpr double kChargeWindow = 28800;         // charge points, top apps and battery energy
  static constexpr double kTemperatureWindow = 14400;    // temperature points and the traffic series
  static constexpr double kEnergyGapLimit = 180;
  static constexpr int kChargeBuckets = 96;
  static constexpr int kTemperatureBuckets = 48;
  static constexpr int kTrafficBuckets = 48;
  static constexpr int kTopAppCount = 5;

  // Without `startOfDay` the user's current calendar decides the day.
  SharedStateController(HistoryStore& history, Defaults& appGroup, WidgetHost& widgets, StartOfDay startOfDay = {});
  ~SharedStateController();
  SharedStateController(const SharedStateController&) = delete;
  SharedStateController& operator=(const SharedStateController&) = delete;

  // Reloads every widget timeline (reloadAll unless replaced).
  std::function<void()> reloadTimelines;
  // Reloads the two temperature widgets (reloadThermalWidgets unless replaced).
  std::function<void()> reloadThermals;
  // The name the widgets show for an app as the history holds it (the desktop's name of the app);
  // unset: the name as it is.
  std::function<std::string(const std::string&)> appName;
  // The user's tracking settings, published with every sample so that the widgets follow them as the
  // app's views do (a setting that is off is not traffic that was not measured yet); unset: not published.
  struct Tracking {
    bool network = false;
    bool apps = false;
  };
  std::function<Tracking()> tracking;

  // Per sample: `network` is the traffic since the previous sample, none when it is not tracked.
  void update(const Estimate& estimate, const Reading& reading, const SystemLoad& load,
              const std::optional<NetworkDelta>& network, bool metered, Date now);
  // Per accessory update.
  void setAccessories(const std::vector<AccessoryBattery>& accessories, Date now);
  // Re-reads the history parts of the snapshot, then saves it and reloads every timeline. Runs on after
  // the call: the reads answer on the main run loop. Between two of them every sample is folded into the
  // charts, the battery energy and the traffic figures in memory.
  void refresh(Date now);

  void reloadAll();
  void reloadThermalWidgets();

  // The snapshot being published; the termination hook marks it as left behind and saves it.
  SharedSnapshot& snapshot() { return snapshot_; }
  void save();

  // The decisions, as pure functions.
  //
  // Whether the widgets would now show the estimate differently enough from the one at the last full
  // reload: always without one; a new power state or settling flag after kChangeSettleTime; otherwise,
  // after kQuietReloadInterval, a shown time moved by more than kTimeMoveThreshold or a new 5 % step.
  static bool shouldReload(const std::optional<Estimate>& lastPublished, Date lastReload, const Estimate& estimate,
                           Date now);
  // Whether the temperature widgets would look different: the thermal state crossed 2, or the CPU
  // temperature moved by kThermalTemperatureStep or more. Never without a previous load.
  static bool thermalChange(const std::optional<SystemLoad>& previous, const SystemLoad& current);
  // The network part after one more sample's traffic. Today's totals grow only while the history parts
  // were last read on the same day; otherwise they wait for the next refresh.
  static NetworkSummary networkSummary(const std::optional<NetworkSummary>& current, const NetworkDelta& delta,
                                       bool metered, const std::optional<Date>& historyUpdated, Date now,
                                       const StartOfDay& startOfDay);

  // What the last full reload was decided on (for tests and diagnostics).
  const std::optional<Estimate>& lastPublished() const { return lastPublished_; }
  Date lastReload() const { return lastReload_; }
  Date lastThermalReload() const { return lastThermalReload_; }
  Date lastAccessoryReload() const { return lastAccessoryReload_; }

 private:
  // The history reads of network figures, made only while the snapshot has a network part.
  void refreshNetwork(Date now, std::function<void()> done);
  // Re-reads the history parts and saves; with `reload` every timeline is reloaded after.
  void readHistory(Date now, bool reload);
  // The samples' parts of the history (charge points, battery energy, temperature points) over their windows.
  static HistoryStore::SampleScan sampleParts(Date now);
  // Puts the answers of sampleParts into the snapshot.
  void takeSampleParts(HistoryStore::SampleScanResult& r);
  // The history parts brought up to `now` from the samples kept in memory, as a re-read would find them;
  // false when the window cannot answer (today's traffic to count again, on a day begun before the
  // samples it keeps). `networkAnew`: the network part was made at this sample.
  bool fold(Date now, bool networkAnew);
  // The start of the day of `d`, worked out once per day (and again when the time zone changes).
  Date startOfDay(Date d);

  HistoryStore& history_;
  SharedSnapshotStore store_;
  WidgetHost& widgets_;
  StartOfDay startOfDay_;
  std::optional<Estimate> lastPublished_;
  Date lastReload_ = Date::distantPast();
  std::optional<SystemLoad> lastPublishedLoad_;
  Date lastThermalReload_ = Date::distantPast();
  SharedSnapshot snapshot_ = SharedSnapshot::empty();
  Date lastAccessoryReload_ = Date::distantPast();
  // The samples of the longest window, to fold the next ones into; filled by the full reloads.
  SampleWindow window_;
  struct Day {
    Date start, next;
    std::string zone;
  };
  std::array<std::optional<Day>, 2> days_;  // the last two asked for, the latest first
  // Replies of the history reads hold it weakly, so none runs after the controller has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace avrine
