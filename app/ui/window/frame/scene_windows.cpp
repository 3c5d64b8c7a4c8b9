/*
 * Opens windows by name, building each on first use and then showing the same one again. This
 * object filters their events, and a hidden window may switch the activation policy.
 */
#include "app/ui/window/frame/scene_windows.h"

#include <QEvent>

#include "app/core/app_container.h"
#include "app/ui/window/frame/main_window.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/frame/window_sizes.h"
#include "app/ui/window/settings/settings_view.h"
#include "app/ui/window/setup/setup_view.h"

namespace avrine {

SceneWindows::SceneWindows(AppContainer& container, ApplicationActivation& activation)
    : container_(container), activation_(activation) {}

SceneWindows::~SceneWindows() {
  // Destroying a visible window hides it first. Without this, that event would reach a filter
  // whose object is already being torn down.
  for (auto& [id, window] : windows_) window->removeEventFilter(this);
  if (settings_) settings_->removeEventFilter(this);
}

void SceneWindows::open(std::string_view name) {
  const auto id = windowIDFromText(name);
  if (!id) return;
  // Adds an empty entry on first use, which the code below fills; the reference stays valid
  // because map entries do not move.
  auto& window = windows_[*id];
  if (!window) {
    // The scene's setup window has no completion action of its own.
    window = *id == WindowID::main ? makeMainWindow(container_, true) : makeSetupWindow(container_);
    if (*id == WindowID::main)
      if (auto* view = mainWindowView(*window)) view->setOpenSettings([this] { openSettings(); });
    // Closing must only hide the window, since the map keeps owning it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->installEventFilter(this);
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void SceneWindows::openSettings() {
  // Kept apart from windows_, as the settings window is not opened by name.
  if (!settings_) {
    settings_ = makeSettingsWindow(container_);
    settings_->setAttribute(Qt::WA_DeleteOnClose, false);
    settings_->installEventFilter(this);
  }
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
}

QWidget* SceneWindows::window(WindowID id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool SceneWindows::eventFilter(QObject* watched, QEvent* event) {
  // Other windows are not consulted: a scene window going away is enough.
  if (event->type() == QEvent::Hide && container_.settings().showInMenuBar.value())
    activation_.setActivationPolicy(ApplicationActivation::Policy::accessory);
  return QObject::eventFilter(watched, event);
}

}  // namespace avrine
