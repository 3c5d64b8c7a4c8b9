#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/records/app_settings.h"
#include "shared/records/estimate.h"
#include "shared/records/network_delta.h"
#include "shared/records/reading.h"
#include "shared/records/system_load.h"

class QPushButton;
class QVBoxLayout;

namespace avrine {

// The panel's status card: the charge row with its Top Up button, then the status rows (the power flow,
// the load, the connection's rate); hidden while it has no row.
class PanelStatusCard final : public PanelCard {
 public:
  struct Values {
    const ChargeSettings& charge;
    const Estimate& estimate;
    const std::optional<Reading>& reading;
    const std::optional<SystemLoad>& load;
    const std::optional<NetworkDelta>& liveRate;
    const std::optional<NetworkDelta>& monitorDelta;
    bool connectionExpanded = true;
  };

  explicit PanelStatusCard(QWidget* parent = nullptr);
  // `onTopUp` empty: the charge row offers no Top Up.
  void refresh(const Values& values, const std::function<void(bool)>& onTopUp);

 private:
  // The rows are made again only when their kinds change; otherwise their texts are set in place, so
  // that a refresh keeps a press, the pointer's hover and the focus.
  void placeRows(const std::vector<PanelContent::Row>& rows);

  QWidget* chargeRow_;
  views::SymbolLabel* chargeTitle_;
  QPushButton* chargeButton_;
  std::function<void(bool)> onTopUp_;
  bool start_ = true;
  QVBoxLayout* rowsLayout_;
  std::vector<PanelContent::RowKind> kinds_;
  std::vector<QWidget*> rows_;
};

}  // namespace avrine
