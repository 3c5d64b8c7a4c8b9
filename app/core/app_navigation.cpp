/*
 * Maps sidebar sections to their stored names and back by scanning one table, so a name written in
 * one direction reads back as the same section in the other.
 */
#include "app/core/app_navigation.h"

#include <array>
#include <utility>

namespace avrine {

namespace {

constexpr std::array<std::pair<SidebarItem, std::string_view>, 8> kNames = {{
    {SidebarItem::overview, "overview"},
    {SidebarItem::charging, "charging"},
    {SidebarItem::history, "history"},
    {SidebarItem::sessions, "sessions"},
    {SidebarItem::apps, "apps"},
    {SidebarItem::network, "network"},
    {SidebarItem::battery, "battery"},
    {SidebarItem::thermals, "thermals"},
}};

}  // namespace

std::string_view text(SidebarItem item) {
  for (const auto& [i, name] : kNames)
    if (i == item) return name;
  // Reached only by a value without a row in the table; its name would read back as overview.
  return "overview";
}

std::optional<SidebarItem> sidebarItemFromText(std::string_view t) {
  for (const auto& [i, name] : kNames)
    if (name == t) return i;
  return std::nullopt;
}

}  // namespace avrine
