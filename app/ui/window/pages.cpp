#include "app/ui/window/pages.h"

#include "app/ui/window/empty_page.h"
#include "app/ui/window/sidebar.h"

namespace avrine {

Page* makePage(SidebarItem item, QWidget& parent) { return new EmptyPage(sidebarTitle(item), &parent); }

}  // namespace avrine
