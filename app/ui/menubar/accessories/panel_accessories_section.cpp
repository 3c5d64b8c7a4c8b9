/*
 * Creates its list of device batteries on the first refresh and hands later readings to that same
 * list.
 */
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
  // The first call makes the list even when there are no devices; the constructor takes the
  // readings, so setAccessories() is not needed then.
  if (!list_) {
    list_ = new views::AccessoryList(accessories, false);
    body()->addWidget(list_);
    return;
  }
  list_->setAccessories(accessories);
}

}  // namespace avrine
