#include "app/ui/window/common/charger_banner.h"

#include <gtest/gtest.h>

#include <QStyle>
#include <memory>

#include "shared/views/view_style.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_charger_banner {
namespace {

// The banner's symbol stands out at 3:1 from the wash of its own hue it lies in, over the window, for
// both verdicts, light and dark; where the tint already does, it is the tint itself.
TEST(ChargerBannerTest, TheSymbolStandsOutFromTheBannersWash) {
  test::qtApp();
  const std::unique_ptr<QStyle> style(views::fusionStyle());
  for (const auto& [look, pal] : std::vector<std::pair<const char*, QPalette>>{{"light", style->standardPalette()},
                                                                               {"dark", views::darkPalette()}})
    for (const bool cantKeepUp : {true, false}) {
      const views::Tint tint = cantKeepUp ? views::Tint::orange : views::Tint::yellow;
      QColor wash = views::tint(tint, pal);
      wash.setAlphaF(0.12f);
      const QColor under = views::over(wash, pal.color(QPalette::Window));
      const QColor symbol = ChargerBanner::symbolColour(cantKeepUp, pal);
      EXPECT_GE(views::contrast(symbol, under), 3.0) << look << (cantKeepUp ? ", can't keep up" : ", slow");
      if (views::isDark(pal)) {
        EXPECT_EQ(symbol, views::tint(tint, pal)) << look << ": the tint stands out already";
      }
    }
}

}  // namespace
}  // namespace avrine::test_charger_banner
