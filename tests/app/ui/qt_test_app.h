#pragma once

#include <QApplication>

// The font configuration library that Qt loads keeps some memory for the life of the process; the leak
// checker is told so that it reports ours only.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace avrine::test {

// The process's QApplication, made on first use and kept until the process ends.
inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "avrine-ui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

}  // namespace avrine::test
