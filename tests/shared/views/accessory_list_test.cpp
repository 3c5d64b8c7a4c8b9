#include "shared/views/accessory_list.h"

#include <QApplication>
#include <cmath>
#include <limits>
#include <vector>

#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_accessory_list {
namespace {

class AccessoryListTest : public test::ViewsTest {};

TEST_F(AccessoryListTest, RowsFollowTheirForm) {
  EXPECT_EQ(accessoryRowStyle(true), (AccessoryRowStyle{4, 5, TextStyle::caption, 16, 0.75, 4, false, 0, 2}));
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
// digits of equal width; a long name shrinks to three quarters of its size in the compact form only.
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
    EXPECT_GT(test::drawnPixels(test::render(list)), 0);
  }
}

// In the compact form a name too long even at three quarters of its size goes on a second line, whole,
// and is cut only past that; a name that fits keeps one line. The regular form keeps one line and cuts.
TEST_F(AccessoryListTest, CompactNamesTooLongForOneLineTakeASecondInsteadOfBeingCut) {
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
    const QStringList second = names[1]->lines(names[1]->width());
    const QStringList third = names[2]->lines(names[2]->width());
    if (compact) {
      EXPECT_EQ(second.size(), 2);
      EXPECT_EQ(second.join(QLatin1Char(' ')), twoLines) << "whole";
      EXPECT_GT(names[1]->height(), names[0]->height());
      EXPECT_GE(names[1]->height(), names[1]->heightForWidth(names[1]->width())) << "its row holds both lines";
      EXPECT_EQ(third.size(), 2);
      EXPECT_TRUE(third.back().endsWith(QChar(0x2026))) << third.back().toStdString();
    } else {
      EXPECT_EQ(second.size(), 1);
      EXPECT_TRUE(second.front().endsWith(QChar(0x2026)));
    }
    EXPECT_GT(test::drawnPixels(test::render(list)), 0);
  }
}

}  // namespace
}  // namespace avrine::views::test_accessory_list
