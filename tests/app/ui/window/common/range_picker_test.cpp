/*
 * Tests the choice of a history period, from the calendar arithmetic up to the picker widgets. The
 * static functions of PeriodCalendar and RangePicker take the state, the moment "now" and a
 * calendar and return values, so most tests call them with fixed Berlin dates and no widget. The
 * later tests build the real views, which write their choices into Observables that the test owns
 * and reads back. Periods are half-open throughout: the end is the midnight after the last day
 * chosen.
 */
#include "app/ui/window/common/range_picker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/ui/window/common/period_calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/views/view_style.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_range_picker {
namespace {

using PeriodCalendar::interval;

// Midnights and moments in Berlin.
const Date kMar1At9 = Date::fromUnix(1772352000);    // Sunday 1 March 2026, 09:00
const Date kMar11At10 = Date::fromUnix(1773219600);  // Wednesday 11 March 2026, 10:00
const Date kMar30At10 = Date::fromUnix(1774857600);  // Monday 30 March 2026, 10:00, the day after DST began
// Midnight 30 days of 86400 seconds before 1 March 2026 (1772319600 - 2592000), the earliest day
// that can be chosen on 1 March.
const Date kJan30 = Date::fromUnix(1769727600);
const Date kMar2 = Date::fromUnix(1772406000);
const Date kMar8 = Date::fromUnix(1772924400);
const Date kMar9 = Date::fromUnix(1773010800);
const Date kMar10 = Date::fromUnix(1773097200);
const Date kMar11 = Date::fromUnix(1773183600);
const Date kMar12 = Date::fromUnix(1773270000);
const Date kMar29 = Date::fromUnix(1774738800);
// Only 82800 seconds after kMar29, since the clocks go forward on the 29th; adding 86400 to kMar29
// would give 01:00 on the 30th instead of midnight.
const Date kMar30 = Date::fromUnix(1774821600);
const Date kMar31 = Date::fromUnix(1774908000);

// Both calendars share the time zone, so the midnights above hold for either; they differ in
// locale, and with it in the first day of the week.
const cal::Calendar kUS("en_US", "Europe/Berlin");
const cal::Calendar kDE("de_DE", "Europe/Berlin");

class RangePickerTest : public test::ViewsTest {};

// A key pressed and let go on the widget that has the focus in `window`.
void press(QWidget& window, Qt::Key key) {
  // Asks the window for its own focus widget, which Qt keeps even while the window is not the
  // active one, so the tests do not depend on the desktop activating it.
  QWidget* target = window.focusWidget();
  ASSERT_NE(target, nullptr);
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier), up(QEvent::KeyRelease, key, Qt::NoModifier);
  // sendEvent delivers at once and does not take ownership, which is why both events can live on
  // the stack.
  QApplication::sendEvent(target, &down);
  QApplication::sendEvent(target, &up);
}

// Every day's number reads on whatever the calendar lies on (4.5:1), light and dark: a day that can be
// chosen, one beyond reach (dimmed, never faded out) and the period's ends on their selected circle.
TEST_F(RangePickerTest, EveryDayReadsInBothPalettes) {
  const std::unique_ptr<QStyle> style(views::fusionStyle());
  for (const auto& [look, pal] :
       std::vector<std::pair<const char*, QPalette>>{{"light", style->standardPalette()}, {"dark", views::darkPalette()}}) {
    // The flags left at their defaults matter: `beyond` is never touched and stands for a day that
    // cannot be chosen.
    PeriodCalendar::Cell selectable, beyond, end;
    selectable.selectable = true;
    end.selectable = end.end = true;
    for (const QColor& under : {pal.color(QPalette::Window), pal.color(QPalette::Base), views::cardFill(pal)}) {
      EXPECT_GE(views::contrast(PeriodCalendar::dayColour(selectable, pal), under), 4.5) << look;
      EXPECT_GE(views::contrast(PeriodCalendar::dayColour(beyond, pal), under), 4.5) << look << ", beyond reach";
    }
    EXPECT_GE(views::contrast(PeriodCalendar::dayColour(end, pal), views::selectionFill(pal)), 4.5) << look;
    // Beyond reach still looks it: fainter than a day that can be chosen.
    EXPECT_LT(PeriodCalendar::dayColour(beyond, pal).alphaF(), PeriodCalendar::dayColour(selectable, pal).alphaF());
  }
}

TEST_F(RangePickerTest, PeriodsAreWholeDaysWithinTheLastThirtyDays) {
  struct Case {
    const char* name;
    Date now, a, b;
    DateInterval expected;
  };
  // Each row gives two moments, not midnights, to show that the result is widened to whole days.
  // In "one day", 01:00 and 02:00 on the 10th give the 10th up to midnight of the 11th. In "never
  // beyond today", the second moment is the 16th, and the end is held at midnight after today, the
  // 12th.
  const Case cases[] = {
      {"one day", kMar11At10, kMar10 + 3600, kMar10 + 7200, {kMar10, kMar11}},
      {"either order", kMar11At10, kMar11 + 60, kMar9 + 60, {kMar9, kMar12}},
      {"never beyond today", kMar11At10, kMar9, kMar11At10 + 5 * 86400, {kMar9, kMar12}},
      {"never before the day 30 days back, across the month end",
       kMar1At9,
       kJan30 - 10 * 86400,
       kMar1At9,
       {kJan30, kMar2}},
      {"a day of 23 hours when the clocks go forward", kMar30At10, kMar29 + 3600, kMar29 + 3600, {kMar29, kMar30}},
      {"across the change", kMar30At10, kMar29, kMar30At10, {kMar29, kMar31}},
  };
  for (const auto& c : cases) EXPECT_EQ(interval(c.a, c.b, c.now, kDE), c.expected) << c.name;
  // Checked as a plain number as well: 1774821600 - 1774738800 = 82800. An end computed as start
  // plus 86400 would fail here.
  EXPECT_EQ(interval(kMar29, kMar29, kMar30At10, kDE).end - kMar29, 82800) << "23 hours";
  EXPECT_EQ(PeriodCalendar::earliestDay(kMar1At9, kUS), kJan30);
}

TEST_F(RangePickerTest, QuickPicksFollowTheLocalesWeek) {
  using P = PeriodCalendar::QuickPick;
  // The order is part of the expectation, since callers address picks by index. "Last 7 days"
  // counts today, so it begins six days back, on 5 March, and like the other picks that include
  // today it ends at midnight of the 12th.
  EXPECT_EQ(PeriodCalendar::quickPicks(kMar11At10, kUS),
            (std::vector<P>{{"Today", {kMar11, kMar12}},
                            {"Yesterday", {kMar10, kMar11}},
                            {"This week", {kMar8, kMar12}},
                            {"Last 7 days", {kMar11 - 6 * 86400, kMar12}}}))
      << "Sunday first";
  const auto german = PeriodCalendar::quickPicks(kMar11At10, kDE);
  EXPECT_EQ(german[2].period, (DateInterval{kMar9, kMar12})) << "Monday first";
  // On the week's first day "This week" is "Today", and both show selected.
  const auto monday = PeriodCalendar::quickPicks(kMar9 + 36000, kDE);
  EXPECT_EQ(monday[0].period, monday[2].period);
  // No anchor is set in this state, so the pick is compared with the bound period alone.
  const PeriodCalendar::State idle;
  EXPECT_TRUE(PeriodCalendar::quickPickSelected(monday[0], idle, monday[2].period));
  EXPECT_TRUE(PeriodCalendar::quickPickSelected(monday[2], idle, monday[2].period));
  PeriodCalendar::State choosing;
  // With an anchor set the user is between the first and the second click, and the bound period no
  // longer describes what is being chosen, so no pick may show selected even though the periods
  // match.
  choosing.anchor = kMar9;
  EXPECT_FALSE(PeriodCalendar::quickPickSelected(monday[0], choosing, monday[0].period)) << "not while choosing";
}

TEST_F(RangePickerTest, MonthGridStartsOnTheLocalesFirstWeekday) {
  const Date march = kUS.startOfMonth(kMar11At10);
  // March 2026 begins on a Sunday: no blank in en_US, six in de_DE; 5 and 6 rows.
  const auto us = PeriodCalendar::weeks(march, std::nullopt, kMar11At10, kUS);
  const auto de = PeriodCalendar::weeks(march, std::nullopt, kMar11At10, kDE);
  // 31 days from column 0 fill 5 rows of 7; in German order the 6 leading blanks make 37 cells,
  // which need a sixth row.
  ASSERT_EQ(us.size(), 5u);
  ASSERT_EQ(de.size(), 6u);
  EXPECT_EQ(us[0][0].number, 1);
  EXPECT_FALSE(de[0][5].day);
  EXPECT_EQ(de[0][6].number, 1);
  // The last row begins with the 29th, so column 2 holds the 31st and column 3 is the first
  // trailing blank.
  EXPECT_FALSE(us[4][3].day) << "blanks after the 31st";
  EXPECT_EQ(PeriodCalendar::weekdaySymbols(kUS),
            (std::vector<std::string>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
  {
    // The override is confined to these braces, so the checks after them run in the former
    // language again.
    L10n::ScopedOverride german("de");
    EXPECT_EQ(PeriodCalendar::weekdaySymbols(kDE).front(), "Mo");
  }
  // Today, and what can be chosen.
  const auto& wed = us[1][3];
  EXPECT_EQ(wed.number, 11);
  EXPECT_TRUE(wed.today);
  EXPECT_TRUE(wed.selectable);
  EXPECT_FALSE(us[1][4].selectable) << "tomorrow";
  // 20 days before 11 March is 19 February, which startOfMonth takes to the 1st, a Sunday. Row 1
  // therefore starts with the 8th; 30 days before 11 March is the 9th, the first day that can be
  // chosen.
  const auto february = PeriodCalendar::weeks(kUS.startOfMonth(kMar11 - 20 * 86400), std::nullopt, kMar11At10, kUS);
  EXPECT_FALSE(february[1][0].selectable) << "8 February lies more than 30 days back";
  EXPECT_TRUE(february[1][1].selectable) << "9 February";
}

TEST_F(RangePickerTest, BandIsRoundedAtItsEndsAndWhereARowBreaks) {
  // 5 to 17 March in en_US: Thu 5 … Sat 7 | Sun 8 … Sat 14 | Sun 15 … Tue 17.
  const DateInterval period{kMar10 - 5 * 86400, kMar10 + 8 * 86400};
  const auto rows = PeriodCalendar::weeks(kUS.startOfMonth(kMar10), period, kMar30At10, kUS);
  struct Expect {
    int row, column;
    bool inRange, leading, trailing;
  };
  const Expect expected[] = {
      {0, 3, false, false, false},  // the 4th
      {0, 4, true, true, false},    // the 5th, first day
      {0, 6, true, false, true},    // Saturday: the row breaks
      {1, 0, true, true, false},    // Sunday: the next row begins
      {2, 2, true, false, true},    // the 17th, last day
      {2, 3, false, false, false},
  };
  for (const auto& e : expected) {
    const auto& c = rows[static_cast<std::size_t>(e.row)][static_cast<std::size_t>(e.column)];
    EXPECT_EQ(c.inRange, e.inRange) << c.number;
    // Rounding is compared only inside the band; for a cell outside it the two flags are left
    // open.
    if (!c.inRange) continue;
    EXPECT_EQ(c.roundLeading, e.leading) << c.number;
    EXPECT_EQ(c.roundTrailing, e.trailing) << c.number;
  }
  EXPECT_TRUE(rows[0][4].start);
  EXPECT_TRUE(rows[2][2].end);
}

TEST_F(RangePickerTest, TwoClicksChooseAPeriodInEitherOrder) {
  PeriodCalendar::State idle;
  // click changes nothing in place: it returns the next state and, after a second click, the
  // finished period. The caller has to carry the returned state into the next call.
  const auto first = PeriodCalendar::click(idle, kMar10, std::nullopt, kMar11At10, kUS);
  EXPECT_FALSE(first.period) << "the first click only marks the anchor";
  EXPECT_EQ(first.state.anchor, kMar10);
  EXPECT_EQ(first.state.month, kUS.startOfMonth(kMar10)) << "the grid stays on the month shown";
  // Works on a copy, so that first.state stays as the first click left it for the second clicks
  // further down.
  auto hovering = first.state;
  hovering.hovered = kMar8;
  EXPECT_EQ(PeriodCalendar::previewInterval(hovering, std::nullopt, kMar11At10, kUS), (DateInterval{kMar8, kMar11}));
  hovering.hovered.reset();
  EXPECT_EQ(PeriodCalendar::previewInterval(hovering, std::nullopt, kMar11At10, kUS), (DateInterval{kMar10, kMar11}))
      << "leaving the grid shrinks the preview to the anchor";
  const auto second = PeriodCalendar::click(first.state, kMar8, std::nullopt, kMar11At10, kUS);
  EXPECT_EQ(second.period, (DateInterval{kMar8, kMar11}));
  EXPECT_FALSE(second.state.anchor);
  // The same two days clicked the other way round, 8th then 10th, must give the same period as
  // 10th then 8th.
  const auto other = PeriodCalendar::click(PeriodCalendar::click(idle, kMar8, std::nullopt, kMar11At10, kUS).state,
                                           kMar10, std::nullopt, kMar11At10, kUS);
  EXPECT_EQ(other.period, second.period);
  const auto same = PeriodCalendar::click(first.state, kMar10, std::nullopt, kMar11At10, kUS);
  EXPECT_EQ(same.period, (DateInterval{kMar10, kMar11}));

  // On 11 March the earliest day is 9 February, so the calendar can page back from March once and
  // then stops.
  const Date march = kUS.startOfMonth(kMar11At10), february = kUS.addingMonths(march, -1);
  EXPECT_TRUE(PeriodCalendar::canGoBack(march, kMar11At10, kUS));
  EXPECT_FALSE(PeriodCalendar::canGoForward(march, kMar11At10, kUS)) << "the current month";
  EXPECT_FALSE(PeriodCalendar::canGoBack(february, kMar11At10, kUS)) << "the month of the earliest day";
  EXPECT_EQ(PeriodCalendar::shownMonth({}, DateInterval{kMar8, kMar12}, kMar30At10, kUS), march);
}

TEST_F(RangePickerTest, SegmentsAndTheCustomPeriod) {
  using V = RangePicker::Values;
  // The fields are the range, the period and whether the calendar is open. A custom period leaves
  // the range as it was, here days7, so ending the period has a range to return to.
  const V preset{HistoryRange::days7, std::nullopt, false};
  const V custom{HistoryRange::days7, DateInterval{kMar8, kMar10}, true};
  EXPECT_EQ(RangePicker::selection(preset), HistoryRange::days7);
  EXPECT_EQ(RangePicker::selection(custom), std::nullopt) << "a period shows Custom whatever the range";
  struct Case {
    const char* name;
    V from;
    // An empty choice stands for the Custom segment; a value stands for the range segment pressed.
    std::optional<HistoryRange> choice;
    V to;
  };
  const Case cases[] = {
      {"Custom starts with today and opens the calendar",
       preset,
       std::nullopt,
       {HistoryRange::days7, DateInterval{kMar11, kMar12}, true}},
      {"Custom again changes nothing", custom, std::nullopt, custom},
      {"a range ends the period and closes the calendar",
       custom,
       HistoryRange::days7,
       {HistoryRange::days7, std::nullopt, false}},
      {"another range", preset, HistoryRange::hours4, {HistoryRange::hours4, std::nullopt, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(RangePicker::choose(c.from, c.choice, kMar11At10, kUS), c.to) << c.name;
  EXPECT_TRUE(RangePicker::acceptable({kMar8, kMar10}));
  // Start must lie strictly before end: both the reversed period and the empty one, whose ends are
  // equal, are turned down.
  EXPECT_FALSE(RangePicker::acceptable({kMar10, kMar8}));
  EXPECT_FALSE(RangePicker::acceptable({kMar10, kMar10}));
  EXPECT_EQ(RangePicker::segmentTitle(HistoryRange::days30, false), "30 Days");
  EXPECT_EQ(RangePicker::segmentTitle(HistoryRange::days30, true), "30d");
  // One day only, as the end is exclusive, so the label is a single date and not a span to the
  // 11th.
  EXPECT_EQ(RangePicker::periodLabel({kMar10, kMar11}, kUS), "Mar 10, 2026");
}

TEST_F(RangePickerTest, PickerWritesItsBindingsAndTheCalendarItsPeriod) {
  // The Observables are declared before the picker and so are destroyed after it, which matters
  // because the picker keeps working on them.
  Observable<HistoryRange> range{HistoryRange::hours24};
  Observable<std::optional<DateInterval>> period;
  RangePickerView picker(range, period, false);
  // Fixes today at 11 March; without it the days that can be clicked below would depend on the
  // date of the run.
  picker.setNow(kMar11At10);
  picker.resize(700, 40);
  picker.show();
  EXPECT_TRUE(picker.periodButton()->isHidden()) << "no period, no button";
  EXPECT_TRUE(picker.segments()[2]->isChecked());

  // Index 5 is the Custom segment and index 2 the 24-hour range. Custom sets a period at once,
  // before any day is clicked.
  picker.segments()[5]->click();
  ASSERT_TRUE(period.value());
  EXPECT_TRUE(picker.calendarShown());
  ASSERT_NE(picker.calendar(), nullptr);
  EXPECT_FALSE(picker.periodButton()->isHidden());
  const QString today = picker.periodButton()->text();

  // Two clicks in the calendar: the label follows while the calendar stays open.
  auto days = picker.calendar()->dayButtons();
  ASSERT_GE(days.size(), 11u);
  days[7]->click();  // the 8th
  // The buttons are fetched again after the first click instead of using the old pointers, so the
  // test does not rely on them surviving a change of state.
  days = picker.calendar()->dayButtons();
  days[9]->click();  // the 10th
  EXPECT_EQ(period.value(), (DateInterval{kMar8, kMar11}));
  EXPECT_TRUE(picker.calendarShown());
  EXPECT_NE(picker.periodButton()->text(), today);

  picker.periodButton()->click();
  EXPECT_FALSE(picker.calendarShown());
  EXPECT_EQ(picker.calendar(), nullptr);

  picker.segments()[2]->click();
  EXPECT_FALSE(period.value()) << "choosing the range in force still ends the period";
  EXPECT_EQ(range.value(), HistoryRange::hours24);

  // Written from outside, not through the picker: the picker watches the binding and clears a
  // reversed period before set returns, as the next line reads it straight away.
  period.set(DateInterval{kMar10, kMar8});
  EXPECT_FALSE(period.value()) << "a period ending before it starts is refused";
  picker.hide();
}

// The calendar's popup opens below the period button where the window has room for it, else above it,
// else as far in as it goes; never over the window's edges.
TEST_F(RangePickerTest, ThePopupOpensWithinItsBounds) {
  const QRect bounds(100, 50, 800, 560);
  const QSize popup(332, 360);
  struct Case {
    const char* name;
    QRect anchor;
    QPoint at;
  };
  // The bounds end at x 900 and y 610, and the gap is 4. Below the first anchor, 80 + 30 + 4 = 114
  // and the popup ends at 474. At y 500 it would end at 894, so it goes above: 500 - 4 - 360 =
  // 136. At y 300 neither fits, and the foot gives 610 - 360 = 250. On the right, 900 - 332 = 568.
  const Case cases[] = {
      {"room below", {120, 80, 140, 30}, {120, 114}},
      {"no room below: above", {120, 500, 140, 30}, {120, 136}},
      {"room neither below nor above: the bounds' foot", {120, 300, 140, 30}, {120, 250}},
      {"near the right edge: moved in", {800, 80, 140, 30}, {568, 114}},
      {"left of the bounds: moved in", {40, 80, 140, 30}, {100, 114}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RangePicker::popupPosition(c.anchor, popup, bounds, 4), c.at) << c.name;
    EXPECT_TRUE(bounds.contains(QRect(RangePicker::popupPosition(c.anchor, popup, bounds, 4), popup))) << c.name;
  }
  EXPECT_EQ(RangePicker::popupPosition({120, 80, 140, 30}, {900, 700}, bounds, 4), QPoint(100, 50))
      << "larger than the bounds: their top-left corner";
}

// A picker low in its window opens its calendar within the window and the screen's work area.
TEST_F(RangePickerTest, TheCalendarStaysWithinTheWindow) {
  Observable<HistoryRange> range{HistoryRange::hours24};
  Observable<std::optional<DateInterval>> period;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  // Pushes the picker down so far that a calendar opened below it without regard to the window
  // could run over its lower edge.
  column->addSpacing(260);
  auto* picker = new RangePickerView(range, period, false);
  column->addWidget(picker);
  column->addStretch(1);
  const QRect work = window.screen()->availableGeometry();
  // The size is also limited by the work area, so that on a small screen the window itself lies
  // inside it and both containment checks can hold.
  window.setGeometry(work.left() + 20, work.top() + 20, std::min(700, work.width() - 40),
                     std::min(480, work.height() - 40));
  window.show();
  picker->setNow(kMar11At10);
  picker->segments()[5]->click();
  ASSERT_TRUE(picker->calendarShown());
  auto* popup = picker->calendar()->window();
  ASSERT_NE(popup, &window);
  ASSERT_TRUE(popup->isVisible());
  // Both are top-level widgets, so their geometries are in the same screen coordinates and can be
  // compared directly.
  EXPECT_TRUE(window.geometry().contains(popup->geometry()))
      << "popup " << popup->geometry().y() << "+" << popup->height() << ", window " << window.geometry().y() << "+"
      << window.height();
  EXPECT_TRUE(work.contains(popup->geometry()));
  picker->periodButton()->click();
  window.hide();
}

// The compact form in the panel's narrow column shows every short title whole, in both languages
// ("7 Tage", never "7 T…").
TEST_F(RangePickerTest, TheCompactFormShowsItsTitlesWhole) {
  for (const char* language : {"en", "de"}) {
    // Set before the picker is made, so its titles are created in this language, and dropped at
    // the end of each round.
    const L10n::ScopedOverride inLanguage{std::string(language)};
    Observable<HistoryRange> range{HistoryRange::hours24};
    Observable<std::optional<DateInterval>> period;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picker = new RangePickerView(range, period, true);
    layout->addWidget(picker);
    column.setFixedWidth(256);  // the panel's half, less its card's margins
    column.show();
    // Lets the pending layout run; the segments' widths mean nothing before it.
    QApplication::processEvents();
    for (QAbstractButton* segment : picker->segments()) {
      if (segment->text().isEmpty()) continue;  // the calendar symbol
      EXPECT_GE(segment->width(), QFontMetrics(segment->font()).horizontalAdvance(segment->text()) + 8)
          << language << ": " << segment->text().toStdString();
    }
    EXPECT_LE(picker->segments().back()->geometry().right(), picker->width()) << language;
  }
}

TEST_F(RangePickerTest, CalendarIsUsableByKeyboard) {
  Observable<std::optional<DateInterval>> period;
  PeriodCalendarView calendar(period, kMar11At10, kUS);
  calendar.resize(300, 320);
  calendar.show();
  auto days = calendar.dayButtons();
  ASSERT_EQ(days.size(), 31u);
  EXPECT_FALSE(days[11]->isEnabled()) << "tomorrow";
  EXPECT_EQ(days[9]->accessibleName(), "Tuesday, March 10, 2026");
  // press sends its keys to the window's focus widget, so the starting day has to be focused
  // first.
  days[9]->setFocus();
  press(calendar, Qt::Key_Return);
  EXPECT_EQ(calendar.state().anchor, kMar10);
  // The arrow moves the hovered day and leaves the anchor on the 10th. Space then acts as the
  // second click on the 3rd, and the two are put in order: 3rd up to midnight of the 11th.
  press(calendar, Qt::Key_Up);  // a week back: the 3rd
  EXPECT_EQ(calendar.state().hovered, kMar10 - 7 * 86400);
  press(calendar, Qt::Key_Space);
  EXPECT_EQ(period.value(), (DateInterval{kMar10 - 7 * 86400, kMar11}));
  // Index 1 is "Yesterday", the 10th when today is the 11th.
  calendar.pickQuick(1);
  EXPECT_EQ(period.value(), (DateInterval{kMar10, kMar11}));
  EXPECT_TRUE(calendar.quickButtons()[1]->isChecked());
  calendar.hide();
}

}  // namespace
}  // namespace avrine::test_range_picker
