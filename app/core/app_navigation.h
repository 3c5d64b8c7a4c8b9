#pragma once

#include <optional>
#include <string_view>

#include "shared/core/observable.h"

namespace avrine {

// The sections of the main window, in sidebar order; stored as the case name.
enum class SidebarItem { overview, charging, history, sessions, apps, network, battery, thermals };

std::string_view text(SidebarItem item);
std::optional<SidebarItem> sidebarItemFromText(std::string_view text);

// The main-window section that a notification response or a Shortcuts action wants shown next; the
// main window takes it into its selection and clears it. Main thread only.
class AppNavigation {
 public:
  // Setting the value it already holds announces nothing.
  Observable<std::optional<SidebarItem>> pending;
};

}  // namespace avrine
