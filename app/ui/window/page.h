#pragma once

#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "shared/core/date.h"
#include "shared/records/estimate.h"
#include "shared/records/history_points.h"
#include "shared/records/history_records.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

namespace avrine {

// The overview's statistics of the history, as the window's model computes them.
struct OverviewStats {
  double onBatteryToday = 0;  // seconds
  double usedToday = 0;       // fraction of a full charge
  std::optional<double> averageDraw;
  std::optional<double> fullChargeLife;  // seconds
  std::int64_t chargesThisWeek = 0;
  std::optional<BatterySession> longestOnBattery;
  std::optional<double> peakDraw;
  std::optional<double> batteryShareThisWeek;
  bool operator==(const OverviewStats&) const = default;
};

// The window model's lists, replaced as a whole by each reload; empty before the first.
struct ModelLists {
  OverviewStats stats;
  std::vector<HistoryPoint> todayPoints;                     // the last eight hours
  std::vector<AppEnergy> overviewApps;                       // the five that used the most in the last 24 hours
  std::optional<std::pair<double, double>> overviewBattery;  // joules and seconds on battery, last 24 hours
  std::vector<DailyStat> daily;                              // the last 365 days, oldest first
  bool operator==(const ModelLists&) const = default;
};

// Everything a page reads at one evaluation: the monitor's latest values and the window model's lists.
struct PageData {
  Estimate estimate = Estimate::placeholder();
  std::optional<Reading> reading;
  std::optional<SystemLoad> load;
  ModelLists model;
  bool trackApps = true;
  bool hasSleepWatch = false;
};

// A page of the main window: evaluated again with fresh data whenever what it reads changes, and once
// a minute while it is shown.
class Page : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void refresh(const PageData& data, Date now) = 0;
};

}  // namespace avrine
