#include "widget/host/widgets_host.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <chrono>

#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/memory_defaults.h"
#include "platform/instance/instance_socket.h"
#include "platform/runloop/qt_run_loop.h"
#include "platform/widgets/socket_widget_host.h"
#include "shared/records/shared_snapshot.h"
#include "tests/app/ui/qt_test_app.h"
#include "tests/support/patience.h"
#include "tests/support/test_support.h"
#include "tests/widget/host/scripted_widget.h"
#include "widget/host/snapshot_source.h"

namespace avrine::test_widgets_host {
namespace {

// Runs the Qt loop until `done` holds; false when it never does within the patience.
template <class F>
bool waitFor(F done) {
  const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

void publish(const std::filesystem::path& folder, Date written) {
  // As the app does: its own store of the same domain, written and flushed.
  auto group = makeAppGroupDefaults(folder);
  SharedSnapshot s;
  s.written = written;
  const std::string text = s.encode();
  group->setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
  group->flush();
}

class WidgetsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    placements.add("Scripted", widgets::Family::small, {});
    services.bundle = &bundle;
    services.placements = &placements;
    services.snapshots = &snapshots;
    services.loop = &loop;
    services.clock = &SystemClock::shared();
    services.showWindows = false;
  }

  test::TempDir dir;
  test::ScriptedBundle bundle;
  MemoryDefaults placementsStore;
  PlacementStore placements{placementsStore};
  SnapshotSource snapshots{dir / "user", dir / "simulated", false, SystemClock::shared()};
  QtRunLoop loop;
  WidgetsHost::Services services;
};

TEST_F(WidgetsHostTest, ReloadsWhenTheAppSignals) {
  WidgetsHost host(services);
  ASSERT_TRUE(host.listen(dir / "widgets.sock"));
  ASSERT_EQ(host.placed().size(), 1u);
  EXPECT_EQ(bundle.widget.asked, 1);

  SocketWidgetHost app(dir / "widgets.sock");
  app.reloadTimelines("AvrinePowerWidget");  // a kind not on the desktop
  app.reloadTimelines("Scripted");
  EXPECT_TRUE(waitFor([&] { return bundle.widget.asked >= 2; }));
  app.reloadAllTimelines();
  EXPECT_TRUE(waitFor([&] { return bundle.widget.asked >= 3; }));
  EXPECT_EQ(bundle.widget.asked, 3);

  // A second host finds the first one listening.
  WidgetsHost second(services);
  EXPECT_FALSE(second.listen(dir / "widgets.sock"));
}

// A request full of reload lines costs what one reload costs: the reloads pending are merged, one per kind,
// and a reload of everything stands for them all.
TEST_F(WidgetsHostTest, ReloadsOfOneRequestAreMerged) {
  WidgetsHost host(services);
  ASSERT_TRUE(host.listen(dir / "widgets.sock"));
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one kind many times", std::vector<std::string>(InstanceSocket::kMaxMessages, "reload Scripted")},
      {"kinds and everything", {"reload Scripted", "reload", "reload Scripted", "reload"}},
      {"other kinds and the placements", {"reload Scripted", "reload NoSuchKind", "reload Scripted", "placements"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = bundle.widget.asked;
    ASSERT_TRUE(InstanceSocket::send(dir / "widgets.sock", c.lines, test::kPatienceSeconds));
    EXPECT_TRUE(waitFor([&] { return bundle.widget.asked > before; }));
    // Whatever more the request would cause has come by the time a later one is served.
    ASSERT_TRUE(InstanceSocket::send(dir / "widgets.sock", {"reload Scripted"}, test::kPatienceSeconds));
    EXPECT_TRUE(waitFor([&] { return bundle.widget.asked > before + 1; }));
    EXPECT_EQ(bundle.widget.asked, before + 2) << "one reload for the request, one for the later one";
  }
}

TEST_F(WidgetsHostTest, ReloadsWhenTheSnapshotFileChangesAndFollowsTheStoreWrittenLast) {
  WidgetsHost host(services);
  ASSERT_TRUE(host.listen(dir / "widgets.sock"));
  const int before = bundle.widget.asked;
  publish(dir / "simulated", SystemClock::shared().now());
  EXPECT_TRUE(waitFor([&] { return bundle.widget.asked > before; }));
  EXPECT_EQ(snapshots.current(), snapshots.current());
  const auto files = snapshots.files();
  ASSERT_EQ(files.size(), 2u);

  // The simulated machine wrote last: its store is read. Once the real one is newer, that one is.
  const Defaults* simulated = snapshots.current();
  ASSERT_TRUE(simulated->contains(SharedSnapshot::kDefaultsKey));
  const int afterFirst = bundle.widget.asked;
  publish(dir / "user", SystemClock::shared().now() + 60);
  EXPECT_TRUE(waitFor([&] { return bundle.widget.asked > afterFirst; }));
  EXPECT_NE(snapshots.current(), simulated);
}

// A snapshot dated ahead of now (a clock set wrong, a file made by hand) does not count as the newest: a
// store written ten years ahead is not shown instead of one written a minute ago.
TEST(SnapshotSourceTest, ASnapshotFromTheFutureDoesNotCountAsTheNewest) {
  const FakeClock clock;
  const Date now = clock.now();
  const double year = 365.25 * 86400;
  struct Case {
    const char* what;
    std::optional<Date> user, simulated;
    bool userIsRead;
  };
  const Case cases[] = {
      {"fresh against ten years ahead", now - 58, now + 10 * year, true},
      {"ten years ahead against fresh", now + 10 * year, now - 58, false},
      {"a little ahead is newer", now - 58, now + SnapshotSource::kAheadTolerance, false},
      {"both fresh: the newer", now - 58, now - 120, true},
      {"ahead still beats nothing", std::nullopt, now + 10 * year, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    if (c.user) publish(dir / "user", *c.user);
    if (c.simulated) publish(dir / "simulated", *c.simulated);
    const SnapshotSource source(dir / "user", dir / "simulated", false, clock);
    const auto value = source.current()->value(SharedSnapshot::kDefaultsKey);
    ASSERT_TRUE(value && std::holds_alternative<Data>(*value));
    const Data& data = std::get<Data>(*value);
    const auto read = SharedSnapshot::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->written, c.userIsRead ? c.user : c.simulated);
  }
}

TEST_F(WidgetsHostTest, PlacementsAddedLaterAppearAndRemovedOnesGo) {
  WidgetsHost host(services);
  ASSERT_TRUE(host.listen(dir / "widgets.sock"));
  placements.add("Scripted", widgets::Family::small, {});
  placements.add("NoSuchKind", widgets::Family::small, {});
  ASSERT_TRUE(InstanceSocket::send(dir / "widgets.sock", {WidgetReload::kPlacements}, test::kPatienceSeconds));
  EXPECT_TRUE(waitFor([&] { return host.placed().size() == 2; }));
  placements.remove("Scripted");
  host.syncPlacements();
  EXPECT_TRUE(host.placed().empty());
}

TEST_F(WidgetsHostTest, AClickOpensThePanelAndTheRefreshButtonRenewsTheTimeline) {
  std::vector<std::string> opened;
  services.showWindows = true;
  services.openURL = [&](const std::string& url) { opened.push_back(url); };
  WidgetsHost host(services);
  ASSERT_EQ(host.placed().size(), 1u);
  WidgetWindow& window = *host.placed()[0]->window;
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnBottomHint);
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  // A new widget was given a place, and the place is kept.
  EXPECT_TRUE(placements.load()[0].x.has_value());

  const QPointF inside(20, 120);
  QMouseEvent press(QEvent::MouseButtonPress, inside, window.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, window.mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  QCoreApplication::sendEvent(&window, &release);
  EXPECT_EQ(opened, std::vector<std::string>{"avrine://panel"});

  const int before = bundle.widget.asked;
  auto* refresh = window.view()->findChild<QAbstractButton*>("refresh");
  ASSERT_TRUE(refresh);
  refresh->click();
  EXPECT_TRUE(waitFor([&] { return bundle.widget.asked > before; }));
  EXPECT_EQ(opened.size(), 1u);
}

TEST(WidgetReload, MessagesAreReloadsOfAllOrOneKindAndPlacements) {
  using M = WidgetReload::Message;
  EXPECT_EQ(WidgetReload::parse("reload"), (M{M::Type::reload, std::nullopt}));
  EXPECT_EQ(WidgetReload::parse(WidgetReload::reloadMessage("AvrineThermalsWidget")),
            (M{M::Type::reload, "AvrineThermalsWidget"}));
  EXPECT_EQ(WidgetReload::parse("placements"), (M{M::Type::placements, std::nullopt}));
  for (const char* bad : {"", "reload ", "reload ../x", "reload a b", "Reload", "placements x"})
    EXPECT_FALSE(WidgetReload::parse(bad)) << bad;
  EXPECT_FALSE(WidgetReload::parse("reload " + std::string(65, 'a')));
}

TEST_F(WidgetsHostTest, StoredPlacesAreMendedAtStartAndAResizeMakesRoomOrIsRefused) {
  services.showWindows = true;
  const QRect area(0, 0, 800, 600);
  services.screenArea = [area] { return area; };
  // w1 (the fixture's) has no place yet, w2 was left on w1's place, w3 in a free place, w4 off the screen.
  const std::pair<int, int> stored[] = {{30, 30}, {400, 300}, {2000, 50}};
  for (const auto& [x, y] : stored) {
    Placement p = placements.add("Scripted", widgets::Family::small, {});
    p.x = x;
    p.y = y;
    placements.update(p);
  }
  WidgetsHost host(services);
  ASSERT_EQ(host.placed().size(), 4u);
  // What the windows show and what is stored agree, and no two overlap on the screen.
  auto check = [&]() -> ::testing::AssertionResult {
    const auto saved = placements.load();
    std::vector<QRect> shown;
    for (std::size_t i = 0; i < host.placed().size(); ++i) {
      const auto& slot = *host.placed()[i];
      const QRect g = slot.window->geometry();
      if (saved[i].x != g.x() || saved[i].y != g.y() || saved[i].family != slot.placement.family)
        return ::testing::AssertionFailure() << saved[i].id << " is stored elsewhere than shown";
      if (g.size() != WidgetPlaces::sizeOf(slot.placement.family))
        return ::testing::AssertionFailure() << saved[i].id << " is not its size";
      if (!area.contains(g)) return ::testing::AssertionFailure() << saved[i].id << " leaves the screen";
      for (const QRect& other : shown)
        if (other.intersects(g)) return ::testing::AssertionFailure() << saved[i].id << " overlaps another";
      shown.push_back(g);
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(check());
  EXPECT_EQ(host.placed()[0]->window->pos(), QPoint(24, 24));
  EXPECT_EQ(host.placed()[2]->window->pos(), QPoint(400, 300)) << "a place that fits is kept";

  // Large: the two under it make room.
  EXPECT_TRUE(host.resize(*host.placed()[0], widgets::Family::large));
  EXPECT_EQ(placements.load()[0].family, widgets::Family::large);
  EXPECT_TRUE(check());

  // A second large one beside it would leave the two it covers no room: refused, and nothing moves.
  const auto before = placements.load();
  EXPECT_FALSE(host.resize(*host.placed()[1], widgets::Family::large));
  EXPECT_EQ(placements.load(), before);
  EXPECT_EQ(host.placed()[1]->placement.family, widgets::Family::small);
  EXPECT_TRUE(check());
}

// Where the desktop does not composite, a window's see-through corners would come out black: the window
// is cut to its rounded outline at every size it takes, asked anew each time, and is whole once a
// compositor runs.
TEST_F(WidgetsHostTest, WindowsAreCutToTheirRoundedShapeWhereTheDesktopDoesNotComposite) {
  bool composited = false;
  services.showWindows = true;
  services.screenArea = [] { return QRect(0, 0, 1366, 768); };
  services.composited = [&composited] { return composited; };
  WidgetsHost host(services);
  ASSERT_EQ(host.placed().size(), 1u);
  WidgetsHost::Slot& slot = *host.placed()[0];
  auto cut = [&]() -> ::testing::AssertionResult {
    const QRegion shape = slot.window->mask();
    const QSize size = slot.window->size();
    if (shape.isEmpty()) return ::testing::AssertionFailure() << "the window is whole";
    const int w = size.width(), h = size.height();
    for (const QPoint corner : {QPoint(0, 0), QPoint(3, 3), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 4, h - 4)})
      if (shape.contains(corner))
        return ::testing::AssertionFailure() << "a corner is kept at " << corner.x() << "," << corner.y();
    for (const QPoint edge : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1),
                              QPoint(20, 1), QPoint(w / 2, h / 2)})
      if (!shape.contains(edge))
        return ::testing::AssertionFailure() << "the card is cut at " << edge.x() << "," << edge.y();
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(cut()) << "small";
  ASSERT_TRUE(host.resize(slot, widgets::Family::large));
  EXPECT_EQ(slot.window->size(), WidgetPlaces::sizeOf(widgets::Family::large));
  EXPECT_TRUE(cut()) << "large";

  composited = true;
  ASSERT_TRUE(host.resize(slot, widgets::Family::medium));
  EXPECT_TRUE(slot.window->mask().isEmpty()) << "a compositor draws the corners see-through";
}

}  // namespace
}  // namespace avrine::test_widgets_host
