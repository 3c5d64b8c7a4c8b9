#pragma once

#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "app/history/battery_stats.h"
#include "app/history/history_store.h"
#include "app/history/main_view_model.h"
#include "app/history/weekly_figures.h"
#include "shared/core/date.h"
#include "shared/records/estimate.h"
#include "shared/records/history_points.h"
#include "shared/records/property_map.h"
#include "shared/records/history_range.h"
#include "shared/records/history_records.h"
#include "shared/records/reading.h"
#include "shared/records/sleep_period.h"
#include "shared/records/system_load.h"

namespace avrine {

// The window model's lists and span as one page evaluation reads them, taken from the model after each
// of its loads; empty before the first.
struct ModelLists {
  BatteryStats stats;
  std::vector<HistoryPoint> todayPoints;         // the last eight hours
  std::vector<AppEnergy> overviewApps;           // the five that used the most in the last 24 hours
  std::optional<BatteryEnergy> overviewBattery;  // energy and time on battery, last 24 hours
  std::vector<DailyStat> daily;                  // the last 365 days, oldest first
  HistorySpan span;                              // the history page's range or period
  std::vector<HistoryPoint> points;              // of the span, oldest first
  std::vector<LoadPoint> load;                   // of the span, oldest first
  // What `points` and `load` were loaded for: until a new range's or period's load lands, the span
  // before and the time of its load. None before the first load.
  std::optional<SpanLoad> loaded;
  std::optional<double> peak;                    // W, the highest sample on battery in the span
  std::vector<BatterySession> sessions;          // the last 30 days, newest first
  std::optional<WeekdayDraw> weekdayDraw;
  bool operator==(const ModelLists&) const = default;
};

// Everything a page reads at one evaluation: the monitor's latest values, the window model's lists and
// the sleep watch's periods (none in a window without a sleep watch).
struct PageData {
  Estimate estimate = Estimate::placeholder();
  std::optional<Reading> reading;
  // Each battery's own figures where the reading is several batteries as one; empty with one battery.
  std::vector<PropertyMap> batteries;
  std::optional<SystemLoad> load;
  ModelLists model;
  bool trackApps = true;
  std::optional<std::vector<SleepPeriod>> sleepPeriods;
  // The window's model itself, for the pages that write its span or ask it for more; none where a
  // page is drawn from lists alone.
  MainViewModel* viewModel = nullptr;
};

// A page of the main window: evaluated again with fresh data whenever what it reads changes, and once
// a minute while it is shown.
class Page : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void refresh(const PageData& data, Date now) = 0;
};

}  // namespace avrine
