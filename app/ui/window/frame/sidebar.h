#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/core/app_navigation.h"

namespace avrine {

// The sidebar's sections in their order, each with its localized title and its symbol.
const std::array<SidebarItem, 8>& sidebarItems();
std::string sidebarTitle(SidebarItem item);
std::string_view sidebarSymbol(SidebarItem item);

}  // namespace avrine
