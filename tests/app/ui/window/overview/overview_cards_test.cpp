/*
 * Checks the parts of the overview page, both as plain content and as real widgets: the sleep
 * rows, the power flow line, the card of top apps, the facts beside the ring, the tiles and the
 * ring itself. Content tests compare computed rows and strings with hand-worked numbers. Widget
 * tests refresh a page or view with data and then read back its texts, positions or drawn pixels.
 * Where geometry matters, the page is shown and events are processed before anything is measured,
 * because Qt applies layout changes through posted events.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QTextLayout>
#include <QVBoxLayout>
#include <set>

#include "app/ui/window/common/power_flow_label.h"
#include "app/ui/window/common/top_apps_view.h"
#include "app/ui/window/overview/overview_page.h"
#include "app/ui/window/overview/sleep_periods_card.h"
#include "shared/l10n/l10n.h"
#include "shared/records/power_flow.h"
#include "shared/views/history_chart.h"
#include "shared/views/layout_check.h"
#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_overview_cards {
namespace {

using OverviewCardsTest = test::ViewsTest;

const Date kNight = Date::fromUnix(1773180000.0);  // Tue 10 Mar 2026, 23:00 in Berlin

// Builds a sleep that starts at kNight and lasts the given hours, with the charge falling from one
// fraction to another. Leaving out the wakes means they were not read, which differs from an empty
// list, meaning there were none.
SleepPeriod sleep(double hours, double from, double to, std::optional<std::vector<WakeCause>> wakes = {}) {
  return {kNight, kNight + hours * 3600, from, to, std::move(wakes)};
}

TEST_F(OverviewCardsTest, SleepRowsTheirLossAndWhenItIsHeavy) {
  // Loss is the drop in charge in whole percent, and whether it is heavy depends on the rate, not
  // the amount. The same 12% is 3% per hour over 4 hours but 1.2% per hour over 10. A rise from
  // 0.50 to 0.55 is held at zero, and a drop of 0.5% rounds up to 1%.
  struct Case {
    const char* name;
    SleepPeriod period;
    std::string loss;
    bool heavy;
    std::string wakes;
  };
  const Case cases[] = {
      {"12% over 4 hours is heavy", sleep(4, 0.80, 0.68, std::vector<WakeCause>{}), "−12%", true, "Never woke"},
      {"12% over 10 hours is not", sleep(10, 0.80, 0.68, std::vector<WakeCause>{}), "−12%", false, "Never woke"},
      {"a charge that rose lost nothing", sleep(1, 0.50, 0.55), "−0%", false, "—"},
      {"wakes not read yet", sleep(2, 0.90, 0.895), "−1%", false, "—"},
  };
  for (const auto& c : cases) {
    const auto rows = SleepPeriodsCard::rows({c.period}, 7);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].loss, c.loss) << c.name;
    EXPECT_EQ(rows[0].heavy, c.heavy) << c.name;
    EXPECT_EQ(rows[0].wakesWhileAsleep, c.wakes) << c.name;
  }
  // 12% over 4 hours gives the 3.0% per hour. The sleep ends after midnight, yet the range names
  // only the day it began.
  const auto row = SleepPeriodsCard::rows({sleep(4, 0.80, 0.68)}, 7)[0];
  EXPECT_EQ(row.range, "Tue, Mar 10, 11:00 PM – 3:00 AM");
  EXPECT_EQ(row.duration, "4\u00a0h");
  EXPECT_EQ(row.rate, "3.0% per hour");
}

TEST_F(OverviewCardsTest, SleepCardListsTheNewestUpToItsLimitAndSaysWhenThereAreNone) {
  std::vector<SleepPeriod> periods;
  // Durations of 1 to 9 hours tell the periods apart. They all start at the same instant, so the
  // order in the rows can only come from the order given.
  for (int i = 0; i < 9; ++i) periods.push_back(sleep(1 + i, 0.9, 0.8));
  EXPECT_EQ(SleepPeriodsCard::rows(periods, 7).size(), 7u);
  EXPECT_EQ(SleepPeriodsCard::rows(periods, 7).front().duration, "1\u00a0h") << "the newest first, as given";
  EXPECT_EQ(SleepPeriodsCard::rows({periods[0], periods[1]}, 7).size(), 2u);

  SleepPeriodsCardView card;
  card.resize(700, 300);
  // An empty list still leaves a card with something drawn on it. The same card is then filled,
  // which checks that rows can follow an empty state.
  card.setPeriods({}, 7);
  card.show();
  EXPECT_TRUE(card.rows().empty());
  EXPECT_GT(test::drawnPixels(test::render(card)), 0) << "the card and its text stay";
  card.setPeriods(periods, 7);
  EXPECT_EQ(card.rows().size(), 7u);
  card.hide();
}

TEST_F(OverviewCardsTest, PowerFlowSplitsAReading) {
  // Takes the voltage in millivolts, the current in milliamperes, negative while the battery
  // drains, and the power from the charger in watts. Any of the three may be missing.
  auto reading = [](bool external, std::optional<std::int64_t> mv, std::optional<std::int64_t> ma,
                    std::optional<double> in) {
    Reading r;
    r.external = external;
    r.mv = mv;
    r.ma = ma;
    r.systemPowerIn = in;
    return r;
  };
  // The expected flow lists whether external power is connected, then the charger's, the laptop's
  // and the battery's watts. Battery power is voltage times current: 12 V at 4 A is +48 W, and the
  // laptop gets the other 12 of the 60 W coming in. At -0.5 A and 10 V the battery adds 5 W to a
  // 30 W charger, so the laptop takes 35. A current of -20 mA, about 0.24 W, is treated as zero. A
  // figure whose inputs are missing stays absent and is not guessed.
  struct Case {
    const char* name;
    Reading reading;
    PowerFlow flow;
  };
  const Case cases[] = {
      {"on battery", reading(false, 12000, -250, std::nullopt), {false, std::nullopt, 3.0, -3.0}},
      {"a trickle counts as none", reading(false, 12000, -20, std::nullopt), {false, std::nullopt, 0.0, 0.0}},
      {"charging leaves the laptop the rest", reading(true, 12000, 4000, 60.0), {true, 60.0, 12.0, 48.0}},
      {"the battery helps the charger", reading(true, 10000, -500, 30.0), {true, 30.0, 35.0, -5.0}},
      {"no power in", reading(true, 12000, 4000, std::nullopt), {true, std::nullopt, std::nullopt, 48.0}},
      {"no voltage", reading(true, std::nullopt, 4000, 30.0), {true, 30.0, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(PowerFlow::of(c.reading), c.flow) << c.name;
}

// The lines `text` takes in `font` at `width`, without the spaces at their ends, with no-break spaces
// read as spaces.
QStringList linesAt(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the line's start and length are read, because it decides how
    // much text the line takes. The loop ends when the text is used up and createLine returns an
    // invalid line.
    line.setLineWidth(width);
    // No-break spaces are replaced after the line is measured. Replacing them earlier would allow
    // breaks inside "60 W".
    lines << text.mid(line.textStart(), line.textLength()).replace(QChar(0x00A0), u' ').trimmed();
  }
  layout.endLayout();
  return lines;
}

TEST_F(OverviewCardsTest, PowerFlowLineShowsOnlyWhatFlows) {
  Reading charging;
  charging.external = true;
  charging.mv = 12000;
  charging.ma = 4000;
  charging.systemPowerIn = 60;
  EXPECT_EQ(PowerFlowLabel::text(charging), "Charger 60\u00a0W → Laptop 12\u00a0W → Battery +48\u00a0W");
  // The spoken form is made from the shown text: a leading phrase is added and each arrow becomes
  // a word.
  EXPECT_EQ(PowerFlowLabel::spokenLabel(*PowerFlowLabel::text(charging)),
            "Power flow: Charger 60\u00a0W, to Laptop 12\u00a0W, to Battery +48\u00a0W");
  // With a current too small to count and no charger there is no flow to describe, so the text is
  // absent and not a line of zeros.
  Reading trickle;
  trickle.mv = 12000;
  trickle.ma = -20;
  EXPECT_EQ(PowerFlowLabel::text(trickle), std::nullopt);

  PowerFlowLabelView label;
  label.setReading(charging);
  EXPECT_FALSE(label.isHidden());
  QString shown = label.title()->text();
  EXPECT_EQ(shown.replace(QChar(0x00A0), u' '), "Charger 60 W → Laptop 12 W → Battery +48 W");
  // Where the line is too narrow, it wraps only between the parts, each next line led by its arrow.
  EXPECT_TRUE(label.title()->wordWrap());
  // A width of one pixel forces a break wherever one is allowed. Three lines therefore prove that
  // there are just two such places, each in front of an arrow.
  EXPECT_EQ(linesAt(label.title()->text(), label.title()->font(), 1),
            (QStringList{"Charger 60 W", "→ Laptop 12 W", "→ Battery +48 W"}));
  // The same label is reused, so this also checks that a line already shown disappears when the
  // next reading has no flow.
  label.setReading(trickle);
  EXPECT_TRUE(label.isHidden());
  label.setReading(std::nullopt);
  EXPECT_TRUE(label.isHidden()) << "no reading, no line";
  L10n::ScopedOverride german("de");
  // The spoken form translates the lead-in and the arrow but leaves the rest of the text as given.
  EXPECT_EQ(PowerFlowLabel::spokenLabel("Akku 3,0\u00a0W → Laptop"), "Energiefluss: Akku 3,0\u00a0W, an Laptop");
}

// The apps of the last 24 hours stand between the day's chart and the sleeps, only while per-app energy
// is measured and some app used any.
TEST_F(OverviewCardsTest, TopEnergyCardOnlyWhileTrackedAndNotEmpty) {
  const std::vector<AppEnergy> apps = {{"firefox", 5400}, {"code", 1800}};
  struct Case {
    const char* name;
    bool trackApps;
    std::vector<AppEnergy> apps;
    bool shown;
  };
  // The row with apps comes last on purpose: the page keeps that state, and the checks after the
  // loop read it.
  const Case cases[] = {
      {"not measured, though the model holds apps", false, apps, false},
      {"measured, none used any", true, {}, false},
      {"measured with apps", true, apps, true},
  };
  OverviewPage page;
  page.resize(900, 700);
  for (const auto& c : cases) {
    PageData data;
    data.trackApps = c.trackApps;
    data.model.overviewApps = c.apps;
    // Energy and the seconds it was used over. firefox's 5400 over 14,400 s is 0.375, shown as 0.4
    // W, and 5400 of 36,000 is the 15%.
    data.model.overviewBattery = BatteryEnergy{36000, 4 * 3600};
    data.sleepPeriods = std::vector<SleepPeriod>{};
    page.refresh(data, kNight);
    // Asked relative to the page, because the page itself is not shown yet and a plain visibility
    // check would be false for every card.
    EXPECT_EQ(page.topAppsCard()->isVisibleTo(&page), c.shown) << c.name;
  }
  const TopAppsContent& content = page.topApps()->content();
  ASSERT_EQ(content.rows.size(), 2u);
  EXPECT_TRUE(content.batteryMode) << "with the battery's energy over the same 24 hours";
  EXPECT_EQ(content.rows[0].figure, "0.4\u00a0W · 15%");
  EXPECT_EQ(page.topAppsCard()->titleText()->text(), "Using the most energy");
  EXPECT_EQ(page.topAppsCard()->subtitleText()->text(), "Last 24 hours");
  auto* column = page.topAppsCard()->parentWidget()->layout();
  // The chart sits two levels inside the item the column holds, so its grandparent is the widget
  // to look up.
  EXPECT_LT(column->indexOf(page.chart()->parentWidget()->parentWidget()), column->indexOf(page.topAppsCard()));
  EXPECT_LT(column->indexOf(page.topAppsCard()), column->indexOf(page.sleepCard()));
  page.show();
  EXPECT_GT(test::drawnPixels(test::render(page)), 0);
  page.hide();
}

// The facts beside the ring follow each reading, and a row that stays is the same row set anew.
TEST_F(OverviewCardsTest, FactsFollowEachReading) {
  Reading full;
  full.external = true;
  full.adapterWatts = 96;
  full.mah = 3820;
  full.mv = 12400;
  full.maxMah = 4720;
  full.osMinutesToFull = 30;
  // Has the same set of facts as the first reading with other values. This is the step in which
  // the text widgets must be kept.
  Reading later = full;
  later.mah = 3900;
  later.osMinutesToFull = 20;
  Reading onBattery;
  const std::pair<const char*, Reading> readings[] = {
      {"first reading", full}, {"the next one", later}, {"fewer facts", onBattery}, {"more again", full}};
  OverviewPage page;
  page.resize(900, 700);
  auto* grid = static_cast<QGridLayout*>(page.facts()->layout());
  // Gives the text in a grid cell, or null where the cell is empty.
  auto text = [&](int row, int column) {
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? static_cast<views::Text*>(item->widget()) : nullptr;
  };
  views::Text* firstValue = nullptr;
  for (const auto& [name, reading] : readings) {
    PageData data;
    data.reading = reading;
    page.refresh(data, kNight);
    std::vector<OverviewContent::Fact> shown;
    // A QGridLayout does not reduce its row count when widgets leave it, so after a reading with
    // fewer facts the empty rows have to be skipped.
    for (int row = 0; row < grid->rowCount(); ++row)
      if (text(row, 0) && text(row, 1))
        shown.push_back({text(row, 0)->text().toStdString(), text(row, 1)->text().toStdString()});
    EXPECT_EQ(shown, OverviewContent::facts(reading)) << name;
    // The pointer is compared for this step alone, where both readings give the same facts. In the
    // other steps the number of rows changes, and only the texts are checked.
    if (std::string(name) == "the next one") {
      EXPECT_EQ(text(0, 1), firstValue) << "set anew, not built again";
    }
    firstValue = text(0, 1);
  }
}

// At the page width of the window's least size and of its default, in both languages: nothing past the
// right edge, no text cut, no sideways scrolling; the headline at its full 34 pixels and whole; the
// facts below the sentences where they would squeeze the headline, beside them where there is room.
TEST_F(OverviewCardsTest, TheHeaderReflowsBeforeAnythingIsCut) {
  Reading reading;
  reading.external = false;
  reading.mah = 3820;
  reading.mv = 12400;
  reading.maxMah = 4720;
  reading.osMinutesToEmpty = 430;
  reading.ma = -1250;
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.81;
  // 7 hours and 10 minutes ahead, which matches the 430 minutes set in the reading.
  e.until = kNight + 7 * 3600 + 600;
  // The widths are the window's less 190 for the sidebar: 820 leaves 630, 1000 leaves 810 and 1400
  // leaves 1210. At 810 the facts fit beside the English headline but not beside the German one.
  struct Case {
    const char* locale;
    int width;
    bool beside;
  };
  // 820 and 1000 wide windows less the sidebar; 1400 wide.
  const std::vector<Case> cases{
      {"en_US", 630, false}, {"de_DE", 630, false}, {"en_US", 810, true}, {"de_DE", 810, false}, {"de_DE", 1210, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " at " + std::to_string(c.width));
    L10n::setCurrentLocale(c.locale);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout makes the page a child of the window, so it is destroyed with the window at the
    // end of each case.
    auto* page = new OverviewPage;
    column->addWidget(page);
    PageData data;
    data.estimate = e;
    data.reading = reading;
    data.model.stats.onBatteryToday = 3 * 3600;
    data.model.stats.usedToday = 0.3;
    data.model.stats.peakDraw = 25;
    window.resize(c.width, 520);
    window.show();
    page->refresh(data, kNight);
    // Several passes, because applying one layout request can post another, for instance when a
    // wrapped text changes its height.
    for (int pass = 0; pass < 4; ++pass) QApplication::processEvents();
    EXPECT_EQ(views::LayoutCheck::faults(window), std::vector<std::string>{});
    EXPECT_EQ(page->headline()->font().pixelSize(), 34);
    // The label is at least as tall as its text needs at the width it got, so no line of the
    // headline is cut off.
    EXPECT_GE(page->headline()->height(), page->headline()->heightForWidth(page->headline()->width()));
    EXPECT_EQ(page->header()->factsBeside(), c.beside);
    if (c.beside) {
      // One line of headline beside the facts.
      EXPECT_EQ(page->headline()->height(), page->headline()->heightForWidth(100000));
    }
  }
  // The last case leaves German set.
  L10n::setCurrentLocale("en_US");
}

// The tiles stand in rows of equal length; beyond the content width a wider page leaves them as they are.
TEST_F(OverviewCardsTest, TilesKeepEvenRowsAndTheirWidthOnAWiderPage) {
  // Collects the tile width on pages wider than the content limit. A set keeps distinct values, so
  // a single entry means that all those pages agree.
  std::set<int> wideWidths;
  for (const int width : {630, 810, 1146, 1400, 1700}) {
    SCOPED_TRACE(width);
    OverviewPage page;
    page.resize(width, 700);
    page.show();
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    std::set<int> rows;
    // Tiles with the same top edge form one row, so the set's size is the number of rows.
    // Positions are mapped to the page because the tiles are nested inside other widgets.
    for (const views::StatTile* tile : page.tiles()) rows.insert(tile->mapTo(&page, QPoint(0, 0)).y());
    // No remainder means the rows can be equally long. Eight tiles pass in two rows of four, while
    // three rows would leave a remainder of 2.
    EXPECT_EQ(page.tiles().size() % rows.size(), 0u) << rows.size() << " rows";
    if (width > views::SectionScroll::kMaximumWidth) wideWidths.insert(page.tiles().front()->width());
  }
  EXPECT_EQ(wideWidths.size(), 1u) << "one tile width on every page wider than the content";
}

TEST_F(OverviewCardsTest, FactsGoBesideTheSentencesOnlyWhereTheHeadlineFitsAtFullSize) {
  // The fixed parts add up to 193. A headline of 100 is below the 240 minimum, so 193 + 240 + 220
  // = 653 is just enough and 652 is not. A headline of 400 counts in full, which puts the limit at
  // 193 + 400 + 260 = 853.
  struct Case {
    int width, headline, facts;
    bool beside;
  };
  // Ring 128, two gaps of 24 (after the ring and after the sentences), the divider, the facts' padding of
  // 16, the sentences at least 240 wide.
  const std::vector<Case> cases{{128 + 48 + 1 + 16 + 240 + 220, 100, 220, true},
                                {128 + 48 + 1 + 16 + 240 + 219, 100, 220, false},
                                {128 + 48 + 1 + 16 + 400 + 260, 400, 260, true},
                                {128 + 48 + 1 + 16 + 400 + 259, 400, 260, false}};
  for (const Case& c : cases)
    EXPECT_EQ(OverviewContent::factsBeside(c.width, c.headline, c.facts), c.beside)
        << c.width << " " << c.headline << " " << c.facts;
}

// The ring keeps its drawing between paints; after any change it looks as a ring drawn new.
TEST_F(OverviewCardsTest, RingRepaintedAfterAChangeLooksAsANewRing) {
  Estimate low;
  low.state = PowerState::discharging;
  low.fraction = 0.15;
  Estimate charging = low;
  charging.state = PowerState::charging;
  Estimate high = charging;
  high.fraction = 0.85;
  struct Case {
    const char* name;
    Estimate estimate;
    bool dark;
  };
  // Each step changes one thing from the one before: the state, the fraction, the palette, then
  // the estimate again. The same ring goes through all of them, so a change that failed to renew
  // the kept drawing would show up as a difference.
  const Case cases[] = {{"low", low, false},
                        {"charging", charging, false},
                        {"fuller", high, false},
                        {"dark", high, true},
                        {"low again, dark", low, true}};
  ChargeRing ring;
  // Saved before the first change, so the light cases do not depend on the palette set by an
  // earlier one.
  const QPalette light = ring.palette();
  for (const auto& c : cases) {
    ring.setPalette(c.dark ? views::darkPalette() : light);
    ring.setEstimate(c.estimate, kNight);
    const QImage kept = test::render(ring);
    ChargeRing fresh;
    fresh.setPalette(ring.palette());
    fresh.setEstimate(c.estimate, kNight);
    EXPECT_EQ(kept, test::render(fresh)) << c.name;
    // Two blank images would also be equal, so the ring must have drawn a fair number of pixels.
    EXPECT_GT(test::drawnPixels(kept), 2000) << c.name;
  }
}

}  // namespace
}  // namespace avrine::test_overview_cards
