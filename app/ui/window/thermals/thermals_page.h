#pragma once

#include "app/ui/window/common/page.h"
#include "app/ui/window/common/usage_page.h"
#include "shared/views/history_chart.h"

namespace avrine {

class RangePickerView;

namespace views {
class Card;
class StatTile;
class Text;
}  // namespace views

// CPU and GPU temperature over time on a fixed 20 to 110 °C scale, throttled points shaded red beneath.
class TemperatureChart final : public views::ChartCanvas {
 public:
  explicit TemperatureChart(QWidget* parent = nullptr);
  void setPoints(std::vector<LoadPoint> points, views::HistoryChart::Domain domain);

 protected:
  void paintMarks(QPainter& painter) override;

 private:
  std::vector<LoadPoint> points_;
};

// The "Thermals" section: temperature, fan and performance tiles, the temperature chart with the
// throttled stretches, and what temperatures are normal.
class ThermalsPage final : public Page {
 public:
  ThermalsPage(UsagePageServices services, QWidget* parent = nullptr);
  void refresh(const PageData& data, Date now) override;
  RangePickerView* picker() const { return picker_; }
  const std::vector<views::StatTile*>& tiles() const { return grid_->tiles(); }
  TemperatureChart* chart() const { return chart_; }

 private:
  RangePickerView* picker_ = nullptr;
  UsagePageServices services_;
  TileGrid* grid_;
  views::Card* overTime_;
  TemperatureChart* chart_;
  QWidget* legend_;
  views::Text* placeholder_;
};

}  // namespace avrine
