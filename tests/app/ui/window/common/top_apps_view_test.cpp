#include "app/ui/window/common/top_apps_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <cmath>

#include "app/ui/window/common/quit_app_button.h"
#include "shared/views/layout_pieces.h"
#include "tests/app/ui/qt_test_app.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_top_apps_view {
namespace {

class TopAppsTest : public test::ViewsTest {};

// Counts the reads of the whole process table, which a list's quit buttons must not make until asked.
class CountingProcessTable : public ScriptedProcessTable {
 public:
  std::optional<std::vector<int>> listAllPids() override {
    ++lists;
    return ScriptedProcessTable::listAllPids();
  }
  int lists = 0;
};

TEST_F(TopAppsTest, BatteryModeGivesPowerAndShareOfBatteryUse) {
  const auto c =
      TopApps::content({{"firefox", 360}, {"kthreadd", 2000}}, "the last 24 hours", BatteryEnergy{1000, 3600});
  ASSERT_TRUE(c.batteryMode);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0], (TopAppsRow{"firefox", "firefox", "", 0.36, "0.1\u00a0W · 36%", "36 percent of battery use"}));
  EXPECT_EQ(c.rows[1].share, 1) << "more than the battery gave is all of it";
  EXPECT_EQ(c.rows[1].figure, "0.6\u00a0W · 100%");
  EXPECT_EQ(c.rows[1].label, "Linux kernel");
  EXPECT_EQ(c.rows[1].tooltip, "kthreadd");
  EXPECT_EQ(c.footer, "Average power and share of all battery use in the last 24 hours, on battery.");
}

TEST_F(TopAppsTest, ShareModeWhenTheBatteryIsUnknownOrEmpty) {
  const std::optional<BatteryEnergy> batteries[] = {std::nullopt, BatteryEnergy{1000, 0}, BatteryEnergy{0, 3600}};
  for (const auto& battery : batteries) {
    const auto c = TopApps::content({{"a", 300}, {"b", 100}, {"c", 0.4}}, "today", battery);
    EXPECT_FALSE(c.batteryMode);
    EXPECT_EQ(c.rows[0].figure, "75%");
    EXPECT_NEAR(c.rows[0].share + c.rows[1].share + c.rows[2].share, 1, 1e-9);
    EXPECT_EQ(c.rows[2].accessibilityValue, "0 percent of app energy") << "0.1\u00a0% rounds to 0";
    EXPECT_EQ(c.footer, "Share of the energy your apps used in today.");
  }
  const auto none = TopApps::content({{"a", 0}}, "today", std::nullopt);
  EXPECT_EQ(none.rows[0].share, 0) << "a total of 0 shares nothing";
  EXPECT_TRUE(TopApps::content({}, "today", std::nullopt).rows.empty());
}

TEST_F(TopAppsTest, BarsAndHover) {
  const struct { double share, width; } bars[] = {{0, 4}, {-1, 4}, {NAN, 4}, {0.5, 50}, {2, 100}, {0.01, 4}};
  for (const auto& b : bars) EXPECT_EQ(TopApps::fillWidth(100, b.share), b.width) << b.share;

  EXPECT_EQ(TopApps::afterLeave(std::string("b"), "b"), std::nullopt);
  EXPECT_EQ(TopApps::afterLeave(std::string("b"), "a"), std::string("b")) << "a late leave of A keeps B";
}

// Two apps running, "alpha" (pid 600) and "beta" (pid 700), that the quitter can quit.
struct TwoApps {
  TwoApps() {
    ScriptedProcess a, b;
    a.pid = 600;
    a.cgroup = "/user.slice/app.slice/app-gnome-alpha-600.scope";
    a.path = "/usr/bin/alpha";
    b.pid = 700;
    b.cgroup = "/user.slice/app.slice/app-gnome-beta-700.scope";
    b.path = "/usr/bin/beta";
    table.set(std::vector<ScriptedProcess>{a, b});
    control.set({{600, 1, 500, 1000, 1}, {700, 1, 500, 1000, 2}});
  }
  CountingProcessTable table;
  ScriptedProcessControl control;
  AppQuitter quitter{table, control};
};

TEST_F(TopAppsTest, OnlyTheHoveredRowOffersToQuit) {
  TwoApps apps;
  CountingProcessTable& table = apps.table;
  TopAppsView list(&apps.quitter);
  list.setValues({{"alpha", 10}, {"beta", 5}}, "today", std::nullopt);
  const auto buttons = list.quitButtons();
  ASSERT_EQ(buttons.size(), 2u);
  auto shown = [&] {
    std::vector<std::string> out;
    for (auto* b : buttons)
      if (!b->isHidden()) out.push_back(b->app());
    return out;
  };
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(table.lists, 0) << "the rows' buttons read the process table before any was hovered";
  list.enterRow("alpha");
  EXPECT_EQ(table.lists, 1);
  list.enterRow("beta");
  EXPECT_EQ(shown(), std::vector<std::string>{"beta"});
  list.leaveRow("alpha");
  EXPECT_EQ(shown(), std::vector<std::string>{"beta"});
  list.leaveRow("beta");
  EXPECT_TRUE(shown().empty());
  list.resize(360, list.sizeHint().height());
  EXPECT_GT(test::drawnPixels(test::render(list)), 0);
}

// On battery the list is given new figures at every sample; a press held on an app's Quit across one
// was lost when the rows were made anew. The rows change in place: the release quits the app.
TEST_F(TopAppsTest, NewFiguresChangeTheRowsInPlaceAndAHeldQuitStillActs) {
  TwoApps apps;
  ScriptedProcessControl& control = apps.control;
  TopAppsView list(&apps.quitter);
  list.setValues({{"alpha", 360}, {"beta", 100}}, "today", BatteryEnergy{1000, 3600});
  list.resize(360, list.sizeHint().height());
  list.show();
  QApplication::processEvents();
  const auto rows = list.rows();
  const auto buttons = list.quitButtons();
  ASSERT_EQ(rows.size(), 2u);
  list.enterRow("alpha");
  ASSERT_TRUE(buttons[0]->isVisible());
  QToolButton* quit = buttons[0]->button();

  // Through the window, as the system delivers them: a release goes where the press went while that
  // widget is still shown.
  QWindow* window = list.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint at = quit->mapTo(list.window(), quit->rect().center());
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  ASSERT_TRUE(quit->isDown());
  list.setValues({{"alpha", 420}, {"beta", 90}}, "today", BatteryEnergy{1100, 3900});  // the next sample
  // The run loop goes on between the sample and the release: what was let go of is deleted by then.
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);

  ASSERT_EQ(control.requests().size(), 1u) << "the release quits the app";
  EXPECT_EQ(control.requests()[0].pid, 600);
  EXPECT_EQ(list.rows(), rows) << "the same rows";
  EXPECT_EQ(list.content().rows[0].figure, "0.1\u00a0W · 38%");
  const auto figures = rows[0]->findChildren<views::Text*>();
  ASSERT_FALSE(figures.empty());
  EXPECT_EQ(figures.back()->text().toStdString(), list.content().rows[0].figure) << "shown in place";
  const auto* bar = dynamic_cast<ShareBar*>(rows[0]->findChild<QWidget*>(QStringLiteral("share")));
  ASSERT_NE(bar, nullptr);
  EXPECT_DOUBLE_EQ(bar->share(), list.content().rows[0].share);

  // Another app comes, one goes, the order changes: the app that stays keeps its row, each in its place.
  list.setValues({{"gamma", 500}, {"alpha", 430}}, "today", BatteryEnergy{1200, 4000});
  QApplication::processEvents();
  const auto now = list.rows();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0]->app(), "gamma");
  EXPECT_EQ(now[1], rows[0]);
  auto* layout = list.layout();
  EXPECT_LT(layout->indexOf(now[0]), layout->indexOf(now[1]));
  EXPECT_LT(layout->indexOf(now[1]), layout->indexOf(list.findChild<QWidget*>(QStringLiteral("footer"))));
  EXPECT_EQ(layout->indexOf(rows[1]), -1) << "beta's row left the list";
  list.hide();
}

// A name too long for its row keeps both ends with an ellipsis in the middle; a short one stays whole.
TEST_F(TopAppsTest, ALongNameIsCutInItsMiddle) {
  TopAppsView list(nullptr);
  const std::string longName = "org.example.AVeryLongApplicationNameThatGoesOnAndOn";
  list.setValues({{longName, 10}, {"beta", 5}}, "today", std::nullopt);
  list.resize(300, list.sizeHint().height());
  list.show();
  QApplication::processEvents();
  const auto names = list.findChildren<views::FittingText*>(QStringLiteral("name"));
  ASSERT_EQ(names.size(), 2);
  const QString shown = names[0]->shownText();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(names[0]->text().startsWith(shown.left(3))) << shown.toStdString();
  EXPECT_TRUE(names[0]->text().endsWith(shown.right(3))) << shown.toStdString();
  EXPECT_EQ(names[1]->shownText(), names[1]->text());
  list.hide();
}

// Every widget assistive technology reaches from `root`, walking the accessibility tree.
void reachable(QAccessibleInterface* root, QList<QObject*>& out) {
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (!child) continue;
    out.push_back(child->object());
    reachable(child, out);
  }
}

// A row is read as one element: the app's name and its share, nothing inside it (name, figure, bar, quit
// button) on its own.
TEST_F(TopAppsTest, ARowIsOneAccessibilityElement) {
  TopAppsView list(nullptr);
  list.setValues({{"firefox", 30}, {"org.example.Tool", 10}}, "today", std::nullopt);
  list.resize(400, list.sizeHint().height());
  list.show();
  QApplication::processEvents();
  const auto rows = list.findChildren<QWidget*>(QStringLiteral("app"));
  ASSERT_EQ(rows.size(), 2);
  const char* values[] = {"75 percent of app energy", "25 percent of app energy"};
  QList<QObject*> seen;
  reachable(QAccessible::queryAccessibleInterface(&list), seen);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows[i]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->childCount(), 0);
    EXPECT_EQ(row->text(QAccessible::Name), rows[i]->findChild<views::FittingText*>(QStringLiteral("name"))->text());
    EXPECT_EQ(row->text(QAccessible::Value).toStdString(), values[i]);
    EXPECT_TRUE(seen.contains(rows[i])) << "the row itself is reached";
    for (QWidget* inside : rows[i]->findChildren<QWidget*>())
      EXPECT_FALSE(seen.contains(inside)) << inside->metaObject()->className() << " is reached on its own";
  }
  list.hide();
}

}  // namespace
}  // namespace avrine::test_top_apps_view
