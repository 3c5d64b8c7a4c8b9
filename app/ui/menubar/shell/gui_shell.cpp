/*
 * Owns the tray item, the panel and the scene windows in one Parts object and wires them to the
 * app's container. A tray click reaches togglePanel, which builds the panel on first use, renews
 * its Top Up action and toggles it at the tray item. Callbacks made here hold pointers or
 * references to the Parts, the shell or the container, so none of them may run after its target is
 * gone.
 */
#include "app/ui/menubar/shell/gui_shell.h"

#include "app/core/app_container.h"
#include "app/ui/menubar/shell/confirm_quit.h"
#include "app/ui/menubar/panel/panel_view.h"
#include "app/ui/menubar/panel/panel_window.h"
#include "app/ui/menubar/tray/tray_item.h"
#include "app/ui/window/common/app_icons.h"
#include "app/ui/window/frame/qt_fallback_window.h"
#include "app/ui/window/frame/scene_windows.h"
#include "platform/process/link_opener.h"

namespace avrine {

// The order of the members matters: `tray` is constructed from `scenes`, so `scenes` must be
// declared first. Destruction runs backwards, so the panel goes before the tray and the windows
// that its callbacks use.
struct GuiShell::Parts {
  AppContainer& container;
  ApplicationActivation& activation;
  std::function<bool()> quit;
  SceneWindows scenes;
  TrayItem tray;
  // Built at the first click, so that a closed panel costs nothing.
  std::unique_ptr<PanelWindow> panel;

  Parts(AppContainer& c, OpenWindowProxy& router, ApplicationActivation& a, std::function<bool()> q,
        std::unique_ptr<StatusItem> item)
      : container(c),
        activation(a),
        quit(std::move(q)),
        scenes(c, a),
        tray(
            c, router, a, scenes, [this] { quit&& quit(); }, std::move(item)) {}

  // Top Up from the panel only while the helper is approved and the user consented, as of this opening.
  std::function<void(bool)> topUp() {
    // `isApproved` is itself a callback that may be unset, so it is tested before it is called.
    // Without approval or consent the result is an empty function, which means that no Top Up is
    // offered.
    if (!container.charge().isApproved || !container.charge().isApproved() ||
        !container.settings().chargeConsent.value())
      return {};
    // Approval and consent are not checked again at the press; the action keeps the answer from
    // when it was made.
    return [&charge = container.charge()](bool start) {
      if (start)
        charge.startTopUp(8);
      else
        charge.stopTopUp();
    };
  }

  PanelWindow& makePanel() {
    if (!panel) {
      AppContainer& c = container;
      PanelView::Inputs in{c.monitor(), c.settings(), c.defaults(), c.mainLoop(), c.clock(), c.history()};
      in.onOpenApp = [this] {
        if (panel) panel->hide();
        tray.openApp();
      };
      // The restore state is read when the question is asked, not when the panel is built, so the
      // text matches the charging state of that moment.
      in.confirmQuit = [&c](bool on) { return avrine::confirmQuit(on, c.chargeRestore()); };
      in.quit = [this] { return quit && quit(); };
      in.updates = &c.updates();
      in.accessories = &c.accessories();
      in.calendar = &c.calendarWatch();
      in.sleep = &c.sleep();
      in.quitter = &c.quitter();
      in.onOpenSettings = [this] {
        if (panel) panel->hide();
        activation.activateIgnoringOtherApps();
        scenes.openSettings();
      };
      in.pages = {AVRINE_WEBSITE_URL, AVRINE_PRIVACY_URL};
      // An address that `plainHttps` refuses is dropped without a message.
      in.openURL = [open = xdgOpener()](const std::string& url) {
        if (plainHttps(url)) open(url);
      };
      panel = std::make_unique<PanelWindow>(std::move(in));
    }
    return *panel;
  }
};

GuiShell::GuiShell(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
                   std::function<bool()> quit, std::unique_ptr<StatusItem> item)
    : parts_(std::make_unique<Parts>(container, router, activation, std::move(quit), std::move(item))) {
  // The windows' app lists name and draw apps as the desktop's entries do.
  if (container.desktopEntries()) AppIcons::setSharedFolders(container.desktopEntries());
  parts_->tray.onClick = [this](std::optional<ScreenPoint> at) { togglePanel(at); };
  parts_->tray.topUp = [parts = parts_.get()] { return parts->topUp(); };
  parts_->tray.updateMenu();
}

// Defined here because the unique_ptr needs the complete Parts to delete it.
GuiShell::~GuiShell() = default;

FallbackWindowFactory GuiShell::fallbackWindows() const {
  return qtFallbackWindowFactory([parts = parts_.get()] { parts->scenes.openSettings(); });
}

std::function<bool(bool)> GuiShell::confirmQuit() const {
  return [&c = parts_->container](bool on) { return avrine::confirmQuit(on, c.chargeRestore()); };
}

bool GuiShell::trayShown() const { return parts_->tray.shown(); }

PanelWindow* GuiShell::panel() const { return parts_->panel.get(); }

void GuiShell::togglePanel(std::optional<ScreenPoint> click) {
  PanelWindow& panel = parts_->makePanel();
  // Done at each toggle, since the panel is built once but approval and consent can change between
  // two openings.
  panel.view().setTopUp(parts_->topUp());
  panel.toggle(parts_->tray.item().geometry(), click);
}

}  // namespace avrine
