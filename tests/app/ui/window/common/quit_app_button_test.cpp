/*
 * Tests the button and the menu entry that ask a running app to quit, against a scripted process
 * table and process control, so no real process is signalled. The fixture puts one app, "code",
 * into both scripts, and an AppQuitter built on them does the lookup and the asking. The tests go
 * from the pure face calculation to the widget's press and then to the menu entry.
 */
#include "app/ui/window/common/quit_app_button.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QToolButton>

#include "tests/app/ui/qt_test_app.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_quit_app_button {
namespace {

class QuitAppButtonTest : public test::ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    ScriptedProcess editor;
    editor.pid = 600;
    editor.usage = {6000, 0};
    editor.path = "/usr/share/code/code";
    editor.cgroup = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-code-600.scope";
    table.set(std::vector<ScriptedProcess>{editor});
    control.set({{600, 400, 500, 1000, 6000}});
  }
  ScriptedProcessTable table;
  ScriptedProcessControl control;
  // Declared last because members are initialised in declaration order: the quitter is built from
  // table and control, which must exist by then.
  AppQuitter quitter{table, control};
};

TEST_F(QuitAppButtonTest, Faces) {
  using F = QuitButtonFace;
  // An empty face is expected when the app is not running, and also once an outcome is known, even
  // with the app still running, as in the "asked" and "refused" rows.
  const struct {
    const char* what;
    bool shortForm, running;
    std::optional<QuitResult> outcome;
    F face;
  } rows[] = {
      {"short", true, true, std::nullopt, {true, true, "Quit", "Quit code"}},
      {"full", false, true, std::nullopt, {true, true, "Quit code", "Quit code"}},
      {"not running", true, false, std::nullopt, {}},
      {"asked", true, true, QuitResult::asked, {}},
      {"ended meanwhile", true, false, QuitResult::notFound, {}},
      {"refused", true, true, QuitResult::refused, {}},
  };
  for (const auto& r : rows) EXPECT_EQ(QuitButton::face("code", r.shortForm, r.running, r.outcome), r.face) << r.what;
}

TEST_F(QuitAppButtonTest, OnePressThenTheRealOutcome) {
  QWidget host;
  auto* asked = new QuitAppButton(&quitter, "code", true, &host);
  EXPECT_FALSE(asked->isHidden());
  asked->button()->click();
  EXPECT_EQ(asked->outcome(), QuitResult::asked);
  EXPECT_TRUE(asked->isHidden());
  // The scripted table still lists "code", so the refresh meets an app that has not ended; the
  // outcome already recorded has to keep the button hidden.
  asked->refresh();
  EXPECT_TRUE(asked->isHidden()) << "one request per button";
  EXPECT_EQ(control.requests().size(), 1u);

  control.setOutcome(SignalOutcome::notPermitted);
  auto* refused = new QuitAppButton(&quitter, "code", false, &host);
  refused->button()->click();
  EXPECT_EQ(refused->outcome(), QuitResult::refused);
  EXPECT_TRUE(refused->isHidden()) << "the button goes, refused or not";

  auto* absent = new QuitAppButton(&quitter, "firefox", true, &host);
  EXPECT_TRUE(absent->isHidden());
}

TEST_F(QuitAppButtonTest, ContextMenuOffersOnlyARunningApp) {
  QMenu menu;
  QuitAppButton::addToMenu(menu, &quitter, "firefox");
  EXPECT_TRUE(menu.actions().isEmpty());
  std::optional<QuitResult> heard;
  QuitAppButton::addToMenu(menu, &quitter, "code", [&](QuitResult r) { heard = r; });
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Quit code"));
  menu.actions()[0]->trigger();
  EXPECT_EQ(heard, QuitResult::asked);
}

}  // namespace
}  // namespace avrine::test_quit_app_button
