#pragma once

#include <QApplication>
#include <memory>

#include "app/core/app_container.h"
#include "app/ui/window/frame/main_window_view.h"
#include "shared/l10n/l10n.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine {

// Runs what the store and the run loop have queued until both are idle (a model load lands in steps);
// false when they do not settle.
inline bool settleLoads(HistoryStore& history, ManualRunLoop& loop) {
  for (int round = 0; round < 100; ++round) {
    history.waitIdle();
    if (loop.runPending() == 0) {
      history.waitIdle();
      if (loop.runPending() == 0) return true;
    }
  }
  return false;
}

// A window built on a whole container in en_US and Berlin time. The view under test goes first at the
// end, then whatever it left for deletion, then the container.
template <class View>
class ContainerWindowTest : public Texts, protected test::ShellFixture {
 protected:
  void SetUp() override {
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
    test::qtApp();
    container = makeContainer();
  }
  void TearDown() override {
    view.reset();
    settle();
    container.reset();
    Texts::TearDown();
  }
  // Delivers what is queued and deletes what was left for deletion, so that only live widgets are found.
  static void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The main window's context on the container: its store, run loop and quitter, no sleep watch.
  MainWindowContext mainWindowContext() const {
    AppContainer& c = *container;
    return MainWindowContext{c.monitor(), c.settings(),       c.navigation(), c.charge(),
                             nullptr,     c.clock(),          &c.history(),   &c.mainLoop(),
                             {},          c.chargeHardware(), &c.quitter()};
  }
  template <class W>
  W* find(const char* name) const {
    settle();
    return view->template findChild<W*>(name);
  }

  std::unique_ptr<AppContainer> container;
  std::unique_ptr<View> view;
};

}  // namespace avrine
