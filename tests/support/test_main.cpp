// The main of every test program: Qt's warnings about threads, parents and timers fail the test that
// was running when Qt printed them (whichever thread printed them), and the program when none was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/runloop/gui_thread.h"

namespace {

QtMessageHandler gQtDefault = nullptr;
std::atomic<bool> gOutsideTests{false};
std::atomic<bool> gMainReturned{false};

void failOnThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) {
    const std::string text = message.toStdString();
    if (avrine::isThreadWarning(text)) {
      if (gMainReturned) {
        std::fprintf(stderr, "Qt thread warning after the tests: %s\n", text.c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }
      if (::testing::UnitTest::GetInstance()->current_test_info()) {
        ADD_FAILURE() << "Qt thread warning: " << text;
      } else {
        gOutsideTests = true;
      }
    }
  }
  if (gQtDefault) gQtDefault(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  gQtDefault = qInstallMessageHandler(failOnThreadWarnings);
  ::testing::InitGoogleMock(&argc, argv);
  int status = RUN_ALL_TESTS();
  if (gOutsideTests) {
    std::fprintf(stderr, "Qt thread warning outside the tests (see above)\n");
    status = 1;
  }
  gMainReturned = true;
  return status;
}
