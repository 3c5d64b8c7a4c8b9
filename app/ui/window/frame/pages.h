#pragma once

#include "app/core/app_navigation.h"
#include "app/ui/window/common/page.h"
#include "app/ui/window/common/usage_page.h"

namespace avrine {

struct MainWindowContext;

// The page each section shows, freshly built with its view-local state at its start.
Page* makePage(SidebarItem item, QWidget& parent, const MainWindowContext& context,
               const UsagePageServices& services = {});

}  // namespace avrine
