#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/ui/window/common/app_icons.h"
#include "shared/core/observable.h"
#include "shared/records/history_range.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

class QHBoxLayout;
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

// The pieces the apps, network and thermals pages build alike.
namespace usage_page {

inline constexpr int kChartHeight = 220;

views::Text* secondaryText(const std::string& text, views::TextStyle style, QWidget* parent);
views::HistoryChart::Domain domainOf(const DateInterval& d);
// A legend row of coloured names.
QWidget* legend(const std::vector<std::pair<std::string, views::Tint>>& entries, QWidget* parent);
// The app's icon and its label on one line, cut at the end where the column is narrow.
views::FittingText* addAppName(QHBoxLayout* line, QWidget* owner, const std::string& app, const std::string& label);
// Keeps `row`'s tooltip on what `name` shows of `label` as the layout gives it its width: the whole
// label while it is cut (appLabelTooltip).
void tooltipFollowsCut(QWidget* row, views::FittingText* name, AppLabel label);

// The body of an "Over time" card: the span's picker where there is a model, then the chart under the
// name it is spoken by. The page adds its legend and empty text to the column.
struct OverTimeBody {
  QWidget* widget;
  QVBoxLayout* column;
  RangePickerView* picker;
};
OverTimeBody overTimeBody(MainViewModel* model, views::ChartCanvas* chart, const std::string& name);

}  // namespace usage_page

}  // namespace avrine
