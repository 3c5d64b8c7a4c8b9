/*
 * Wraps a main or setup window for the application delegate. The factory builds the window and
 * connects its hooks, and the wrapper owns it together with an event filter that reports closing.
 */
#include "app/ui/window/frame/qt_fallback_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "app/ui/window/frame/main_window.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/frame/window_sizes.h"
#include "app/ui/window/setup/setup_view.h"

namespace avrine {

namespace {

// Tells the delegate a window is about to close; closing only hides it, so it can be shown again.
class CloseWatcher final : public QObject {
 public:
  explicit CloseWatcher(std::function<void()> willClose) : willClose_(std::move(willClose)) {}

 protected:
  // Runs before the window handles the close event itself, so the callback comes while the window
  // is still showing. The event is passed on, not consumed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && willClose_) willClose_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> willClose_;
};

class QtFallbackWindow final : public FallbackWindow {
 public:
  QtFallbackWindow(std::unique_ptr<QWidget> window, std::function<void()> willClose)
      : window_(std::move(window)), watcher_(std::move(willClose)) {
    // The unique_ptr owns the window; if closing deleted it too, it would be destroyed twice and
    // could not be shown again.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->installEventFilter(&watcher_);
  }
  // watcher_ is destroyed before window_, so the filter is detached while both still exist.
  ~QtFallbackWindow() override { window_->removeEventFilter(&watcher_); }

  void bringToFront() override {
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
  bool isVisible() const override { return window_->isVisible(); }
  void close() override { window_->close(); }

 private:
  std::unique_ptr<QWidget> window_;
  CloseWatcher watcher_;
};

}  // namespace

FallbackWindowFactory qtFallbackWindowFactory(std::function<void()> openSettings) {
  return [openSettings = std::move(openSettings)](WindowID id, AppContainer& container,
                                                  FallbackWindowHooks hooks) -> std::unique_ptr<FallbackWindow> {
    // The fallback main window has no sleep watch.
    auto window = id == WindowID::main ? makeMainWindow(container, false) : makeSetupWindow(container, hooks.onDone);
    // Only the main window has a settings button. An empty openSettings leaves the button as the
    // window was made.
    if (id == WindowID::main && openSettings)
      if (auto* view = mainWindowView(*window)) view->setOpenSettings(openSettings);
    return std::make_unique<QtFallbackWindow>(std::move(window), std::move(hooks.willClose));
  };
}

}  // namespace avrine
