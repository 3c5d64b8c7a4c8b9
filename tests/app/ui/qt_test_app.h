#pragma once

#include <QApplication>
#include <QFontDatabase>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The font configuration library that Qt loads keeps some memory for the life of the process; the leak
// checker is told so that it reports ours only.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace avrine::test {

// The process's QApplication, made on first use and kept until the process ends.
// Qt's font list is read with it, outside the leak checker's view: the memory the font configuration
// library keeps is then never found at exit, so the checker need not read the program's debugging
// information to match it to the suppression above (about a second of CPU in every test process
// that draws text, as each test is a process of its own).
inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "avrine-ui-test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    auto* app = new QApplication(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    QFontDatabase::families();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return app;
  }();
  return *instance;
}

}  // namespace avrine::test
