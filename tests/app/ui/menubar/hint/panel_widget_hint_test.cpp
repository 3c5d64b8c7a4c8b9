/*
 * Tests the hint that tells the user which commands to type: first its layout at the width of the
 * panel's column, then its dismissal. Each test hands the hint a Setting<bool> with its own write
 * callback, and the hint's visibility follows that setting when refresh() is called. Labels are
 * found by the object name "command" and the button by its type, so renaming the one or adding a
 * second tool button affects these lookups.
 */
#include "app/ui/menubar/hint/panel_widget_hint.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include "app/ui/menubar/panel/panel_content.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_panel_widget_hint {
namespace {

using PanelWidgetHintTest = test::ViewsTest;

// The commands the hint asks the user to type stand whole: each on one line of its own, never wrapped
// or cut, within the panel's column, in either language; and they can be selected to be copied.
TEST_F(PanelWidgetHintTest, EachCommandStaysWholeOnOneLine) {
  for (const char* locale : {"en_US", "de_DE"}) {
    SCOPED_TRACE(locale);
    L10n::setCurrentLocale(locale);
    // The write callback does nothing, because this test looks at the layout and does not dismiss
    // the hint.
    Setting<bool> dismissed{false, [](const bool&) {}};
    PanelWidgetHint hint(dismissed);
    // The width is fixed to the real column, so a command that is too long has to show up as cut,
    // wrapped or overhanging below.
    hint.resize(PanelContent::kColumnWidth, hint.sizeHint().height());
    EXPECT_GT(test::drawnPixels(test::render(hint)), 0);
    std::vector<QString> texts;
    for (const views::Text* command : hint.findChildren<views::Text*>(QStringLiteral("command"))) {
      const QString text = command->text();
      texts.push_back(text);
      SCOPED_TRACE(text.toStdString());
      EXPECT_FALSE(command->wordWrap());
      const QFontMetrics metrics(command->font());
      EXPECT_GE(command->width(), metrics.horizontalAdvance(text)) << "cut";
      // Anything under two line spacings counts as one line, which leaves room for margins around
      // the text.
      EXPECT_LT(command->height(), 2 * metrics.lineSpacing()) << "on more than one line";
      EXPECT_LE(command->geometry().right(), hint.contentsRect().right()) << "beyond the column";
      EXPECT_TRUE(command->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    // Comparing the whole list also catches a lookup that found no labels, in which case the loop
    // above would have checked nothing.
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("avrine-widgets --add AvrineWidget"),
                                           QStringLiteral("avrine-widgets --list")}));
  }
}

TEST_F(PanelWidgetHintTest, DismissingItHidesItForGood) {
  bool written = false;
  // The callback stands for the store: written turns true only when the setting passes on the
  // value true.
  Setting<bool> dismissed{false, [&](const bool& on) { written = on; }};
  PanelWidgetHint hint(dismissed);
  hint.refresh();
  EXPECT_FALSE(hint.isHidden());
  auto* button = hint.findChild<QToolButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Dismiss hint"));
  button->click();
  EXPECT_TRUE(dismissed.value());
  EXPECT_TRUE(written) << "saved";
  hint.refresh();
  EXPECT_TRUE(hint.isHidden());
}

}  // namespace
}  // namespace avrine::test_panel_widget_hint
