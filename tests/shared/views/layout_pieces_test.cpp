#include "shared/views/layout_pieces.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "shared/views/segmented.h"
#include "shared/views/symbols.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::views {
namespace {

class LayoutPiecesTest : public test::ViewsTest {};

TEST_F(LayoutPiecesTest, CardHeaderOnlyWithATitle) {
  auto* bare = new QWidget;
  bare->setFixedHeight(40);
  Card untitled(std::nullopt, std::nullopt, bare);
  untitled.resize(300, untitled.sizeHint().height());
  untitled.layout()->activate();
  EXPECT_EQ(bare->y(), Card::kPadding) << "content right below the inset, no gap for a header";
  EXPECT_EQ(untitled.titleText(), nullptr);

  auto* content = new QWidget;
  content->setFixedHeight(40);
  Card titled(QString("Last 8 hours"), std::nullopt, content);
  titled.resize(300, titled.sizeHint().height());
  titled.layout()->activate();
  ASSERT_NE(titled.titleText(), nullptr);
  EXPECT_FALSE(titled.subtitleText()->isVisibleTo(&titled)) << "the title alone";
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
  box.setEnabled(false);
  for (Text* t : {title, caption, warning}) {
    SCOPED_TRACE(t->text().toStdString());
    const QColor on = t->palette().color(QPalette::Active, QPalette::WindowText);
    const QColor off = t->palette().color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_EQ(off.rgb(), on.rgb()) << "the same colour";
    EXPECT_LT(off.alphaF(), on.alphaF() * 0.6);
    EXPECT_GT(off.alphaF(), on.alphaF() * 0.3);
  }
  EXPECT_LT(caption->palette().color(QPalette::Disabled, QPalette::WindowText).alphaF(),
            title->palette().color(QPalette::Disabled, QPalette::WindowText).alphaF());
}

// A text built before it has a place keeps the level it was given, however often it is set: the
// widgets set a level and then a tint (none) on labels that are placed later.
TEST_F(LayoutPiecesTest, ALevelIsFadedOnceWhateverTheOrderOfSetting) {
  const QColor secondary = level(Level::secondary, QApplication::palette());
  QWidget box;
  auto* loose = new Text("about 2 h left");
  loose->setLevel(Level::secondary);
  loose->setTint(std::nullopt);
  loose->setLevel(Level::secondary);
  const QColor before = loose->palette().color(QPalette::WindowText);
  auto* column = new QVBoxLayout(&box);
  column->addWidget(loose);
  EXPECT_EQ(before, secondary);
  EXPECT_EQ(loose->palette().color(QPalette::WindowText), secondary) << "placed, still one fade";
}

TEST_F(LayoutPiecesTest, TileKeepsItsHeightAndShrinksALongValue) {
  StatTile tile({"On battery today", "2 h 5 min", std::nullopt, "clock.fill", Tint::green});
  tile.resize(220, tile.sizeHint().height());
  EXPECT_GE(tile.minimumHeight(), StatTile::kMinimumHeight);
  EXPECT_FALSE(tile.detailText()->isVisibleTo(&tile));
  EXPECT_EQ(tile.accessibleName(), "On battery today, 2 h 5 min");

  tile.setData({"Longest on battery", "12345678901234567890 h 59 min", std::string("Tuesday 3 PM, 40% used"),
                "trophy.fill", Tint::purple});
  tile.resize(220, tile.sizeHint().height());
  tile.layout()->activate();
  auto* value = tile.valueText();
  const double full = 22;
  EXPECT_LT(value->fittedPixelSize(), full);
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
  EXPECT_NEAR(r.center().x(), page.viewport()->width() / 2, 2);
  page.resize(600, 400);
  QApplication::processEvents();
  EXPECT_EQ(child->width(), page.viewport()->width() - 2 * SectionScroll::kPadding);
}

TEST_F(LayoutPiecesTest, PageColumnScrollsOnlyWhatDoesNotFit) {
  SectionScroll page;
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
    auto middle = [&](int index) {
      const QRect r = row.segments()[static_cast<std::size_t>(index)]->geometry();
      return QColor(picture.pixel(r.left() + 4, r.center().y()));
    };
    const QColor chosen = middle(1), other = middle(0);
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
  ASSERT_GE(all.size(), 20u);
  for (const auto& name : all) {
    const QPixmap pm = symbols::pixmap(name, 16, QColor(255, 0, 0), 2);
    ASSERT_FALSE(pm.isNull()) << name;
    const QImage image = pm.toImage();
    EXPECT_EQ(image.width(), 32) << name;
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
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

}  // namespace
}  // namespace avrine::views
