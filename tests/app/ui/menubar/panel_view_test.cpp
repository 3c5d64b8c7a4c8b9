/*
 * Drives the tray panel without a tray or a real quit, and checks the function that places it on
 * screen. The fixture builds a container for each test and hands its services to a PanelView, with
 * callbacks that record what the panel asks for. The tests act on the panel, then read those
 * records, the stored defaults or the child widgets. The fields answer and quitGoesAhead decide
 * how a quit ends, so they are set before quitFromPanel is called. Where history matters, a test
 * waits for it first and runs the loop afterwards.
 */
#include "app/ui/menubar/panel_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPushButton>

#include "app/core/app_delegate.h"
#include "shared/views/layout_pieces.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine {
namespace {

class PanelViewTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  PanelViewTest() {
    test::qtApp();
    container = makeContainer();
    quitConfirmed = false;
  }
  ~PanelViewTest() override {
    // The quit test ends with quitConfirmed true, so it is cleared here as well as in the
    // constructor. This body runs before the members are destroyed: the history finishes first,
    // then what waits in the loop runs while container still exists.
    quitConfirmed = false;
    container->history().waitIdle();
    loop.runPending();
  }

  std::unique_ptr<PanelView> makePanel(bool withUpdates = true) {
    PanelView::Inputs in{container->monitor(), container->settings(), defaults, loop, clock, container->history()};
    // The callbacks capture the fixture, so a panel must not outlive it; the tests keep theirs in
    // locals. Each alert adds one entry to asked, whatever the answer.
    in.confirmQuit = [this](bool on) {
      asked.push_back(on);
      return answer;
    };
    in.quit = [this] {
      ++quits;
      return quitGoesAhead;
    };
    in.onOpenApp = [this] { ++opened; };
    if (withUpdates) in.updates = &container->updates();
    in.accessories = &container->accessories();
    in.sleep = &container->sleep();
    auto panel = std::make_unique<PanelView>(std::move(in));
    panel->isVisibleState().set(false);
    return panel;
  }

  // isVisibleTo(root) tells whether a widget would show if root did, which is needed because the
  // panel itself is never shown. The pointers belong to root's widget tree and are good only while
  // it lives.
  template <class W>
  std::vector<W*> visible(QWidget* root, bool hiddenToo = false) {
    std::vector<W*> out;
    // The panel's own widgets have no meta-object of their own: cast by C++ type.
    for (QWidget* child : root->findChildren<QWidget*>())
      if (auto* w = dynamic_cast<W*>(child); w && (hiddenToo || w->isVisibleTo(root))) out.push_back(w);
    return out;
  }

  std::unique_ptr<AppContainer> container;
  std::vector<bool> asked;
  bool answer = true;
  bool quitGoesAhead = true;
  int quits = 0, opened = 0;
};

TEST_F(PanelViewTest, QuitAsksAgainAfterAQuitThatDidNotHappen) {
  auto panel = makePanel();
  answer = false;
  panel->quitFromPanel();
  EXPECT_EQ(quits, 0) << "Cancel keeps the app running";
  EXPECT_FALSE(quitConfirmed);

  answer = true;
  quitGoesAhead = false;
  panel->quitFromPanel();
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(quitConfirmed) << "a refused quit leaves nothing confirmed";
  panel->quitFromPanel();
  // One alert was cancelled and two were confirmed but the quit was refused: three entries.
  EXPECT_EQ(asked.size(), 3u) << "so the next quit asks again";

  quitGoesAhead = true;
  panel->quitFromPanel();
  EXPECT_TRUE(quitConfirmed) << "the app delegate lets this one through without a second alert";
}

TEST_F(PanelViewTest, TheAlertSaysChargingGoesBackTo100OnlyWithChargeControlOnAndConsented) {
  auto panel = makePanel();
  answer = false;
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });
  container->settings().chargeConsent.set(false);
  panel->quitFromPanel();
  container->settings().chargeConsent.set(true);
  panel->quitFromPanel();
  // Charge control is on for both alerts; only the consent differs, and the cancelled first quit
  // leaves the panel ready to ask again.
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST_F(PanelViewTest, TheChargeRowNeedsTheRightToTopUp) {
  auto panel = makePanel();
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });
  auto buttons = [&] {
    std::vector<QString> titles;
    for (auto* b : visible<QPushButton>(panel.get())) titles.push_back(b->text());
    return titles;
  };
  auto has = [&](const char* title) {
    const auto t = buttons();
    return std::find(t.begin(), t.end(), QString(title)) != t.end();
  };
  EXPECT_FALSE(has("Top Up"));
  std::vector<bool> topUps;
  panel->setTopUp([&](bool start) { topUps.push_back(start); });
  ASSERT_TRUE(has("Top Up"));
  for (auto* b : visible<QPushButton>(panel.get()))
    if (b->text() == "Top Up") b->click();
  EXPECT_EQ(topUps, std::vector<bool>{true});
}

TEST_F(PanelViewTest, SectionsRememberWhetherTheyAreOpenAndAboutStartsClosed) {
  auto panel = makePanel();
  std::map<QString, PanelSection*> sections;
  for (auto* s : visible<PanelSection>(panel.get(), true)) sections[s->header()->text()] = s;
  // This has to be an ASSERT: operator[] below would insert a null pointer for a missing title and
  // then call through it.
  ASSERT_TRUE(sections.count("About Avrine"));
  EXPECT_FALSE(sections["About Avrine"]->expanded());
  EXPECT_TRUE(sections["Battery health"]->expanded());
  sections["Battery health"]->header()->click();
  EXPECT_EQ(defaults.boolValue(PanelView::kShowHealth), false);
  // A new panel opens the same way.
  auto again = makePanel();
  // The first panel is still alive, so the closed state can only come from the defaults that both
  // panels share.
  for (auto* s : visible<PanelSection>(again.get(), true))
    if (s->header()->text() == "Battery health") {
      EXPECT_FALSE(s->expanded());
    }

  auto bare = makePanel(false);
  for (auto* s : visible<PanelSection>(bare.get())) EXPECT_NE(s->header()->text(), "About Avrine");
}

TEST_F(PanelViewTest, ItDrawsOffscreenWithASampleAndItsHistory) {
  container->monitor().sample();
  container->history().waitIdle();
  loop.runPending();
  auto panel = makePanel();
  panel->isVisibleState().set(true);
  container->history().waitIdle();
  loop.runPending();
  panel->refresh();
  QApplication::processEvents();
  const QImage image = panel->grab().toImage();
  EXPECT_EQ(image.width(), 596);
  EXPECT_GE(image.height(), 200);
  // Every third pixel is compared both ways. An image 596 wide and 200 high gives 199 × 67 = 13333
  // samples, of which more than 500 must differ from the corner.
  int differing = 0;
  const QRgb corner = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) differing += image.pixel(x, y) != corner;
  EXPECT_GT(differing, 500);
  panel->isVisibleState().set(false);
  EXPECT_EQ(loop.scheduledCount() > 0, container->monitor().scheduledInterval() > 0)
      << "a closed panel leaves only the app's own timers";
}

TEST(PanelPlacementTest, UnderTheItemAtTheClickOrAtThePointerAndAlwaysOnScreen) {
  const ScreenRect screen{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    std::optional<ScreenRect> item;
    std::optional<ScreenPoint> click;
    ScreenRect expected;
  };
  // The panel is centred 4 below its anchor: 1500 + 12 - 298 = 1214 and 24 + 4 = 28. At the right
  // edge 1612 is cut to 1920 - 596 = 1324. With no room below, it goes above: 1050 - 4 - 600 =
  // 446. The pointer at (100, 1100) would give x = -198, which becomes 0, and y is held at 1080 -
  // 600 = 480.
  const std::vector<Case> cases{
      {"under an item in the top bar", ScreenRect{1500, 0, 24, 24}, std::nullopt, {1214, 28, 596, 600}},
      {"kept inside the right edge", ScreenRect{1900, 0, 20, 24}, std::nullopt, {1324, 28, 596, 600}},
      {"above an item in a bottom panel", ScreenRect{800, 1050, 30, 30}, std::nullopt, {517, 446, 596, 600}},
      {"at the click where the tray tells no place", std::nullopt, ScreenPoint{600, 10}, {302, 14, 596, 600}},
      {"at the pointer otherwise", std::nullopt, std::nullopt, {0, 480, 596, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panelPlacement(c.item, c.click, ScreenPoint{100, 1100}, screen, 596, 600), c.expected);
  }
}

}  // namespace
}  // namespace avrine
