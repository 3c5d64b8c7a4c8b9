#include "app/ui/window/frame/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <algorithm>
#include <map>
#include <memory>
#include <QVBoxLayout>
#include <QToolButton>

#include "app/ui/window/common/charger_banner.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/frame/model_reload.h"
#include "app/ui/window/overview/overview_page.h"
#include "app/ui/window/common/power_flow_label.h"
#include "app/ui/window/frame/sidebar.h"
#include "app/ui/window/common/window_fit.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_check.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"
#include "tests/app/ui/window/container_window_fixture.h"
#include "avrine_source_dir.h"

namespace avrine::test_main_window {
namespace {

TEST(ModelReloadTaskTest, ReloadsOnlyWhileVisible) {
  Observable<bool> visible{true};
  Observable<std::int64_t> revision{0};
  int reloads = 0;
  ModelReloadTask task(visible, revision, [&] { ++reloads; });
  revision.set(1);
  EXPECT_EQ(reloads, 0) << "nothing before the view is first shown";

  task.start();
  EXPECT_EQ(reloads, 1) << "first shown while visible";
  task.start();
  EXPECT_EQ(reloads, 1);
  revision.set(2);
  EXPECT_EQ(reloads, 2) << "after a history write while visible";

  visible.set(false);
  EXPECT_EQ(task.identity(), -1);
  for (int i = 3; i < 8; ++i) revision.set(i);
  EXPECT_EQ(reloads, 2) << "hidden: new samples cause no reload";
  visible.set(true);
  EXPECT_EQ(reloads, 3) << "visible again: exactly one reload";
  EXPECT_EQ(task.identity(), 7) << "keyed by the current revision";

  Observable<bool> hidden{false};
  int hiddenReloads = 0;
  ModelReloadTask late(hidden, revision, [&] { ++hiddenReloads; });
  late.start();
  EXPECT_EQ(hiddenReloads, 0) << "first shown while hidden";
  hidden.set(true);
  EXPECT_EQ(hiddenReloads, 1);
}

TEST(SidebarTest, SectionsInOrderWithTitlesAndSymbols) {
  L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
  const std::pair<const char*, const char*> expected[] = {
      {"Overview", "gauge.with.dots.needle.67percent"},
      {"Charging", "bolt.batteryblock"},
      {"History", "chart.xyaxis.line"},
      {"Sessions", "list.bullet.rectangle"},
      {"Apps", "square.grid.2x2"},
      {"Network", "network"},
      {"Battery", "battery.100percent"},
      {"Thermals", "thermometer.medium"},
  };
  ASSERT_EQ(sidebarItems().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(sidebarTitle(sidebarItems()[i]), expected[i].first);
    EXPECT_EQ(sidebarSymbol(sidebarItems()[i]), expected[i].second);
  }
  L10n::ScopedOverride german("de");
  EXPECT_EQ(sidebarTitle(SidebarItem::battery), "Akku");
  EXPECT_EQ(sidebarTitle(SidebarItem::charging), "Laden") << "a section, not the battery's state";
  EXPECT_EQ(L10n::tr("Charging"), "Lädt");
}

class MainWindowTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  MainWindowTest() {
    test::qtApp();
    L10n::setResourceDirectory(AVRINE_SOURCE_DIR "/resources");
    container = makeContainer();
  }
  ~MainWindowTest() override { QApplication::processEvents(); }

  MainWindowContext context() {
    return {container->monitor(),
            container->settings(),
            container->navigation(),
            container->charge(),
            &container->sleep(),
            container->clock(),
            &container->history(),
            &loop,
            {},
            {}};
  }

  void settle() { ASSERT_TRUE(settleLoads(container->history(), loop)) << "the model's loads did not settle"; }

  std::unique_ptr<AppContainer> container;
};

TEST_F(MainWindowTest, StartsOnTheOverviewAndTakesPendingSections) {
  container->navigation().pending.set(SidebarItem::battery);
  MainWindowView view(context());
  EXPECT_EQ(view.selection(), SidebarItem::overview) << "a new window starts on the overview";
  EXPECT_EQ(view.title(), "Overview");
  view.resize(1000, 720);
  view.show();
  QApplication::processEvents();
  EXPECT_EQ(view.selection(), SidebarItem::battery) << "a request left while the window was closed";
  EXPECT_FALSE(container->navigation().pending.value());
  EXPECT_EQ(view.title(), "Battery");
  EXPECT_EQ(view.sidebar()->currentRow(), 6);

  container->navigation().pending.set(SidebarItem::battery);
  EXPECT_FALSE(container->navigation().pending.value()) << "a pending section equal to the selection is cleared";
  EXPECT_EQ(view.selection(), SidebarItem::battery);

  view.sidebar()->setCurrentRow(2);
  EXPECT_EQ(view.selection(), SidebarItem::history);
  EXPECT_EQ(view.title(), "History");
  ASSERT_NE(view.page(), nullptr);

  view.select(std::nullopt);
  EXPECT_EQ(view.title(), "Overview") << "nothing selected shows the overview";
  EXPECT_FALSE(view.settingsButton()->isEnabled()) << "no settings window yet";
  EXPECT_EQ(view.settingsButton()->text(), "Settings");
  view.close();
}

// The sidebar starts 190 wide and the user drags it between 170 and 240; the page title starts where
// the page's column does, also when a wide window centres that column.
// The sidebar's selected row reads (its text 4.5:1 on its fill) in both palettes and in a desktop's with a
// pale highlight, and follows a change of palette; its rows' symbols stand out from the list at 3:1.
TEST_F(MainWindowTest, TheSidebarsSelectedRowAndSymbolsRead) {
  MainWindowView view(context());
  auto* sidebar = view.findChild<QListWidget*>("sidebar");
  ASSERT_NE(sidebar, nullptr);
  const std::unique_ptr<QStyle> style(views::fusionStyle());
  QPalette pale = style->standardPalette();
  pale.setColor(QPalette::Highlight, QColor(0x9c, 0xc8, 0xff));
  for (const auto& [look, pal] : std::vector<std::pair<const char*, QPalette>>{
           {"light", style->standardPalette()}, {"dark", views::darkPalette()}, {"pale highlight", pale}}) {
    view.setPalette(pal);
    const QPalette shown = sidebar->palette();
    EXPECT_GE(views::contrast(shown.color(QPalette::HighlightedText), shown.color(QPalette::Highlight)), 4.5) << look;
    const QColor accent = views::tint(views::Tint::blue, pal);
    EXPECT_GE(views::contrast(accent, shown.color(QPalette::Base)), 3.0) << look << ": a row's symbol";
  }
}

// Each row selected as it is drawn, in the window in front and behind: its text reads on its fill at
// 4.5:1 in both palettes and languages. The fill is the colour most of the row shows; the text's, the
// one furthest from it (thin strokes smoothed into the fill never reach the text's own colour).
TEST_F(MainWindowTest, TheSidebarsSelectedTextReadsAsDrawn) {
  const std::unique_ptr<QStyle> style(views::fusionStyle());
  for (const std::string language : {"en", "de"})
    for (const auto& [look, pal] : std::vector<std::pair<const char*, QPalette>>{{"light", style->standardPalette()},
                                                                                 {"dark", views::darkPalette()}}) {
      const L10n::ScopedOverride inLanguage(language);
      MainWindowView view(context());
      view.setPalette(pal);
      view.resize(1000, 720);
      view.show();
      QApplication::processEvents();
      auto* sidebar = view.findChild<QListWidget*>("sidebar");
      ASSERT_NE(sidebar, nullptr);
      for (const bool active : {true, false})
        for (int selected = 0; selected < sidebar->count(); ++selected) {
          sidebar->setCurrentRow(selected);
          SCOPED_TRACE(std::string(look) + (active ? ", in front, " : ", behind, ") +
                       sidebar->currentItem()->text().toStdString());
          if (active) {
            QApplication::setActiveWindow(&view);
          } else {
            QApplication::setActiveWindow(nullptr);
          }
          QApplication::processEvents();
          const QImage image = sidebar->viewport()->grab().toImage();
          const QRect row = sidebar->visualItemRect(sidebar->currentItem()).intersected(image.rect());
          ASSERT_FALSE(row.isEmpty());
          std::map<QRgb, int> counts;
          for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) ++counts[image.pixel(x, y)];
          const QColor fill(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                            })->first);
          // The text, right of the symbol.
          QColor text = fill;
          for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left() + 28; x <= row.right(); ++x)
              if (const QColor c(image.pixel(x, y)); views::contrast(c, fill) > views::contrast(text, fill)) text = c;
          EXPECT_GE(views::contrast(text, fill), 4.5)
              << "text " << text.name().toStdString() << " on " << fill.name().toStdString();
        }
      view.close();
    }
}

TEST_F(MainWindowTest, TheSidebarResizesWithinItsLimitsAndTheTitleFollowsTheColumn) {
  MainWindowView view(context());
  view.resize(1000, 720);
  view.show();
  QApplication::processEvents();
  auto* split = view.findChild<QSplitter*>("split");
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->sizes().front(), MainWindowView::kSidebarIdeal);
  struct Case {
    int asked, got;
  };
  // Dragging the border between them to `to` pixels from the window's left edge.
  auto drag = [&](int to) {
    QSplitterHandle* handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    const QPoint target(to - handle->x() + grip.x(), grip.y());
    QMouseEvent press(QEvent::MouseButtonPress, grip, handle->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent move(QEvent::MouseMove, target, handle->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, target, handle->mapToGlobal(target), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    QApplication::processEvents();
  };
  for (const Case c : {Case{400, 240}, Case{100, 170}, Case{200, 200}}) {
    drag(c.asked);
    EXPECT_EQ(split->sizes().front(), c.got) << c.asked;
  }
  auto* title = view.findChild<views::Text*>("pageTitle");
  ASSERT_NE(title, nullptr);
  // The page's title is its top level: larger and heavier than a card's title.
  const QFont cardTitle = views::textFont(views::TextStyle::headline);
  EXPECT_GT(title->font().pixelSize(), cardTitle.pixelSize());
  EXPECT_GT(title->font().weight(), cardTitle.weight());
  for (int width : {1000, 1600}) {
    view.resize(width, 720);
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    auto* scroll = view.page()->findChild<views::SectionScroll*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* column = scroll->column()->parentWidget();
    EXPECT_EQ(title->mapTo(&view, QPoint(0, 0)).x(),
              column->mapTo(&view, QPoint(0, 0)).x() + views::SectionScroll::kPadding)
        << width;
    // Wider than the content, the Settings button stands inside the content column, where the cards end.
    const int columnRight = column->mapTo(&view, QPoint(column->width(), 0)).x();
    const int buttonRight = view.settingsButton()->mapTo(&view, QPoint(view.settingsButton()->width(), 0)).x();
    if (width == 1600) {
      EXPECT_EQ(buttonRight, columnRight - views::SectionScroll::kPadding);
    }
  }
  view.close();
}

// While a weak charger charges the battery (the power flow line, the charger's banner and the facts all
// shown), the overview at the window's least size and at its default, opened so or made smaller, in
// both languages, is no wider than the viewport it scrolls in: nothing lies right of the viewport and no
// text is cut. At the default size the facts stand beside the sentences.
TEST_F(MainWindowTest, TheOverviewWhileChargingFitsItsViewport) {
  Reading reading;
  reading.external = true;
  reading.charging = true;
  reading.osPercent = 53;
  reading.mah = 2500;
  reading.maxMah = 4720;
  reading.mv = 12000;
  reading.ma = 667;
  reading.adapterWatts = 30;
  reading.systemPowerIn = 11.5;
  reading.temperature = 31;
  Estimate charging;
  charging.state = PowerState::charging;
  charging.fraction = 0.53;
  charging.watts = 8;
  struct Case {
    const char* locale;
    QSize opened, size;
  };
  struct EnglishAfterwards {
    ~EnglishAfterwards() { L10n::setCurrentLocale("en_US"); }
  } english;
  const QSize least(820, 560), normal(1000, 720);
  const Case cases[] = {{"en_US", least, least},   {"de_DE", least, least},  {"en_US", normal, normal},
                        {"de_DE", normal, normal}, {"en_US", normal, least}, {"de_DE", normal, least}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " opened at " + std::to_string(c.opened.width()) + ", now " +
                 std::to_string(c.size.width()) + " × " + std::to_string(c.size.height()));
    L10n::setCurrentLocale(c.locale);
    auto window = makeMainWindow(*container, true);
    EXPECT_EQ(window->minimumSize(), least);
    window->resize(c.opened);
    window->show();
    container->monitor().reading.set(reading);
    container->monitor().estimate.set(charging);
    settle();
    MainWindowView* view = mainWindowView(*window);
    view->select(SidebarItem::overview);
    for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
    window->resize(c.size);
    for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
    auto* page = dynamic_cast<OverviewPage*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->powerFlow()->isVisible() && page->banner()->isVisible() && page->facts()->isVisible());
    auto* scroll = page->findChild<views::SectionScroll*>();
    ASSERT_NE(scroll, nullptr);
    const QWidget* viewport = scroll->viewport();
    EXPECT_LE(scroll->widget()->width(), viewport->width());
    for (const QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(scroll->widget()) || w->size().isEmpty()) continue;
      EXPECT_LE(w->mapTo(viewport, QPoint(w->width(), 0)).x(), viewport->width()) << w->metaObject()->className();
    }
    EXPECT_EQ(views::LayoutCheck::faults(*window), std::vector<std::string>{});
    if (c.size == normal) {
      EXPECT_TRUE(page->header()->factsBeside());
    }
    window->close();
  }
}

TEST_F(MainWindowTest, ReloadsTheModelOnShowAndAfterWritesWhileVisible) {
  MainWindowView view(context());
  ASSERT_NE(view.model(), nullptr);
  EXPECT_EQ(view.model()->generation(), 0) << "nothing before the window is shown";
  view.resize(1000, 720);
  view.show();
  QApplication::processEvents();
  EXPECT_EQ(view.model()->generation(), 1) << "first shown while visible";
  settle();

  // Samples written while the window is seen reload the model, and the pages get its lists.
  for (int i = 0; i < 3; ++i) {
    clock.advance(60);
    container->monitor().sample();
    settle();
  }
  EXPECT_EQ(view.model()->generation(), 4);
  EXPECT_EQ(view.data().model.todayPoints, view.model()->todayPoints.value());
  EXPECT_GE(view.data().model.todayPoints.size(), 2u);
  EXPECT_EQ(view.data().viewModel, view.model());

  view.hide();
  QApplication::processEvents();
  EXPECT_FALSE(view.isVisible.value());
  for (int i = 0; i < 3; ++i) {
    clock.advance(60);
    container->monitor().sample();
    settle();
  }
  EXPECT_EQ(view.model()->generation(), 4) << "hidden: new samples cause no reload";
  view.show();
  QApplication::processEvents();
  EXPECT_EQ(view.model()->generation(), 5) << "visible again: exactly one reload";
  settle();
  EXPECT_EQ(view.data().model.todayPoints, view.model()->todayPoints.value());

  // The sleep watch's periods reach the page as they change; a window without one has none.
  EXPECT_TRUE(view.data().sleepPeriods.has_value());
  view.close();
  MainWindowContext fallback = context();
  fallback.sleep = nullptr;
  MainWindowView second(std::move(fallback));
  EXPECT_FALSE(second.data().sleepPeriods.has_value());
}

// The app menu's one command: in the window's menu where the desktop shows menu bars outside the window,
// else (as here, offscreen, and on desktops without a global menu) in the sidebar's footer menu. Either
// way it has its shortcut and asks the checker for a check the user started, on the main loop.
TEST_F(MainWindowTest, CheckForUpdatesIsInTheSidebarFooterMenuWithoutAGlobalMenu) {
  auto window = makeMainWindow(*container, true);
  MainWindowView* view = mainWindowView(*window);
  ASSERT_NE(view, nullptr);
  QAction* command = view->checkForUpdatesAction();
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), "Check for Updates…");
  EXPECT_EQ(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+U")));
  EXPECT_TRUE(view->actions().contains(command)) << "the shortcut works in the whole window";
  EXPECT_TRUE(command->isEnabled());

  ASSERT_EQ(view->menuBar(), nullptr) << "the offscreen desktop shows no global menu";
  QToolButton* footer = view->footerMenuButton();
  ASSERT_NE(footer, nullptr);
  ASSERT_NE(footer->menu(), nullptr);
  EXPECT_EQ(footer->menu()->actions(), QList<QAction*>{command});
  EXPECT_EQ(footer->text(), "Avrine");
  window->resize(1000, 720);
  window->show();
  QApplication::processEvents();
  EXPECT_TRUE(footer->isVisible());
  EXPECT_GE(footer->mapTo(window.get(), QPoint(0, 0)).y(), view->sidebar()->geometry().bottom())
      << "below the sections";

  EXPECT_FALSE(container->updates().message.value());
  command->trigger();
  EXPECT_FALSE(container->updates().message.value()) << "the check starts on the main loop, not inside the click";
  loop.runPending();
  QApplication::processEvents();
  EXPECT_TRUE(container->updates().message.value() || container->updates().checking.value() ||
              container->updates().lastChecked.value());

  MainWindowView without(context());
  EXPECT_FALSE(without.checkForUpdatesAction()->isEnabled()) << "no checker handed in";
  window->hide();
}

// The scene's window opens where the user last left it; the delegate's fallback window always opens at
// 1000 by 720 as far as the screen holds it, centred, and leaves the scene's frame alone.
TEST_F(MainWindowTest, TheSceneWindowKeepsItsFrameAndTheFallbackOpensCentred) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const auto opening = [&screen](const QWidget& w) {
    return WindowFit::opening({1000, 720}, {820, 560}, screen, WindowFit::decorationHeight(w));
  };
  const auto centred = [&opening](const QWidget& w) { return w.pos() == opening(w).framed; };
  struct Row {
    const char* name;
    bool scene;
    bool frameSaved;
    QSize size;
    bool isCentred;
  };
  const Row rows[] = {
      {"scene, first time", true, false, QSize(), true},
      {"fallback, first time", false, false, QSize(), true},
      {"scene, after a resize", true, true, QSize(1100, 800), false},
      {"fallback, after a resize", false, true, QSize(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    defaults.remove(kMainWindowGeometryKey);
    if (row.frameSaved) {
      auto earlier = makeMainWindow(*container, true);
      earlier->show();
      earlier->setGeometry(screen.left() + 10, screen.top() + 10, 1100, 800);
      QApplication::processEvents();
      earlier->hide();
      ASSERT_TRUE(defaults.data(kMainWindowGeometryKey));
    }
    const auto saved = defaults.data(kMainWindowGeometryKey);
    {
      auto window = makeMainWindow(*container, row.scene);
      EXPECT_EQ(window->size(), row.size.isValid() ? row.size : opening(*window).size);
      EXPECT_EQ(centred(*window), row.isCentred);
      window->show();
      QApplication::processEvents();
      window->hide();
    }
    if (!row.scene) {
      EXPECT_EQ(defaults.data(kMainWindowGeometryKey), saved) << "the fallback keeps no frame";
    }
  }
}

}  // namespace
}  // namespace avrine::test_main_window
