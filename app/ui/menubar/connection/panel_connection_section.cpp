/*
 * Holds the connection card in a panel section, passes the live, monitored and stored figures
 * through PanelContent::connectionValues() and gives the result to the card.
 */
#include "app/ui/menubar/connection/panel_connection_section.h"

#include <QVBoxLayout>

#include "app/ui/menubar/connection/connection_card.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "shared/l10n/l10n.h"

namespace avrine {

PanelConnectionSection::PanelConnectionSection(Defaults& defaults, std::string key, bool expandedByDefault,
                                               QWidget* parent)
    : PanelSection(L10n::tr("Internet connection"), defaults, std::move(key), expandedByDefault, parent),
      card_(new ConnectionCardView) {
  body()->addWidget(card_);
}

void PanelConnectionSection::refresh(const PanelNetwork& live, const std::optional<NetworkDelta>& monitorDelta,
                                     const NetworkDelta& storedToday, const std::vector<AppNetwork>& storedApps) {
  setVisible(live.connection.has_value());
  // The connection is dereferenced below, so this return has to come first. A connection of kind
  // `none` is still a value and keeps the section visible; only an absent one hides it, and the
  // card then keeps its last content.
  if (!live.connection) return;
  const auto values = PanelContent::connectionValues(live, monitorDelta, storedToday, storedApps);
  card_->setValues(*live.connection, values.rate, values.today, values.apps);
}

}  // namespace avrine
