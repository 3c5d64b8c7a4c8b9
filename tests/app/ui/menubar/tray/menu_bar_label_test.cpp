/*
 * Checks how an estimate and the settings become the icon and text in the tray. Some tests call
 * the static functions directly; the others run a MenuBarLabelView, feed it through the
 * container's monitor and settings, and read the result back from a SimStatusItem. Advancing the
 * loop also moves the clock and runs the fill animation, while advancing the clock alone is
 * followed by a refresh. Two counters in the fixture show when icons and texts are made again
 * rather than reused. The palette and the locale are shared by the whole process, so tests that
 * change them put them back.
 */
#include "app/ui/menubar/tray/menu_bar_label.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include "app/ui/menubar/tray/battery_glyph.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_menu_bar_label {
namespace {

using Content = MenuBarLabel::Content;
using Icon = Content::Icon;

const Date kNow(7.0e8);

// 7500 s are 125 minutes, which the label writes as 2:05. Tests with a view pass the clock's own
// time, since the view counts from its clock and not from kNow.
Estimate discharging(Date now = kNow) {
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.74;
  e.until = now + 7500;
  return e;
}

// Counted from kNow, 1800 s to the target and 6300 s to full give the texts 80% 0:30 and 100%
// 1:45.
Estimate charging() {
  Estimate e;
  e.state = PowerState::charging;
  e.fraction = 0.74;
  e.to80 = kNow + 1800;
  e.full = kNow + 6300;
  return e;
}

Estimate withState(PowerState s, double fraction) {
  Estimate e;
  e.state = s;
  e.fraction = fraction;
  return e;
}

Content symbol(std::string name, std::optional<std::string> text = {}) {
  Content c;
  c.symbol = std::move(name);
  c.text = std::move(text);
  return c;
}

// The symbol keeps its default here, and symbol() likewise leaves level and plugged alone. The
// content test compares these fields too, so content must not fill in the ones that its kind of
// icon does not use.
Content glyph(double level, bool plugged, std::optional<std::string> text = {}) {
  Content c;
  c.icon = Icon::glyph;
  c.level = level;
  c.plugged = plugged;
  c.text = std::move(text);
  return c;
}

TEST(MenuBarLabelTest, ContentFollowsStateModeAndPercentSetting) {
  Estimate beyond = discharging();
  // The end time stays 2:05 away, so the expected >24h shows that this flag outranks the time.
  beyond.beyondDay = true;
  Estimate hold = withState(PowerState::hold, 0.8);
  hold.holdPercent = 80;
  Estimate full = withState(PowerState::full, 1);
  full.displayPercent = 100;
  struct Case {
    const char* name;
    Estimate estimate;
    MenuBarMode mode;
    bool percent;
    bool reduceMotion;
    int frame;
    Content expected;
  };
  // A glyph is expected for a battery in icon-only mode and for charging in either mode; the rest
  // use a named symbol. The frame counts only when charging may animate: frame 3 gives a fill of
  // 3/10 = 0.3, whereas reduced motion keeps the estimate's 0.74. The percent setting adds a
  // percent in front of a time, but never a second one: the held battery shows 80% once, and the
  // full one shows 100% even with the setting off.
  const std::vector<Case> cases{
      {"no battery shows the symbol alone", Estimate::placeholder(), MenuBarMode::timeLeft, true, false, 0,
       symbol("powerplug")},
      {"no battery, icon only", Estimate::placeholder(), MenuBarMode::iconOnly, true, false, 0, symbol("powerplug")},
      {"time left with the percent", discharging(), MenuBarMode::timeLeft, true, false, 0,
       symbol("battery.75percent", "74% · 2:05")},
      {"time left without the percent", discharging(), MenuBarMode::timeLeft, false, false, 0,
       symbol("battery.75percent", "2:05")},
      {"more than a day", beyond, MenuBarMode::timeLeft, true, false, 0, symbol("battery.75percent", "74% · >24h")},
      {"icon only on battery, percent off", discharging(), MenuBarMode::iconOnly, false, false, 0, glyph(0.74, false)},
      {"icon only on battery, percent on", discharging(), MenuBarMode::iconOnly, true, false, 0,
       glyph(0.74, false, "74%")},
      {"icon only while full shows the bolt", full, MenuBarMode::iconOnly, false, false, 0, glyph(1, true)},
      {"charging in icon-only mode keeps the charging text", charging(), MenuBarMode::iconOnly, true, true, 0,
       glyph(0.74, true, "74% · 80% 0:30 · 100% 1:45")},
      {"charging, reduce motion off: the fill follows the step", charging(), MenuBarMode::timeLeft, false, false, 3,
       glyph(0.3, true, "80% 0:30 · 100% 1:45")},
      {"held: the text already ends in a percent", hold, MenuBarMode::timeLeft, true, false, 0,
       symbol("battery.100percent.bolt", "80%")},
      {"not charging", withState(PowerState::notCharging, 0.74), MenuBarMode::timeLeft, true, false, 0,
       symbol("powerplug", "74%")},
      {"full has no text of its own: the percent stands in", full, MenuBarMode::timeLeft, false, false, 0,
       symbol("powerplug", "100%")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Content got = MenuBarLabel::content(c.estimate, c.mode, c.percent, kNow, c.reduceMotion, c.frame);
    EXPECT_EQ(got.icon, c.expected.icon);
    EXPECT_EQ(got.symbol, c.expected.symbol);
    EXPECT_NEAR(got.level, c.expected.level, 1e-9);
    EXPECT_EQ(got.plugged, c.expected.plugged);
    EXPECT_EQ(got.text, c.expected.text);
  }
}

// The second argument is the reduced motion setting, so the same charging estimate gives both
// answers.
TEST(MenuBarLabelTest, OnlyChargingWithMotionAllowedAnimates) {
  EXPECT_TRUE(MenuBarLabel::animates(charging(), false));
  EXPECT_FALSE(MenuBarLabel::animates(charging(), true));
  EXPECT_FALSE(MenuBarLabel::animates(withState(PowerState::full, 1), false));
  EXPECT_FALSE(MenuBarLabel::animates(discharging(), false));
}

class MenuBarLabelViewTest : public ::testing::Test, protected test::ShellFixture {
 protected:
  MenuBarLabelViewTest() {
    test::qtApp();
    container = makeContainer();
  }

  // The view works on the item it is given, so tests declare the item first and the view after it,
  // which destroys the view first. The callbacks read and count through the fixture, so a test can
  // set reduceMotion before it makes the view. The pixel ratio is fixed at 2.0, the value that the
  // comparisons with labelIcon must use as well.
  std::unique_ptr<MenuBarLabelView> makeView(SimStatusItem& item) {
    MenuBarLabelView::Inputs in{container->monitor(),
                                container->settings(),
                                loop,
                                clock,
                                [this] { return reduceMotion; },
                                [this] {
                                  ++toolTips;
                                  return std::string("status");
                                },
                                [] { return 2.0; },
                                [this](const Content& c, const QPalette& palette, double dpr) {
                                  ++composed;
                                  return composeLabelIcon(c, palette, dpr);
                                }};
    return std::make_unique<MenuBarLabelView>(std::move(in), item);
  }

  std::unique_ptr<AppContainer> container;
  bool reduceMotion = false;
  int toolTips = 0;  // the tooltip bodies asked for: once each time the label makes its texts
  int composed = 0;  // the icons composed
};

// Charging toward times a few seconds past whole minutes: to the target 30 min 15 s, to full 1 h 45 min 45 s.
Estimate chargingFrom(Date now) {
  Estimate e;
  e.state = PowerState::charging;
  e.fraction = 0.74;
  // The spare 15 s keep the label at 0:30 for that long, and the 45 s below keep the other time at
  // 1:45 for longer. The first change of text is therefore due to the target alone.
  e.to80 = now + 30 * 60 + 15;
  e.full = now + 105 * 60 + 45;
  return e;
}

// Sets the current locale for the scope.
struct LocaleScope {
  explicit LocaleScope(std::string locale) { L10n::setCurrentLocale(std::move(locale)); }
  // Leaving the scope clears the locale instead of bringing back an earlier one, so these scopes
  // must not be nested.
  ~LocaleScope() { L10n::setCurrentLocale(std::nullopt); }
};

TEST_F(MenuBarLabelViewTest, TheFillRunsInTenthsEveryThreeTenthsOfASecondWhileCharging) {
  SimStatusItem item;
  auto view = makeView(item);
  EXPECT_FALSE(view->animating()) << "no timer without charging";
  EXPECT_FALSE(item.stepping());
  container->monitor().estimate.set(charging());
  ASSERT_TRUE(view->animating());
  EXPECT_TRUE(item.stepping()) << "the tray item hears that its look steps";
  std::vector<double> levels;
  // The level is read before the loop advances, so the first entry is the picture shown as soon as
  // charging was announced. Twelve readings cover the eleven fills from 0 to 1.0 and the return to
  // 0.
  for (int i = 0; i < 12; ++i) {
    levels.push_back(view->content().level);
    loop.advance(0.3);
  }
  const std::vector<double> expected{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(levels[i], expected[i], 1e-9) << i;

  // Charging stops: the step goes back to 0 and the timer ends; icon-only shows the estimate's fraction.
  loop.advance(0.3);
  // Thirteen steps have passed, which leaves the animation at 13 - 11 = 2, so the frame of 0 below
  // is a real reset. Icon-only mode is needed for the level check, because a full battery
  // otherwise shows the powerplug symbol and no fill.
  container->settings().menuBarMode.set(MenuBarMode::iconOnly);
  container->monitor().estimate.set(withState(PowerState::full, 1));
  EXPECT_FALSE(view->animating());
  EXPECT_FALSE(item.stepping());
  EXPECT_EQ(view->frame(), 0);
  EXPECT_EQ(loop.scheduledCount(), 0);
  EXPECT_NEAR(view->content().level, 1, 1e-9);

  // Taken off the tray while charging: no steps, and the item is told so.
  container->monitor().estimate.set(charging());
  ASSERT_TRUE(item.stepping());
  view->hide();
  EXPECT_FALSE(view->animating());
  EXPECT_FALSE(item.stepping());
}

TEST_F(MenuBarLabelViewTest, ReducedMotionShowsTheChargeWithoutATimer) {
  reduceMotion = true;
  SimStatusItem item;
  auto view = makeView(item);
  container->monitor().estimate.set(charging());
  EXPECT_FALSE(view->animating());
  // Without steps the fill is the charge itself; the animation would have begun at 0.
  EXPECT_NEAR(view->content().level, 0.74, 1e-9);
  EXPECT_TRUE(view->content().plugged);
}

TEST_F(MenuBarLabelViewTest, TheTextStandsBesideTheIconWhereTheTrayCanShowItElseItLeadsTheTooltip) {
  const Date now = clock.now();
  container->monitor().estimate.set(discharging(now));
  // Both views follow one monitor, and only what their items can show differs: the first takes a
  // text beside the icon, the second does not and gets it as the tooltip's title.
  SimStatusItem withLabel(true), iconOnly(false);
  auto a = makeView(withLabel);
  auto b = makeView(iconOnly);
  const std::string text = "74% · 2:05";
  EXPECT_EQ(withLabel.look().label, text);
  EXPECT_EQ(withLabel.look().toolTipTitle, "Avrine");
  EXPECT_EQ(withLabel.look().toolTipBody, "status");
  EXPECT_EQ(iconOnly.look().label, "");
  EXPECT_EQ(iconOnly.look().toolTipTitle, text);
  EXPECT_EQ(iconOnly.look().toolTipBody, "status");
  // The spoken name holds the full summary whether or not the tray shows a text.
  EXPECT_EQ(withLabel.look().accessibleName, "Avrine, " + StatusText::accessibilitySummary(discharging(now), now));
  EXPECT_TRUE(withLabel.look().iconName.ends_with("-symbolic")) << "trays draw it in their own colours";

  // A changed setting redraws at once.
  const int before = withLabel.updates();
  container->settings().showPercentInMenuBar.set(false);
  // One setting changed, so exactly one update may reach the item.
  EXPECT_EQ(withLabel.updates(), before + 1);
  EXPECT_EQ(withLabel.look().label, "2:05");
}

// The steps' icons are drawn once and then kept: every step of a later cycle shows what a fresh drawing
// of its content shows, also after the palette changed between two cycles.
TEST_F(MenuBarLabelViewTest, KeptIconsMatchAFreshDrawingAcrossCyclesAndPalettes) {
  SimStatusItem item;
  auto view = makeView(item);
  container->monitor().estimate.set(charging());
  ASSERT_TRUE(view->animating());
  // The palette belongs to the whole application, so it is kept here and set back at the end for
  // the tests that follow.
  const QPalette saved = QGuiApplication::palette();
  for (const QColor text : {saved.color(QPalette::WindowText), QColor(Qt::red)}) {
    QPalette palette = saved;
    palette.setColor(QPalette::WindowText, text);
    QGuiApplication::setPalette(palette);
    view->refresh();
    // The first cycle in each palette draws the pictures and the second reuses them. A picture
    // kept without regard to the palette would fail in the red round, where each step would still
    // show the old colour.
    for (int step = 0; step < 2 * MenuBarLabel::kFrames; ++step) {
      SCOPED_TRACE(testing::Message() << text.name().toStdString() << " step " << step);
      // The contents are compared here, through the dereferenced icon, with a drawing made on the
      // spot from the view's present content.
      EXPECT_EQ(*item.look().icon, labelIcon(view->content(), QGuiApplication::palette(), 2.0));
      loop.advance(MenuBarLabel::kFrameInterval);
    }
  }
  QGuiApplication::setPalette(saved);
}

// The fill animation composes each of its eleven pictures once: later cycles hand the tray the very
// images of the first, and its texts are made again only when a minute they count passes.
TEST_F(MenuBarLabelViewTest, TheAnimationComposesNoIconAfterItsFirstCycleAndKeepsItsTextsWithinAMinute) {
  SimStatusItem item;
  auto view = makeView(item);
  const Date start = clock.now();
  container->monitor().estimate.set(chargingFrom(start));
  ASSERT_TRUE(view->animating());
  // The counters are read after charging was announced, when the picture for step 0 exists
  // already. The first cycle therefore adds only the other ten.
  const int composedBefore = composed;
  const int toolTipsBefore = toolTips;
  const std::string label = item.look().label;
  EXPECT_EQ(label, "74% · 80% 0:30 · 100% 1:45");
  std::vector<IconSizes> firstCycle;
  for (int step = 0; step < MenuBarLabel::kFrames; ++step) {
    firstCycle.push_back(item.look().icon);
    loop.advance(MenuBarLabel::kFrameInterval);
  }
  EXPECT_EQ(composed - composedBefore, MenuBarLabel::kFrames - 1) << "the first step's picture was composed already";
  const int composedAfterFirstCycle = composed;
  // Three more cycles (9.9 s, inside the minutes the texts count).
  for (int step = 0; step < 3 * MenuBarLabel::kFrames; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const int updates = item.updates();
    // The icons are compared without dereferencing them, so this asks for the same kept image and
    // not merely for an equal one.
    EXPECT_EQ(item.look().icon, firstCycle[static_cast<std::size_t>(step % MenuBarLabel::kFrames)]) << "the same image";
    loop.advance(MenuBarLabel::kFrameInterval);
    EXPECT_EQ(item.updates(), updates + 1) << "each step shows its new fill once";
  }
  EXPECT_EQ(composed, composedAfterFirstCycle);
  EXPECT_EQ(toolTips, toolTipsBefore);
  EXPECT_EQ(item.look().label, label);

  // 15 s after the start the target is 30 minutes away: the texts are made again, once.
  while (clock.now() - start <= 15.2) loop.advance(MenuBarLabel::kFrameInterval);
  // The four cycles took 44 × 0.3 = 13.2 s, and the loop above stops at 15.3 s. The target is then
  // 29 min 59.7 s away and shows as 0:29, while full is still 1 h 45 min 29.7 s away and keeps
  // 1:45. New texts need no new picture, so composed stays as it was.
  EXPECT_EQ(item.look().label, "74% · 80% 0:29 · 100% 1:45");
  EXPECT_EQ(toolTips, toolTipsBefore + 1);
  EXPECT_EQ(composed, composedAfterFirstCycle);
}

// Nothing reaches the tray item for an evaluation after which it would show what it shows.
TEST_F(MenuBarLabelViewTest, NothingIsSentForAnEvaluationThatChangesNothing) {
  const Date start = clock.now();
  Estimate e = discharging(start);
  // The 30 s beyond 2:05 leave room for the case that advances the clock by 20 s without changing
  // the minute.
  e.until = start + 2 * 3600 + 5 * 60 + 30;  // 2:05 for 30 s
  container->monitor().estimate.set(e);
  SimStatusItem item;
  auto view = makeView(item);
  ASSERT_EQ(item.look().label, "74% · 2:05");
  ASSERT_FALSE(view->animating());
  const int updates = item.updates();
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Case> cases{
      {"the estimate announced again unchanged", [&] { container->monitor().estimate.modify([](Estimate&) {}); }},
      {"a refresh in the same palette", [&] { view->refresh(); }},
      {"a refresh 20\u00a0s later, the same minute left",
       [&] {
         clock.advance(20);
         view->refresh();
       }},
      {"the mode set to what it is", [&] { container->settings().menuBarMode.set(MenuBarMode::timeLeft); }},
  };
  // The cases run in order on one view and one clock, and the count is taken once before them, so
  // an update in any case also fails the later ones. The 20 s that one case adds stay on the
  // clock: with the 15 s after the loop it is 35 s, the time left is 2 h 4 min 55 s, and the label
  // turns to 2:04.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(item.updates(), updates);
  }
  // The minute passes: the next evaluation shows it.
  clock.advance(15);
  view->refresh();
  EXPECT_EQ(item.updates(), updates + 1);
  EXPECT_EQ(item.look().label, "74% · 2:04");
}

// A change of level, palette or language still shows the right icon and texts, kept pictures and all.
TEST_F(MenuBarLabelViewTest, LevelPaletteAndLanguageChangesShowTheRightIconAndTexts) {
  SimStatusItem item;
  auto view = makeView(item);
  container->settings().menuBarMode.set(MenuBarMode::iconOnly);
  // Compares the whole look with values worked out afresh from the view's content and the
  // estimate. The ASSERT leaves only this lambda, not the test, but it keeps the next line from
  // dereferencing a missing icon.
  const auto shows = [&](const std::string& iconName) {
    EXPECT_EQ(item.look().iconName, iconName);
    ASSERT_TRUE(item.look().icon);
    EXPECT_EQ(*item.look().icon, labelIcon(view->content(), QGuiApplication::palette(), 2.0));
    EXPECT_EQ(item.look().accessibleName,
              "Avrine, " + StatusText::accessibilitySummary(container->monitor().estimate.value(), clock.now()));
  };
  container->monitor().estimate.set(withState(PowerState::discharging, 0.5));
  shows("avrine-battery-50-symbolic");
  EXPECT_EQ(item.look().label, "50%");
  container->monitor().estimate.set(withState(PowerState::discharging, 0.74));
  shows("avrine-battery-75-symbolic");
  EXPECT_EQ(item.look().label, "74%");
  // A fill that follows the charge composes once per twentieth.
  const int composedAt74 = composed;
  // The picture follows the nearest twentieth: 0.74, 0.741 and 0.748 times 20 are 14.8, 14.82 and
  // 14.96, which all round to 15, the 75 in the icon's name. The kept picture serves all three.
  container->monitor().estimate.set(withState(PowerState::discharging, 0.741));
  container->monitor().estimate.set(withState(PowerState::discharging, 0.748));
  EXPECT_EQ(composed, composedAt74);
  shows("avrine-battery-75-symbolic");

  const QPalette saved = QGuiApplication::palette();
  // This keeps hold of the image itself, so that going back to the saved palette can be shown to
  // bring back the same one instead of an equal redrawing.
  const IconSizes inSaved = item.look().icon;
  QPalette red = saved;
  red.setColor(QPalette::WindowText, Qt::red);
  QGuiApplication::setPalette(red);
  view->refresh();
  EXPECT_NE(item.look().icon, inSaved);
  shows("avrine-battery-75-symbolic");
  QGuiApplication::setPalette(saved);
  view->refresh();
  EXPECT_EQ(item.look().icon, inSaved) << "the picture kept for that palette";

  // The language changes while charging: the next step speaks it.
  container->monitor().estimate.set(chargingFrom(clock.now()));
  // From here the icon's name follows the steps and not the charge of 0.74. The advance below
  // makes it step 1, the one in German step 2 and the last one step 3, hence the 20 and 30 in the
  // names.
  ASSERT_TRUE(view->animating());
  loop.advance(MenuBarLabel::kFrameInterval);
  const std::string english = item.look().accessibleName;
  {
    LocaleScope german("de_DE");
    loop.advance(MenuBarLabel::kFrameInterval);
    EXPECT_NE(item.look().accessibleName, english);
    EXPECT_NE(item.look().accessibleName.find("Akku 74 Prozent"), std::string::npos) << item.look().accessibleName;
    shows("avrine-battery-20-charging-symbolic");
  }
  loop.advance(MenuBarLabel::kFrameInterval);
  // Only 0.6 s have passed since the English name was taken, well within the 15 s before a minute
  // changes, so the two must match exactly.
  EXPECT_EQ(item.look().accessibleName, english);
  shows("avrine-battery-30-charging-symbolic");
}

TEST_F(MenuBarLabelViewTest, TheIconComesAtThreeSquareSizesAtThePixelRatio) {
  SimStatusItem item;
  // The estimate and the mode are set before the view exists, so the first look has to be built
  // from the present state and not from a change.
  container->monitor().estimate.set(discharging());
  container->settings().menuBarMode.set(MenuBarMode::iconOnly);
  auto view = makeView(item);
  ASSERT_TRUE(item.look().icon);
  const auto& icon = *item.look().icon;
  ASSERT_EQ(icon.size(), 3u);
  // With the ratio of 2.0 from makeView, 32 and 64 pixels stand for 16 and 32 points.
  EXPECT_EQ(icon[0].width, 32);
  EXPECT_EQ(icon[2].height, 64);
  EXPECT_EQ(icon[2].argb.size(), 64u * 64u);
  int opaque = 0;
  // The top eight bits of each pixel are its alpha, so this counts the nearly opaque ones among 64
  // × 64 = 4096.
  for (auto px : icon[2].argb) opaque += (px >> 24) > 200;
  EXPECT_GT(opaque, 200) << "the glyph is drawn";

  view->hide();
  EXPECT_FALSE(item.isShown());
  // Charging would normally start the steps and send a new look; after hide it must neither bring
  // the item back nor start a timer.
  container->monitor().estimate.set(charging());
  EXPECT_FALSE(item.isShown()) << "a hidden label stays hidden";
  EXPECT_FALSE(view->animating());
}

TEST(MenuBarLabelTest, TheSymbolicIconIsNamedForItsPictureAndDrawnInOneColourWithoutStrokes) {
  test::qtApp();
  using C = MenuBarLabel::Content;
  // These local helpers hide the ones of the same name above and set no text, since the symbolic
  // icon is built from the picture alone.
  auto glyph = [](double level, bool plugged) {
    C c;
    c.icon = C::Icon::glyph;
    c.level = level;
    c.plugged = plugged;
    return c;
  };
  auto symbol = [](const char* name) {
    C c;
    c.symbol = name;
    return c;
  };
  struct Case {
    C content;
    std::string name;
  };
  const Case cases[] = {
      {glyph(0.74, false), "avrine-battery-75-symbolic"},
      {glyph(0.74, true), "avrine-battery-75-charging-symbolic"},
      {glyph(0.0, true), "avrine-battery-0-charging-symbolic"},
      {glyph(1.0, false), "avrine-battery-100-symbolic"},
      {symbol("battery.50percent"), "avrine-battery-50-symbolic"},
      {symbol("battery.0percent"), "avrine-battery-0-symbolic"},
      {symbol("battery.100percent.bolt"), "avrine-battery-100-charging-symbolic"},
      {symbol("powerplug"), "avrine-powerplug-symbolic"},
  };
  // Each icon is checked by name, then by its source, then by rendering it. The number in a
  // glyph's name is its level rounded to a twentieth: 0.74 × 20 = 14.8 becomes 15, which is 75.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SymbolicIcon icon = symbolicIcon(c.content);
    EXPECT_EQ(icon.name, c.name);
    // Trays that recolour fill every shape in their text colour: nothing may rely on a stroke or a
    // colour of its own.
    EXPECT_EQ(icon.svg.find("stroke"), std::string::npos);
    EXPECT_EQ(icon.svg.find("#000"), std::string::npos);
    EXPECT_NE(icon.svg.find("ColorScheme-Text"), std::string::npos);
    QSvgRenderer renderer(QByteArray::fromStdString(icon.svg));
    ASSERT_TRUE(renderer.isValid());
    // The image starts fully transparent, so a pixel with alpha above 0 was put there by the
    // drawing. More than 40 of the 1024 must be, which an SVG that parses but draws nothing would
    // fail.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    int inked = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(inked, 40) << "the drawing shows";
  }
  // A fuller battery is another icon, and a symbol without a drawing of ours has none.
  EXPECT_NE(symbolicIcon(glyph(0.5, false)).svg, symbolicIcon(glyph(0.6, false)).svg);
  // An unknown symbol yields a default SymbolicIcon, with neither a name nor a drawing made up for
  // it.
  EXPECT_EQ(symbolicIcon(symbol("no.such.symbol")), SymbolicIcon{});
}

}  // namespace
}  // namespace avrine::test_menu_bar_label
