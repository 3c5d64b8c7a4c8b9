#pragma once

#include <optional>
#include <vector>

#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/records/network_delta.h"
#include "shared/records/network_records.h"

namespace avrine {

class ConnectionCardView;

// The panel's "Internet connection" section: shown while the live state knows a connection.
class PanelConnectionSection final : public PanelSection {
 public:
  PanelConnectionSection(Defaults& defaults, std::string key, bool expandedByDefault, QWidget* parent = nullptr);
  void refresh(const PanelNetwork& live, const std::optional<NetworkDelta>& monitorDelta,
               const NetworkDelta& storedToday, const std::vector<AppNetwork>& storedApps);

 private:
  ConnectionCardView* card_;
};

}  // namespace avrine
