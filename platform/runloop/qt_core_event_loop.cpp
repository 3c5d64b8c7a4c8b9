/*
 * Joins a QCoreApplication and a QtRunLoop into one main loop.
 */
#include <QCoreApplication>
#include <QMetaObject>

#include "platform/runloop/main_event_loop.h"
#include "platform/runloop/qt_run_loop.h"

namespace avrine {

namespace {

class QtCoreEventLoop final : public MainEventLoop {
 public:
  QtCoreEventLoop(int& argc, char** argv)
      : app_(std::make_unique<QCoreApplication>(argc, argv)), loop_(std::make_unique<QtRunLoop>()) {}
  ~QtCoreEventLoop() override {
    // The run loop and its timers go first, while the application still exists.
    loop_.reset();
    app_.reset();
  }

  RunLoop& runLoop() override { return *loop_; }
  int exec() override { return QCoreApplication::exec(); }
  // A direct quit before exec would have no effect; a queued one waits until exec delivers it.
  void quit() override { QMetaObject::invokeMethod(app_.get(), &QCoreApplication::quit, Qt::QueuedConnection); }

 private:
  std::unique_ptr<QCoreApplication> app_;
  std::unique_ptr<QtRunLoop> loop_;
};

}  // namespace

std::unique_ptr<MainEventLoop> makeCoreEventLoop(int& argc, char** argv) {
  return std::make_unique<QtCoreEventLoop>(argc, argv);
}

}  // namespace avrine
