/*
 * Builds the app's top-level window, a plain QWidget filled by one MainWindowView that is wired to
 * the container's services. A scene window also remembers its frame: GeometryKeeper stores it at
 * each hide, and the next makeMainWindow call restores it. Any other window opens at the default
 * size, fitted to the screen.
 */
#include "app/ui/window/frame/main_window.h"

#include <QEvent>
#include <QVBoxLayout>

#include "app/core/app_container.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/common/window_fit.h"
#include "app/ui/window/frame/window_sizes.h"

namespace avrine {

namespace {

// Keeps the window's frame in the defaults whenever it is hidden, so the next window opens where the
// last one was left.
class GeometryKeeper final : public QObject {
 public:
  // The window is the parent and deletes the keeper with itself; the defaults are held by
  // reference and must outlive both.
  GeometryKeeper(QWidget& window, Defaults& defaults) : QObject(&window), window_(window), defaults_(defaults) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Hide) {
      const QByteArray g = window_.saveGeometry();
      defaults_.setData(kMainWindowGeometryKey, Data(g.begin(), g.end()));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& window_;
  Defaults& defaults_;
};

}  // namespace

// The caller owns the window, and the container must outlive it, since the view's callback keeps a
// reference to it. Without sceneWindow the view gets no sleep service, and saved geometry is
// neither read nor written.
std::unique_ptr<QWidget> makeMainWindow(AppContainer& container, bool sceneWindow) {
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("main"));
  // The app's name, not translated.
  window->setWindowTitle(QStringLiteral("Avrine"));
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new MainWindowView(MainWindowContext{container.monitor(),
                                                    container.settings(),
                                                    container.navigation(),
                                                    container.charge(),
                                                    sceneWindow ? &container.sleep() : nullptr,
                                                    container.clock(),
                                                    &container.history(),
                                                    &container.mainLoop(),
                                                    {},
                                                    container.chargeHardware(),
                                                    &container.quitter(),
                                                    [&container] {
                                                      // Posted, so the check runs from the main loop after
                                                      // the caller has returned. It captures the container
                                                      // and not the window, which may be gone by then.
                                                      container.mainLoop().post(
                                                          [&container] { container.updates().check(true); });
                                                    }},
                                  window.get());
  view->setObjectName(QStringLiteral("mainWindowView"));
  layout->addWidget(view);
  // Set before the window is placed, because openWithin reads the minimum size from the window.
  window->setMinimumSize(main_window_size::kMinimumWidth, main_window_size::kMinimumHeight);
  const auto saved = sceneWindow ? container.defaults().data(kMainWindowGeometryKey) : std::nullopt;
  // restoreGeometry returns false for bytes it cannot read, which leads to the default size just
  // as having nothing saved does.
  if (!saved || !window->restoreGeometry(
                    QByteArray(reinterpret_cast<const char*>(saved->data()), static_cast<qsizetype>(saved->size()))))
    WindowFit::openWithin(*window, {main_window_size::kWidth, main_window_size::kHeight});
  if (sceneWindow) new GeometryKeeper(*window, container.defaults());
  return window;
}

// Null when the window holds no such view.
MainWindowView* mainWindowView(QWidget& window) { return window.findChild<MainWindowView*>(); }

}  // namespace avrine
