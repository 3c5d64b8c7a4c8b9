/*
 * Shows or hides the battery health block according to the reading, and builds its view on first
 * need. Later refreshes hand the new health to the same view, so it is added to the section body
 * once.
 */
#include "app/ui/menubar/health/panel_health_section.h"

#include <QVBoxLayout>

#include "app/ui/menubar/health/battery_health_view.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "shared/l10n/l10n.h"
#include "shared/records/battery_health.h"

namespace avrine {

PanelHealthSection::PanelHealthSection(Defaults& defaults, std::string key, bool expandedByDefault, QWidget* parent)
    : PanelSection(L10n::tr("Battery health"), defaults, std::move(key), expandedByDefault, parent) {
  setToolTip(panel_pieces::lz(
      "Capacity is the full-charge capacity compared with the battery’s design capacity. The desktop’s power "
      "settings may round it differently."));
}

void PanelHealthSection::refresh(const std::optional<Reading>& reading) {
  setVisible(PanelContent::showsHealth(reading));
  // Has to come before the dereference below, which needs a reading to be there.
  if (!PanelContent::showsHealth(reading)) return;
  const BatteryHealth health = BatteryHealth::fromReading(*reading);
  if (summary_) {
    summary_->setHealth(health);
    return;
  }
  summary_ = new BatteryHealthView(health);
  summary_->setObjectName(QStringLiteral("batteryHealth"));
  body()->addWidget(summary_);
}

}  // namespace avrine
