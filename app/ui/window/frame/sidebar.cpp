/*
 * Lists the sidebar's sections and looks up the title and symbol of each. The titles and symbols
 * sit in one table, and both lookups go through the same search of it. The order comes from a
 * separate array, so a new section needs an entry in each.
 */
#include "app/ui/window/frame/sidebar.h"

#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

struct Row {
  SidebarItem item;
  const char* title;
  const char* symbol;
};

constexpr Row kRows[] = {
    {SidebarItem::overview, "Overview", "gauge.with.dots.needle.67percent"},
    {SidebarItem::charging, "Charging", "bolt.batteryblock"},
    {SidebarItem::history, "History", "chart.xyaxis.line"},
    {SidebarItem::sessions, "Sessions", "list.bullet.rectangle"},
    {SidebarItem::apps, "Apps", "square.grid.2x2"},
    {SidebarItem::network, "Network", "network"},
    {SidebarItem::battery, "Battery", "battery.100percent"},
    {SidebarItem::thermals, "Thermals", "thermometer.medium"},
};

// A linear search; an item without a row gets the first row, the overview's, so the returned
// reference is valid for any value.
const Row& row(SidebarItem item) {
  for (const auto& r : kRows)
    if (r.item == item) return r;
  return kRows[0];
}

}  // namespace

const std::array<SidebarItem, 8>& sidebarItems() {
  static constexpr std::array<SidebarItem, 8> kItems{SidebarItem::overview, SidebarItem::charging, SidebarItem::history,
                                                     SidebarItem::sessions, SidebarItem::apps,     SidebarItem::network,
                                                     SidebarItem::battery,  SidebarItem::thermals};
  return kItems;
}

std::string sidebarTitle(SidebarItem item) { return L10n::trIn("section", row(item).title); }

std::string_view sidebarSymbol(SidebarItem item) { return row(item).symbol; }

}  // namespace avrine
