/*
 * Builds the page for a sidebar item as a child of the given widget, which owns it from then on.
 */
#include "app/ui/window/pages.h"

#include "app/ui/window/battery_page.h"
#include "app/ui/window/empty_page.h"
#include "app/ui/window/history_section_view.h"
#include "app/ui/window/overview_page.h"
#include "app/ui/window/sidebar.h"

namespace avrine {

Page* makePage(SidebarItem item, QWidget& parent) {
  switch (item) {
    case SidebarItem::overview: return new OverviewPage(&parent);
    case SidebarItem::battery: return new BatteryPage(&parent);
    case SidebarItem::history: return new HistoryPage(&parent);
    // Items without a case of their own get an empty page under their sidebar title.
    default: return new EmptyPage(sidebarTitle(item), &parent);
  }
}

}  // namespace avrine
