/*
 * Builds the History tab and runs its CSV export. A click asks the context for a folder, notes
 * whether files of an earlier export lie there, and hands the folder to the history store. The
 * store's answer is turned into a text kept in exportMessage_, and the tab is rebuilt to show it.
 * The free functions pick file names and wording without touching any widget.
 */
#include "app/ui/window/settings/settings_view.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/alerts/calendar_watch.h"
#include "app/alerts/drain_notifier.h"
#include "app/core/app_container.h"
#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
#include "app/texts/phrases.h"
#include "app/ui/updates/update_banner.h"
#include "platform/process/link_opener.h"
#include "shared/calendar/calendar.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"
#include "app/ui/window/settings/settings_form.h"

namespace avrine {

using views::qs;
using namespace settings_form;

namespace SettingsView {

// holdsEarlierExport looks for these names, and exportPanelMessage spells them out again in its
// text, so a renamed file has to be changed in both places.
std::vector<std::string> exportFiles() { return {"samples.csv", "app_usage.csv", "app_net.csv", "daily.csv"}; }

std::string exportPanelMessage() {
  return L10n::tr("Choose a folder for samples.csv, app_usage.csv, app_net.csv and daily.csv");
}

bool holdsEarlierExport(const std::filesystem::path& folder) {
  // With an error code, exists() returns false instead of throwing, so a file that cannot be
  // examined counts as absent and the search goes on.
  std::error_code ec;
  for (const auto& name : exportFiles())
    if (std::filesystem::exists(folder / name, ec)) return true;
  return false;
}

std::string exportResult(const std::filesystem::path& folder, bool replaced,
                         const std::optional<HistoryExportError>& error) {
  if (error) return L10n::tr("Couldn’t export: %@", {error->message()});
  // The folder's own name; a path that ends in a separator still names its folder.
  std::string name = folder.filename().string();
  // "/home/me/out/" has an empty filename, but its parent path is "/home/me/out", which gives
  // "out". The root "/" has no name either way, so the next line shows the whole path.
  if (name.empty()) name = folder.parent_path().filename().string();
  if (name.empty()) name = folder.string();
  return replaced ? L10n::tr("Exported to %@, replacing the earlier export.", {name})
                  : L10n::tr("Exported to %@.", {name});
}

}  // namespace SettingsView

QWidget* SettingsWindowView::buildHistory() {
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);
  auto* rows = section(form, {});
  auto* exportButton = new QPushButton(qs(L10n::tr("Export CSV…")));
  exportButton->setObjectName(QStringLiteral("exportCSV"));
  QObject::connect(exportButton, &QPushButton::clicked, this, [this] { exportCSV(); });
  labelled(rows, L10n::tr("History"), exportButton);
  // The text lives in the view, not in the page, so it survives rebuilds until the next export's
  // answer replaces it.
  if (exportMessage_) {
    auto* m = caption(*exportMessage_);
    m->setObjectName(QStringLiteral("exportMessage"));
    rows->addWidget(m);
  }
  rows->addWidget(
      caption(L10n::tr("Avrine keeps 30 days of detailed history and a daily summary for 3 years, on this laptop only. "
                       "No account, no analytics; the only network request is the daily update check.")));
  form->addStretch(1);
  return page;
}

void SettingsWindowView::exportCSV() {
  if (!context_.chooseFolder) return;
  const auto folder = context_.chooseFolder(SettingsView::exportPanelMessage(), L10n::tr("Export"));
  // Cancelling leaves the previous result line as it was.
  if (!folder) return;
  // This has to be looked up before the export starts: afterwards the new files themselves would
  // pass for an earlier export.
  const bool replacing = SettingsView::holdsEarlierExport(*folder);
  std::weak_ptr<SettingsWindowView*> weak = self_;
  context_.history.exportCSV(*folder, [weak, folder = *folder, replacing](std::optional<HistoryExportError> error) {
    auto self = weak.lock();
    // The destructor sets the shared pointer's target to null, so an answer that comes after the
    // view is gone is dropped.
    if (!self || !*self) return;
    (*self)->exportMessage_ = SettingsView::exportResult(folder, replacing, error);
    (*self)->rebuildTab(SettingsView::Tab::history);
  });
}

}  // namespace avrine
