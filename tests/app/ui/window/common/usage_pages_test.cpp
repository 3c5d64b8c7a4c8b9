/*
 * Tests the apps, network and thermals pages on a full container with a test clock and loop, first
 * alone and then inside the main window. The fixture replaces the monitor's two network readers,
 * so a test changes `counters`, advances the loop or takes a sample, and reads the result from the
 * page's tiles or live figures. Data reaches a page by two ways: history through the model, which
 * needs a reload and settled loads, and current readings through the PageData given to refresh.
 * The last test measures how the network page's columns share their room in two languages.
 */
#include "app/ui/window/apps/apps_page.h"
#include "app/ui/window/network/network_page.h"
#include "app/ui/window/thermals/thermals_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <filesystem>

#include "app/history/main_view_model.h"
#include "app/ui/window/frame/main_window_view.h"
#include "app/ui/window/common/app_icons.h"
#include "app/ui/window/common/range_picker.h"
#include "app/ui/window/frame/window_sizes.h"
#include "tests/app/ui/window/container_window_fixture.h"
#include "tests/shared/views/views_test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_usage_pages {
namespace {

// The three pages on a whole container whose network counters and per-app answers the test sets, with
// the window's model over the container's history.
class UsagePagesTest : public ContainerWindowTest<Page> {
 protected:
  // The base class has to run first, as it makes the container whose monitor and history are used
  // here. The readers are replaced before any sample is taken, so no count or figure comes from
  // the machine running the test.
  void SetUp() override {
    ContainerWindowTest::SetUp();
    BatteryMonitor& monitor = container->monitor();
    monitor.readNetwork = [this] {
      ++counterReads;
      return counters;
    };
    monitor.readNetworkApps = [this](std::function<void(BatteryMonitor::NetworkApps)> done) {
      ++appReads;
      // Answers at once with "unknown", so a read per app never stays pending in these tests.
      done(std::nullopt);
    };
    model = std::make_unique<MainViewModel>(
        container->history(), [] { return std::optional<double>(); }, loop, clock);
  }
  void TearDown() override {
    ContainerWindowTest::TearDown();
    // Dropped after the base teardown because the pages hold the model as a plain pointer from
    // services().
    model.reset();
  }

  // All pointers are borrowed from the fixture or its container; a page made with them must not
  // outlive the test.
  UsagePageServices services() {
    UsagePageServices s;
    s.model = model.get();
    s.monitor = &container->monitor();
    s.quitter = &container->quitter();
    s.mainLoop = &loop;
    s.clock = &clock;
    s.isVisible = &windowVisible;
    return s;
  }
  // The assertion leaves only this helper when it fails; the calling test is marked as failed but
  // runs on.
  void settleModel() { ASSERT_TRUE(settleLoads(container->history(), loop)) << "the model's loads did not settle"; }
  template <class P>
  P& show() {
    // The page is handed to `view`, and the reference returned stays good only until the next call
    // replaces it. The refresh with an empty PageData shows the page as it is before any reading.
    auto page = std::make_unique<P>(services());
    P& p = *page;
    view = std::move(page);
    view->resize(900, 700);
    view->show();
    settle();
    view->refresh(PageData{}, clock.now());
    return p;
  }
  std::string tileValue(const std::vector<views::StatTile*>& tiles, const std::string& title) {
    for (auto* t : tiles)
      if (t->data().title == title) return t->data().value;
    // Differs from the dash that a tile without a reading shows, so a missing tile is not mistaken
    // for an empty one.
    return "(none)";
  }

  // The first number is the Wi-Fi bytes received; the tests raise it and expect the difference as
  // traffic.
  std::optional<NetworkCounters> counters = NetworkCounters{1000, 100, 0, 0};
  int counterReads = 0, appReads = 0;
  Observable<bool> windowVisible{true};
  std::unique_ptr<MainViewModel> model;
};

TEST_F(UsagePagesTest, TheLiveLoopRunsOnlyWhileThePageIsSeen) {
  auto& page = show<NetworkPage>();
  ASSERT_NE(page.live(), nullptr);
  EXPECT_TRUE(page.live()->running());
  // Counted from here because showing the page may itself have read the counters.
  const int first = counterReads;
  loop.advance(2);
  loop.advance(2);
  EXPECT_EQ(counterReads, first + 2) << "one counter reading per 2\u00a0s pass";

  windowVisible.set(false);
  EXPECT_FALSE(page.live()->running()) << "the window is hidden";
  const int hidden = counterReads;
  // Long enough for ten passes of 2 s, so a loop that was still running would show in the count.
  loop.advance(20);
  EXPECT_EQ(counterReads, hidden);

  windowVisible.set(true);
  EXPECT_TRUE(page.live()->running());
  page.hide();
  settle();
  EXPECT_FALSE(page.live()->running()) << "another section replaced the page";
  const int away = counterReads;
  loop.advance(20);
  EXPECT_EQ(counterReads, away);
}

TEST_F(UsagePagesTest, TrafficAReloadStoredIsNotCountedTwice) {
  container->monitor().sample();  // the counters at 1000 become the last sample's
  settleModel();
  auto& page = show<NetworkPage>();
  // 4000 bytes more than the reading the last sample took. The next pass finds them and holds them
  // as pending, since no sample has stored them yet.
  counters = NetworkCounters{5000, 100, 0, 0};
  loop.advance(2);
  EXPECT_EQ(page.live()->live().pending.wifiIn, 4000);
  EXPECT_EQ(tileValue(page.tiles(), "Wi-Fi · Last 24 hours"), "4\u00a0KB")
      << "nothing stored yet: the pending traffic alone";

  // A sample stores the 4000 bytes and the window reloads its model, before the loop's next pass.
  container->monitor().sample();
  // Now the same 4000 bytes are in the stored totals. The tile adds stored and pending traffic, so
  // if the pending part stayed until the next pass it would read 8 KB for a while.
  model->reload(clock.now());
  settleModel();
  EXPECT_EQ(model->networkTotals.value().wifiIn, 4000);
  EXPECT_EQ(page.live()->live().pending.wifiIn, 0) << "the stored traffic left the live figures with the reload";
  EXPECT_EQ(tileValue(page.tiles(), "Wi-Fi · Last 24 hours"), "4\u00a0KB");
}

TEST_F(UsagePagesTest, PagesBindTheirPickersAndDraw) {
  container->monitor().sample();
  settleModel();
  {
    auto& apps = show<AppsPage>();
    ASSERT_NE(apps.picker(), nullptr);
    // Goes through the picker and reads the model, which shows that the page's picker is bound to
    // appsRange and leaves the shared range alone.
    apps.picker()->choose(HistoryRange::days7);
    EXPECT_EQ(model->appsRange.value(), HistoryRange::days7) << "the apps page has a span of its own";
    EXPECT_EQ(model->range.value(), HistoryRange::hours24);
    EXPECT_GT(test::drawnPixels(test::render(apps)), 0);
    PageData off;
    off.trackApps = false;
    apps.refresh(off, clock.now());
    settle();
    std::vector<QString> empty;
    for (QWidget* w : apps.findChildren<QWidget*>())
      if (auto* e = dynamic_cast<views::EmptyState*>(w)) empty.push_back(e->titleText()->text());
    EXPECT_EQ(empty, std::vector<QString>{"App tracking is off"}) << "the empty state in place of the table";
  }
  {
    auto& thermals = show<ThermalsPage>();
    ASSERT_NE(thermals.picker(), nullptr);
    // Unlike the apps page, this one writes the range shared through the model.
    thermals.picker()->choose(HistoryRange::days30);
    EXPECT_EQ(model->range.value(), HistoryRange::days30);
    PageData data;
    SystemLoad load;
    // 61.6 °C is 61.6 × 9 / 5 + 32 = 142.88 °F, shown rounded as 143.
    load.cpuTemp = 61.6;
    data.load = load;
    thermals.refresh(data, clock.now());
    EXPECT_EQ(tileValue(thermals.tiles(), "CPU"), "143\u00a0°F") << "en_US reads °F";
    EXPECT_GT(test::drawnPixels(test::render(thermals)), 0);
  }
  {
    auto& network = show<NetworkPage>();
    ASSERT_NE(network.picker(), nullptr);
    EXPECT_GT(test::drawnPixels(test::render(network)), 0);
  }
}

TEST_F(UsagePagesTest, ThermalsReadTheSensorsAndFansOfTheMachine) {
  auto& thermals = show<ThermalsPage>();
  EXPECT_EQ(tileValue(thermals.tiles(), "Fans"), "—") << "before the first sample";
  EXPECT_EQ(tileValue(thermals.tiles(), "Performance"), "—") << "before the first sample";
  container->monitor().sample();
  settleModel();
  PageData data;
  // PageData is a snapshot: a new sample reaches the page only when the values are taken from the
  // monitor again and passed to refresh.
  data.load = container->monitor().load.value();
  data.reading = container->monitor().reading.value();
  thermals.refresh(data, clock.now());
  // The simulated controller's table: CPU, GPU, SSD and battery sensors and two fans.
  std::vector<std::string> titles;
  for (auto* t : thermals.tiles()) titles.push_back(t->data().title);
  EXPECT_EQ(titles, (std::vector<std::string>{"CPU", "GPU", "SSD", "Battery", "Fans", "Performance"}));
  EXPECT_NE(tileValue(thermals.tiles(), "CPU"), "—");
  EXPECT_NE(tileValue(thermals.tiles(), "Fans"), "—");
  EXPECT_EQ(tileValue(thermals.tiles(), "Performance"), "Full speed");
  EXPECT_NE(tileValue(thermals.tiles(), "SSD").find("°F"), std::string::npos);

  // A system that tells nothing of its heat: its thermal state is not taken for "Full speed".
  system->setThermalStateKnown(false);
  container->monitor().sample();
  data.load = container->monitor().load.value();
  thermals.refresh(data, clock.now());
  EXPECT_EQ(tileValue(thermals.tiles(), "Performance"), "—");
}

TEST_F(UsagePagesTest, TheWindowShowsThePagesOnItsModel) {
  MainWindowView window(mainWindowContext());
  window.resize(1000, 720);
  window.show();
  settle();
  window.select(SidebarItem::apps);
  EXPECT_NE(dynamic_cast<AppsPage*>(window.page()), nullptr);
  window.select(SidebarItem::thermals);
  auto* thermals = dynamic_cast<ThermalsPage*>(window.page());
  ASSERT_NE(thermals, nullptr);
  ASSERT_NE(thermals->picker(), nullptr) << "bound to the window's model";
  // The window has a model of its own, apart from the fixture's, so the range is read from
  // window.model().
  thermals->picker()->choose(HistoryRange::days7);
  EXPECT_EQ(window.model()->range.value(), HistoryRange::days7);
  window.select(SidebarItem::network);
  settle();
  auto* network = dynamic_cast<NetworkPage*>(window.page());
  ASSERT_NE(network, nullptr);
  EXPECT_TRUE(network->live()->running());
  // Hidden and not closed, and no other section is selected, so the `network` pointer can still be
  // asked about its loop.
  window.hide();
  settle();
  EXPECT_FALSE(network->live()->running()) << "a hidden window runs no live loop";
  window.close();
}

// The apps' rows of one network page: each name cell with the grid row it is in.
struct NetworkAppCells {
  QWidget* cell;
  views::FittingText* name;
  QWidget* bar;
  QWidget* total;
  QWidget* detail;
};
// Finds the cells by object name and uses each one's grid row to reach its neighbours: bar, total
// and detail in columns 1 to 3. A cell whose parent has no grid layout is skipped. Every row found
// must have an item in those three columns, as the items are used without a check.
std::vector<NetworkAppCells> networkAppCells(QWidget& page) {
  std::vector<NetworkAppCells> out;
  for (QWidget* cell : page.findChildren<QWidget*>(QStringLiteral("app"))) {
    auto* grid = qobject_cast<QGridLayout*>(cell->parentWidget()->layout());
    if (!grid) continue;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(cell), &row, &column, &rows, &columns);
    views::FittingText* name = nullptr;  // no meta-object of its own: findChild cannot tell it apart
    for (QWidget* child : cell->findChildren<QWidget*>())
      if (auto* text = dynamic_cast<views::FittingText*>(child)) name = text;
    out.push_back({cell, name, grid->itemAtPosition(row, 1)->widget(),
                   grid->itemAtPosition(row, 2)->widget(), grid->itemAtPosition(row, 3)->widget()});
  }
  return out;
}

// The simulated laptop's apps as its desktop names them, the longest names of its table among them, in
// both languages: at the window's least size every name is whole; on a page narrower still a long name
// is cut at its end and shown whole in its tooltip. Either way the names are read whole, the share bars
// keep a stub, and each figure stays in its column, whole.
TEST_F(UsagePagesTest, LongAppNamesGiveWayAtTheirEndAndTheFiguresKeepTheirColumn) {
  AppIcons::setSharedDataDirs({std::filesystem::path(AVRINE_SOURCE_DIR) / "app" / "shots" / "desktop"});
  // A guard, so that the shared icon directories are reset even when an ASSERT leaves the test
  // early.
  struct SharedIconsBack {
    ~SharedIconsBack() { AppIcons::setSharedDataDirs({}); }
  } back;
  container->history().insertAppNet({{"firefox", 15'400'000'000, 1'200'000'000},
                                     {"code", 970'000'000, 485'000'000},
                                     {"org.example.Chat", 737'000'000, 442'000'000},
                                     {"build-tool", 119'000'000, 2'400'000},
                                     {"rsync", 3'600'000, 28'800'000}},
                                    clock.now());
  container->monitor().sample();
  model->reload(clock.now());
  settleModel();
  for (const char* locale : {"en_US", "de_DE"}) {
    SCOPED_TRACE(locale);
    // Set before the window or page of each case is built, since the app names and figures are
    // expected in this locale.
    L10n::setCurrentLocale(locale);
    const bool english = std::string(locale) == "en_US";
    const QString firefox = QString::fromUtf8(english ? "Firefox Web Browser" : "Firefox-Webbrowser");
    struct Case {
      const char* what;
      bool window;  // in the window at its least size, else the page alone at `width` (or its least)
      int width;
      bool firefoxCut;
    };
    // The German page's picker needs more room than the English one: its least width leaves the name whole.
    for (const Case& c : {Case{"the window's least size", true, 0, false},
                          Case{"a narrower page", false, 440, english}}) {
      SCOPED_TRACE(c.what);
      std::unique_ptr<MainWindowView> window;
      QWidget* page = nullptr;
      if (c.window) {
        window = std::make_unique<MainWindowView>(mainWindowContext());
        window->resize(main_window_size::kMinimumWidth, main_window_size::kMinimumHeight);
        window->show();
        window->select(SidebarItem::network);
        settle();
        // The window loads the history through its own model, so settling the fixture's model
        // earlier does not cover it.
        ASSERT_TRUE(settleLoads(container->history(), loop));
        page = window->page();
      } else {
        page = &show<NetworkPage>();
        page->resize(c.width, 700);
      }
      // Several rounds, because handling one layout request can post another; the widths are read
      // only afterwards.
      for (int pass = 0; pass < 3; ++pass) settle();
      const auto cells = networkAppCells(*page);
      ASSERT_EQ(cells.size(), 5u);
      bool firefoxSeen = false;
      for (const auto& row : cells) {
        ASSERT_TRUE(row.name && row.bar && row.total && row.detail);
        SCOPED_TRACE(row.name->text().toStdString());
        EXPECT_EQ(row.cell->accessibleName(), row.name->text()) << "read whole";
        // Tells from the text itself whether it was shortened; the next check ties that to the
        // width, so a name is neither cut with room to spare nor squeezed without an ellipsis.
        const bool cut = row.name->shownText() != row.name->text();
        EXPECT_EQ(cut, row.name->width() < row.name->sizeHint().width()) << "cut only where it lacks room";
        if (row.name->text() == firefox) {
          firefoxSeen = true;
          EXPECT_EQ(cut, c.firefoxCut);
        }
        if (cut) {
          EXPECT_TRUE(row.name->shownText().endsWith(QChar(0x2026))) << "cut at its end";
          EXPECT_TRUE(row.cell->toolTip().startsWith(row.name->text())) << "whole in the tooltip";
        }
        EXPECT_GE(row.bar->width(), 32);
        EXPECT_GE(row.total->width(), row.total->sizeHint().width()) << "the total whole";
        EXPECT_GE(row.detail->width(), row.detail->sizeHint().width()) << "the detail whole";
        // Right edges are compared with the first row's, so a long name in one row may not push
        // its figures out of line with the others.
        EXPECT_EQ(row.total->geometry().right(), cells.front().total->geometry().right()) << "one column";
        EXPECT_EQ(row.detail->geometry().right(), cells.front().detail->geometry().right()) << "one column";
        EXPECT_LE(row.detail->geometry().right(), row.detail->parentWidget()->width()) << "inside the card";
      }
      EXPECT_TRUE(firefoxSeen);
      // Closed while the container is still whole, before the unique_ptr destroys the window at
      // the end of the round.
      if (window) window->close();
    }
  }
  L10n::setCurrentLocale("en_US");
}

}  // namespace
}  // namespace avrine::test_usage_pages
