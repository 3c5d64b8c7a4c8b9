#include "app/ui/window/common/usage_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/history/main_view_model.h"
#include "app/ui/window/common/app_icons.h"
#include "app/ui/window/common/range_picker.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;
using views::Tint;

namespace {

constexpr int kTileColumn = 190, kGridSpacing = 12;

// The full picker on the window model's span; none without a model.
RangePickerView* rangePicker(MainViewModel* model, QWidget* parent) {
  return model ? new RangePickerView(model->range, model->period, false, parent) : nullptr;
}

}  // namespace

namespace usage_page {

Text* secondaryText(const std::string& text, TextStyle style, QWidget* parent) {
  auto* t = new Text(qs(text), style, parent);
  t->setLevel(Level::secondary);
  t->setWordWrap(true);
  return t;
}

views::HistoryChart::Domain domainOf(const DateInterval& d) { return {d.start, d.end}; }

QWidget* legend(const std::vector<std::pair<std::string, Tint>>& entries, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(14);
  for (const auto& [name, tint] : entries) {
    auto* label = new views::SymbolLabel("circle.fill", qs(name), TextStyle::caption, row);
    label->setSymbolTint(tint);
    h->addWidget(label);
  }
  h->addStretch(1);
  return row;
}

views::FittingText* addAppName(QHBoxLayout* line, QWidget* owner, const std::string& app, const std::string& label) {
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* icon = new QLabel(owner);
  icon->setPixmap(AppIcons::shared().appIcon(app).pixmap(18, 18));
  icon->setFixedSize(18, 18);
  line->addWidget(icon);
  auto* name = new views::FittingText(qs(label), views::textFont(TextStyle::body), 1.0, owner);
  name->setMinimumWidth(60);
  line->addWidget(name, 1);
  return name;
}

namespace {

// Sets its row's tooltip each time the name it watches is laid out at another width.
class CutNameTooltip final : public QObject {
 public:
  CutNameTooltip(QWidget* row, views::FittingText* name, AppLabel label)
      : QObject(row), row_(row), name_(name), label_(std::move(label)) {
    // Whole until the layout gives the name a width it may not fit.
    row_->setToolTip(qs(appLabelTooltip(label_, false)));
    name_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == name_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) apply();
    return false;
  }

 private:
  void apply() { row_->setToolTip(qs(appLabelTooltip(label_, name_->shownText() != name_->text()))); }

  QWidget* row_;
  views::FittingText* name_;
  AppLabel label_;
};

}  // namespace

void tooltipFollowsCut(QWidget* row, views::FittingText* name, AppLabel label) {
  new CutNameTooltip(row, name, std::move(label));
}

OverTimeBody overTimeBody(MainViewModel* model, views::ChartCanvas* chart, const std::string& name) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  RangePickerView* picker = rangePicker(model, body);
  if (picker) column->addWidget(picker);
  chart->setAccessibleName(qs(name));
  column->addWidget(chart);
  return {body, column, picker};
}

}  // namespace usage_page

// TileGrid

TileGrid::TileGrid(QWidget* parent) : QWidget(parent), holder_(new QVBoxLayout(this)) {
  holder_->setContentsMargins(0, 0, 0, 0);
  hide();
}

void TileGrid::setTiles(const std::vector<views::StatTileData>& tiles) {
  setVisible(!tiles.empty());
  if (grid_ && tiles.size() == tiles_.size()) {
    for (std::size_t i = 0; i < tiles.size(); ++i) tiles_[i]->setData(tiles[i]);
    return;
  }
  // The grid keeps its children to lay them out: it goes whole, with its tiles.
  if (grid_) {
    holder_->removeWidget(grid_);
    grid_->hide();
    grid_->deleteLater();
  }
  tiles_.clear();
  grid_ = new views::AdaptiveGrid(kTileColumn, kGridSpacing);
  // Laid out at the width it will have before it joins the page, so that the page's first layout with
  // it already gives it the rows it needs.
  if (const int w = parentWidget() ? parentWidget()->contentsRect().width() : 0; w > 0) grid_->resize(w, 0);
  for (const auto& t : tiles) {
    tiles_.push_back(new views::StatTile(t));
    grid_->addWidget(tiles_.back());
  }
  holder_->addWidget(grid_);
}

}  // namespace avrine
