#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/history/weekly_figures.h"
#include "app/ui/window/common/page.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

class RangePickerView;

// The history page: the span's statistics, its charge and power, its CPU load and battery temperature,
// and the average draw per weekday over the last 30 days. What it shows is decided here from the
// model's lists; the page draws it.
namespace HistoryContent {

// The model's sessions cut to the span, in the model's order; those wholly outside drop out.
std::vector<BatterySession> spanSessions(const std::vector<BatterySession>& sessions, const HistorySpan& span,
                                         Date now);
// "On battery", "Battery used", "Average draw", "Charges". The draw's peak is `samplePeak`, the highest
// sample of the span, when known; else the highest of the points.
std::vector<views::StatTileData> tiles(const std::vector<BatterySession>& spanSessions,
                                       const std::vector<HistoryPoint>& points,
                                       std::optional<double> samplePeak = std::nullopt);
// The span and the time the charts are drawn for: those their lists were loaded for, so that after a
// change of range or period the charts keep their own span until the new one's lists land; before the
// first load, the page's span and time.
SpanLoad chartedSpan(const ModelLists& model, Date now);
// The chart's window: the span's length, never under one second (a day's period at its midnight).
double chartWindow(const HistorySpan& span, Date now);
bool showsChart(const std::vector<HistoryPoint>& points);

// Which of the page's parts show for what the model holds: the charge and power chart (else "No history
// in this range yet."), over which window and whether fixed to a period; the load charts (else "No load
// data in this range yet."); the weekday card, only once its figures are loaded.
struct Sections {
  bool chart = false;
  double window = 0;
  bool fixed = false;
  bool load = false;
  bool weekday = false;
  bool operator==(const Sections&) const = default;
};
Sections sections(const ModelLists& model, Date now);

}  // namespace HistoryContent

// The CPU load over the span above the battery temperature, one time axis for both.
namespace LoadChart {

// Neither series has two points: the page says so instead.
bool empty(const std::vector<LoadPoint>& points);
// Two degrees around the lowest and highest temperature, whole degrees; 18 to 42 without any.
std::pair<double, double> temperatureScale(const std::vector<LoadPoint>& points);
// "50% CPU" at 50 and 100; 0 is left bare.
std::vector<views::ChartCanvas::AxisMark> cpuMarks();
std::vector<views::ChartCanvas::AxisMark> temperatureMarks(double lower, double upper);

}  // namespace LoadChart

// The average battery draw per weekday as bars, with this week against last week.
namespace WeekdayDrawChart {

struct Bar {
  int weekday = 1;
  double watts = 0;
  std::string label;   // the short weekday name
  std::string spoken;  // the full weekday name
  bool operator==(const Bar&) const = default;
};

// The x axis: every weekday of the draw, in its order, so a day without data keeps its slot.
std::vector<std::string> columns(const WeekdayDraw& draw);
std::vector<Bar> bars(const WeekdayDraw& draw);
// The larger of 1 and 1.15 times the largest bar, rounded up.
double top(const std::vector<Bar>& bars);
std::vector<views::ChartCanvas::AxisMark> marks(double top);

}  // namespace WeekdayDrawChart

class LoadChartView;
class WeekdayDrawChartView;

class HistoryPage final : public Page {
 public:
  explicit HistoryPage(QWidget* parent = nullptr);
  void refresh(const PageData& data, Date now) override;

  RangePickerView* picker() const { return picker_; }
  const std::vector<views::StatTile*>& tiles() const { return tiles_; }
  views::HistoryChartView* chart() const { return chart_; }
  views::Text* chartEmpty() const { return chartEmpty_; }
  views::Text* loadEmpty() const { return loadEmpty_; }
  // The two load charts together.
  QWidget* loadChart() const;
  views::Card* weekdayCard() const { return weekdayCard_; }
  WeekdayDrawChartView* weekdayChart() const { return weekday_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void bindPicker(MainViewModel& model);

  MainViewModel* model_ = nullptr;
  Date now_;
  QWidget* pickerSlot_;
  RangePickerView* picker_ = nullptr;
  std::vector<views::StatTile*> tiles_;
  views::Text* chartEmpty_;
  views::HistoryChartView* chart_;
  views::Text* loadEmpty_;
  LoadChartView* load_;
  views::Card* weekdayCard_;
  WeekdayDrawChartView* weekday_;
  bool loadWeekdayOnShow_ = true;
};

}  // namespace avrine
