/*
 * Maps a section to a newly allocated page whose parent widget owns it. A section that cannot be
 * built falls out of the switch to an empty page carrying its title, so the result is never null.
 */
#include "app/ui/window/frame/pages.h"

#include "app/ui/window/battery/battery_page.h"
#include "app/ui/window/charging/charging_page.h"
#include "app/ui/window/frame/empty_page.h"
#include "app/ui/window/history/history_page.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/overview/overview_page.h"
#include "app/ui/window/sessions/sessions_view.h"
#include "app/ui/window/frame/sidebar.h"
#include "app/ui/window/apps/apps_page.h"
#include "app/ui/window/network/network_page.h"
#include "app/ui/window/thermals/thermals_page.h"

namespace avrine {

Page* makePage(SidebarItem item, QWidget& parent, const MainWindowContext& context, const UsagePageServices& services) {
  switch (item) {
    case SidebarItem::overview: return new OverviewPage(context.quitter, &parent);
    case SidebarItem::charging:
      // The charging page takes the loop by reference, so without one the section shows the empty
      // page.
      if (!context.mainLoop) break;
      // The callback binds the monitor itself rather than the context, so it depends on the
      // monitor's lifetime alone.
      return new ChargingPage({context.charge, context.settings, *context.mainLoop,
                               [&monitor = context.monitor] { monitor.sample(); }, context.chargeHardware},
                              &parent);
    case SidebarItem::battery: return new BatteryPage(&parent);
    case SidebarItem::history: return new HistoryPage(&parent);
    case SidebarItem::sessions: return new SessionsPage(&parent);
    case SidebarItem::apps: return new AppsPage(services, &parent);
    case SidebarItem::network: return new NetworkPage(services, &parent);
    case SidebarItem::thermals: return new ThermalsPage(services, &parent);
    default: break;
  }
  return new EmptyPage(sidebarTitle(item), &parent);
}

}  // namespace avrine
