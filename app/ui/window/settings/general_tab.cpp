/*
 * Builds the General tab of the settings window and applies the choice to open at login. The small
 * functions in SettingsView prepare sample labels, captions and enabled flags from plain values,
 * and the tab's builder places them beside controls tied to the settings store. Opening at login
 * is different: its state belongs to a system service, so the window keeps its own flag, sets it
 * to what the user asked for, and corrects it and rebuilds the tab when the service reports
 * otherwise.
 */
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

// The time left is a fixed sample, while the clock time is formatted at run time so that it looks
// as it would for this user.
std::string menuBarModeLabel(MenuBarMode mode, Date now) {
  switch (mode) {
    case MenuBarMode::timeLeft: return L10n::tr("Time left (3:42)");
    case MenuBarMode::until: return L10n::tr("Clock time (%@)", {sampleClockTime(now)});
    case MenuBarMode::both: return L10n::tr("Both (3:42 · %@)", {sampleClockTime(now)});
    case MenuBarMode::iconOnly: return L10n::tr("Icon only");
  }
  return {};
}

// Takes today's date and sets the time to 17:58:00, then formats it with the current calendar. The
// sample thus stays the same all day but follows the user's way of writing times. If the calendar
// can't make a date of these parts, the present time is shown instead.
std::string sampleClockTime(Date now) {
  const cal::Calendar calendar = cal::Calendar::current();
  auto c = calendar.components(now);
  c.hour = 17;
  c.minute = 58;
  c.second = 0;
  const Date at = calendar.date(c).value_or(now);
  return calendar.shortTime(at);
}

// Each flag enables the controls that mean nothing without it: the tray's mode and percentage, and
// the per-app network switch.
GeneralState general(bool showInMenuBar, bool trackNetwork) {
  GeneralState s;
  s.menuBarControlsEnabled = showInMenuBar;
  s.menuBarCaption =
      showInMenuBar
          ? L10n::tr("While charging, the tray shows the next milestone: 80% (or your charge limit), then full.")
          : L10n::tr("Open Avrine from your desktop’s app launcher, or run avrine, to see the panel.");
  s.perAppNetworkEnabled = trackNetwork;
  return s;
}

}  // namespace SettingsView

QWidget* SettingsWindowView::buildGeneral() {
  SettingsStore& s = context_.settings;
  QVBoxLayout* form = nullptr;
  QWidget* page = formPage(&form);
  const SettingsView::GeneralState state = SettingsView::general(s.showInMenuBar.value(), s.trackNetwork.value());

  auto* menuBar = section(form, L10n::tr("Tray"));
  switchRow(menuBar, L10n::tr("Show in tray"), s.showInMenuBar, "showInMenuBar");
  std::vector<std::pair<MenuBarMode, std::string>> modes;
  for (MenuBarMode m : {MenuBarMode::timeLeft, MenuBarMode::until, MenuBarMode::both, MenuBarMode::iconOnly})
    modes.emplace_back(m, SettingsView::menuBarModeLabel(m, Date::fromSystem(std::chrono::system_clock::now())));
  auto* mode =
      picker<MenuBarMode>(modes, s.menuBarMode.value(), "menuBarMode", [&s](MenuBarMode m) { s.menuBarMode.set(m); });
  mode->setEnabled(state.menuBarControlsEnabled);
  labelled(menuBar, L10n::tr("Tray shows"), mode);
  switchRow(menuBar, L10n::tr("Show battery percentage"), s.showPercentInMenuBar, "showPercentInMenuBar",
            state.menuBarControlsEnabled);
  auto* menuCaption = caption(state.menuBarCaption);
  menuCaption->setObjectName(QStringLiteral("menuBarCaption"));
  menuBar->addWidget(menuCaption);

  auto* startup = section(form, L10n::tr("Startup"));
  // A plain toggle instead of switchRow, because its state comes from launchAtLogin_ and not from
  // a stored setting.
  auto* login = toggleRow(startup, L10n::tr("Open at login"), {}, launchAtLogin_, "openAtLogin");
  QObject::connect(login, &ToggleSwitch::toggled, this, [this](bool on) { setLoginItem(on); });
  switchRow(startup, L10n::tr("Show Setup at launch when something is off"), s.showSetupAtLaunch, "showSetupAtLaunch");

  auto* apps = section(form, L10n::tr("Apps"));
  switchRow(apps, L10n::tr("Track which apps use the most energy"), s.trackTopApps, "trackTopApps");
  apps->addWidget(
      caption(L10n::tr("Every 5 minutes on battery, Avrine estimates each app’s energy from the CPU time it used. "
                       "Nothing leaves your laptop.")));

  auto* net = section(form, L10n::tr("Network"));
  switchRow(net, L10n::tr("Track network usage"), s.trackNetwork, "trackNetwork");
  net->addWidget(caption(
      L10n::tr("Counts data on Wi-Fi and Ethernet. Avrine only reads the laptop’s own counters; it sends nothing.")));
  switchRow(net, L10n::tr("Per-app usage"), s.trackNetworkApps, "trackNetworkApps", state.perAppNetworkEnabled);
  net->addWidget(caption(Phrases::perAppNetworkNote()));
  form->addStretch(1);
  return page;
}

// Registering returns its error at once, whereas unregistering reports through a callback, so the
// two directions are finished in different places. With no login item service the switch goes back
// to off.
void SettingsWindowView::setLoginItem(bool on) {
  launchAtLogin_ = on;
  if (!context_.loginItem) {
    Logger::app().error("login item: " + L10n::tr("Not found"));
    launchAtLogin_ = false;
    rebuildTab(SettingsView::Tab::general);
    return;
  }
  std::optional<ServiceError> failure;
  if (on) {
    failure = context_.loginItem->registerService();
    // Registered but waiting for approval, or not enabled after all: the switch shows what is.
    if (!failure && context_.loginItem->status() != ServiceStatus::enabled) {
      launchAtLogin_ = false;
      rebuildTab(SettingsView::Tab::general);
    }
  } else {
    // The answer may arrive after the window is gone, so the callback holds a weak pointer and not
    // this. It gives up if the window no longer exists, and also when there is no error, as the
    // flag is already off by then.
    std::weak_ptr<SettingsWindowView*> weak = self_;
    context_.loginItem->unregisterService([weak](std::optional<ServiceError> error) {
      auto self = weak.lock();
      if (!self || !*self || !error) return;
      Logger::app().error("login item: " + error->description);
      (*self)->launchAtLogin_ = (*self)->context_.loginItem->status() == ServiceStatus::enabled;
      (*self)->rebuildTab(SettingsView::Tab::general);
    });
    // What follows handles a failed registration only.
    return;
  }
  if (failure) {
    Logger::app().error("login item: " + failure->description);
    // The service is asked again instead of assuming off, since a failed registration doesn't
    // prove that no earlier one is in force.
    launchAtLogin_ = context_.loginItem->status() == ServiceStatus::enabled;
    rebuildTab(SettingsView::Tab::general);
  }
}

}  // namespace avrine
