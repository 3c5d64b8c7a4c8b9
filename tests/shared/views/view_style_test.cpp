#include "shared/views/view_style.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <cmath>
#include <functional>
#include <memory>

#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_view_style {
namespace {

// The contrast ratio of two opaque colours by their relative luminance (1 to 21).
double contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ViewStyleTest : public test::ViewsTest {};

// `top` (which may be translucent) laid over the opaque `under`.
QColor over(const QColor& top, const QColor& under) {
  const double a = top.alphaF();
  return QColor::fromRgbF(static_cast<float>(under.redF() + (top.redF() - under.redF()) * a),
                          static_cast<float>(under.greenF() + (top.greenF() - under.greenF()) * a),
                          static_cast<float>(under.blueF() + (top.blueF() - under.blueF()) * a));
}

// Every text colour the views use (the levels text is drawn in and every tint as text) reads at 4.5:1
// or more on every background they draw text on (the window, the base of lists and tables, a card on
// the window), light and dark.
TEST_F(ViewStyleTest, EveryTextColourReadsOnEveryBackground) {
  const std::unique_ptr<QStyle> style(fusionStyle());
  struct Look {
    const char* name;
    QPalette palette;
  };
  const std::vector<Look> looks{{"light", style->standardPalette()}, {"dark", darkPalette()}};
  for (const Look& look : looks) {
    const QPalette& pal = look.palette;
    const QColor window = pal.color(QPalette::Window);
    const std::vector<std::pair<const char*, QColor>> backgrounds{
        {"window", window}, {"base", pal.color(QPalette::Base)}, {"card", over(level(Level::quinary, pal), window)}};
    std::vector<std::pair<std::string, QColor>> texts{{"primary", level(Level::primary, pal)},
                                                      {"secondary", level(Level::secondary, pal)},
                                                      {"tertiary", level(Level::tertiary, pal)}};
    const char* tintNames[] = {"green", "orange", "red", "yellow", "blue", "purple", "pink", "teal"};
    for (int t = 0; t <= static_cast<int>(Tint::teal); ++t)
      texts.emplace_back(tintNames[t], textTint(static_cast<Tint>(t), pal));
    for (const auto& [background, under] : backgrounds)
      for (const auto& [text, colour] : texts)
        EXPECT_GE(contrast(over(colour, under), under), 4.5) << look.name << ": " << text << " on " << background;
  }
}

// An unchecked check box or radio button is only its frame: that frame must read on the window (3:1,
// what a control's outline needs), and the light look stays Fusion's own.
TEST_F(ViewStyleTest, UncheckedIndicatorsShowTheirFrameOnTheWindow) {
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
  const std::unique_ptr<QStyle> ours(fusionStyle());
  const QPalette light = plain->standardPalette(), dark = darkPalette();
  EXPECT_GE(contrast(controlOutline(dark), dark.color(QPalette::Window)), 3.0);

  struct Kind {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
  };
  const std::vector<Kind> kinds{
      {"check box", [] { return std::make_unique<QCheckBox>(); }},
      {"radio button", [] { return std::make_unique<QRadioButton>(); }},
  };
  auto draw = [](const Kind& kind, QStyle* style, const QPalette& palette) {
    const auto widget = kind.make();
    widget->setStyle(style);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    widget->resize(widget->sizeHint() + QSize(4, 4));
    return test::render(*widget);
  };
  auto strongest = [](const QImage& image, const QColor& window) {
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) best = std::max(best, contrast(QColor(image.pixel(x, y)), window));
    return best;
  };
  for (const auto& kind : kinds) {
    EXPECT_GE(strongest(draw(kind, ours.get(), dark), dark.color(QPalette::Window)), 3.0) << kind.name << ", dark";
    EXPECT_EQ(draw(kind, ours.get(), light), draw(kind, plain.get(), light)) << kind.name << ", light";
  }
}

}  // namespace
}  // namespace avrine::views::test_view_style
