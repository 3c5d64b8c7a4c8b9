/*
 * Checks the pieces that pages are laid out from: cards, texts, tiles, the scrolling page column,
 * segments, symbols, panels and the adaptive grid. Some tests read geometry, some read palettes or
 * measured sizes, and others draw into an image and compare pixels. Widgets that are not shown
 * need their layout activated by hand before positions are read, while shown pages need the event
 * loop to run after each change. The drawing tests also check that something was painted, because
 * two blank pictures would agree as well.
 */
#include "shared/views/layout_pieces.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "shared/views/segmented.h"
#include "shared/views/symbols.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_layout_pieces {
namespace {

class LayoutPiecesTest : public test::ViewsTest {};

TEST_F(LayoutPiecesTest, CardHeaderOnlyWithATitle) {
  auto* bare = new QWidget;
  bare->setFixedHeight(40);
  Card untitled(std::nullopt, std::nullopt, bare);
  untitled.resize(300, untitled.sizeHint().height());
  // The card is not shown, so nothing else would place its content before the position is read.
  untitled.layout()->activate();
  EXPECT_EQ(bare->y(), Card::kPadding) << "content right below the inset, no gap for a header";
  EXPECT_EQ(untitled.titleText(), nullptr);

  auto* content = new QWidget;
  content->setFixedHeight(40);
  Card titled(QString("Last 8 hours"), std::nullopt, content);
  titled.resize(300, titled.sizeHint().height());
  titled.layout()->activate();
  ASSERT_NE(titled.titleText(), nullptr);
  // With a title the subtitle label exists even when no subtitle was given, and is only hidden;
  // without a title there is no title label at all.
  EXPECT_FALSE(titled.subtitleText()->isVisibleTo(&titled)) << "the title alone";
  // The header's own height comes on top of the inset and the gap, so the content has to start
  // below their sum.
  EXPECT_GT(content->y(), Card::kPadding + Card::kSpacing);
  EXPECT_GT(test::drawnPixels(test::render(titled)), 0);
}

// A disabled section dims every text alike: a secondary caption must not stay brighter than the
// primary title above it, and neither may vanish.
TEST_F(LayoutPiecesTest, DisabledTextsDimAlikeAtEveryLevel) {
  QWidget box;
  auto* title = new Text("Schedule", TextStyle::body, &box);
  auto* caption = new Text("Full by a set time", TextStyle::caption, &box);
  caption->setLevel(Level::secondary);
  auto* warning = new Text("Too hot", TextStyle::caption, &box);
  warning->setTint(Tint::orange);
  // Disabling the parent disables its children, so each text is dimmed without being told itself.
  box.setEnabled(false);
  for (Text* t : {title, caption, warning}) {
    SCOPED_TRACE(t->text().toStdString());
    const QColor on = t->palette().color(QPalette::Active, QPalette::WindowText);
    const QColor off = t->palette().color(QPalette::Disabled, QPalette::WindowText);
    // rgb() leaves the alpha out, so this compares the colour alone; the two checks below bound
    // the fade to between 0.3 and 0.6 of the enabled alpha.
    EXPECT_EQ(off.rgb(), on.rgb()) << "the same colour";
    EXPECT_LT(off.alphaF(), on.alphaF() * 0.6);
    EXPECT_GT(off.alphaF(), on.alphaF() * 0.3);
  }
  // The fade for being disabled comes on top of the level's own, so the order of title and caption
  // is kept.
  EXPECT_LT(caption->palette().color(QPalette::Disabled, QPalette::WindowText).alphaF(),
            title->palette().color(QPalette::Disabled, QPalette::WindowText).alphaF());
}

// A text built before it has a place keeps the level it was given, however often it is set: the
// widgets set a level and then a tint (none) on labels that are placed later.
TEST_F(LayoutPiecesTest, ALevelIsFadedOnceWhateverTheOrderOfSetting) {
  // The expected colour is worked out from the application's palette, not from the label's. A fade
  // applied to a colour that is already faded would multiply the alpha again and miss it.
  const QColor secondary = level(Level::secondary, QApplication::palette());
  QWidget box;
  auto* loose = new Text("about 2 h left");
  loose->setLevel(Level::secondary);
  loose->setTint(std::nullopt);
  loose->setLevel(Level::secondary);
  const QColor before = loose->palette().color(QPalette::WindowText);
  auto* column = new QVBoxLayout(&box);
  // Adding the label to the box's layout gives it a parent, and with that a new source for its
  // inherited palette; the level must come through this unchanged.
  column->addWidget(loose);
  EXPECT_EQ(before, secondary);
  EXPECT_EQ(loose->palette().color(QPalette::WindowText), secondary) << "placed, still one fade";
}

TEST_F(LayoutPiecesTest, TileKeepsItsHeightAndShrinksALongValue) {
  StatTile tile({"On battery today", "2 h 5 min", std::nullopt, "clock.fill", Tint::green});
  tile.resize(220, tile.sizeHint().height());
  EXPECT_GE(tile.minimumHeight(), StatTile::kMinimumHeight);
  // A missing detail hides its label and is also left out of the accessible name, with no trailing
  // comma.
  EXPECT_FALSE(tile.detailText()->isVisibleTo(&tile));
  EXPECT_EQ(tile.accessibleName(), "On battery today, 2 h 5 min");

  // The same tile is filled again, so the detail that was hidden has to return and the long value
  // has to shrink to the 220 pixels.
  tile.setData({"Longest on battery", "12345678901234567890 h 59 min", std::string("Tuesday 3 PM, 40% used"),
                "trophy.fill", Tint::purple});
  tile.resize(220, tile.sizeHint().height());
  tile.layout()->activate();
  auto* value = tile.valueText();
  const double full = 22;
  EXPECT_LT(value->fittedPixelSize(), full);
  // The floor is 22 * 0.7 = 15.4 pixels, however long the value is.
  EXPECT_GE(value->fittedPixelSize(), full * 0.7) << "never below 70 %";
  EXPECT_EQ(tile.accessibleName(), "Longest on battery, 12345678901234567890 h 59 min, Tuesday 3 PM, 40% used");
  EXPECT_GT(test::drawnPixels(test::render(tile)), 0);
}

TEST_F(LayoutPiecesTest, PageColumnIsCentredAndAtMostElevenHundredWide) {
  SectionScroll page;
  auto* child = new QWidget;
  child->setMinimumHeight(30);
  page.addWidget(child);
  page.resize(1600, 400);
  page.show();
  QApplication::processEvents();
  const QRect r(child->mapTo(page.widget(), QPoint(0, 0)), child->size());
  EXPECT_EQ(r.width(), SectionScroll::kMaximumWidth - 2 * SectionScroll::kPadding);
  // Whole-pixel halves of odd and even widths can differ by one, hence the small tolerance.
  EXPECT_NEAR(r.center().x(), page.viewport()->width() / 2, 2);
  // Below the maximum the column takes the viewport's width, less the padding on both sides.
  page.resize(600, 400);
  QApplication::processEvents();
  EXPECT_EQ(child->width(), page.viewport()->width() - 2 * SectionScroll::kPadding);
}

TEST_F(LayoutPiecesTest, PageColumnScrollsOnlyWhatDoesNotFit) {
  SectionScroll page;
  // The text's height depends on its width. A page that reckoned with the height at some narrower
  // width would come out too tall and show a scroll bar it does not need.
  auto* text = new Text(QString("A sentence that wraps. ").repeated(20));
  text->setWordWrap(true);
  page.addWidget(new Card(QString("Short"), std::nullopt, text));
  auto* grid = new AdaptiveGrid(190, 12);
  for (int i = 0; i < 3; ++i) grid->addWidget(new StatTile({"Title", "1 W", std::nullopt, "bolt.fill", Tint::orange}));
  page.addWidget(grid);
  page.resize(800, 600);
  page.show();
  QApplication::processEvents();
  EXPECT_FALSE(page.verticalScrollBar()->isVisible()) << "a short page has no scroll bar";
  auto* tall = new QWidget;
  tall->setFixedHeight(1500);
  page.addWidget(tall);
  QApplication::processEvents();
  // A second round lets layout changes set off by the first one settle before the height is read.
  QApplication::processEvents();
  EXPECT_GE(page.widget()->height(), 1500);
  EXPECT_TRUE(page.verticalScrollBar()->isVisible());
}

// The chosen segment must stand out from the others in both palettes: the accent behind it, not a
// shade of the track.
TEST_F(LayoutPiecesTest, ChosenSegmentStandsOutInLightAndDark) {
  for (const bool dark : {false, true}) {
    Segmented row(QStringLiteral("Range"));
    if (dark) row.setPalette(darkPalette());
    for (const char* title : {"4 Hours", "24 Hours", "7 Days"}) row.addSegment(QString::fromLatin1(title));
    row.setCurrent(1);
    row.resize(300, row.sizeHint().height());
    const QImage picture = test::render(row);
    // Samples 4 pixels in from the segment's left edge at half its height, to meet the background
    // and not the letters of the title.
    auto middle = [&](int index) {
      const QRect r = row.segments()[static_cast<std::size_t>(index)]->geometry();
      return QColor(picture.pixel(r.left() + 4, r.center().y()));
    };
    const QColor chosen = middle(1), other = middle(0);
    // The differences of the three channels are added up. A mere shade that is 40 away in each
    // channel gives 120 and fails the limit of 150.
    const int distance = std::abs(chosen.red() - other.red()) + std::abs(chosen.green() - other.green()) +
                         std::abs(chosen.blue() - other.blue());
    EXPECT_GT(distance, 150) << (dark ? "dark" : "light") << ": " << chosen.name().toStdString() << " against "
                             << other.name().toStdString();
    EXPECT_EQ(row.current(), 1);
    EXPECT_EQ(row.accessibleName(), "Range");
  }
}

TEST_F(LayoutPiecesTest, EverySymbolOfTheTableDrawsInTheColourAskedFor) {
  const auto all = symbols::names();
  // Without this an empty table would pass, as the loop would have nothing to check.
  ASSERT_GE(all.size(), 20u);
  for (const auto& name : all) {
    const QPixmap pm = symbols::pixmap(name, 16, QColor(255, 0, 0), 2);
    ASSERT_FALSE(pm.isNull()) << name;
    const QImage image = pm.toImage();
    // A size of 16 at scale 2 makes a picture 32 pixels wide.
    EXPECT_EQ(image.width(), 32) << name;
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Soft edge pixels count too: antialiasing may lower their alpha but must not change their
        // colour.
        if (c.alpha() > 0) {
          EXPECT_EQ(c.red(), 255) << name;
          EXPECT_EQ(c.green(), 0) << name;
          ++red;
        }
      }
    EXPECT_GT(red, 20) << name << " is drawn";
  }
  EXPECT_TRUE(symbols::pixmap("no.such.symbol", 16, Qt::black, 1).isNull());
}

// A panel on whole pixels is pieced together from a small drawing of it: it looks as one drawn whole,
// at every size and scale, in both palettes, up to the rounding of blending twice.
TEST_F(LayoutPiecesTest, APiecedPanelLooksAsOneDrawnWhole) {
  struct Case {
    const char* name;
    QRectF rect;
    int scale;
    bool dark;
    int tolerance;
  };
  // Pieced panels may differ by 2 in a channel. The last two cases fall back to drawing the panel
  // whole and must match exactly, so their tolerance is 0.
  const Case cases[] = {
      {"a tile", {0, 0, 244, 109}, 1, false, 2},
      {"a wide card, dark", {8, 4, 900, 310}, 1, true, 2},
      {"at twice the scale", {2, 2, 180, 96}, 2, false, 2},
      {"just above its corners", {0, 0, 27, 28}, 1, true, 2},
      {"smaller than its corners, drawn whole", {0, 0, 20, 20}, 1, false, 0},
      {"between pixels, drawn whole", {0.5, 0.5, 120, 60}, 1, false, 0},
  };
  for (const auto& c : cases) {
    const QPalette palette = c.dark ? darkPalette() : QApplication::palette();
    // The canvas reaches 4 units past the panel, so paint that strays beyond its right or bottom
    // edge is compared as well. The first case gives 248 by 113 pixels.
    const QSize size((c.rect.right() + 4) * c.scale, (c.rect.bottom() + 4) * c.scale);
    auto canvas = [&] {
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      image.fill(palette.color(QPalette::Window));
      return image;
    };
    QImage pieced = canvas();
    {
      // Antialiasing is not switched on here, unlike for the reference below: paintPanel has to
      // see to it itself. The inner block ends the painter before the image is read.
      QPainter p(&pieced);
      p.scale(c.scale, c.scale);
      paintPanel(p, c.rect, palette);
    }
    QImage whole = canvas();
    {
      QPainter p(&whole);
      p.scale(c.scale, c.scale);
      p.setRenderHint(QPainter::Antialiasing);
      // The outline is moved in by half the border's width, because a pen paints to both sides of
      // its path; the radius shrinks by the same amount, so the corners keep their centre.
      const double inset = metrics::borderWidth / 2;
      QPainterPath path;
      path.addRoundedRect(c.rect.adjusted(inset, inset, -inset, -inset), metrics::cornerRadius - inset,
                          metrics::cornerRadius - inset);
      p.fillPath(path, cardFill(palette));
      QColor border = separator(palette);
      border.setAlphaF(static_cast<float>(border.alphaF() * metrics::borderOpacity));
      p.setPen(QPen(border, metrics::borderWidth));
      p.drawPath(path);
    }
    int worst = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        const QRgb a = pieced.pixel(x, y), b = whole.pixel(x, y);
        worst = std::max(
            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, c.tolerance) << c.name;
    // Fill and border can be so close to the window's colour that the tolerance alone would let an
    // unpainted panel pass.
    EXPECT_NE(pieced, canvas()) << c.name << " is drawn";
  }
}

// A symbol asked for again is the drawing made the first time, and every colour gets its own.
TEST_F(LayoutPiecesTest, ASymbolAskedForAgainIsTheSameDrawingInItsOwnColour) {
  // Red comes again after blue, so a drawing kept without regard to its colour would be found out.
  // The last colour is the second at half opacity and needs a drawing of its own as well.
  const QColor colours[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(255, 0, 0), QColor(0, 0, 255, 128)};
  for (const QColor& colour : colours) {
    const QPixmap first = symbols::pixmap("bolt.fill", 16, colour, 1);
    ASSERT_FALSE(first.isNull());
    // Equal cache keys mean that both pixmaps share the same data, which equal pixels alone would
    // not show.
    EXPECT_EQ(symbols::pixmap("bolt.fill", 16, colour, 1).cacheKey(), first.cacheKey()) << colour.name().toStdString();
    EXPECT_EQ(symbols::pixmap("bolt.fill", 16, colour, 2).width(), 32) << "each scale its own";
    const QImage image = first.toImage();
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Faint pixels are skipped because dividing by a small alpha magnifies rounding: half a
        // step at alpha 100 becomes about 1.3 of 255, within the tolerance of 2, but at alpha 10
        // about 13. The limit has to stay under 128, or the translucent blue would have no pixels
        // left to count.
        if (c.alpha() < 100) continue;
        ++drawn;
        EXPECT_NEAR(c.red(), colour.red(), 2) << colour.name().toStdString();
        EXPECT_NEAR(c.blue(), colour.blue(), 2) << colour.name().toStdString();
      }
    EXPECT_GT(drawn, 10) << colour.name().toStdString();
  }
}

// A wrapping text keeps the heights it measured only while nothing they depend on changes.
TEST_F(LayoutPiecesTest, AWrappingTextIsMeasuredAnewAfterEachChange) {
  Text text(QStringLiteral("Each time the battery runs low it appears here, with the time it lasted."),
            TextStyle::callout);
  text.setWordWrap(true);
  // The changes add up, each applied to the text as the one before left it. As the same widths
  // were asked for in the round before, a height that was wrongly kept shows up as a difference.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"as built", [] {}},
      {"longer text", [&] { text.setText(text.text() + QStringLiteral(" And again, twice as long as before.")); }},
      {"larger style", [&] { text.setTextStyle(TextStyle::title2); }},
      {"a margin", [&] { text.setMargin(9); }},
      {"an indent", [&] { text.setIndent(14); }},
      {"contents margins", [&] { text.setContentsMargins(4, 10, 4, 10); }},
      {"rich text", [&] { text.setTextFormat(Qt::RichText); }},
      {"selectable", [&] { text.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
      {"no wrapping", [&] { text.setWordWrap(false); }},
  };
  for (const auto& [name, change] : changes) {
    change();
    // 120 comes twice with another width between, so the second answer may come from the kept
    // heights. The qualified call goes past Text's own version to QLabel's, which serves as the
    // reference.
    for (int width : {120, 240, 120, 480})
      EXPECT_EQ(text.heightForWidth(width), text.QLabel::heightForWidth(width)) << name << " at " << width;
  }
}

// Tiles fill every row alike where asked: four in 4, 2 or 1 columns, never 3 + 1; otherwise as many
// columns as fit.
TEST_F(LayoutPiecesTest, EvenRowsNeverLeaveOneTileAlone) {
  struct Case {
    int width, count;
    bool even;
    int columns;
  };
  // With a least width of 190 and gaps of 12, (width + 12) / 202 columns fit, rounded down: 632 /
  // 202 gives 3. Even rows then take the largest number up to that which divides the count, so 4
  // tiles get 2 columns and 6 keep 3. At 2000 wide 9 would fit, but 4 tiles fill one row of 4.
  // With no tiles there is nothing to divide and the 3 that fit stand.
  const std::vector<Case> cases{{830, 4, true, 4}, {620, 4, true, 2}, {420, 4, true, 2}, {200, 4, true, 1},
                                {620, 4, false, 3}, {620, 8, false, 3}, {620, 6, true, 3}, {2000, 4, true, 4},
                                {620, 0, true, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(AdaptiveGrid::columnsFor(c.width, 190, 12, c.count, c.even), c.columns)
        << c.width << " wide, " << c.count << (c.even ? " even" : "");
}

}  // namespace
}  // namespace avrine::views::test_layout_pieces
