/*
 * Switches between a list of apps and a placeholder text, both made in the constructor, and gives
 * the list new values only when they differ from those it last got.
 */
#include "app/ui/menubar/apps/panel_apps_section.h"

#include <QVBoxLayout>

#include "app/ui/window/common/top_apps_view.h"
#include "shared/l10n/l10n.h"

namespace avrine {

PanelAppsSection::PanelAppsSection(AppQuitter* quitter, Defaults& defaults, std::string key, bool expandedByDefault,
                                   QWidget* parent)
    : PanelSection(L10n::tr("Using the most energy"), defaults, std::move(key), expandedByDefault, parent) {
  topApps_ = new TopAppsView(quitter);
  empty_ = panel_pieces::secondaryText(L10n::tr("Shows up after a few minutes on battery."),
                                       views::TextStyle::callout);
  body()->addWidget(topApps_);
  body()->addWidget(empty_);
}

void PanelAppsSection::refresh(bool tracked, const std::vector<AppEnergy>& apps, const std::string& period,
                               const std::optional<BatteryEnergy>& battery) {
  setVisible(tracked);
  empty_->setVisible(apps.empty());
  topApps_->setVisible(!apps.empty());
  // Set only when they change: a new list would bring back the quit buttons already pressed.
  auto values = std::make_tuple(apps, period, battery);
  // An empty result is not remembered. If the same apps, period and battery return after a gap,
  // shown_ still matches and the hidden list reappears as it was, pressed buttons included.
  if (!apps.empty() && shown_ != values) {
    topApps_->setValues(apps, period, battery);
    shown_ = std::move(values);
  }
}

}  // namespace avrine
