/*
 * Checks how battery sessions become table rows, how they are filtered and counted, and how a page
 * lays the rows out. The first tests call static text functions on sessions built by one helper
 * and compare exact strings, in English and German. The page tests build a page, show it, hand it
 * a model through refresh and let pending events run before comparing positions. The current
 * locale is shared state, so a test that changes it also changes the texts of whatever runs next.
 * The picker's segments are addressed by index: all, battery, charging.
 */
#include "app/ui/window/sessions/sessions_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableWidget>

#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/segmented.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_sessions_view {
namespace {

using SessionsViewTest = test::ViewsTest;
using K = BatterySession::Kind;

// The instant is 08:00 UTC, so the start texts expected below hold only where the calendar works
// in a time zone one hour ahead of that.
const Date kMorning = Date::fromUnix(1773129600.0);  // Tue 10 Mar 2026, 09:00 in Berlin

// `from` and `to` are fractions of a full charge, 0.8 for 80%, and the end is worked out as `start
// + seconds`. Leaving out `watts` means the average is unknown, which the rows tell apart from a
// measured 0.0.
BatterySession session(K kind, double seconds, double from, double to, std::optional<double> watts = std::nullopt,
                       Date start = kMorning) {
  return {kind, start, start + seconds, from, to, watts};
}

TEST_F(SessionsViewTest, RowTexts) {
  struct Case {
    const char* name;
    BatterySession session;
    std::string charge, change, power, rate;
    views::Tint tint;
  };
  // Each case sits on a boundary. A gain of 0.3 points in 1200 seconds rounds to +0%, yet it makes
  // 0.9 an hour and so a rate of 1%. A rate needs at least 600 seconds: 5 points in a sixth of an
  // hour give 30% per hour, while 599 seconds give a dash. For halves, 12.5 becomes 13; rounding
  // to even would give 12.
  const Case cases[] = {
      {"on battery: the change from the unrounded fractions", session(K::battery, 7200, 0.804, 0.605, 8.26),
       "80% → 61%", "−20%", "8.3\u00a0W", "10% per hour", views::Tint::orange},
      {"charging keeps its plus when the change rounds to 0", session(K::charging, 1200, 0.800, 0.803, 0.0),
       "80% → 80%", "+0%", "0.0\u00a0W", "1% per hour", views::Tint::green},
      {"no average power", session(K::battery, 3600, 0.9, 0.8), "90% → 80%", "−10%", "—", "10% per hour",
       views::Tint::orange},
      {"599 seconds have no rate", session(K::battery, 599, 0.5, 0.45, 6.0), "50% → 45%", "−5%", "6.0\u00a0W", "—",
       views::Tint::orange},
      {"600 seconds have one", session(K::battery, 600, 0.5, 0.45, 6.0), "50% → 45%", "−5%", "6.0\u00a0W", "30% per hour",
       views::Tint::orange},
      {"halves round away from zero", session(K::charging, 3600, 0.125, 0.5), "13% → 50%", "+38%", "—", "38% per hour",
       views::Tint::green},
  };
  const cal::Calendar calendar("en_US");
  for (const auto& c : cases) {
    // Symbol, kind, start and duration are not compared here; the next test compares whole rows.
    const auto r = SessionsView::row(c.session, calendar);
    EXPECT_EQ(r.charge, c.charge) << c.name;
    EXPECT_EQ(r.change, c.change) << c.name;
    EXPECT_EQ(r.averagePower, c.power) << c.name;
    EXPECT_EQ(r.rate, c.rate) << c.name;
    EXPECT_EQ(r.tint, c.tint) << c.name;
  }
}

// Compares complete rows, so a field added to the row has to be added to these expectations as
// well. The charging session gains 60 points in 45 minutes, which is 80% per hour. German differs
// in more than words: a no-break space before the percent sign, a decimal comma and a 24-hour
// clock.
TEST_F(SessionsViewTest, RowTextsInBothLanguages) {
  const BatterySession battery = session(K::battery, 2 * 3600 + 5 * 60, 0.804, 0.605, 8.26);
  const BatterySession charging = session(K::charging, 45 * 60, 0.2, 0.8, 31.0);
  struct Case {
    std::string locale;
    SessionsView::Row battery, charging;
  };
  const Case cases[] = {
      {"en_US",
       {"battery.50percent", views::Tint::orange, "On battery", "Tue, Mar 10, 9:00 AM", "2\u00a0h\u00a05\u00a0min", "80% → 61%",
        "−20%", "8.3\u00a0W", "10% per hour"},
       {"bolt.fill", views::Tint::green, "Charging", "Tue, Mar 10, 9:00 AM", "45\u00a0min", "20% → 80%", "+60%", "31.0\u00a0W",
        "80% per hour"}},
      {"de_DE",
       {"battery.50percent", views::Tint::orange, "Im Akkubetrieb", "Di., 10. März, 09:00", "2\u00a0Std.\u00a05\u00a0Min.",
        "80\u00a0% → 61\u00a0%", "−20\u00a0%", "8,3\u00a0W", "10\u00a0% pro Stunde"},
       {"bolt.fill", views::Tint::green, "Laden", "Di., 10. März, 09:00", "45\u00a0Min.", "20\u00a0% → 80\u00a0%", "+60\u00a0%",
        "31,0\u00a0W", "80\u00a0% pro Stunde"}},
  };
  for (const auto& c : cases) {
    // The words follow the current locale while the calendar is given its own, so both are set
    // from the same case; otherwise a row could mix two languages.
    L10n::setCurrentLocale(c.locale);
    const cal::Calendar calendar(c.locale);
    EXPECT_EQ(SessionsView::row(battery, calendar), c.battery) << c.locale;
    EXPECT_EQ(SessionsView::row(charging, calendar), c.charging) << c.locale;
  }
}

// The sessions are listed newest first and have distinct starts, so comparing the starts shows
// both which sessions passed the filter and that their order was kept. An empty filter means all
// of them. One session takes the singular, "1 session".
TEST_F(SessionsViewTest, FilterKeepsTheModelsOrderAndTheCountFollowsIt) {
  const std::vector<BatterySession> sessions = {session(K::charging, 1800, 0.3, 0.9, 30.0, kMorning + 7200),
                                                session(K::battery, 3600, 0.8, 0.3, 9.0, kMorning),
                                                session(K::battery, 1800, 0.9, 0.8, 7.0, kMorning - 7200)};
  struct Case {
    SessionsView::Filter filter;
    std::string title;
    std::vector<Date> starts;
    std::string count;
  };
  const Case cases[] = {
      {std::nullopt, "All", {kMorning + 7200, kMorning, kMorning - 7200}, "Last 30 days · 3 sessions"},
      {K::battery, "On battery", {kMorning, kMorning - 7200}, "Last 30 days · 2 sessions"},
      {K::charging, "Charging", {kMorning + 7200}, "Last 30 days · 1 session"},
  };
  for (const auto& c : cases) {
    std::vector<Date> starts;
    for (const auto& s : SessionsView::filtered(sessions, c.filter)) starts.push_back(s.start);
    EXPECT_EQ(starts, c.starts) << c.title;
    EXPECT_EQ(SessionsView::filterTitle(c.filter), c.title);
    EXPECT_EQ(SessionsView::countText(starts.size()), c.count);
  }
}

// On a wide screen the table keeps the other pages' content width, centred, and its figures stand
// right-aligned under right-aligned titles so that their digits line up.
TEST_F(SessionsViewTest, TableKeepsTheContentWidthWithItsFiguresRightAligned) {
  SessionsPage page;
  page.resize(1700, 800);
  page.show();
  PageData data;
  data.model.sessions = {session(K::battery, 3600, 0.8, 0.3, 30.7, kMorning),
                         session(K::battery, 1800, 0.9, 0.8, 7.7, kMorning - 7200)};
  // The second argument is the present moment, here a day after the latest session began, so the
  // result does not depend on when the test runs.
  page.refresh(data, kMorning + 86400);
  QCoreApplication::processEvents();
  const QWidget* cardWidget = page.table()->parentWidget();
  const QRect card(cardWidget->mapTo(&page, QPoint(0, 0)), cardWidget->size());
  // The 40 is the column's margin of 20 pixels on the left plus 20 on the right.
  EXPECT_LE(card.width() + 40, views::SectionScroll::kMaximumWidth) << "the column's margins included";
  EXPECT_NEAR(card.center().x(), page.width() / 2, 2) << "centred in the page";
  EXPECT_NEAR(page.picker()->mapTo(&page, QPoint(0, 0)).x(), card.left(), 1) << "the filter over the card";
  // An item's alignment also carries vertical flags, so only the horizontal part is kept for the
  // comparison.
  const auto horizontal = [](int alignment) { return alignment & Qt::AlignHorizontal_Mask; };
  // Columns 0 and 1 are the symbol and the start; the figures begin at 2 with the duration.
  for (int column = 2; column < page.table()->columnCount(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(horizontal(page.table()->item(0, column)->textAlignment()), Qt::AlignRight);
    EXPECT_EQ(horizontal(page.table()->horizontalHeaderItem(column)->textAlignment()), Qt::AlignRight);
  }
  EXPECT_NE(horizontal(page.table()->item(0, 1)->textAlignment()), Qt::AlignRight) << "dates stay left";

  // Each column as wide as its texts, the room left shared out evenly before the figures: the start
  // stands no further from the duration than any figure from the one before it.
  const QAbstractItemView* table = page.table();  // where measuring a column is public
  const QHeaderView* header = page.table()->horizontalHeader();
  // Room is what a column has beyond its widest cell or title. The loop starts at column 1, so
  // `room[c]` belongs to column `c + 1`: `room[0]` is the start and `room[1]` the duration.
  std::vector<int> room;
  for (int column = 1; column < page.table()->columnCount(); ++column)
    room.push_back(header->sectionSize(column) -
                   std::max(table->sizeHintForColumn(column), header->sectionSizeHint(column)));
  // Stops the test before the fixed indexes below could run past the end.
  ASSERT_EQ(room.size(), 6u);
  for (std::size_t c = 2; c < room.size(); ++c) EXPECT_EQ(room[c], room[1]) << "column " << c + 1;
  EXPECT_GT(room[1], 16) << "the wide page's room lies between the columns";
  // Five columns share the spare width in whole pixels, so dividing it leaves a remainder of 0 to
  // 4, and that is the most the start may gain.
  EXPECT_LT(room[0], 5) << "the start takes no more than what does not share out evenly";
}

TEST_F(SessionsViewTest, PageShowsTheTableOrTheEmptyStateUnderTheHeader) {
  SessionsPage page;
  page.resize(900, 600);
  // A widget counts as visible only once its ancestors are shown, so the visibility checks below
  // need the page shown first.
  page.show();
  EXPECT_EQ(page.filter(), std::nullopt) << "a new page shows every session";
  EXPECT_TRUE(page.emptyState()->isVisible()) << "before the model's first load";
  EXPECT_EQ(page.count()->text(), "Last 30 days · 0 sessions");

  PageData data;
  data.model.sessions = {session(K::battery, 3600, 0.8, 0.3, 9.0, kMorning),
                         session(K::battery, 1800, 0.9, 0.8, 7.0, kMorning - 7200)};
  page.refresh(data, kMorning + 86400);
  EXPECT_TRUE(page.table()->isVisible());
  EXPECT_FALSE(page.emptyState()->isVisible());
  ASSERT_EQ(page.table()->rowCount(), 2);
  EXPECT_EQ(page.table()->item(0, 2)->text(), "1\u00a0h");
  // The first column shows a symbol, so the kind in words is carried for screen readers by the
  // accessible text.
  EXPECT_EQ(page.table()->item(0, 0)->data(Qt::AccessibleTextRole).toString(), "On battery");
  EXPECT_EQ(page.table()->horizontalHeaderItem(1)->text(), "Started");
  EXPECT_EQ(page.table()->horizontalHeader()->sectionSize(0), 24);
  EXPECT_GT(test::drawnPixels(test::render(page)), 0);

  // "Charging" with no charging session: the empty state, while the picker and a count of 0 stay.
  page.picker()->segments()[2]->click();
  EXPECT_EQ(page.filter(), K::charging);
  EXPECT_TRUE(page.emptyState()->isVisible());
  EXPECT_FALSE(page.table()->isVisible());
  EXPECT_TRUE(page.picker()->isVisible());
  EXPECT_EQ(page.count()->text(), "Last 30 days · 0 sessions");
  EXPECT_EQ(page.emptyState()->titleText()->text(), "No sessions yet");

  // Going back to a filter that has sessions must bring the rows back without another refresh.
  page.picker()->segments()[1]->click();
  EXPECT_EQ(page.table()->rowCount(), 2);
  EXPECT_EQ(page.picker()->current(), 1);
}

TEST_F(SessionsViewTest, TheFilterTheTableAndItsHeaderKeepThePagesMargin) {
  SessionsPage page;
  page.resize(900, 600);
  page.show();
  PageData data;
  data.model.sessions = {session(K::battery, 3600, 0.8, 0.3, 9.0)};
  page.refresh(data, kMorning + 86400);
  QCoreApplication::processEvents();
  // Maps a widget's rectangle into page coordinates, because the widgets have different parents.
  // `QRect::right()` is the last pixel inside, hence the `- 1` in the checks below: on a page 900
  // wide, a card ending at pixel 879 leaves 900 - 1 - 879 = 20.
  const auto rect = [&page](const QWidget* w) { return QRect(w->mapTo(&page, QPoint(0, 0)), w->size()); };
  // The table stands in a card, the card where the other pages' cards stand.
  const QRect picker = rect(page.picker()), card = rect(page.table()->parentWidget());
  const QRect header = rect(page.table()->horizontalHeader());
  EXPECT_EQ(picker.left(), 20);
  EXPECT_EQ(picker.top(), 20);
  EXPECT_EQ(card.left(), picker.left());
  EXPECT_EQ(header.left(), card.left()) << "the rows run from edge to edge of the card";
  EXPECT_EQ(page.width() - 1 - card.right(), 20);
  EXPECT_EQ(page.width() - 1 - rect(page.count()).right(), 20);
  EXPECT_EQ(page.height() - 1 - card.bottom(), 20);

  page.picker()->segments()[2]->click();  // no charging session: the empty state in the same frame
  QCoreApplication::processEvents();
  const QRect empty = rect(page.emptyState());
  EXPECT_EQ(empty.left(), 20);
  EXPECT_EQ(page.width() - 1 - empty.right(), 20);
}

// At every width the window gives the page, from its least width with the sidebar at its widest, every
// column shows whole in both languages and nothing hides behind a horizontal scroll bar; only there may
// the starts be cut short, never wrapped. At the default window's page width every text keeps to one line.
TEST_F(SessionsViewTest, EveryColumnFitsAtTheWindowsPageWidth) {
  struct Case {
    const char* locale;
    int width;
    bool oneLine;
  };
  // The same three widths run in both languages. At 810 pixels no line break is allowed in a title
  // or a cell; at 579 and 629 texts may take two lines.
  const Case cases[] = {{"en_US", 579, false}, {"de_DE", 579, false}, {"en_US", 629, false},
                        {"de_DE", 629, false}, {"en_US", 810, true},  {"de_DE", 810, true}};
  // The durations give up their one line before the starts do.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " at " + std::to_string(c.width));
    L10n::setCurrentLocale(c.locale);
    SessionsPage page;
    page.resize(c.width, 600);
    page.show();
    PageData data;
    // Enough rows for the vertical scroll bar to take its share of the width; the longest texts.
    for (int day = 0; day < 30; ++day)
      data.model.sessions.push_back(session(day % 2 ? K::charging : K::battery, 16 * 3600 + 58 * 60, 1.0, 0.0, 10.1,
                                            kMorning - day * 86400.0 + 3 * 3600));
    page.refresh(data, kMorning + 86400);
    QCoreApplication::processEvents();
    QTableWidget* table = page.table();
    // A maximum of 0 means there is nothing to scroll to sideways.
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics metrics = table->fontMetrics();
    // The titles are measured with the header's own font, which may differ from that of the cells.
    const QFontMetrics titleMetrics = table->horizontalHeader()->fontMetrics();
    bool wrapped = false;
    // Column 0 holds the symbol and has no text to measure.
    for (int column = 1; column < table->columnCount(); ++column) {
      int widest = 0;
      for (int row = 0; row < table->rowCount(); ++row) {
        const QString text = table->item(row, column)->text();
        wrapped |= text.contains('\n');
        // A text broken over two lines needs only the width of its longer line, so the lines are
        // measured one by one.
        for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
      }
      const QString title = table->horizontalHeaderItem(column)->text();
      wrapped |= title.contains('\n');
      for (const QString& line : title.split('\n')) widest = std::max(widest, titleMetrics.horizontalAdvance(line));
      // Only the start gives way, and only on the narrowest page: cut short, whole in its tooltip.
      const bool cut = table->horizontalHeader()->sectionSize(column) <= widest;
      if (column == 1 && cut) {
        EXPECT_EQ(c.width, 579);
        for (int row = 0; row < table->rowCount(); ++row)
          EXPECT_EQ(table->item(row, column)->toolTip(), table->item(row, column)->text()) << "row " << row;
      } else {
        EXPECT_FALSE(cut) << "column " << column << " is cut";
      }
      EXPECT_EQ(table->horizontalHeaderItem(column)->data(Qt::AccessibleTextRole).toString().toStdString(),
                SessionsView::columnTitles()[static_cast<std::size_t>(column)])
          << "read out on one line";
    }
    if (c.oneLine) {
      EXPECT_FALSE(wrapped);
    }
    // A date never parts from its time.
    for (int row = 0; row < table->rowCount(); ++row) {
      EXPECT_FALSE(table->item(row, 1)->text().contains('\n')) << "row " << row << ": a date over two lines";
      // Two lines in the duration cell mean one `\n`, so the row must be at least twice the font's
      // height.
      EXPECT_GE(table->rowHeight(row), (table->item(row, 2)->text().count('\n') + 1) * metrics.height())
          << "a duration over two lines shows both";
    }
    // The right edge of the last column, compared with the viewport, whose width already leaves
    // out the vertical scroll bar.
    const int columnsEnd = table->horizontalHeader()->sectionPosition(table->columnCount() - 1) +
                           table->horizontalHeader()->sectionSize(table->columnCount() - 1);
    EXPECT_LE(columnsEnd, table->viewport()->width());
  }
  // Puts English back for the tests that run later in the same process.
  L10n::setCurrentLocale("en_US");
}

// "a bb ccc dddd" could split into lines of 4 and 8 characters or of 8 and 4; the later space is
// taken, so the longer line comes first. In a duration the break replaces the space after the
// hours' unit. A text with minutes alone has just the space between figure and unit, so it stays
// whole.
TEST_F(SessionsViewTest, TitlesBreakAtTheSpaceNearestTheirMiddleAndDurationsAfterTheirHours) {
  const std::pair<const char*, const char*> rows[] = {
      {"Average power", "Average\npower"},
      {"Mittlere Leistung", "Mittlere\nLeistung"},
      {"Rate", "Rate"},
      {"a bb ccc dddd", "a bb ccc\ndddd"},
      {"", ""},
  };
  for (const auto& [title, expected] : rows) EXPECT_EQ(SessionsView::twoLineTitle(title), expected) << title;
  EXPECT_EQ(SessionsView::twoLineDuration("16\u00a0Std.\u00a058\u00a0Min."), "16\u00a0Std.\n58\u00a0Min.");
  EXPECT_EQ(SessionsView::twoLineDuration("45\u00a0Min."), "45\u00a0Min.");
  EXPECT_EQ(SessionsView::twoLineDuration("2\u00a0h\u00a05\u00a0min"), "2\u00a0h\n5\u00a0min");
  EXPECT_EQ(SessionsView::twoLineDuration("45\u00a0min"), "45\u00a0min") << "a figure stays with its unit";
  EXPECT_EQ(SessionsView::twoLineDuration("2 h 5 min"), "2 h\n5 min") << "plain spaces break the same way";
}

TEST_F(SessionsViewTest, PickerMovesWithTheArrowKeys) {
  SessionsPage page;
  page.show();
  QAbstractButton* all = page.picker()->segments()[0];
  all->setFocus();
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  // The event is sent straight to the button and handled before the call returns, so the filter
  // can be checked on the next line.
  QCoreApplication::sendEvent(all, &right);
  EXPECT_EQ(page.filter(), K::battery);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QCoreApplication::sendEvent(page.picker()->segments()[1], &left);
  // At the first segment a further press to the left must not wrap round to the last one.
  QCoreApplication::sendEvent(page.picker()->segments()[0], &left);
  EXPECT_EQ(page.filter(), std::nullopt) << "the first segment stays chosen at the left end";
}

}  // namespace
}  // namespace avrine::test_sessions_view
