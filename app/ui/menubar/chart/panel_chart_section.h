#pragma once

#include <optional>
#include <vector>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/records/history_points.h"
#include "shared/records/history_range.h"


namespace avrine {

class PanelViewModel;
class RangePickerView;
namespace views {
class HistoryChartView;
class Text;
}

// The panel's chart section: its range picker, the summary of the span on battery and the charge and
// power chart, or a line saying that the history is still to come.
class PanelChartSection final : public PanelSection {
 public:
  PanelChartSection(PanelViewModel& model, Defaults& defaults, std::string key, bool expandedByDefault,
                    QWidget* parent = nullptr);
  // `live` is the battery as the header reads it now (PanelContent::livePoint).
  void refresh(Date now, const std::optional<HistoryPoint>& live);

 private:
  PanelViewModel& model_;
  RangePickerView* picker_;
  // Under the picker: the summary and the chart, or the empty text; made once, shown as the history allows.
  views::Text* used_;
  views::HistoryChartView* chartView_;
  views::Text* empty_;
  // What the chart was drawn for: it is drawn again only when one of them changes.
  std::optional<HistorySpan> chartSpan_;
  std::vector<HistoryPoint> chartPoints_;
  Date chartNow_;
};

}  // namespace avrine
