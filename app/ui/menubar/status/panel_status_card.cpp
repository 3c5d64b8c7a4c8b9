/*
 * Shows a fixed charge row above a list of status rows that changes with the values. The
 * constructor builds the charge row once; each refresh sets its texts, filters the status rows,
 * has placeRows rebuild the widgets if needed and then writes the values into them by index.
 * `kinds_`, `rows_` and the layout must change together, because the casts in refresh rely on
 * them.
 */
#include "app/ui/menubar/status/panel_status_card.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/window/common/power_flow_label.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;
using views::TextStyle;

PanelStatusCard::PanelStatusCard(QWidget* parent) : PanelCard(parent) {
  const int pad = panel_pieces::kPad;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(pad, pad, pad, pad);
  layout->setSpacing(10);
  chargeRow_ = new QWidget(this);
  auto* h = new QHBoxLayout(chargeRow_);
  h->setContentsMargins(0, 0, 0, 0);
  chargeTitle_ = new views::SymbolLabel("bolt.batteryblock", {}, TextStyle::callout, chargeRow_);
  h->addWidget(chargeTitle_, 1);
  chargeButton_ = new QPushButton(chargeRow_);
  chargeButton_->setFont(views::textFont(TextStyle::caption));
  // Connected once: the press reads `onTopUp_` and `start_` as the latest refresh left them, so a
  // new action needs no new connection.
  QObject::connect(chargeButton_, &QPushButton::clicked, [this] {
    if (onTopUp_) onTopUp_(start_);
  });
  h->addWidget(chargeButton_);
  layout->addWidget(chargeRow_);
  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setSpacing(4);
  layout->addLayout(rowsLayout_);
}

void PanelStatusCard::refresh(const Values& v, const std::function<void(bool)>& onTopUp) {
  onTopUp_ = onTopUp;
  const auto charge = PanelContent::chargeRow(v.charge, static_cast<bool>(onTopUp));
  if (charge) {
    chargeTitle_->title()->setText(qs(charge->title));
    chargeButton_->setText(qs(charge->button));
    start_ = charge->start;
  }
  // Without a charge row the title, button text and `start_` keep their old values, but the row is
  // hidden and can't be pressed.
  chargeRow_->setVisible(charge.has_value());

  std::vector<PanelContent::Row> rows;
  // A power flow row is dropped when there is no reading or the reading gives no text, so it
  // neither leaves a gap nor keeps an otherwise empty card visible.
  for (auto& r : PanelContent::statusRows(v.estimate, v.reading, v.load, v.liveRate, v.monitorDelta,
                                          v.connectionExpanded))
    if (r.kind != PanelContent::RowKind::powerFlow || (v.reading && PowerFlowLabel::text(*v.reading)))
      rows.push_back(std::move(r));
  // Must run before the loop: afterwards `rows_[i]` is the widget made for the kind of `rows[i]`,
  // which the static casts below depend on.
  placeRows(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (r.kind == PanelContent::RowKind::powerFlow) {
      static_cast<PowerFlowLabelView*>(rows_[i])->setReading(v.reading);
      continue;
    }
    auto* label = static_cast<views::SymbolLabel*>(rows_[i]);
    if (label->symbol() != r.symbol) label->setSymbol(r.symbol);
    label->title()->setText(qs(r.text));
    // A row without a label of its own gets an empty name, which clears one left by an earlier
    // refresh.
    label->setAccessibleName(r.accessibilityLabel ? qs(*r.accessibilityLabel) : QString());
  }
  setVisible(charge || !rows.empty());
}

void PanelStatusCard::placeRows(const std::vector<PanelContent::Row>& rows) {
  std::vector<PanelContent::RowKind> kinds;
  for (const auto& r : rows) kinds.push_back(r.kind);
  // The order counts too, so the same kinds in another order are built again.
  if (kinds == kinds_) return;
  panel_pieces::clear(rowsLayout_);
  // These are plain pointers to the widgets just cleared from the layout, so they must not outlive
  // that step.
  rows_.clear();
  for (const auto& r : rows) {
    // Given its parent at once: a view that shows itself without one would become a window of its own.
    QWidget* w = r.kind == PanelContent::RowKind::powerFlow ? static_cast<QWidget*>(new PowerFlowLabelView(this, true))
                                                            : panel_pieces::row(r.symbol, r.text);
    rowsLayout_->addWidget(w);
    rows_.push_back(w);
  }
  kinds_ = std::move(kinds);
}

}  // namespace avrine
