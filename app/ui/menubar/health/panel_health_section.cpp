#include "app/ui/menubar/health/panel_health_section.h"

#include <QVBoxLayout>

#include "app/ui/menubar/health/battery_health_view.h"
#include "app/ui/menubar/panel/panel_content.h"
#include "shared/l10n/l10n.h"
#include "shared/records/battery_health.h"

namespace avrine {

PanelHealthSection::PanelHealthSection(Defaults& defaults, std::string key, bool expandedByDefault, QWidget* parent)
    : PanelSection(L10n::tr("Battery health"), defaults, std::move(key), expandedByDefault, parent) {}

void PanelHealthSection::refresh(const std::optional<Reading>& reading) {
  setVisible(PanelContent::showsHealth(reading));
  panel_pieces::clear(body());
  if (!PanelContent::showsHealth(reading)) return;
  const BatteryHealth health = BatteryHealth::fromReading(*reading);
  setToolTip(panel_pieces::lz(
      "Capacity is the full-charge capacity compared with the battery’s design capacity. The desktop’s power "
      "settings may round it differently."));
  auto* summary = new BatteryHealthView(health);
  summary->setObjectName(QStringLiteral("batteryHealth"));
  body()->addWidget(summary);
}

}  // namespace avrine
