/*
 * Turns a process name into the label, tooltip and icon shown for it. Both paths go through
 * `entryFor`, which picks a desktop entry from a fixed list or from folders on disk; without a
 * usable entry, the label falls back to a phrase and the icon to the theme or a gear. Found icons
 * stay cached until the folders' read count changes. One replaceable shared instance serves the
 * free function `appLabel`.
 */
#include "app/ui/window/common/app_icons.h"

#include "app/sensors/app_naming.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

namespace fs = std::filesystem;

AppLabel appLabel(const std::string& name) { return AppIcons::shared().label(name); }

std::string appLabelTooltip(const AppLabel& label, bool cut) {
  if (!cut) return label.tooltip;
  // When the label is cut, the tooltip must carry it in full: label "Files" with tooltip
  // "nautilus" gives "Files (nautilus)".
  return label.tooltip.empty() ? label.label : label.label + " (" + label.tooltip + ")";
}

AppIcons::AppIcons(std::vector<DesktopEntry> entries, RunningDesktopId running)
    : fixed_(std::move(entries)), running_(std::move(running)) {}

AppIcons::AppIcons(std::vector<fs::path> dataDirs, std::chrono::steady_clock::duration recheck)
    : folders_(std::make_shared<DesktopEntryFolders>(std::move(dataDirs), recheck)) {}

AppIcons::AppIcons(std::shared_ptr<DesktopEntryFolders> folders) : folders_(std::move(folders)) {}

namespace {

// Setting new folders destroys the old instance, so a reference from `shared()` must not be kept
// across that.
std::unique_ptr<AppIcons>& sharedIcons() {
  static std::unique_ptr<AppIcons> icons = std::make_unique<AppIcons>(std::vector<fs::path>{});
  return icons;
}

}  // namespace

AppIcons& AppIcons::shared() { return *sharedIcons(); }

void AppIcons::setSharedDataDirs(std::vector<fs::path> dataDirs) {
  sharedIcons() = std::make_unique<AppIcons>(std::move(dataDirs));
}

void AppIcons::setSharedFolders(std::shared_ptr<DesktopEntryFolders> folders) {
  sharedIcons() = std::make_unique<AppIcons>(std::move(folders));
}

const std::vector<DesktopEntry>& AppIcons::entries() {
  if (!folders_) return fixed_;
  const auto& entries = folders_->entries();
  // Icons found in the entries of before may be gone or different now.
  if (folders_->reads() != cachedReads_) {
    cache_.clear();
    cachedReads_ = folders_->reads();
  }
  return entries;
}

// The pointer leads into the list from `entries()`, so use it before asking for the entries again;
// null means no match.
const DesktopEntry* AppIcons::entryFor(const std::string& name) {
  const auto& all = entries();
  return app_naming::desktopEntryFor(all, name, running_ ? running_(name) : std::nullopt);
}

AppLabel AppIcons::label(const std::string& name) {
  const DesktopEntry* entry = entryFor(name);
  AppLabel out{entry && !entry->name.empty() ? entry->nameFor(L10n::locale()) : Phrases::processLabel(name),
               std::string()};
  // An empty tooltip means the label already is the process name.
  if (out.label != name) out.tooltip = name;
  return out;
}

std::optional<QIcon> AppIcons::findAppIcon(const std::string& name) {
  if (const DesktopEntry* entry = entryFor(name); entry && !entry->icon.empty()) {
    const std::string& iconName = entry->icon;
    // An entry may name a file of its own; anything else is a name in the icon theme.
    if (fs::path(iconName).is_absolute()) {
      QIcon icon(QString::fromStdString(iconName));
      // A QIcon made from a missing file is not null, so the sizes are checked too; on failure the
      // process name is tried next.
      if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
    } else if (QIcon::hasThemeIcon(QString::fromStdString(iconName))) {
      return QIcon::fromTheme(QString::fromStdString(iconName));
    }
  }
  // Names that could be read as paths are kept out of the theme lookup.
  const bool plainName = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  if (plainName && QIcon::hasThemeIcon(QString::fromStdString(name)))
    return QIcon::fromTheme(QString::fromStdString(name));
  return std::nullopt;
}

QIcon AppIcons::appIcon(const std::string& name) {
  entries();  // drops the cache when the entries changed
  if (const auto found = cache_.find(name); found != cache_.end()) return found->second;
  if (auto icon = findAppIcon(name)) {
    cache_[name] = *icon;
    return *icon;
  }
  // The gear is not cached, so the next call searches again.
  return views::symbols::icon("gearshape", views::level(views::Level::secondary, QPalette()));
}

}  // namespace avrine
