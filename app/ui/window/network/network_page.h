#pragma once

#include <memory>
#include <vector>

#include "app/ui/window/common/page.h"
#include "app/ui/window/common/usage_page.h"
#include "app/ui/window/network/network_content.h"
#include "app/ui/window/network/network_live.h"
#include "shared/core/observable.h"
#include "shared/views/history_chart.h"

namespace avrine {

class RangePickerView;

namespace views {
class Card;
class StatTile;
class SymbolLabel;
class Text;
}  // namespace views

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
