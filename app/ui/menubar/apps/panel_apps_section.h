#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "app/history/history_store.h"
#include "shared/records/history_points.h"

namespace avrine {

class AppQuitter;
class TopAppsView;

// The panel's "Using the most energy" section: the apps that used the most on battery over the chart's
// span, with their quit buttons; shown while per-app energy is tracked.
class PanelAppsSection final : public PanelSection {
 public:
  // `quitter` none: no quit buttons.
  PanelAppsSection(AppQuitter* quitter, Defaults& defaults, std::string key, bool expandedByDefault,
                   QWidget* parent = nullptr);
  void refresh(bool tracked, const std::vector<AppEnergy>& apps, const std::string& period,
               const std::optional<BatteryEnergy>& battery);

 private:
  TopAppsView* topApps_;
  views::Text* empty_;
  std::optional<std::tuple<std::vector<AppEnergy>, std::string, std::optional<BatteryEnergy>>> shown_;
};

}  // namespace avrine
