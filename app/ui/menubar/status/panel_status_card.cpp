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

PanelStatusCard::PanelStatusCard(QWidget* parent) : PanelCard(parent), layout_(new QVBoxLayout(this)) {
  const int pad = panel_pieces::kPad;
  layout_->setContentsMargins(pad, pad, pad, pad);
  layout_->setSpacing(10);
}

void PanelStatusCard::refresh(const Values& v, const std::function<void(bool)>& onTopUp) {
  panel_pieces::clear(layout_);
  if (auto charge = PanelContent::chargeRow(v.charge, static_cast<bool>(onTopUp))) {
    auto* r = new QWidget;
    auto* h = new QHBoxLayout(r);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new views::SymbolLabel("bolt.batteryblock", qs(charge->title), TextStyle::callout), 1);
    auto* button = new QPushButton(qs(charge->button));
    button->setFont(views::textFont(TextStyle::caption));
    const bool start = charge->start;
    QObject::connect(button, &QPushButton::clicked, [onTopUp, start] {
      if (onTopUp) onTopUp(start);
    });
    h->addWidget(button);
    layout_->addWidget(r);
  }
  auto* rows = new QVBoxLayout;
  rows->setSpacing(4);
  for (const auto& r : PanelContent::statusRows(v.estimate, v.reading, v.load, v.liveRate, v.monitorDelta,
                                                v.connectionExpanded)) {
    if (r.kind == PanelContent::RowKind::powerFlow) {
      if (!v.reading || !PowerFlowLabel::text(*v.reading)) continue;
      // Given its reading once it has a parent: it shows itself, which would make it a window of its own.
      auto* flow = new PowerFlowLabelView(this);
      rows->addWidget(flow);
      flow->setReading(v.reading);
      continue;
    }
    auto* label = panel_pieces::row(r.symbol, r.text);
    if (r.accessibilityLabel) label->setAccessibleName(qs(*r.accessibilityLabel));
    rows->addWidget(label);
  }
  layout_->addLayout(rows);
  setVisible(layout_->count() > 0);
}

}  // namespace avrine
