/*
 * Builds the Updates tab from the update settings and the checker's current state. The function
 * updates() reduces that state to what the controls show, and buildUpdates draws it once. Later
 * changes arrive through the subscriptions made in the view's constructor, which rebuild the whole
 * tab, so the check button and the message are not edited in place. Check Now only queues a
 * request to the checker.
 */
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
#include "app/ui/window/settings/settings_form.h"
#include "app/ui/window/settings/settings_view.h"
#include "platform/process/link_opener.h"
#include "shared/calendar/calendar.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;
using namespace settings_form;

namespace SettingsView {

// With autoCheck off, a check running and no update available, the install switch is disabled, the
// button reads "Checking…" and cannot be pressed, and the message is passed on.
UpdatesState updates(bool autoCheck, bool checking, bool available, const std::optional<std::string>& message) {
  UpdatesState s;
  s.autoInstallEnabled = autoCheck;
  s.checkButton = checking ? L10n::tr("Checking…") : L10n::tr("Check Now");
  s.checkEnabled = !checking;
  // Once an update is available the message is left out, and the banner speaks for the update
  // instead.
  if (!available) s.message = message;
  return s;
}

std::string versionLabel(const std::string& version) {
  // An empty version is shown as "Avrine 0".
  return L10n::tr("Avrine %@", {version.empty() ? "0" : version});
}

std::string updateHostCaption(const std::string& host) {
  // An empty host selects the text for a build without an update server, so the other sentence
  // never appears with a gap in it.
  if (host.empty()) return L10n::tr("This build has no update server, so Avrine never asks for new versions.");
  return L10n::tr("Avrine asks %@ once a day whether there’s a new version. It sends nothing about you or your laptop.",
                  {host});
}

}  // namespace SettingsView

QWidget* SettingsWindowView::buildUpdates() {
  SettingsStore& s = context_.settings;
  UpdateChecker& u = context_.updates;
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);
  // These values are a snapshot taken while the page is built.
  const SettingsView::UpdatesState state = SettingsView::updates(s.autoCheckUpdates.value(), u.checking.value(),
                                                                 u.available.value().has_value(), u.message.value());
  auto* rows = section(form, {});
  switchRow(rows, L10n::tr("Check for updates automatically"), s.autoCheckUpdates, "autoCheckUpdates");
  // This switch depends on the one above. Turning automatic checks off changes a setting the view
  // subscribes to, and the rebuilt tab shows this switch disabled. Its own stored value is not
  // touched, so it returns unchanged when checks are turned on again.
  switchRow(rows, L10n::tr("Install updates automatically"), s.autoInstallUpdates, "autoInstallUpdates",
            state.autoInstallEnabled);
  auto* check = new QPushButton(qs(state.checkButton));
  check->setObjectName(QStringLiteral("checkNow"));
  check->setEnabled(state.checkEnabled);
  QObject::connect(check, &QPushButton::clicked, this, [this] { checkNow(); });
  labelled(rows, SettingsView::versionLabel(context_.version), check);
  // Shows itself only while an update is on offer, with the outcome of its download.
  auto* banner = new UpdateBannerView(u, page);
  banner->setObjectName(QStringLiteral("updateBanner"));
  rows->addWidget(banner);
  if (state.message) {
    auto* m = caption(*state.message);
    m->setObjectName(QStringLiteral("updateMessage"));
    rows->addWidget(m);
  }
  rows->addWidget(caption(SettingsView::updateHostCaption(context_.updateHost)));
  form->addStretch(1);
  return page;
}

void SettingsWindowView::checkNow() {
  // A change in the checker's state rebuilds this tab and replaces the button that was just
  // clicked. Queued, the check starts from the event loop after the click has been handled. The
  // view may be closed in between, so the request holds only a weak pointer and does nothing once
  // the view is gone.
  std::weak_ptr<SettingsWindowView*> weak = self_;
  // Returns at once; the check's outcome arrives through the checker's observable state.
  QMetaObject::invokeMethod(
      this,
      [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->context_.updates.check(true);
      },
      Qt::QueuedConnection);
}

}  // namespace avrine
