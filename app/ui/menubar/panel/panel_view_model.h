#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "platform/defaults/defaults.h"
#include "shared/calendar/calendar.h"
#include "shared/core/clock.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"
#include "shared/records/history_range.h"

namespace avrine {

// What the panel shows from the history: the chart's points and the apps that used the most energy for
// the chart's range or custom period, the battery energy over that span, and today's network totals and
// top network apps. The range survives restarts under "panel.range"; the period does not. Main thread
// only; the queries run on the store's executor and only the newest reload whose span is still current
// publishes.
class PanelViewModel {
 public:
  using CalendarSource = std::function<cal::Calendar()>;
  using Done = std::function<void()>;

  static constexpr const char* kRangeKey = "panel.range";
  static constexpr int kPointCount = 240;
  static constexpr int kTopAppLimit = 5;
  static constexpr int kNetworkAppLimit = 10;
  static constexpr double kEnergyMaxGap = 180;

  // `calendar` (for the start of today) defaults to the user's current one, asked at every reload.
  PanelViewModel(HistoryStore& history, Defaults& defaults, RunLoop& main, const Clock& clock,
                 CalendarSource calendar = {});
  ~PanelViewModel();
  PanelViewModel(const PanelViewModel&) = delete;
  PanelViewModel& operator=(const PanelViewModel&) = delete;

  // The chart's span. The range picker writes them; any change stores the range and reloads.
  Observable<HistoryRange> range;
  Observable<std::optional<DateInterval>> period;

  Observable<std::vector<HistoryPoint>> points;
  Observable<std::vector<AppEnergy>> topApps;
  Observable<NetworkDelta> networkToday;
  Observable<std::vector<AppNetwork>> networkApps;
  // None before the first reload; announced at every reload.
  Observable<std::optional<BatteryEnergy>> battery;

  // Stores the range at every call; a different one reloads with the current time.
  void setRange(HistoryRange value);
  // A different period (absent and present count as different) reloads with the current time.
  void setPeriod(std::optional<DateInterval> value);

  // Reloads every figure for the current range or period as of `now`; `done` runs once the results
  // have landed or were dropped.
  void reload(Date now, Done done = {});

  // "Used 25% in 3 h 10 min on battery", the summary under the chart; none below 1 % or without time on battery.
  std::optional<std::string> usedOnBatteryText() const;

  HistorySpan span() const { return {range.value(), period.value()}; }
  std::int64_t generation() const { return generation_; }

 private:
  void reloadLater();

  HistoryStore& history_;
  Defaults& defaults_;
  RunLoop& main_;
  const Clock& clock_;
  CalendarSource calendar_;
  std::int64_t generation_ = 0;
  std::vector<Subscription> triggers_;
  std::shared_ptr<PanelViewModel*> self_ = std::make_shared<PanelViewModel*>(this);
};

// The charge used on battery over chart points: each run on battery counts its net drop (never a gain)
// and its length; points between runs add nothing.
struct ChargeUsed {
  double fraction = 0;
  double seconds = 0;
  bool operator==(const ChargeUsed&) const = default;
};
ChargeUsed chargeUsedOnBattery(const std::vector<HistoryPoint>& points);
std::optional<std::string> usedOnBatteryText(const std::vector<HistoryPoint>& points);

}  // namespace avrine
