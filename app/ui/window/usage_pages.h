#pragma once

#include <memory>
#include <optional>

#include "app/ui/window/network_content.h"
#include "app/ui/window/network_live.h"
#include "app/ui/window/page.h"
#include "shared/core/observable.h"
#include "shared/views/history_chart.h"

class QGridLayout;
class QVBoxLayout;

namespace avrine {

class AppQuitter;
class BatteryMonitor;
class MainViewModel;
class RangePickerView;
class RunLoop;
class Clock;
namespace views {
class AdaptiveGrid;
class Card;
class SectionScroll;
class StatTile;
class SymbolLabel;
class Text;
}  // namespace views

// What the apps, network and thermals pages use besides the page data: the window's model (none
// without a history: the pages then show their empty states), the monitor's network readers, the app
// quitter and the window's visibility.
struct UsagePageServices {
  MainViewModel* model = nullptr;
  BatteryMonitor* monitor = nullptr;
  AppQuitter* quitter = nullptr;
  RunLoop* mainLoop = nullptr;
  const Clock* clock = nullptr;
  Observable<bool>* isVisible = nullptr;
};

// A grid of tiles that updates them in place, built again only when their number changes; hidden while
// it has none.
class TileGrid final : public QWidget {
 public:
  explicit TileGrid(QWidget* parent = nullptr);
  void setTiles(const std::vector<views::StatTileData>& tiles);
  const std::vector<views::StatTile*>& tiles() const { return tiles_; }

 private:
  QVBoxLayout* holder_;
  views::AdaptiveGrid* grid_ = nullptr;
  std::vector<views::StatTile*> tiles_;
};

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

// Link traffic per bucket as bars stacked by link.
class NetworkChart final : public views::ChartCanvas {
 public:
  explicit NetworkChart(QWidget* parent = nullptr);
  void setSeries(std::vector<NetworkPoint> series, std::vector<NetworkLink> links, views::HistoryChart::Domain domain);

 protected:
  void paintMarks(QPainter& painter) override;

 private:
  std::vector<NetworkPoint> series_;
  std::vector<NetworkLink> links_;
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

// The "Apps" section: the apps that used the most energy on battery over the page's own span.
class AppsPage final : public Page {
 public:
  AppsPage(UsagePageServices services, QWidget* parent = nullptr);
  void refresh(const PageData& data, Date now) override;
  RangePickerView* picker() const { return picker_; }

 private:
  RangePickerView* picker_ = nullptr;
  UsagePageServices services_;
  QVBoxLayout* content_;
  QWidget* body_ = nullptr;
  std::optional<std::string> shownKey_;
};

// The "Network" section: current rates and the span's traffic per link, a chart of it, the apps that
// moved the most, with the live figures the history does not hold yet while the page is seen.
class NetworkPage final : public Page {
 public:
  NetworkPage(UsagePageServices services, QWidget* parent = nullptr);
  ~NetworkPage() override;
  void refresh(const PageData& data, Date now) override;
  RangePickerView* picker() const { return picker_; }
  NetworkLiveLoop* live() const { return live_.get(); }
  const std::vector<views::StatTile*>& tiles() const { return grid_->tiles(); }
  const NetworkPageContent& content() const { return content_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  RangePickerView* picker_ = nullptr;
  void redraw();
  void updateLoop();

  UsagePageServices services_;
  std::unique_ptr<NetworkLiveLoop> live_;
  std::vector<Subscription> subscriptions_;
  NetworkPageContent content_;
  Date now_;
  views::SymbolLabel* notice_;
  TileGrid* grid_;
  NetworkChart* chart_;
  QVBoxLayout* overTimeLayout_;
  QWidget* legend_ = nullptr;
  std::vector<NetworkLink> legendLinks_;
  views::Text* chartEmpty_;
  views::Card* appsCard_;
  QVBoxLayout* appsHolder_;
  QWidget* appsBody_ = nullptr;
  bool shown_ = false;
};

}  // namespace avrine
