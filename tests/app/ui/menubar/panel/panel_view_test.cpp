/*
 * Tests the menu bar panel and the window around it by driving real Qt widgets against simulated
 * services, a simulated clock and a hand-run event loop. The fixture builds the container and
 * hands the panel callbacks that record what was asked, quit or opened; a test changes a setting
 * or observable value, lets pending work land, then looks widgets up again by type, text or
 * accessible name. A second fixture opens more sections and replays refreshes, to check that
 * widgets, focus, scroll position and half-finished clicks survive. The last test checks window
 * placement as plain arithmetic.
 */
#include "app/ui/menubar/panel/panel_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>
#include <map>
#include <typeinfo>

#include "app/core/app_delegate.h"
#include "app/texts/phrases.h"
#include "app/ui/menubar/connection/connection_card.h"
#include "app/ui/menubar/health/battery_health_view.h"
#include "app/ui/menubar/panel/panel_window.h"
#include "app/ui/updates/update_banner.h"
#include "app/ui/window/common/form_controls.h"
#include "app/ui/window/common/range_picker.h"
#include "app/ui/window/common/top_apps_view.h"
#include "platform/calendar/event_store.h"
#include "shared/views/accessory_list.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_panel_view {
namespace {

class PanelViewTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  PanelViewTest() {
    // Comes first, because Qt widgets need an application object before they can be built.
    test::qtApp();
    AppPlatform p = platform();
    auto store = std::make_unique<SimEventStore>();
    // The raw pointer has to be taken before the move, which leaves `store` null. Ownership goes
    // on with the platform to the container, so `calendar` merely observes.
    calendar = store.get();
    p.calendar = std::move(store);
    container = std::make_unique<AppContainer>(std::move(p));
    // Cleared here and again in the destructor, so that a test ending with a confirmed quit cannot
    // pass that state on to the next one.
    quitConfirmed = false;
  }
  ~PanelViewTest() override {
    quitConfirmed = false;
    // This body runs before the members are destroyed, so the history's background work finishes
    // and its queued results are delivered while the container they refer to still exists.
    container->history().waitIdle();
    loop.runPending();
  }

  std::unique_ptr<PanelView> makePanel(bool withUpdates = true) {
    auto panel = std::make_unique<PanelView>(inputs(withUpdates));
    // The panel starts out closed. This state is separate from Qt's own show() and hide(): a test
    // sets it to true to have the panel draw, often without putting a window on screen.
    panel->isVisibleState().set(false);
    return panel;
  }

  PanelView::Inputs inputs(bool withUpdates = true) {
    // The panel works on the fixture's own objects, so it has to be gone before the fixture is.
    // Tests keep it in a local variable, which is destroyed at the end of the test body.
    PanelView::Inputs in{container->monitor(), container->settings(), defaults, loop, clock, container->history()};
    // Stands in for the alert: records the flag it was called with and returns the answer the test
    // has chosen, where false means Cancel.
    in.confirmQuit = [this](bool on) {
      asked.push_back(on);
      return answer;
    };
    // Counts the attempt and reports whether the app agreed to quit. No process ends here, so a
    // test can try several quits in a row.
    in.quit = [this] {
      ++quits;
      return quitGoesAhead;
    };
    in.onOpenApp = [this] { ++opened; };
    in.onOpenSettings = [this] { ++settingsOpened; };
    // Without updates the field keeps its default, and the panel then leaves out its About
    // section.
    if (withUpdates) in.updates = &container->updates();
    in.accessories = &container->accessories();
    in.sleep = &container->sleep();
    in.calendar = &container->calendarWatch();
    in.quitter = &container->quitter();
    in.pages = pages;
    in.openURL = [this](const std::string& url) { urls.push_back(url); };
    return in;
  }

  template <class W>
  std::vector<W*> visible(QWidget* root, bool hiddenToo = false) {
    // isVisibleTo(root) asks whether the widget would show if root did, so this works on a panel
    // that was never put on screen. With `hiddenToo` the widgets inside closed or hidden parts are
    // returned as well.
    std::vector<W*> out;
    // The panel's own widgets have no meta-object of their own: cast by C++ type.
    for (QWidget* child : root->findChildren<QWidget*>())
      if (auto* w = dynamic_cast<W*>(child); w && (hiddenToo || w->isVisibleTo(root))) out.push_back(w);
    return out;
  }

  template <class W>
  W* one(QWidget* root) {
    // Null stands both for no match and for several, so a non-null result also proves that there
    // is exactly one.
    const auto found = visible<W>(root);
    return found.size() == 1 ? found.front() : nullptr;
  }
  // Lets the model's reloads land and draws again.
  void settle(PanelView& panel) {
    container->history().waitIdle();
    loop.runPending();
    // Results delivered by the first round can start further history work, so a second round waits
    // for that and delivers it before the panel is redrawn.
    container->history().waitIdle();
    loop.runPending();
    panel.refresh();
  }

  // Not owned: the store lives inside the container's platform.
  SimEventStore* calendar = nullptr;
  std::unique_ptr<AppContainer> container;
  // One https page and one http page, so that a test can tell which of them the About section
  // offers as a link.
  PanelContent::AboutPages pages{"https://avrine.example.org/", "http://avrine.example.org/privacy"};
  std::vector<std::string> urls;
  int settingsOpened = 0;
  std::vector<bool> asked;
  bool answer = true;
  // False plays an app that refuses to quit even though the user confirmed.
  bool quitGoesAhead = true;
  int quits = 0, opened = 0;
};

// Walks through the three outcomes in order: cancelled, confirmed but refused, and confirmed and
// accepted. `quitConfirmed` may stay set after the last one alone; left over from a refusal, it
// would let a later quit skip the question.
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
  // One question for the cancelled quit, one for the refused quit and one for this attempt make
  // three.
  EXPECT_EQ(asked.size(), 3u) << "so the next quit asks again";

  quitGoesAhead = true;
  panel->quitFromPanel();
  EXPECT_TRUE(quitConfirmed) << "the app delegate lets this one through without a second alert";
}

TEST_F(PanelViewTest, TheAlertSaysChargingGoesBackTo100OnlyWithChargeControlOnAndConsented) {
  auto panel = makePanel();
  // Cancelling keeps both attempts at the question, which is the part under test here.
  answer = false;
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });
  container->settings().chargeConsent.set(false);
  panel->quitFromPanel();
  container->settings().chargeConsent.set(true);
  panel->quitFromPanel();
  // The first flag is false although charge control is on, because consent is missing; the second
  // is true once both hold.
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST_F(PanelViewTest, TheChargeRowNeedsTheRightToTopUp) {
  auto panel = makePanel();
  container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });
  // Collects the titles afresh at each call, since the buttons can change between two checks.
  auto buttons = [&] {
    std::vector<QString> titles;
    for (auto* b : visible<QPushButton>(panel.get())) titles.push_back(b->text());
    return titles;
  };
  auto has = [&](const char* title) {
    const auto t = buttons();
    return std::find(t.begin(), t.end(), QString(title)) != t.end();
  };
  // Charge control is already on at this point, so what keeps the button away is the missing
  // top-up callback.
  EXPECT_FALSE(has("Top Up"));
  std::vector<bool> topUps;
  panel->setTopUp([&](bool start) { topUps.push_back(start); });
  // There is no refresh in between: setTopUp has to bring the button in by itself, even on a
  // closed panel.
  ASSERT_TRUE(has("Top Up"));
  for (auto* b : visible<QPushButton>(panel.get()))
    if (b->text() == "Top Up") b->click();
  // Exactly one call, with `true` for start.
  EXPECT_EQ(topUps, std::vector<bool>{true});
}

TEST_F(PanelViewTest, SectionsRememberWhetherTheyAreOpenAndAboutStartsClosed) {
  auto panel = makePanel();
  std::map<QString, PanelSection*> sections;
  // Hidden sections are included, so the map also covers those that have nothing to show without a
  // reading.
  for (auto* s : visible<PanelSection>(panel.get(), true)) sections[s->header()->text()] = s;
  ASSERT_TRUE(sections.count("About Avrine"));
  EXPECT_FALSE(sections["About Avrine"]->expanded());
  EXPECT_TRUE(sections["Battery health"]->expanded());
  sections["Battery health"]->header()->click();
  // The click goes through to the stored defaults. The next panel is built on the same defaults
  // object, which is how it comes to know that the section was closed.
  EXPECT_EQ(defaults.boolValue(PanelView::kShowHealth), false);
  // A new panel opens the same way.
  auto again = makePanel();
  for (auto* s : visible<PanelSection>(again.get(), true))
    if (s->header()->text() == "Battery health") {
      EXPECT_FALSE(s->expanded());
    }

  auto bare = makePanel(false);
  for (auto* s : visible<PanelSection>(bare.get())) EXPECT_NE(s->header()->text(), "About Avrine");
}

// The health section holds the battery health summary of the latest reading: its three figures, the
// capacity bar and the verdict, with the capacity's tooltip.
TEST_F(PanelViewTest, TheHealthSectionShowsTheHealthSummaryOfTheReading) {
  // The reading has to exist and be recorded before the panel is built, otherwise the section
  // would have no figures to compare.
  container->monitor().sample();
  container->history().waitIdle();
  loop.runPending();
  auto panel = makePanel();
  panel->isVisibleState().set(true);
  settle(*panel);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the summaries of earlier readings
  // findChildren also returns replaced widgets that still wait for deletion, so the count of one
  // depends on the deferred deletes having been sent just before. processEvents alone would not do
  // that here.
  const auto views = panel->findChildren<BatteryHealthView*>("batteryHealth");
  ASSERT_EQ(views.size(), 1);
  const auto& reading = container->monitor().reading.value();
  ASSERT_TRUE(reading);
  // The expected texts are computed from the same reading instead of being written out, so the
  // test checks that the view shows the summary, whatever values the simulated battery reports.
  const auto figures = BatteryHealthSummary::figures(BatteryHealth::fromReading(*reading));
  ASSERT_EQ(views.front()->values().size(), figures.size());
  for (std::size_t i = 0; i < figures.size(); ++i)
    EXPECT_EQ(views.front()->values()[i]->text().toStdString(), figures[i].value);
  // The bar exists exactly when the reading yields a capacity; both sides are compared as
  // booleans, so either case passes as long as they agree.
  EXPECT_EQ(views.front()->bar() != nullptr, BatteryHealth::fromReading(*reading).capacity.has_value());
  PanelSection* section = nullptr;
  for (auto* s : visible<PanelSection>(panel.get()))
    if (s->header()->text() == "Battery health") section = s;
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->toolTip().startsWith("Capacity is the full-charge capacity"));
  panel->isVisibleState().set(false);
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
  // grab() renders the widget into an image without the panel being shown.
  const QImage image = panel->grab().toImage();
  EXPECT_EQ(image.width(), 596);
  EXPECT_GE(image.height(), 200);
  // Samples one pixel in nine and counts those unlike the top left corner. At 596 by 200 that is
  // 199 columns times 67 rows, or 13333 samples, so more than 500 differing ones rule out a blank
  // or almost blank drawing.
  int differing = 0;
  const QRgb corner = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) differing += image.pixel(x, y) != corner;
  EXPECT_GT(differing, 500);
  panel->isVisibleState().set(false);
  // Compares two yes-or-no answers: timers may remain if and only if the monitor has an interval
  // of its own. A refresh timer left behind by the closed panel would show up when the monitor has
  // none.
  EXPECT_EQ(loop.scheduledCount() > 0, container->monitor().scheduledInterval() > 0)
      << "a closed panel leaves only the app's own timers";
}

TEST_F(PanelViewTest, TheChartsPickerWritesThePanelsRangeAndPeriod) {
  auto panel = makePanel();
  auto* picker = one<RangePickerView>(panel.get());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->accessibleName(), "Chart range");
  // The generation rises when the model reloads, so comparing it later shows that the choice
  // caused a reload and not merely a new stored range.
  const auto before = panel->model().generation();
  picker->choose(HistoryRange::days7);
  settle(*panel);
  EXPECT_EQ(panel->model().range.value(), HistoryRange::days7);
  EXPECT_EQ(defaults.string(PanelViewModel::kRangeKey), "days7");
  EXPECT_GT(panel->model().generation(), before) << "the model reloads for the span chosen";
  // The same address after the redraw means that the picker was kept, not replaced by an equal
  // one.
  EXPECT_EQ(one<RangePickerView>(panel.get()), picker) << "a redraw keeps the picker and what it shows";

  picker->choose(std::nullopt);  // "Custom": today as one whole day
  settle(*panel);
  ASSERT_TRUE(panel->model().period.value());
  // Built from the model's span by the function under PanelContent, so the expected title stays
  // right on whatever day the test runs.
  const QString title =
      QString::fromStdString(PanelContent::chartTitle(panel->model().span(), cal::Calendar::current()));
  bool titled = false;
  for (auto* section : visible<PanelSection>(panel.get())) titled |= section->header()->text() == title;
  EXPECT_TRUE(titled) << "the chart's title names the period";
}

TEST_F(PanelViewTest, TheCalendarLineShowsTheWarningAndOpensTheEvent) {
  auto panel = makePanel();
  panel->isVisibleState().set(true);
  // Looked up at each use, because the row does not exist without a warning and may be replaced or
  // removed when the warning changes.
  auto row = [&] { return panel->findChild<QAbstractButton*>("calendarWarning"); };
  EXPECT_EQ(row(), nullptr) << "no warning, no line";
  container->calendarWatch().link.set("https://meet.example.org/review");
  container->calendarWatch().warning.set("Runs out around 15:30, before “Review” ends at 16:00");
  QApplication::processEvents();
  ASSERT_NE(row(), nullptr);
  EXPECT_TRUE(row()->isVisibleTo(panel.get()));
  EXPECT_EQ(row()->accessibleName(), "Runs out around 15:30, before “Review” ends at 16:00");
  EXPECT_EQ(row()->toolTip(), "Opens the event in Calendar");
  // The warning is orange and "Open Calendar File" secondary, whatever colour the button gives its text.
  std::map<QString, QColor> drawn;
  // Reads the colour through the label's own foreground role, which gives the colour it is really
  // drawn with, even if the label uses a role other than the usual text role.
  for (auto* t : row()->findChildren<views::Text*>()) drawn[t->text()] = t->palette().color(t->foregroundRole());
  const QPalette around = panel->palette();
  EXPECT_EQ(drawn["Runs out around 15:30, before “Review” ends at 16:00"],
            views::textTint(views::Tint::orange, around));
  EXPECT_EQ(drawn["Open Calendar File"], views::level(views::Level::secondary, around));
  row()->click();
  // The link set above travels from the click through the calendar watch into the simulated store,
  // where it is recorded unchanged.
  EXPECT_EQ(calendar->opened(), (std::vector<std::string>{"https://meet.example.org/review"}));

  container->calendarWatch().warning.set(std::nullopt);
  QApplication::processEvents();
  // Deleting the row and hiding it are both accepted; what counts is that no line is left to see.
  EXPECT_TRUE(row() == nullptr || !row()->isVisibleTo(panel.get()));
  panel->isVisibleState().set(false);
}

TEST_F(PanelViewTest, AClosedPanelDrawsWhatChangedOnceWhenItOpens) {
  auto panel = makePanel();
  auto row = [&] { return panel->findChild<QAbstractButton*>("calendarWarning"); };
  container->calendarWatch().warning.set("Runs out around 15:30, before “Review” ends at 16:00");
  // Gives a posted redraw the chance to run, so that the missing row shows the closed panel held
  // back and was not just waiting for the event loop.
  QApplication::processEvents();
  EXPECT_EQ(row(), nullptr) << "nothing is rebuilt while the panel is closed";

  panel->isVisibleState().set(true);
  // No events are processed after opening, so the drawing has to happen while the visible state is
  // being set. Otherwise the panel would first appear with old contents.
  ASSERT_NE(row(), nullptr) << "opening draws what changed meanwhile";
  EXPECT_EQ(row()->accessibleName(), "Runs out around 15:30, before “Review” ends at 16:00");
  panel->isVisibleState().set(false);
}

TEST_F(PanelViewTest, SectionsShowTheSharedViewsWithTheModelsValues) {
  auto panel = makePanel();
  panel->isVisibleState().set(true);
  settle(*panel);

  // Apps: the text until there are apps, then the list, which keeps its rows across redraws.
  EXPECT_EQ(one<TopAppsView>(panel.get()), nullptr);
  // Sets the model's value directly, without going through the history, and the section follows
  // without an explicit refresh.
  panel->model().topApps.set({{"code", 1200}, {"firefox", 600}});
  auto* apps = one<TopAppsView>(panel.get());
  ASSERT_NE(apps, nullptr);
  ASSERT_EQ(apps->content().rows.size(), 2u);
  EXPECT_EQ(apps->content().rows[0].app, "code");
  // Keeps the addresses of the list's child widgets. Equal lists after the refresh mean that the
  // same objects are still there in the same order.
  const auto rows = apps->findChildren<QWidget*>();
  panel->refresh();
  EXPECT_EQ(apps->findChildren<QWidget*>(), rows) << "the same values build nothing anew";
  container->settings().trackTopApps.set(false);
  EXPECT_EQ(one<TopAppsView>(panel.get()), nullptr) << "no tracking, no section";
  container->settings().trackTopApps.set(true);

  // Connection: the card, only while there is a connection.
  panel->activity().network.set(PanelNetwork{});
  // A default network value carries no connection, so there must be no card, even though the value
  // itself was set.
  EXPECT_EQ(one<ConnectionCardView>(panel.get()), nullptr);
  PanelNetwork live;
  live.connection = NetworkConnection{NetworkConnection::Kind::wifi, true, -60, 400};
  panel->activity().network.set(live);
  auto* card = one<ConnectionCardView>(panel.get());
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->content().metered);
  EXPECT_EQ(card->content().symbol, ConnectionCard::kindSymbol(NetworkConnection::Kind::wifi));

  // The update banner, only while an update is on offer.
  EXPECT_EQ(one<UpdateBannerView>(panel.get()), nullptr);
  UpdateInfo update;
  update.version = "0.2.0";
  container->updates().available.set(update);
  EXPECT_NE(one<UpdateBannerView>(panel.get()), nullptr);
  container->updates().available.set(std::nullopt);

  // Accessories: the shared list, only with accessories.
  EXPECT_EQ(one<views::AccessoryList>(panel.get()), nullptr);
  container->accessories().accessories.set({AccessoryBattery{"a1", "Wireless Mouse", 64}});
  QApplication::processEvents();
  views::AccessoryList* list = one<views::AccessoryList>(panel.get());
  ASSERT_NE(list, nullptr);
  // A row has the accessory's id as its object name. In the next update \"a1\" moves from first to
  // second place and drops from 64 to 63, so the row survives only if it is matched by id and not
  // by position.
  QWidget* mouseRow = list->findChild<QWidget*>(QStringLiteral("a1"));
  // A new level, and another accessory: the same list, the mouse's row kept.
  container->accessories().accessories.set(
      {AccessoryBattery{"a2", "Keyboard", 90}, AccessoryBattery{"a1", "Wireless Mouse", 63}});
  QApplication::processEvents();
  EXPECT_EQ(one<views::AccessoryList>(panel.get()), list);
  EXPECT_EQ(list->findChild<QWidget*>(QStringLiteral("a1")), mouseRow);
  EXPECT_EQ(list->accessories().size(), 2u);
  container->accessories().accessories.set({});
  QApplication::processEvents();
  EXPECT_EQ(one<views::AccessoryList>(panel.get()), nullptr);
  panel->isVisibleState().set(false);
}

TEST_F(PanelViewTest, TheFooterOpensSettingsAndTheAboutSectionOnlyHttpsPages) {
  auto panel = makePanel();
  for (auto* b : visible<PanelIconButton>(panel.get()))
    if (b->accessibleName() == "Settings") b->click();
  EXPECT_EQ(settingsOpened, 1);

  // About starts closed, and the lookup below skips what lies in a closed section, so it has to be
  // opened first.
  for (auto* s : visible<PanelSection>(panel.get()))
    if (s->header()->text() == "About Avrine") s->setExpanded(true);
  // The http privacy page gets no button at all, so just one title is collected and one address
  // reaches the openURL callback.
  std::vector<QString> links;
  for (auto* b : visible<QPushButton>(panel.get()))
    if (b->text() == "Website" || b->text() == "Privacy") {
      links.push_back(b->text());
      b->click();
    }
  EXPECT_EQ(links, std::vector<QString>{"Website"}) << "the privacy page's address is not https";
  EXPECT_EQ(urls, std::vector<std::string>{"https://avrine.example.org/"});
}

TEST_F(PanelViewTest, TheAboutSectionFollowsTheCheckerWhileItChecksAndInstalls) {
  auto panel = makePanel();
  panel->isVisibleState().set(true);
  PanelSection* about = nullptr;
  for (auto* s : visible<PanelSection>(panel.get()))
    if (s->header()->text() == "About Avrine") about = s;
  ASSERT_NE(about, nullptr);
  about->setExpanded(true);
  UpdateChecker& u = container->updates();
  UpdateInfo update;
  update.version = "0.2.0";
  const Date checkedAt = clock.now() - 120;
  // Computed once from a time 120 seconds before the fixture's clock and compared with the label's
  // text in the cases that show the last check.
  const std::string checkedText = Phrases::lastUpdateCheckText(checkedAt);
  struct Case {
    std::optional<UpdateInfo> available;
    bool checking, downloading;
    std::optional<std::string> message;
    std::optional<Date> lastChecked;
    QString button;
    bool enabled;
    std::optional<std::string> status;
  };
  // The cases fix which state wins. A message replaces the time of the last check, as \"No
  // connection\" does in the fourth; an offered update replaces the plain check; a running
  // download replaces the offer and disables the button, as in the last.
  const Case cases[] = {
      {std::nullopt, false, false, std::nullopt, std::nullopt, "Check for Updates", true, std::nullopt},
      {std::nullopt, true, false, std::nullopt, std::nullopt, "Checking…", false, std::nullopt},
      {std::nullopt, false, false, std::nullopt, checkedAt, "Check for Updates", true, checkedText},
      {std::nullopt, false, false, "No connection", checkedAt, "Check for Updates", true, "No connection"},
      {update, false, false, std::nullopt, checkedAt, "Download & Install Avrine 0.2.0", true, checkedText},
      {update, false, true, std::nullopt, checkedAt, "Downloading…", false, checkedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button.toStdString());
    // The five values are set anew for each case, so nothing carries over from the case before;
    // the events are processed once, after the last of them.
    u.available.set(c.available);
    u.checking.set(c.checking);
    u.downloading.set(c.downloading);
    u.message.set(c.message);
    u.lastChecked.set(c.lastChecked);
    QApplication::processEvents();
    const QPushButton* button = nullptr;
    // Found by the accessible name, so the spoken name has to follow the state too.
    for (auto* b : visible<QPushButton>(about))
      if (b->accessibleName() == c.button) button = b;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isEnabled(), c.enabled);
    bool statusShown = false;
    for (auto* t : visible<views::Text>(about))
      if (c.status && t->text() == QString::fromStdString(*c.status)) statusShown = true;
    EXPECT_EQ(statusShown, c.status.has_value());
  }
  u.available.set(std::nullopt);
  panel->isVisibleState().set(false);
}

TEST_F(PanelViewTest, ThePanelTakesTheHeightItsContentNeedsBeforeAndAfterItOpens) {
  container->monitor().sample();
  container->history().waitIdle();
  loop.runPending();
  // Section states go into the defaults before the panel is built, because the panel takes them
  // from there.
  defaults.set(PanelView::kShowAbout, true);
  // The health card closed, so that all of the panel fits the 800-pixel test screen.
  defaults.set(PanelView::kShowHealth, false);
  auto panel = makePanel();
  panel->isVisibleState().set(true);
  settle(*panel);
  // Measured while hidden, as the panel's window is placed before it shows.
  const int measured = panel->panelHeight();

  panel->show();
  // Layout changes post further events, for instance a part's new size makes its parents lay out
  // again. Several passes let such a chain settle before sizes are read.
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  QWidget* content = panel->content();
  PanelIconButton* quit = nullptr;
  for (auto* b : visible<PanelIconButton>(panel.get()))
    if (b->accessibleName() == "Quit Avrine") quit = b;
  ASSERT_NE(quit, nullptr);
  // The footer button's lower edge in the content's coordinates. If the measured height were too
  // small, it would fall below the content's own height.
  const int footerBottom = quit->mapTo(content, QPoint(0, quit->height())).y();
  EXPECT_LE(footerBottom, content->height()) << "the footer lies inside the content";
  EXPECT_EQ(panel->contentHeight(), content->height()) << "the measure is the laid-out height";
  EXPECT_EQ(panel->panelHeight(), content->height()) << "the screen has room: the panel shows all of it";
  EXPECT_EQ(measured, panel->panelHeight()) << "the hidden panel measured what it shows";
  const auto scrolls = panel->findChildren<QScrollArea*>();
  ASSERT_EQ(scrolls.size(), 1);
  // A maximum of zero means that the viewport holds the whole content.
  EXPECT_EQ(scrolls.front()->verticalScrollBar()->maximum(), 0) << "nothing to scroll to";

  // A section opened while the panel is up: the panel grows with it.
  for (auto* s : visible<PanelSection>(panel.get()))
    if (s->header()->text() == "About Avrine") s->setExpanded(false);
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  const int closed = panel->panelHeight();
  EXPECT_LT(closed, measured);
  for (auto* s : visible<PanelSection>(panel.get()))
    if (s->header()->text() == "About Avrine") s->setExpanded(true);
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  // Closing and reopening the section has to lead back to exactly the first height; a leftover
  // margin or a stale measure would show here.
  EXPECT_EQ(panel->panelHeight(), measured);
  EXPECT_EQ(scrolls.front()->verticalScrollBar()->maximum(), 0);
  panel->hide();
  panel->isVisibleState().set(false);
}

TEST_F(PanelViewTest, AnOpenPanelThatGrowsStaysAboveItsItemAtTheScreensFoot) {
  container->monitor().sample();
  container->history().waitIdle();
  loop.runPending();
  // The health card closed, so that the panel still fits the 800-pixel test screen once it has grown.
  defaults.set(PanelView::kShowHealth, false);
  PanelWindow window(inputs());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::bottom() is y + height - 1, hence the + 1. On a screen from 0 to 800 the item starts at
  // 776, and the panel has to end 4 pixels above it, at 772.
  const ScreenRect item{screen.x() + 300, screen.bottom() + 1 - 24, 24, 24};
  window.toggle(item, std::nullopt);
  settle(window.view());
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  ASSERT_TRUE(window.isVisible());
  const int itemTop = item.y;
  EXPECT_EQ(window.geometry().bottom() + 1, itemTop - 4) << "opened just above the item";
  const int before = window.height();

  for (auto* s : visible<PanelSection>(&window.view()))
    if (s->header()->text() == "About Avrine") s->setExpanded(true);
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  EXPECT_GT(window.height(), before);
  // Together with the greater height this fixes the direction: the lower edge stays put and the
  // top moves up. Growing downwards would cover the item.
  EXPECT_EQ(window.geometry().bottom() + 1, itemTop - 4) << "it grew upwards and still ends above the item";
  EXPECT_GE(window.y(), screen.y());
  window.toggle(item, std::nullopt);
  EXPECT_FALSE(window.isVisible());
  window.view().isVisibleState().set(false);
}

// What the live refresh and a sample bring while the panel is open: new rates on every pass, a new
// reading, the model's reload, the checker's last check.
class PanelLiveTest : public PanelViewTest {
 protected:
  PanelLiveTest() {
    // Runs after the base constructor, so the container exists, and before a test builds a panel,
    // so the first drawing already has the reading, the section states and the accessory.
    container->monitor().sample();
    container->history().waitIdle();
    loop.runPending();
    // Every section open, so that the panel is taller than the test screen and scrolls.
    for (const char* key : {PanelView::kShowConnection, PanelView::kShowChart, PanelView::kShowApps,
                            PanelView::kShowHealth, PanelView::kShowAccessories, PanelView::kShowAbout})
      defaults.set(key, true);
    container->accessories().accessories.set({AccessoryBattery{"a1", "Wireless Mouse", 64}});
    container->settings().charge.modify([](ChargeSettings& c) { c.enabled = true; });
  }

  void livePasses(PanelView& panel, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
      // Starts from a copy of the current value and changes the rate alone, so the connection part
      // stays as it was.
      PanelNetwork live = panel.activity().network.value();
      // The numbers differ from pass to pass, 1000 and 200 in the first, 2000 and 400 in the
      // second, so the refresh has something new to draw each time.
      live.rate = NetworkDelta{1000 * (pass + 1), 200 * (pass + 1), 0, 0, 2};
      panel.activity().network.set(live);
      container->updates().lastChecked.set(clock.now() - 60 * (pass + 1));
      loop.advance(2);
      settle(panel);
      // Really destroys the widgets a refresh has discarded, so that a QPointer to a replaced
      // widget turns null instead of pointing to one that merely waits for deletion.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }

  // The panel open with a live pass behind it (the rate's row is there from the second pass on).
  std::unique_ptr<PanelView> openedPanel() {
    auto panel = makePanel();
    panel->isVisibleState().set(true);
    settle(*panel);
    panel->show();
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    livePasses(*panel, 1);
    return panel;
  }

  void aSample(PanelView& panel) {
    // Unlike a live pass, this takes a new reading, which reaches the panel through the monitor
    // and the history.
    container->monitor().sample();
    settle(panel);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  static void press(QWidget* w, QEvent::Type type) {
    // Sends the event straight to the widget's centre. Press and release are separate calls, so a
    // test can refresh the panel in between, which QAbstractButton::click() would not allow.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    // A release event names the left button as its cause but no longer lists it among the buttons
    // held down, as Qt itself reports it.
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }
};

TEST_F(PanelLiveTest, LiveRefreshesAndASampleKeepTheScrollPositionAndTheWidgets) {
  auto panel = openedPanel();
  QScrollBar* bar = panel->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "every section open: the panel scrolls";
  bar->setValue(bar->maximum());
  const int foot = bar->value();

  // QPointer turns null when its widget is destroyed, so a lost widget can be noticed later
  // without touching freed memory.
  std::vector<QPointer<QWidget>> widgets;
  std::vector<std::string> kinds;  // what each one is, to name those that went
  for (QWidget* w : panel->findChildren<QWidget*>())
    if (w->isVisibleTo(panel.get())) {
      widgets.emplace_back(w);
      // The description is written down now, because a widget that has gone can no longer be asked
      // for it.
      kinds.push_back(typeid(*w).name() + std::string(" ") + w->parentWidget()->metaObject()->className() + " " +
                      (dynamic_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text().toStdString() : std::string()));
    }
  QPointer<ToggleSwitch> autoInstall;
  for (auto* c : visible<ToggleSwitch>(panel.get()))
    if (c->accessibleName() == "Install updates automatically") autoInstall = c;
  ASSERT_FALSE(autoInstall.isNull());
  panel->activateWindow();
  autoInstall->setFocus(Qt::TabFocusReason);

  livePasses(*panel, 4);
  aSample(*panel);
  livePasses(*panel, 2);

  EXPECT_EQ(bar->value(), foot) << "the panel stays where it was scrolled to";
  std::vector<std::string> gone;
  for (std::size_t i = 0; i < widgets.size(); ++i)
    if (widgets[i].isNull() || !widgets[i]->isVisibleTo(panel.get())) gone.push_back(kinds[i]);
  EXPECT_EQ(gone, std::vector<std::string>{}) << "the parts update their widgets in place";
  ASSERT_FALSE(widgets.empty());
  ASSERT_FALSE(autoInstall.isNull());
  // Accepts that no widget has the focus, since the window may not become active on the test
  // platform. What fails is the focus having moved to another widget.
  EXPECT_TRUE(autoInstall->hasFocus() || QApplication::focusWidget() == nullptr)
      << "a refresh takes no focus away";
  panel->hide();
  panel->isVisibleState().set(false);
}

// A reader at the foot stays there when a part above grows, however the panel hears of it (a part's own
// layout request or a refresh); one scrolled part way keeps the place scrolled to; a closed panel opens
// again where it was left.
TEST_F(PanelLiveTest, AtTheFootThePanelStaysThereWhenAPartAboveGrows) {
  auto panel = openedPanel();
  QScrollBar* bar = panel->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 40) << "every section open: the panel scrolls";
  QWidget* top = panel->findChild<QScrollArea*>()->widget()->layout()->itemAt(0)->widget();
  ASSERT_NE(top, nullptr);
  // A larger minimum height on the first part imitates content that grows above the reader; the
  // later steps add 40 pixels each to the same base.
  const int grown = top->height() + 87;

  bar->setValue(bar->maximum());
  const int before = bar->maximum();
  top->setMinimumHeight(grown);
  // Delivers the layout request caused by the new minimum height; the live pass after it covers
  // the other way, a refresh. The position must hold through both.
  QApplication::processEvents();
  livePasses(*panel, 1);
  EXPECT_GT(bar->maximum(), before);
  EXPECT_EQ(bar->value(), bar->maximum()) << "still at the foot";

  // With a maximum of 300, say, this is 150. It has to stay 150 when the content grows, because a
  // reader part way down is not tied to the foot.
  const int partWay = bar->maximum() / 2;
  bar->setValue(partWay);
  top->setMinimumHeight(grown + 40);
  QApplication::processEvents();
  livePasses(*panel, 1);
  EXPECT_EQ(bar->value(), partWay) << "where it was scrolled to";

  // Closed at the foot, a part grows meanwhile: it opens again where it was left, not at the new foot.
  bar->setValue(bar->maximum());
  panel->isVisibleState().set(false);
  // Read after closing and before the part grows, so it is the old foot. The new foot lies further
  // down, and following it on opening would be wrong here.
  const int left = bar->value();
  top->setMinimumHeight(grown + 80);
  QApplication::processEvents();
  panel->isVisibleState().set(true);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), left) << "opened again where it was left";
  panel->hide();
  panel->isVisibleState().set(false);
}

TEST_F(PanelLiveTest, APressBegunBeforeARefreshAndReleasedAfterItActs) {
  container->settings().autoCheckUpdates.set(true);
  // The switch starts off, so that finding the setting on afterwards proves the click went
  // through.
  container->settings().autoInstallUpdates.set(false);
  std::vector<bool> topUps;
  // Built by hand and not through openedPanel(), so that the top-up callback is in place before
  // the panel opens.
  auto panel = makePanel();
  panel->setTopUp([&](bool start) { topUps.push_back(start); });
  panel->isVisibleState().set(true);
  settle(*panel);
  panel->show();
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  struct Case {
    QString title;
    std::function<bool()> acted;
  };
  const Case cases[] = {
      {"Install updates automatically", [&] { return container->settings().autoInstallUpdates.value(); }},
      {"Top Up", [&] { return topUps == std::vector<bool>{true}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    // Goes null if a refresh replaces the control. The release would then have no pressed button
    // to complete, and the user's click would be lost.
    QPointer<QAbstractButton> control;
    // A push button by its text, a switch by the title it is spoken with.
    for (auto* b : visible<QAbstractButton>(panel.get()))
      if (b->text() == c.title || b->accessibleName() == c.title) control = b;
    ASSERT_FALSE(control.isNull());
    press(control, QEvent::MouseButtonPress);
    livePasses(*panel, 2);
    aSample(*panel);
    ASSERT_FALSE(control.isNull()) << "the pressed control is still there";
    ASSERT_TRUE(control->isVisibleTo(panel.get()));
    press(control, QEvent::MouseButtonRelease);
    EXPECT_TRUE(c.acted());
  }
  panel->hide();
  panel->isVisibleState().set(false);
}

// A panel taller than the screen scrolls: its scroll bar stands beside the columns, so the right column
// keeps its margin, and the window is as wide as the panel; once everything fits, the room goes again.
TEST_F(PanelLiveTest, TheScrollBarStandsBesideTheColumns) {
  PanelWindow window(inputs());
  // With no item given, the panel opens at the click, near the top of the screen.
  window.toggle(std::nullopt, ScreenPoint{300, 10});
  settle(window.view());
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  ASSERT_TRUE(window.isVisible());
  auto* scroll = window.view().findChild<QScrollArea*>();
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "every section open: the panel scrolls";
  // The viewport is what remains beside the bar. If the bar took its room from the panel's normal
  // width, the viewport would be narrower than kWidth and the columns would be cut.
  EXPECT_GE(scroll->viewport()->width(), PanelContent::kWidth) << "the right column's margin lies under the bar";
  EXPECT_EQ(window.view().width(), PanelContent::kWidth + bar->width());
  EXPECT_EQ(window.width(), window.view().width());

  for (auto* s : visible<PanelSection>(&window.view())) s->setExpanded(false);
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  EXPECT_EQ(bar->maximum(), 0) << "every section closed: it fits";
  // The extra width has to go along with the bar, otherwise an empty strip would remain at the
  // right.
  EXPECT_EQ(window.view().width(), PanelContent::kWidth);
  EXPECT_EQ(window.width(), PanelContent::kWidth);
  window.toggle(std::nullopt, std::nullopt);
  window.view().isVisibleState().set(false);
}

TEST_F(PanelViewTest, CollapsingASectionShrinksTheOpenWindowAtOnce) {
  container->monitor().sample();
  container->history().waitIdle();
  loop.runPending();
  // With the health section closed and About open, there is a section to collapse while the
  // content decides the window's height.
  defaults.set(PanelView::kShowHealth, false);
  defaults.set(PanelView::kShowAbout, true);
  PanelWindow window(inputs());
  window.toggle(std::nullopt, ScreenPoint{300, 10});
  settle(window.view());
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  ASSERT_TRUE(window.isVisible());
  const int before = window.height();
  const int top = window.y();
  for (auto* s : visible<PanelSection>(&window.view()))
    if (s->header()->text() == "About Avrine") s->header()->click();
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  EXPECT_LT(window.height(), before) << "no blank band where the section was";
  EXPECT_EQ(window.height(), window.view().panelHeight());
  // The panel hangs below the click, so its top is the fixed edge; for one above a bottom item it
  // is the lower edge.
  EXPECT_EQ(window.y(), top) << "a panel under its click keeps its top";
  window.toggle(std::nullopt, std::nullopt);
  window.view().isVisibleState().set(false);
}

TEST(PanelPlacementTest, UnderTheItemAtTheClickOrAtThePointerAndAlwaysOnScreen) {
  const ScreenRect screen{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    std::optional<ScreenRect> item;
    std::optional<ScreenPoint> click;
    ScreenRect expected;
  };
  // The panel is centred on the item, 4 pixels off, then kept on the screen. For the first case
  // 1500 + 12 - 298 = 1214 and 0 + 24 + 4 = 28. For the second 1910 - 298 = 1612 is cut to 1920 -
  // 596 = 1324. For the third there is no room below, so y is 1050 - 4 - 600 = 446.
  const std::vector<Case> cases{
      {"under an item in the top bar", ScreenRect{1500, 0, 24, 24}, std::nullopt, {1214, 28, 596, 600}},
      {"kept inside the right edge", ScreenRect{1900, 0, 20, 24}, std::nullopt, {1324, 28, 596, 600}},
      {"above an item in a bottom panel", ScreenRect{800, 1050, 30, 30}, std::nullopt, {517, 446, 596, 600}},
      {"at the click where the tray tells no place", std::nullopt, ScreenPoint{600, 10}, {302, 14, 596, 600}},
      {"at the pointer otherwise", std::nullopt, std::nullopt, {0, 480, 596, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer lies below the 1080-pixel screen on purpose. In the last case x would be 100 -
    // 298 = -198 and becomes 0, and y would be 1104 and becomes 1080 - 600 = 480. The other cases
    // must ignore the pointer.
    EXPECT_EQ(panelPlacement(c.item, c.click, ScreenPoint{100, 1100}, screen, 596, 600), c.expected);
  }
}

}  // namespace
}  // namespace avrine::test_panel_view
