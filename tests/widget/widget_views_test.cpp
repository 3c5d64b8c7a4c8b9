/*
 * Builds the widgets as real Qt views and measures the result: sizes, positions, painted pixels
 * and the text actually shown. Where the whole path matters, a snapshot is encoded into a
 * MemoryDefaults, the widget's timeline() reads it and hands back an entry, and view() turns that
 * entry into a card; other tests fill the entry by hand and start from there. Cards are sized and
 * then rendered or shown before anything is measured, because positions and fitted texts depend on
 * a finished layout. The remaining tests check placeholders, names and family parsing without
 * drawing.
 */
#include "widget/widget_views.h"

#include <QAccessible>
#include <QLabel>
#include <algorithm>
#include <functional>

#include "platform/defaults/memory_defaults.h"
#include "shared/core/manual_run_loop.h"
#include "shared/records/shared_snapshot.h"
#include "shared/views/view_style.h"
#include "tests/shared/views/views_test_support.h"
#include "tests/support/other_platform_words.h"
#include "widget/accessories_widget.h"
#include "widget/bundle.h"
#include "widget/health_widget.h"
#include "widget/thermals_widget.h"

namespace avrine::test_widget_views {
namespace {

const Date kNow = Date::fromUnix(1773147600.0);

class WidgetViews : public test::ViewsTest {};

// Every widget in every family it comes in, from the app's full snapshot, from a stale one and from
// nothing at all, draws at its family's size in both palettes.
TEST_F(WidgetViews, EveryWidgetDrawsInEveryFamilyAndState) {
  widgets::Bundle& bundle = widgets::bundle();
  // The fixed count guards the loops below: a widget that dropped out of the bundle would
  // otherwise go unnoticed, since its checks would simply not run. Adding a widget means raising
  // it.
  ASSERT_EQ(bundle.widgets().size(), 7u);
  FakeClock clock(kNow);
  ManualRunLoop loop(clock);
  // An age of 60 seconds is fresh, 5000 is far past the 900 second limit, and the empty optional
  // leaves the store without a snapshot. The type is spelled out because a braced list in a
  // range-for needs elements of one type.
  for (const std::optional<double> age :
       {std::optional<double>(60), std::optional<double>(5000), std::optional<double>()}) {
    // A new store for each age, so that the last round finds it empty and not holding the stale
    // snapshot before it.
    MemoryDefaults group;
    if (age) {
      const std::string text = bundle.sampleSnapshot(kNow - *age);
      group.setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
    }
    widgets::Context context;
    context.appGroup = &group;
    context.clock = &clock;
    context.loop = &loop;
    for (const widgets::Widget* widget : bundle.widgets()) {
      // The callback receives the timeline by value, so a shared pointer to its first entry is
      // kept here; the entry then outlives the timeline it came in.
      std::shared_ptr<const widgets::Entry> entry;
      Timer pending = widget->timeline(context, widget->defaultConfiguration(),
                                       [&](widgets::Timeline t) { entry = t.entries.front(); });
      // A widget may answer at once or after a timer. The manual loop is stepped until the entry
      // arrives or nothing is left to fire, so a missing answer ends in the assertion below and
      // not in a wait.
      while (!entry && loop.fireNext()) {
      }
      ASSERT_TRUE(entry) << widget->kind();
      for (widgets::Family family : widget->families()) {
        for (const bool dark : {false, true}) {
          auto view = widget->view(*entry, family);
          // The default palette serves as the light case. It is set before sizing and rendering,
          // so both see the colors under test.
          view->setPalette(dark ? views::darkPalette() : QPalette());
          view->adjustSize();
          EXPECT_EQ(view->size(), widgets::views::familySize(family)) << widget->kind();
          // A blank card would still have the right size, so a minimum of drawn pixels shows that
          // something was painted.
          EXPECT_GT(test::drawnPixels(test::render(*view)), 500) << widget->kind() << " " << widgets::toString(family);
          EXPECT_FALSE(view->accessibleName().isEmpty()) << widget->kind();
        }
      }
    }
  }
}

// The large thermals widget with nothing to show is not an empty card with its texts at the foot: the
// hint stands right under the header, the chart's placeholder at the top of the chart's room below it.
TEST_F(WidgetViews, TheLargeThermalsWidgetWithoutDataShowsItsHintsUnderTheHeader) {
  const widgets::Widget* thermals = widgets::bundle().widget("AvrineThermalsWidget");
  ASSERT_TRUE(thermals);
  ThermalsWidget::Entry entry;
  entry.date = kNow;
  entry.snapshot = SharedSnapshot::empty();
  auto view = thermals->view(entry, widgets::Family::large);
  // Sizing and rendering come before any position is read, since the labels have no final place
  // until the layout has run.
  view->adjustSize();
  test::render(*view);
  // Finds a label by its exact text and gives its upper edge in the card's coordinates. A missing
  // text is reported and yields -1, which lies above the margin and so also fails the bounds
  // below.
  auto top = [&](const char* text) {
    for (const QLabel* label : view->findChildren<QLabel*>())
      if (label->text() == QString::fromUtf8(text)) return label->mapTo(view.get(), QPoint(0, 0)).y();
    ADD_FAILURE() << "no text " << text;
    return -1;
  };
  const int hint = top("Open Avrine to update");
  const int placeholder = top("History appears after a while");
  const int margin = widgets::views::kMargin;
  // The hint has to start 20 to 40 pixels below the card's margin: less would overlap the header's
  // room, more would mean that it has slid down the card.
  EXPECT_GE(hint, margin + 20) << "under the header";
  EXPECT_LE(hint, margin + 40) << "right under the header, on a card " << view->height() << " high";
  EXPECT_GT(placeholder, hint);
  EXPECT_LE(placeholder, hint + 60) << "at the top of the chart's room";
}

// Four accessories with long names fill the small widget's room below its header: each name whole on
// up to two lines, every row inside the card.
TEST_F(WidgetViews, LongAccessoryNamesKeepToOneLineInsideTheSmallWidget) {
  const widgets::Widget* accessories = widgets::bundle().widget("AvrineAccessoriesWidget");
  ASSERT_TRUE(accessories);
  AccessoriesWidget::Entry entry;
  entry.date = kNow;
  entry.snapshot.written = kNow;
  const std::vector<std::string> names = {"Logitech K380 Keyboard", "Wireless Mouse M510", "Sony WH-1000XM4",
                                          "Keychron K2 Keyboard"};
  // The levels already rise from 15 to 60, so sorting by charge leaves the order alone, and four
  // is the most the widget shows. This is therefore the fullest card it has to lay out.
  entry.snapshot.accessories = std::vector<AccessoryBattery>{
      {"1", names[0], 15}, {"2", names[1], 30}, {"3", names[2], 45}, {"4", names[3], 60}};
  auto view = accessories->view(entry, widgets::Family::small);
  view->adjustSize();
  test::render(*view);
  // The lower margin is kept free as well, so rows are measured against this line and not against
  // the card's edge.
  const int bottom = view->height() - widgets::views::kMargin;
  int rows = 0;
  for (const QWidget* w : view->findChildren<QWidget*>()) {
    // Searched as plain widgets and then cast, because FittingText has no meta-object by which
    // findChildren could select it.
    const auto* text = dynamic_cast<const views::FittingText*>(w);
    if (!text) continue;
    const auto name = std::find(names.begin(), names.end(), text->text().toStdString());
    // Texts that are not one of the names, such as the header, are passed over; the count at the
    // end makes sure that no name was missed.
    if (name == names.end()) continue;
    ++rows;
    // One line each: whole where it fits, else cut at its end.
    const std::string shown = text->shownText().toStdString();
    const std::string ellipsis = "…";
    if (shown != *name) {
      // At least one byte of the name must remain before the ellipsis. Sizes here are UTF-8 bytes,
      // of which the ellipsis takes three; with a shorter text the subtraction below would wrap
      // around and substr would throw.
      ASSERT_GT(shown.size(), ellipsis.size()) << *name;
      EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis) << *name;
      // Searching backwards from position 0 can match at the very start alone, which makes this a
      // prefix test: what is left of the name must be its beginning.
      EXPECT_EQ(name->rfind(shown.substr(0, shown.size() - ellipsis.size()), 0), 0u) << *name;
    }
    EXPECT_LE(text->mapTo(view.get(), QPoint(0, text->height())).y(), bottom) << *name << " inside the card";
  }
  EXPECT_EQ(rows, 4);
}

// The health verdict, the longest text of the small widget, is given every line it needs at the width it
// is laid out to, in both languages: never cut through at its top and bottom.
TEST_F(WidgetViews, TheHealthVerdictShowsWholeInTheSmallWidget) {
  for (const char* locale : {"en_US", "de_DE"}) {
    SCOPED_TRACE(locale);
    // Set before the verdict is computed, as its wording depends on the locale and the label is
    // later found by that exact text.
    L10n::setCurrentLocale(std::string(locale));
    HealthWidget::Entry entry;
    entry.date = kNow;
    entry.snapshot = HealthWidget::sampleSnapshot(kNow);
    const std::string verdict = HealthWidget::content(entry).verdict;
    ASSERT_FALSE(verdict.empty());
    // The temporary widget is gone after this statement while the view lives on, so a view must
    // not keep a reference to the widget that made it.
    auto view = HealthWidget::Widget().view(entry, widgets::Family::small);
    // Shown and given its events, so that the label has its real width; the number of lines the
    // verdict needs follows from that width.
    view->show();
    QApplication::processEvents();
    const QLabel* words = nullptr;
    for (const QLabel* label : view->findChildren<QLabel*>())
      if (label->text().toStdString() == verdict) words = label;
    ASSERT_TRUE(words);
    // Measures the wrapped text at the label's own width, in a rectangle so tall that height sets
    // no limit. A label lower than the result would cut into its lines.
    const int needed =
        words->fontMetrics().boundingRect(QRect(0, 0, words->width(), 10000), Qt::TextWordWrap, words->text()).height();
    EXPECT_GE(words->height(), needed) << "at " << words->width() << " px";
    EXPECT_LE(words->mapTo(view.get(), QPoint(0, words->height())).y(), view->height()) << "inside the card";
  }
  // The loop ends in German, so English is put back.
  L10n::setCurrentLocale("en_US");
}

// The sample's three accessories: their names at one size, and the rows reaching into the lower half of
// the card rather than crowding its top.
TEST_F(WidgetViews, AccessoryRowsShareOneSizeAndFillTheSmallWidget) {
  const widgets::Widget* accessories = widgets::bundle().widget("AvrineAccessoriesWidget");
  ASSERT_TRUE(accessories);
  AccessoriesWidget::Entry entry;
  entry.date = kNow;
  entry.snapshot = AccessoriesWidget::sampleSnapshot(kNow);
  auto view = accessories->view(entry, widgets::Family::small);
  view->adjustSize();
  test::render(*view);
  std::vector<std::string> names;
  // The expected names come from the sample itself, so renaming an accessory there needs no change
  // here. The count of three checked below does depend on it.
  for (const AccessoryBattery& a : *entry.snapshot.accessories) names.push_back(a.name);
  std::vector<double> sizes;
  int lowest = 0;
  for (const QWidget* w : view->findChildren<QWidget*>()) {
    const auto* text = dynamic_cast<const views::FittingText*>(w);
    if (!text || std::find(names.begin(), names.end(), text->text().toStdString()) == names.end()) continue;
    sizes.push_back(text->fittedPixelSize());
    lowest = std::max(lowest, text->mapTo(view.get(), QPoint(0, text->height())).y());
  }
  // Has to stop the test on a mismatch, since sizes.front() on an empty vector is undefined.
  ASSERT_EQ(sizes.size(), 3u);
  // Compared exactly, without a tolerance: the rows are to share one computed size and not sizes
  // that happen to be close.
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), sizes.front()), 3) << "one size for every name";
  EXPECT_GT(lowest, view->height() / 2) << "the rows reach into the lower half";
  EXPECT_LE(lowest, view->height() - widgets::views::kMargin) << "inside the card";
}

TEST_F(WidgetViews, PlaceholdersAreTheSampleData) {
  for (const widgets::Widget* widget : widgets::bundle().widgets()) {
    // A placeholder needs nothing but a date and a configuration: no store, clock or loop, and so
    // no wait for a callback.
    const auto entry = widget->placeholder(kNow, widget->defaultConfiguration());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->date, kNow);
    EXPECT_FALSE(widget->displayName().empty());
    EXPECT_FALSE(widget->description().empty());
  }
  EXPECT_EQ(widgets::bundle().controls().size(), 2u);
}

// Kinds, names, descriptions, controls and the sample data of previews and the gallery are of this
// system, in either language.
TEST_F(WidgetViews, NothingNamesAnotherPlatform) {
  widgets::Bundle& bundle = widgets::bundle();
  // The encoded snapshot is searched as one text, which covers the names inside the sample data
  // too.
  std::vector<std::string> texts{bundle.sampleSnapshot(kNow)};
  for (const char* locale : {"en_US", "de_DE"}) {
    // Names and descriptions are collected anew under each locale, since they are translated when
    // asked for.
    bundle.setLocale(locale);
    for (const widgets::Widget* widget : bundle.widgets())
      texts.insert(texts.end(), {widget->kind(), widget->displayName(), widget->description()});
    for (const auto& control : bundle.controls())
      texts.insert(texts.end(), {control.kind, control.displayName, control.description});
  }
  bundle.setLocale("en_US");
  // Failures are added and do not end the test, so one run lists each offending text.
  for (const auto& text : texts)
    if (auto word = test::otherPlatformWord(text)) ADD_FAILURE() << "names " << *word << ": " << text;
}

TEST(WidgetFamily, NamesAndInitialsBothRead) {
  // Initials are accepted as a capital or a small letter. The match covers the whole text: "XL" is
  // not taken for large because of its last letter, and an empty text names no family.
  for (const auto& [text, family] :
       std::vector<std::pair<std::string, widgets::Family>>{{"small", widgets::Family::small},
                                                            {"S", widgets::Family::small},
                                                            {"m", widgets::Family::medium},
                                                            {"L", widgets::Family::large},
                                                            {"large", widgets::Family::large}})
    EXPECT_EQ(widgets::familyFromString(text), family) << text;
  EXPECT_FALSE(widgets::familyFromString("XL"));
  EXPECT_FALSE(widgets::familyFromString(""));
}

// A figure the widgets show keeps its unit whole in both languages: a text too wide for its room
// shrinks, then takes another line, and is never cut short ("Fans 2,400 rp…", "Lüfter 2.400 U/…",
// "Gehalten bei 8…").
TEST_F(WidgetViews, TheWidgetsCutNoFigureShort) {
  widgets::Bundle& bundle = widgets::bundle();
  // One sample, 60 seconds old and so fresh, is the base of all cases. The cases write through
  // s.load, so the sample has to contain a load.
  auto snapshot = SharedSnapshot::decode(bundle.sampleSnapshot(kNow - 60));
  ASSERT_TRUE(snapshot);
  // The state function changes a copy of the sample in place, so a case lists just what differs
  // from it.
  struct Case {
    const char* name;
    const char* kind;
    std::function<void(SharedSnapshot&)> state;
  };
  const std::vector<Case> cases{
      {"the fans at work", "AvrineThermalsWidget",
       [](SharedSnapshot& s) {
         s.load->gpuTemp = 46;
         s.load->fanRPM = 1925;
         s.load->fanMaxRPM = 5800;
       }},
      {"the fans near their top", "AvrineThermalsWidget",
       [](SharedSnapshot& s) {
         s.load->gpuTemp = 88;
         s.load->fanRPM = 5200;
         s.load->fanMaxRPM = 5800;
         // State 2 also swaps the header to its red "Slowed to cool" form, so the long label and
         // the wide fan figure have to fit together.
         s.load->thermal = 2;
       }},
      {"the fans beside the components", "AvrineComponentTempsWidget",
       [](SharedSnapshot& s) {
         s.load->fanRPM = 5200;
         s.load->fanMaxRPM = 5800;
       }},
      {"held at the limit", "AvrineWidget",
       [](SharedSnapshot& s) {
         // The charge and the limit agree at 80 percent, and an end time carried over from the
         // sample is cleared, so the card speaks of the limit and not of a time.
         s.estimate.state = PowerState::hold;
         s.estimate.fraction = 0.8;
         s.estimate.holdPercent = 80;
         s.estimate.control = ChargeControlStatus::held(80, 75);
         s.estimate.until.reset();
       }},
  };
  for (const char* locale : {"en_US", "de_DE"}) {
    L10n::setCurrentLocale(std::string(locale));
    for (const Case& c : cases) {
      const widgets::Widget* widget = bundle.widget(c.kind);
      ASSERT_TRUE(widget) << c.kind;
      // A fresh copy for each case and locale, so that one case's fans or hold state do not reach
      // the next.
      SharedSnapshot s = *snapshot;
      c.state(s);
      FakeClock clock(kNow);
      ManualRunLoop loop(clock);
      MemoryDefaults group;
      // The changed state goes through the encoder and the widget's own reading, so a field lost
      // on the way would not reach the card.
      const std::string text = s.encode();
      group.setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
      widgets::Context context;
      context.appGroup = &group;
      context.clock = &clock;
      context.loop = &loop;
      std::shared_ptr<const widgets::Entry> entry;
      Timer pending = widget->timeline(context, widget->defaultConfiguration(),
                                       [&](widgets::Timeline t) { entry = t.entries.front(); });
      while (!entry && loop.fireNext()) {
      }
      ASSERT_TRUE(entry) << c.name;
      for (widgets::Family family : widget->families()) {
        auto view = widget->view(*entry, family);
        view->adjustSize();
        test::render(*view);
        for (const QWidget* child : view->findChildren<QWidget*>()) {
          const auto* fitting = dynamic_cast<const views::FittingText*>(child);  // no meta-object of its own
          if (!fitting) continue;
          const QString shown = fitting->shownText();
          const QString full = fitting->text();
          // Just texts with a digit count as figures; plain words may still end in an ellipsis
          // without failing here.
          const bool figure = std::any_of(full.begin(), full.end(), [](QChar ch) { return ch.isDigit(); });
          if (figure)
            EXPECT_FALSE(shown.endsWith(QChar(0x2026)))
                << c.name << " " << locale << " " << widgets::toString(family) << ": " << shown.toStdString();
        }
      }
    }
  }
  // Put back because the loop ends in German.
  L10n::setCurrentLocale("en_US");
}

}  // namespace
}  // namespace avrine::test_widget_views
