#pragma once

// The one QApplication of an interface benchmark, on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise, and without the offscreen platform's complaint at every popup it cannot raise.

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <string>

namespace avrine::bench {

inline QtMessageHandler& platformMessages() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

inline void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (platformMessages()) platformMessages()(type, context, message);
}

inline QApplication& offscreenApp(const char* name) {
  static QApplication* instance = [name] {
    platformMessages() = qInstallMessageHandler(quietPlatform);
    static std::string program = name;
    static int argc = 1;
    static char* argv[] = {program.data(), nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *instance;
}

}  // namespace avrine::bench
