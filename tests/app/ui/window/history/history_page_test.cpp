/*
 * Checks the history page at two levels: the figures and scales computed from plain lists, and the
 * widgets that show them. Tests of the first kind call the static functions of HistoryContent,
 * LoadChart and WeekdayDrawChart with small tables. The others fill a PageData, pass it to
 * refresh() with a fixed time and read the page's parts back. Several tests refresh one page with
 * case after case, so what an earlier case showed must also give way to the next. The expected
 * texts depend on the current locale, which two tests switch midway.
 */
#include "app/ui/window/history/history_page.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_history_page {
namespace {

using HistoryPageTest = test::ViewsTest;

const Date kNow = Date::fromUnix(1773152400.0);  // Tue 10 Mar 2026, 15:20 in Berlin
// The start of the same day in Berlin, 55,200 seconds (15 h 20 min) before kNow.
const Date kMidnight = Date::fromUnix(1773097200.0);

// Times are in seconds, counted back from kNow: a start of 600 and a length of 60 give a session
// from ten to nine minutes ago. Leaving out the watts makes a session whose power is unknown.
BatterySession session(BatterySession::Kind kind, double startAgo, double length, double from, double to,
                       std::optional<double> watts = std::nullopt) {
  return {kind, kNow - startAgo, kNow - startAgo + length, from, to, watts};
}

TEST_F(HistoryPageTest, TilesFromTheSpansSessions) {
  using K = BatterySession::Kind;
  const HistorySpan last4h{HistoryRange::hours4, std::nullopt};
  struct Case {
    const char* name;
    std::vector<BatterySession> sessions;
    std::vector<HistoryPoint> points;
    std::vector<std::string> values;
    // An empty list leaves the details unchecked for that case, while a nullopt inside the list
    // expects a tile without a detail line.
    std::vector<std::optional<std::string>> details;
    std::optional<double> samplePeak = std::nullopt;  // the store's highest sample of the span
  };
  const std::vector<HistoryPoint> peak = {{kNow - 600, 0.5, 12.4, true}, {kNow - 300, 0.49, 7.0, true}};
  // In the weighted case the battery time is 3600 + 1200 + 600 s, 1 h 30 min, and the charge used
  // 20 + 10 + 5 = 35%. The average takes the two sessions with watts: (3600 × 10 + 1200 × 6) /
  // 4800 = 9.0 W. The session from before the span runs from five to three hours ago, so one of
  // its two hours counts, and with it half of its 40% drop.
  const Case cases[] = {
      {"nothing in the span",
       {},
       peak,
       {"—", "0%", "—", "0"},
       {"0 stretches", "Across all stretches", "Peak 12\u00a0W", "Times plugged in to charge"}},
      {"exactly a minute on battery",
       {session(K::battery, 600, 60, 0.5, 0.49)},
       {},
       {"—", "1%", "—", "0"},
       {"1 stretch", "Across all stretches", std::nullopt, "Times plugged in to charge"}},
      {"a minute and a second", {session(K::battery, 600, 61, 0.5, 0.49)}, {}, {"1\u00a0min", "1%", "—", "0"}, {}},
      {"weighted by length; sessions without watts neither add nor dilute",
       {session(K::battery, 7200, 3600, 0.9, 0.7, 10.0), session(K::battery, 3000, 1200, 0.7, 0.6, 6.0),
        session(K::battery, 1500, 600, 0.6, 0.55), session(K::charging, 900, 600, 0.55, 0.8, 30.0)},
       {},
       {"1\u00a0h\u00a030\u00a0min", "35%", "9.0\u00a0W", "1"},
       {}},
      {"a session from before the span counts only inside it",
       {session(K::battery, 5 * 3600, 2 * 3600, 0.9, 0.5)},
       {},
       {"1\u00a0h", "20%", "—", "0"},
       {}},
      {"the samples' own peak over the highest of the averaged points",
       {},
       peak,
       {"—", "0%", "—", "0"},
       {"0 stretches", "Across all stretches", "Peak 25\u00a0W", "Times plugged in to charge"},
       25.4},
  };
  for (const auto& c : cases) {
    // The sessions are cut to the span first, and the tiles are then computed from what is left.
    const auto tiles =
        HistoryContent::tiles(HistoryContent::spanSessions(c.sessions, last4h, kNow), c.points, c.samplePeak);
    ASSERT_EQ(tiles.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(tiles[i].value, c.values[i]) << c.name << " tile " << i;
    for (std::size_t i = 0; i < c.details.size(); ++i) EXPECT_EQ(tiles[i].detail, c.details[i]) << c.name;
  }
}

TEST_F(HistoryPageTest, ChartWindowIsNeverZeroSeconds) {
  const HistorySpan today{HistoryRange::hours24, DateInterval{kMidnight, kMidnight + 86400}};
  // No time has passed since the period began, so the plain difference would be 0; the window is
  // held at one second.
  EXPECT_EQ(HistoryContent::chartWindow(today, kMidnight), 1) << "a day's period at its own midnight";
  // A period still running is charted up to now, 55,200 seconds, not over its full 86,400.
  EXPECT_EQ(HistoryContent::chartWindow(today, kNow), kNow - kMidnight);
  EXPECT_EQ(HistoryContent::chartWindow({HistoryRange::days7, std::nullopt}, kNow), 604800);
  // A line needs two points, so a single one leaves the chart out.
  EXPECT_FALSE(HistoryContent::showsChart({{kNow, 0.5, std::nullopt, true}}));
  EXPECT_TRUE(HistoryContent::showsChart({{kNow - 60, 0.5, std::nullopt, true}, {kNow, 0.5, std::nullopt, true}}));
}

// Either value can be nullopt, so a point may belong to one of the two lines and not to the other.
LoadPoint loadPoint(Date date, std::optional<double> cpu, std::optional<double> temperature) {
  LoadPoint p;
  p.date = date;
  p.cpu = cpu;
  p.temperature = temperature;
  return p;
}

TEST_F(HistoryPageTest, LoadChartScales) {
  auto temps = [](std::vector<double> values) {
    std::vector<LoadPoint> out;
    for (double v : values) out.push_back(loadPoint(kNow, 0.2, v));
    return out;
  };
  // The results fit a margin of two degrees, rounded outwards to whole ones: 29.5 − 2 = 27.5 gives
  // 27 and 30.2 + 2 = 32.2 gives 33. Without any temperature the scale still has a range, 18 to
  // 42.
  EXPECT_EQ(LoadChart::temperatureScale(temps({30, 30, 30})), (std::pair<double, double>{28, 32}));
  EXPECT_EQ(LoadChart::temperatureScale(temps({29.5, 30.2})), (std::pair<double, double>{27, 33}));
  EXPECT_EQ(LoadChart::temperatureScale({loadPoint(kNow, 0.2, std::nullopt)}), (std::pair<double, double>{18, 42}));
  EXPECT_TRUE(LoadChart::empty({loadPoint(kNow, 0.2, 30.0)})) << "one point with both values";
  EXPECT_FALSE(LoadChart::empty({loadPoint(kNow - 60, 0.2, std::nullopt), loadPoint(kNow, 0.3, std::nullopt)}))
      << "CPU alone";
  const auto marks = LoadChart::cpuMarks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].label, "0% CPU") << "the scale says where it starts";
  EXPECT_EQ(marks[0].value, 0);
  EXPECT_EQ(marks[1].label, "50% CPU");

  // The temperature marks are round in the unit shown, and sit where that value is on the Celsius scale.
  auto temperatureLabels = [](const char* locale) {
    // The locale stays set after the call, so it also governs what the test asks next.
    L10n::setCurrentLocale(locale);
    std::vector<std::string> labels;
    for (const auto& m : LoadChart::temperatureMarks(23, 37)) labels.push_back(m.label);
    return labels;
  };
  EXPECT_EQ(temperatureLabels("en_US"), (std::vector<std::string>{"80\u00a0°F", "90\u00a0°F"}));
  // Has to stand before the switch to de_DE, as the marks follow the current locale. The first
  // mark is 80 °F, and (80 − 32) × 5 / 9 = 26.667 °C.
  EXPECT_NEAR(LoadChart::temperatureMarks(23, 37).front().value, 26.667, 0.001);
  EXPECT_EQ(temperatureLabels("de_DE"), (std::vector<std::string>{"25\u00a0°C", "30\u00a0°C", "35\u00a0°C"}));
}

TEST_F(HistoryPageTest, ChartsOverOneTimeAxisLineUp) {
  HistoryPage page;
  page.resize(900, 700);
  PageData data;
  data.model.span = {HistoryRange::hours4, std::nullopt};
  // One point every ten minutes, from four hours to ten minutes ago. Both lists share these times,
  // so the cards have the same axis to line up on.
  for (int i = 0; i < 24; ++i) {
    data.model.load.push_back(loadPoint(kNow - 14400 + i * 600, 0.1 + 0.03 * i, 28.0 + 0.25 * i));
    data.model.points.push_back({kNow - 14400 + i * 600, 0.9 - 0.01 * i, 6.0 + i % 5, true});
  }
  page.refresh(data, kNow);
  page.show();
  // The plot rectangles are read after showing and rendering, once the page has been laid out at
  // its size.
  test::render(page);
  // "100% CPU" is wider than "86 °F": both plots still end at one x.
  // The canvases carry no meta-object of their own: told apart from the legend by their type.
  std::vector<views::ChartCanvas*> load;
  QStringList legend;
  for (auto* child : page.loadChart()->findChildren<QWidget*>()) {
    if (auto* canvas = dynamic_cast<views::ChartCanvas*>(child)) load.push_back(canvas);
    if (const auto* entry = dynamic_cast<views::SymbolLabel*>(child)) legend << entry->title()->text();
  }
  ASSERT_EQ(load.size(), 2u);
  EXPECT_EQ(load[0]->plotRect().right(), load[1]->plotRect().right());
  EXPECT_EQ(load[0]->width(), load[1]->width());
  // Under "CPU load and temperature" the red line says whose temperature it is.
  EXPECT_EQ(legend, (QStringList{"CPU load", "Battery temperature"}));
  EXPECT_EQ(page.chart()->chargeChart()->plotRect().right(), page.chart()->powerChart()->plotRect().right());
  // From card to card too: a time stands at one x in the charge card and in the load card below it.
  const auto onPage = [&page](const views::ChartCanvas* c) {
    // A plot rectangle is in its canvas's own coordinates; plots in different cards can be
    // compared only after moving both into the page's.
    return c->plotRect().translated(c->mapTo(&page, QPoint(0, 0)));
  };
  EXPECT_EQ(onPage(page.chart()->chargeChart()).left(), onPage(load[0]).left());
  EXPECT_EQ(onPage(page.chart()->chargeChart()).right(), onPage(load[0]).right());
  page.hide();
}

TEST_F(HistoryPageTest, WeekdayChartFromASmallTable) {
  WeekdayDraw draw;
  // Weekdays are numbered from Sunday as 1, so the week shown here starts with 2, Monday, and ends
  // with 1. Four of the seven days have a value and become bars.
  draw.days = {{2, 6.0}, {3, std::nullopt}, {4, 10.0}, {5, 7.5}, {6, std::nullopt}, {7, 4.0}, {1, std::nullopt}};
  const auto bars = WeekdayDrawChart::bars(draw);
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[0], (WeekdayDrawChart::Bar{2, 6.0, "Mon", "Monday"}));
  EXPECT_EQ(WeekdayDrawChart::columns(draw),
            (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}))
      << "a weekday without data keeps its slot";
  // The top is the highest bar times 1.15, rounded up to whole watts: 10 × 1.15 = 11.5 gives 12.
  EXPECT_EQ(WeekdayDrawChart::top(bars), 12) << "the ceiling of 11.5";
  WeekdayDraw empty;
  for (int w = 1; w <= 7; ++w) empty.days.push_back({w, std::nullopt});
  EXPECT_TRUE(WeekdayDrawChart::bars(empty).empty());
  EXPECT_EQ(WeekdayDrawChart::columns(empty).size(), 7u);
  EXPECT_EQ(WeekdayDrawChart::top({}), 2);
  EXPECT_EQ(WeekdayDrawChart::top({{2, 0.86, "Mon", "Monday"}, {3, 0.4, "Tue", "Tuesday"}}), 1)
      << "every bar under 0.87\u00a0W: the ceiling of 0.989";
  // 0.87 × 1.15 = 1.0005 is just over one, so the top goes up to 2. Without bars it is 2 as well.
  EXPECT_EQ(WeekdayDrawChart::top({{2, 0.87, "Mon", "Monday"}}), 2);

  // The labels of one axis share their form.
  auto labels = [](double top) {
    std::vector<std::string> out;
    for (const auto& m : WeekdayDrawChart::marks(top)) out.push_back(m.label);
    return out;
  };
  EXPECT_EQ(labels(15), (std::vector<std::string>{"0\u00a0W", "5\u00a0W", "10\u00a0W", "15\u00a0W"}));
  // The middle mark needs a decimal, so the zero and the one get it too.
  EXPECT_EQ(labels(1), (std::vector<std::string>{"0.0\u00a0W", "0.5\u00a0W", "1.0\u00a0W"}));
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(labels(1), (std::vector<std::string>{"0,0\u00a0W", "0,5\u00a0W", "1,0\u00a0W"}));
}

TEST_F(HistoryPageTest, WhichPartsShowForWhichModel) {
  const std::vector<HistoryPoint> one = {{kNow - 60, 0.5, 6.0, false}};
  const std::vector<HistoryPoint> two = {{kNow - 120, 0.5, 6.0, false}, {kNow - 60, 0.49, 6.0, false}};
  const std::vector<LoadPoint> cpuOnly = {loadPoint(kNow - 120, 0.2, std::nullopt),
                                          loadPoint(kNow - 60, 0.3, std::nullopt)};
  const std::vector<LoadPoint> oneBoth = {loadPoint(kNow - 60, 0.2, 30.0)};
  WeekdayDraw draw;
  for (int w = 1; w <= 7; ++w) draw.days.push_back({w, std::nullopt});
  const HistorySpan last4h{HistoryRange::hours4, std::nullopt};
  const HistorySpan today{HistoryRange::hours24, DateInterval{kMidnight, kMidnight + 86400}};
  // Leaves `loaded` unset, so the expected windows follow from the picked span and kNow alone.
  auto model = [](HistorySpan span, std::vector<HistoryPoint> points, std::vector<LoadPoint> load,
                  std::optional<WeekdayDraw> weekday) {
    ModelLists m;
    m.span = span;
    m.points = std::move(points);
    m.load = std::move(load);
    m.weekdayDraw = std::move(weekday);
    return m;
  };
  struct Case {
    const char* name;
    ModelLists model;
    // The values stand for the chart, its window in seconds, whether the window is fixed to a
    // period, the load chart and the weekday card.
    HistoryContent::Sections shown;
  };
  const Case cases[] = {
      {"before the first load", model(last4h, {}, {}, std::nullopt), {false, 14400, false, false, false}},
      {"one chart point, one load point",
       model(last4h, one, oneBoth, std::nullopt),
       {false, 14400, false, false, false}},
      {"two chart points, CPU alone", model(last4h, two, cpuOnly, std::nullopt), {true, 14400, false, true, false}},
      {"a custom period fixes the chart to it",
       model(today, two, cpuOnly, std::nullopt),
       {true, kNow - kMidnight, true, true, false}},
      {"the weekday card once its figures are in, even without data",
       model(last4h, {}, {}, draw),
       {false, 14400, false, false, true}},
  };
  HistoryPage page;
  page.resize(900, 700);
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryContent::sections(c.model, kNow), c.shown) << c.name;
    PageData data;
    data.model = c.model;
    page.refresh(data, kNow);
    // The page is not shown in this test, so isVisible() would be false throughout; isVisibleTo()
    // tells whether a part would appear along with the page.
    EXPECT_EQ(page.chart()->isVisibleTo(&page), c.shown.chart) << c.name;
    EXPECT_EQ(page.chartEmpty()->isVisibleTo(&page), !c.shown.chart) << c.name;
    EXPECT_EQ(page.loadChart()->isVisibleTo(&page), c.shown.load) << c.name;
    EXPECT_EQ(page.loadEmpty()->isVisibleTo(&page), !c.shown.load) << c.name;
    EXPECT_EQ(page.weekdayCard()->isVisibleTo(&page), c.shown.weekday) << c.name;
  }
}

TEST_F(HistoryPageTest, ChartsKeepTheSpanTheirListsWereLoadedFor) {
  const std::vector<HistoryPoint> two = {{kNow - 120, 0.5, 6.0, false}, {kNow - 60, 0.49, 6.0, false}};
  const HistorySpan last4h{HistoryRange::hours4, std::nullopt};
  const HistorySpan month{HistoryRange::days30, std::nullopt};
  const HistorySpan today{HistoryRange::hours24, DateInterval{kMidnight, kMidnight + 86400}};
  // `picked` is the span chosen now and `loaded` the one the lists were read for. They differ
  // while a new choice is still loading, and the chart must then keep to the lists it has.
  struct Case {
    const char* name;
    HistorySpan picked;
    std::optional<SpanLoad> loaded;
    SpanLoad charted;
    double window;
    bool fixed;
  };
  // With a month picked over four-hour lists the window stays 14,400 seconds instead of growing to
  // thirty days. The loaded period was read ten minutes ago, so its window ends there: 55,200 −
  // 600 = 54,600 seconds.
  const Case cases[] = {
      {"before the first load: the picked span now", last4h, std::nullopt, {last4h, kNow}, 14400, false},
      {"landed: the span and time of the load", last4h, SpanLoad{last4h, kNow - 30}, {last4h, kNow - 30}, 14400, false},
      {"a month picked, its lists not landed yet", month, SpanLoad{last4h, kNow - 30}, {last4h, kNow - 30}, 14400,
       false},
      {"a period loaded, a range picked", last4h, SpanLoad{today, kNow - 600}, {today, kNow - 600},
       kNow - 600 - kMidnight, true},
  };
  HistoryPage page;
  page.resize(900, 700);
  for (const auto& c : cases) {
    ModelLists m;
    m.span = c.picked;
    m.loaded = c.loaded;
    m.points = two;
    EXPECT_EQ(HistoryContent::chartedSpan(m, kNow), c.charted) << c.name;
    const auto shown = HistoryContent::sections(m, kNow);
    EXPECT_EQ(shown.window, c.window) << c.name;
    EXPECT_EQ(shown.fixed, c.fixed) << c.name;
    PageData data;
    data.model = m;
    page.refresh(data, kNow);
    EXPECT_EQ(page.chart()->points(), two) << c.name;
  }
}

TEST_F(HistoryPageTest, PageShowsWhatTheModelHolds) {
  HistoryPage page;
  page.resize(900, 700);
  PageData data;
  // The empty model goes first, so the second refresh has to bring out parts that were hidden on
  // the same page.
  page.refresh(data, kNow);
  EXPECT_FALSE(page.chart()->isVisibleTo(&page)) << "no history in this range yet";
  EXPECT_FALSE(page.weekdayCard()->isVisibleTo(&page)) << "no weekday draw yet";
  for (int i = 0; i < 60; ++i) data.model.points.push_back({kNow - 3600 + i * 60, 0.8 - i * 0.002, 8.0, true});
  data.model.span = {HistoryRange::hours4, DateInterval{kMidnight, kMidnight + 86400}};
  WeekdayDraw draw;
  for (int w = 1; w <= 7; ++w) draw.days.push_back({w, 5.0 + w});
  data.model.weekdayDraw = draw;
  page.refresh(data, kNow);
  EXPECT_TRUE(page.chart()->isVisibleTo(&page));
  EXPECT_TRUE(page.weekdayCard()->isVisibleTo(&page));
  page.show();
  EXPECT_GT(test::drawnPixels(test::render(page)), 0);
  page.hide();
}

// The charge the legend names "Latest" is the battery's now, whatever range averages the stored points:
// the last bucket of a day, a week and a month ends at another average each time.
TEST_F(HistoryPageTest, LatestChargeIsTheBatterysNowInEveryRange) {
  Estimate e = Estimate::placeholder();
  e.state = PowerState::discharging;
  e.fraction = 0.76;
  e.watts = 4.5;
  Reading reading;
  reading.external = false;
  // Reads the charge from the legend row's accessible name: "Charge, 76%" yields "76%". If no row
  // matches, the empty string fails the comparison.
  auto legendCharge = [](const HistoryPage& page) {
    const QString charge = QString::fromStdString(L10n::tr("Charge")) + QStringLiteral(", ");
    for (QWidget* row : page.chart()->findChildren<QWidget*>())
      if (row->accessibleName().startsWith(charge)) return row->accessibleName().mid(charge.size()).toStdString();
    return std::string();
  };
  struct Case {
    const char* name;
    HistorySpan span;
    double lastBucket;  // the charge the range's last bucket averages to
    std::string latest;
  };
  // Ends five days before today's midnight, so the battery's present charge has no place in it.
  // The next period ends at the coming midnight, after kNow, and so includes the present.
  const DateInterval lastWeek{kMidnight - 7 * 86400.0, kMidnight - 5 * 86400.0};
  const DateInterval untilTonight{kMidnight - 2 * 86400.0, kMidnight + 86400.0};
  const Case cases[] = {
      {"24 hours", {HistoryRange::hours24, std::nullopt}, 0.755, "76%"},
      {"7 days", {HistoryRange::days7, std::nullopt}, 0.75, "76%"},
      {"30 days", {HistoryRange::days30, std::nullopt}, 0.74, "76%"},
      {"a period in the past ends in its last point", {HistoryRange::days30, lastWeek}, 0.64, "64%"},
      {"a period reaching today ends in the battery now, as the panel's", {HistoryRange::days30, untilTonight},
       0.64, "76%"},
  };
  HistoryPage page;
  page.resize(900, 700);
  for (const Case& c : cases) {
    PageData data;
    data.estimate = e;
    data.reading = reading;
    data.model.span = c.span;
    // The last point lies ten minutes ago, or at the period's end if that is earlier.
    const Date end = c.span.period ? std::min(c.span.period->end, kNow - 600) : kNow - 600;
    for (int i = 0; i < 10; ++i) data.model.points.push_back({end - (9 - i) * 3600.0, 0.9 - i * 0.01, 6.0, true});
    // Replaces the last of the ten hourly points, so a legend that took its charge from the list
    // would read 75% for the week and 74% for the month instead of the battery's 76%.
    data.model.points.back().fraction = c.lastBucket;
    page.refresh(data, kNow);
    EXPECT_EQ(legendCharge(page), c.latest) << c.name;
  }
}

}  // namespace
}  // namespace avrine::test_history_page
