#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/history/battery_stats.h"
#include "app/history/history_store.h"
#include "app/history/weekly_figures.h"
#include "shared/calendar/calendar.h"
#include "shared/core/clock.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"
#include "shared/records/history_range.h"

namespace avrine {

// The span and the time that one load of a span's lists was made for.
struct SpanLoad {
  HistorySpan span;
  Date now;
  bool operator==(const SpanLoad&) const = default;
};

// The history behind the main window's pages, loaded from the store for the range or period the user
// picked. It owns no timer: the window asks it to reload while visible, and a changed range or period
// starts a load by itself. Main thread only; every load runs on the store's executor and lands back here.
class MainViewModel {
 public:
  // The battery's full-charge energy in watt-hours; none before the first reading.
  using CapacityWattHours = std::function<std::optional<double>()>;
  using CalendarSource = std::function<cal::Calendar()>;
  // Called on the main thread once a load has finished, whether or not it published.
  using Done = std::function<void()>;

  // `calendar` defaults to the user's current calendar, asked at every load.
  MainViewModel(HistoryStore& history, CapacityWattHours capacityWattHours, RunLoop& main, const Clock& clock,
                CalendarSource calendar = {});
  ~MainViewModel();
  MainViewModel(const MainViewModel&) = delete;
  MainViewModel& operator=(const MainViewModel&) = delete;

  // What the pages pick. Assigning a different value starts a load with the current time: `range` and
  // `period` a reload, `appsRange` and `appsPeriod` the apps page's load.
  Observable<HistoryRange> range{HistoryRange::hours24};
  Observable<std::optional<DateInterval>> period;
  Observable<std::optional<DateInterval>> appsPeriod;
  Observable<HistoryRange> appsRange{HistoryRange::hours24};

  // What the pages show. Announced only when a load changes them, except the two energy figures, which
  // announce every load.
  Observable<std::vector<HistoryPoint>> points;
  Observable<std::vector<LoadPoint>> load;
  Observable<std::vector<BatterySession>> sessions;
  Observable<std::vector<NetworkPoint>> network;
  Observable<NetworkDelta> networkTotals;
  Observable<std::vector<AppNetwork>> networkApps;
  Observable<std::vector<AppEnergy>> apps;
  Observable<std::optional<BatteryEnergy>> appsBattery;  // none before the first load
  Observable<BatteryStats> stats;
  // The highest power of one sample on battery in the span; the statistics' peak is the same over the
  // last 8 hours, so that every page names the same peak for the same hours.
  Observable<std::optional<double>> peak;
  Observable<std::vector<DailyStat>> daily;
  Observable<std::vector<AppEnergy>> overviewApps;
  Observable<std::optional<BatteryEnergy>> overviewBattery;  // none before the first load
  Observable<std::vector<HistoryPoint>> todayPoints;
  Observable<std::optional<WeekdayDraw>> weekdayDraw;
  // The span and the time that the span's lists (`points`, `load`, `peak`, `network`, `networkTotals`,
  // `networkApps`) were loaded for: after a change of range or period they still belong to the span
  // before, until the new span's load lands. None before the first load.
  Observable<std::optional<SpanLoad>> loaded;

  // Loads the span's charts and network figures, the sessions of the last 30 days and the last 8 hours'
  // points, and recomputes the statistics, with the overview's apps and energy, the daily summaries and
  // the apps page's figures; only the newest of overlapping reloads publishes. Everything it reads of the
  // samples comes from one walk of them.
  void reload(Date now, Done done = {});
  // The apps page's apps and battery energy for its own span.
  void loadApps(Date now, Done done = {});
  // The weekday draw of the last 30 days; the history page asks each time it is shown.
  void loadWeekdayDraw(Date now, Done done = {});

  // Number of reloads started so far.
  std::int64_t generation() const { return generation_; }

  // Chart buckets asked for a range: finer for the 8 hours than the 4 hours get.
  static int bucketCount(HistoryRange range);

 private:
  struct ReloadResults;
  void publishReload(std::int64_t ticket, SpanLoad loadedFor, ReloadResults results, Done done);

  HistoryStore& history_;
  CapacityWattHours capacityWattHours_;
  RunLoop& main_;
  const Clock& clock_;
  CalendarSource calendar_;
  std::int64_t generation_ = 0;
  std::vector<Subscription> triggers_;
  // Loads hold this weakly: what lands after the model is gone is dropped.
  std::shared_ptr<MainViewModel*> self_ = std::make_shared<MainViewModel*>(this);
};

}  // namespace avrine
