/*
 * Connects a range picker to a chart of the model's history points, with a summary above it or a
 * placeholder in its place. The picker is given the model's range and period, and refresh() reads
 * the span and the points back from the model. The three chart… members keep what was last drawn,
 * so an unchanged refresh stops early.
 */
#include "app/ui/menubar/chart/panel_chart_section.h"

#include <QVBoxLayout>

#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/panel/panel_view_model.h"
#include "app/ui/window/common/range_picker.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/views/history_chart.h"

namespace avrine {

using views::TextStyle;

// The title reads the parameter `model`, not model_: the base class is constructed before the
// members.
PanelChartSection::PanelChartSection(PanelViewModel& model, Defaults& defaults, std::string key,
                                     bool expandedByDefault, QWidget* parent)
    : PanelSection(lastLabel(model.range.value()), defaults, std::move(key), expandedByDefault, parent),
      model_(model) {
  picker_ = new RangePickerView(model_.range, model_.period, true);
  picker_->setAccessibleName(panel_pieces::lz("Chart range"));
  body()->addWidget(picker_);
  auto* chartContent = new QWidget;
  auto* chartLayout = new QVBoxLayout(chartContent);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  chartLayout->setSpacing(8);
  used_ = panel_pieces::secondaryText({}, TextStyle::callout);
  chartLayout->addWidget(used_);
  // A starting window for the view; refresh() sets it again whenever it draws the chart.
  const PanelContent::ChartFrame frame = PanelContent::chartFrame(model_.span(), Date());
  views::HistoryChartView::Config config;
  config.window = frame.window;
  config.fixed = frame.fixed;
  chartView_ = new views::HistoryChartView(config);
  chartLayout->addWidget(chartView_);
  empty_ = panel_pieces::secondaryText(L10n::tr("History appears after a few minutes."), TextStyle::callout);
  chartLayout->addWidget(empty_);
  body()->addWidget(chartContent);
}

void PanelChartSection::refresh(Date now, const std::optional<HistoryPoint>& live) {
  const HistorySpan span = model_.span();
  setTitle(PanelContent::chartTitle(span, cal::Calendar::current()));
  const PanelContent::ChartFrame frame = PanelContent::chartFrame(span, now);
  picker_->setNow(now);
  chartView_->setLive(live);
  // The title, the picker's time and the live point are updated above this test, so they follow
  // each refresh. chartSpan_ starts empty, which makes the first refresh go on to draw.
  if (chartSpan_ == span && chartPoints_ == model_.points.value() && chartNow_ == frame.now) return;
  const bool shows = PanelContent::showsChart(model_.points->size());
  const auto used = shows ? model_.usedOnBatteryText() : std::nullopt;
  if (used) used_->setText(views::qs(*used));
  used_->setVisible(used.has_value());
  // With too few points the chart keeps its old ones while hidden.
  if (shows) {
    chartView_->setWindow(frame.window, frame.fixed);
    chartView_->setPoints(model_.points.value(), frame.now);
  }
  chartView_->setVisible(shows);
  empty_->setVisible(!shows);
  chartSpan_ = span;
  chartPoints_ = model_.points.value();
  chartNow_ = frame.now;
}

}  // namespace avrine
