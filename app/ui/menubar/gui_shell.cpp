/*
 * Keeps the windows and the tray item alive for as long as the shell lives and answers for them.
 */
#include "app/ui/menubar/gui_shell.h"

#include "app/ui/menubar/confirm_quit.h"
#include "app/ui/menubar/tray_item.h"
#include "app/ui/window/qt_fallback_window.h"
#include "app/ui/window/scene_windows.h"

namespace avrine {

// `scenes` has to stay declared before `tray`: members are built in that order, and the tray's
// constructor is handed `scenes`.
struct GuiShell::Parts {
  SceneWindows scenes;
  TrayItem tray;

  Parts(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation, std::function<void()> quit)
      : scenes(container, activation), tray(container, router, activation, scenes, std::move(quit)) {}
};

GuiShell::GuiShell(AppContainer& container, OpenWindowProxy& router, ApplicationActivation& activation,
                   std::function<void()> quit)
    : parts_(std::make_unique<Parts>(container, router, activation, std::move(quit))) {}

// Defaulted here, where Parts is complete, since unique_ptr must be able to delete it.
GuiShell::~GuiShell() = default;

FallbackWindowFactory GuiShell::fallbackWindows() const { return qtFallbackWindowFactory(); }

std::function<bool(bool)> GuiShell::confirmQuit() const {
  // Captures nothing, so the returned function may outlive the shell.
  return [](bool on) { return avrine::confirmQuit(on); };
}

bool GuiShell::trayShown() const { return parts_->tray.shown(); }

}  // namespace avrine
