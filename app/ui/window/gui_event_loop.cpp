/*
 * Wraps QApplication and the Qt run loop behind the MainEventLoop interface. The application is
 * built first and destroyed last, so the run loop exists only while there is an application.
 */
#include "app/ui/window/gui_event_loop.h"

#include <QApplication>
#include <QMetaObject>

#include "platform/runloop/qt_run_loop.h"

namespace avrine {

namespace {

class GuiEventLoop final : public MainEventLoop {
 public:
  GuiEventLoop(int& argc, char** argv)
      : app_(std::make_unique<QApplication>(argc, argv)), loop_(std::make_unique<QtRunLoop>()) {
    // The app lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Avrine"));
    QApplication::setDesktopFileName(QStringLiteral("avrine"));
  }
  ~GuiEventLoop() override {
    loop_.reset();
    app_.reset();
  }

  RunLoop& runLoop() override { return *loop_; }
  int exec() override { return QApplication::exec(); }
  // Queued, so the call may come from another thread, and one made before exec() waits in the
  // queue and takes effect once the loop runs.
  void quit() override { QMetaObject::invokeMethod(app_.get(), &QCoreApplication::quit, Qt::QueuedConnection); }

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QtRunLoop> loop_;
};

}  // namespace

std::unique_ptr<MainEventLoop> makeGuiEventLoop(int& argc, char** argv) {
  return std::make_unique<GuiEventLoop>(argc, argv);
}

}  // namespace avrine
