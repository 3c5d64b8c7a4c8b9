#include "app/ui/menubar/accessories/panel_accessories_section.h"

#include <QVBoxLayout>

#include "shared/l10n/l10n.h"
#include "shared/views/accessory_list.h"

namespace avrine {

PanelAccessoriesSection::PanelAccessoriesSection(Defaults& defaults, std::string key, bool expandedByDefault,
                                                 QWidget* parent)
    : PanelSection(L10n::tr("Accessories"), defaults, std::move(key), expandedByDefault, parent) {}

void PanelAccessoriesSection::refresh(const std::vector<AccessoryBattery>& accessories) {
  setVisible(!accessories.empty());
  if (shown_ == accessories) return;
  panel_pieces::clear(body());
  if (!accessories.empty()) body()->addWidget(new views::AccessoryList(accessories, false));
  shown_ = accessories;
}

}  // namespace avrine
