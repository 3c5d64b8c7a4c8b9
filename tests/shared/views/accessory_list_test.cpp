#include "shared/views/accessory_list.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <cmath>
#include <limits>
#include <vector>

#include "shared/texts/phrases.h"
#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_accessory_list {
namespace {

class AccessoryListTest : public test::ViewsTest {};

TEST_F(AccessoryListTest, RowsFollowTheirForm) {
  EXPECT_EQ(accessoryRowStyle(true), (AccessoryRowStyle{10, 5, TextStyle::callout, 16, 0.75, 4, false, 0, 1}));
  EXPECT_EQ(accessoryRowStyle(false), (AccessoryRowStyle{6, 8, TextStyle::callout, 20, 1, 8, true, 36, 1}));
}

TEST_F(AccessoryListTest, TheLevelBarFillsItsFractionAndAtLeastThree) {
  const std::pair<double, double> rows[] = {
      {0.01, 3},  {0, 3},  {0.5, 20}, {1, 40}, {1.5, 40}, {-0.2, 3}, {std::numeric_limits<double>::quiet_NaN(), 3},
      {0.08, 3.2},
  };
  for (const auto& [fraction, width] : rows) EXPECT_DOUBLE_EQ(levelBarFillWidth(40, fraction), width) << fraction;
}

// The percents stand in one column at the trailing edge, at least 36 wide in the regular form, their
// digits of equal width; a long name shrinks to three quarters of its size in the compact form only, and
// every other name with it: the rows keep one size.
TEST_F(AccessoryListTest, PercentsLineUpAndCompactNamesShrink) {
  const std::vector<AccessoryBattery> accessories = {
      {"a", "Keyboard", 100}, {"b", "Mouse", 11}, {"c", "Headphones", 88}, {"d", "A very long accessory name", 20}};
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "regular");
    AccessoryList list(accessories, compact);
    list.resize(compact ? 150 : 260, list.sizeHint().height());
    list.show();
    QApplication::processEvents();
    const auto percents = list.findChildren<QWidget*>(QStringLiteral("percent"));
    ASSERT_EQ(percents.size(), 4);
    const int right = percents[0]->geometry().right();
    for (QWidget* p : percents) {
      EXPECT_EQ(p->mapTo(&list, QPoint(p->width() - 1, 0)).x(), list.width() - 1) << "at the trailing edge";
      EXPECT_EQ(p->geometry().right(), right);
      if (!compact) {
        EXPECT_GE(p->width(), 36);
      }
    }
    EXPECT_EQ(percents[1]->sizeHint(), percents[2]->sizeHint()) << "11% and 88% take the same width";

    std::vector<FittingText*> names;
    for (QWidget* w : list.findChildren<QWidget*>())
      if (auto* name = dynamic_cast<FittingText*>(w)) names.push_back(name);
    ASSERT_EQ(names.size(), 4);
    const double scale = names[3]->fittedPixelSize() / textFont(accessoryRowStyle(compact).textStyle).pixelSize();
    EXPECT_NEAR(scale, compact ? 0.75 : 1.0, 1e-9) << "the long name";
    for (const FittingText* name : names)
      EXPECT_EQ(name->fittedPixelSize(), names[3]->fittedPixelSize()) << name->text().toStdString();
    EXPECT_GT(test::drawnPixels(test::render(list)), 0);
  }
}

// In both forms a name keeps to one line: too long even at its smallest size (three quarters in the compact
// form), it is cut with an ellipsis; a name that fits is shown whole.
TEST_F(AccessoryListTest, NamesTooLongForOneLineAreCutOnThatLineInBothForms) {
  const QString twoLines = QStringLiteral("Bluetooth Headphones");
  const QString tooLong = QStringLiteral("An accessory whose name is far too long for two lines of a small widget");
  const std::vector<AccessoryBattery> accessories = {
      {"a", "Mouse", 40}, {"b", twoLines.toStdString(), 15}, {"c", tooLong.toStdString(), 60}};
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "regular");
    AccessoryList list(accessories, compact);
    const int width = compact ? 138 : 260;  // the small widget's room inside its margins; the panel's
    list.resize(width, list.heightForWidth(width));
    list.show();
    QApplication::processEvents();
    std::vector<FittingText*> names;
    for (QWidget* w : list.findChildren<QWidget*>())
      if (auto* name = dynamic_cast<FittingText*>(w)) names.push_back(name);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0]->lines(names[0]->width()), QStringList{QStringLiteral("Mouse")});
    for (FittingText* name : {names[1], names[2]}) {
      const QStringList lines = name->lines(name->width());
      ASSERT_EQ(lines.size(), 1);
      EXPECT_TRUE(lines.front().endsWith(QChar(0x2026))) << lines.front().toStdString();
      EXPECT_EQ(name->height(), names[0]->height()) << "its row is one line high";
    }
    EXPECT_GT(test::drawnPixels(test::render(list)), 0);
  }
}

// A row is one element for assistive technology, "name, percent"; nothing inside it is read on its own.
TEST_F(AccessoryListTest, ARowIsOneAccessibilityElement) {
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "regular");
    AccessoryList list({{"a", "Keyboard", 100}, {"b", "Mouse", 11}}, compact);
    list.resize(260, list.sizeHint().height());
    list.show();
    QApplication::processEvents();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 2);
    const std::pair<const char*, std::int64_t> rows[] = {{"Keyboard", 100}, {"Mouse", 11}};
    for (int i = 0; i < 2; ++i) {
      QAccessibleInterface* row = root->child(i);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->childCount(), 0);
      EXPECT_EQ(row->text(QAccessible::Name).toStdString(),
                Phrases::accessoryAccessibilityLabel(rows[i].first, rows[i].second));
    }
    list.hide();
  }
}

// A new list keeps the row of each accessory still in it, sets its new level and name on it and moves it to
// its new place; rows come only for accessories new to the list and go with those gone from it.
TEST_F(AccessoryListTest, ANewListChangesTheRowsInPlace) {
  AccessoryList list({{"a", "Keyboard", 100}, {"b", "Mouse", 40}, {"c", "Pen", 70}}, false);
  list.resize(260, list.sizeHint().height());
  list.show();
  QApplication::processEvents();
  const auto row = [&](const char* id) { return list.findChild<QWidget*>(QString::fromLatin1(id)); };
  QWidget* keyboard = row("a");
  QWidget* mouse = row("b");
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(mouse, nullptr);
  QPointer<QWidget> pen = row("c");

  list.setAccessories({{"b", "Mouse", 11}, {"d", "Headphones", 88}, {"a", "Keyboard", 99}});
  QApplication::processEvents();
  EXPECT_EQ(row("a"), keyboard);
  EXPECT_EQ(row("b"), mouse);
  EXPECT_TRUE(pen.isNull()) << "the row of an accessory gone from the list goes with it";
  ASSERT_NE(row("d"), nullptr);
  const std::vector<QWidget*> order = {mouse, row("d"), keyboard};
  for (std::size_t i = 0; i + 1 < order.size(); ++i)
    EXPECT_LT(order[i]->geometry().top(), order[i + 1]->geometry().top()) << "in the new order, row " << i;
  EXPECT_EQ(mouse->accessibleName().toStdString(), Phrases::accessoryAccessibilityLabel("Mouse", 11));
  EXPECT_EQ(keyboard->accessibleName().toStdString(), Phrases::accessoryAccessibilityLabel("Keyboard", 99));

  // The new figure is what the row draws: the same as a list made anew with it.
  AccessoryList fresh({{"b", "Mouse", 11}, {"d", "Headphones", 88}, {"a", "Keyboard", 99}}, false);
  fresh.resize(list.size());
  fresh.show();
  QApplication::processEvents();
  EXPECT_EQ(test::render(list), test::render(fresh));

  list.setAccessories({});
  EXPECT_TRUE(list.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
}

}  // namespace
}  // namespace avrine::views::test_accessory_list
