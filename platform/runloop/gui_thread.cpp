#include "platform/runloop/gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/core/logger.h"

namespace avrine {

bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void requireGuiThread(const char* where) {
  if (onGuiThread()) return;
#ifndef NDEBUG
  std::fprintf(stderr, "%s ran off the GUI thread\n", where);
  std::fflush(stderr);
  std::abort();
#else
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) Logger::app().error(std::string(where) + " ran off the GUI thread");
#endif
}

bool isThreadWarning(std::string_view message) {
  // Qt's own wordings: "... is in a different thread", "... from another thread", "Timers can only be
  // used with threads started with QThread", "Cannot create children for a parent that is in a
  // different thread", "QBasicTimer::start: ...", "QObject::killTimer: ..." and the like.
  static constexpr std::array<std::string_view, 8> kMarks = {
      "thread",      "Thread",      "Cannot set parent", "already has a parent", "Cannot create children",
      "QBasicTimer", "startTimer:", "killTimer:"};
  for (const auto mark : kMarks)
    if (message.find(mark) != std::string_view::npos) return true;
  return false;
}

}  // namespace avrine
