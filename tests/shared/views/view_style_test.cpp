#include "shared/views/view_style.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <cmath>
#include <functional>
#include <tuple>
#include <memory>

#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_view_style {
namespace {

class ViewStyleTest : public test::ViewsTest {};

struct StyleLook {
  const char* name;
  QPalette palette;
  // What text and symbols are drawn on: the window, the base of lists and tables, a card on the window.
  std::vector<std::pair<const char*, QColor>> backgrounds;
};

std::vector<StyleLook> styleLooks() {
  const std::unique_ptr<QStyle> style(fusionStyle());
  std::vector<StyleLook> looks;
  for (const auto& [name, pal] : std::vector<std::pair<const char*, QPalette>>{{"light", style->standardPalette()},
                                                                               {"dark", darkPalette()}})
    looks.push_back({name, pal,
                     {{"window", pal.color(QPalette::Window)}, {"base", pal.color(QPalette::Base)},
                      {"card", cardFill(pal)}}});
  return looks;
}

constexpr const char* kTintNames[] = {"green", "orange", "red", "yellow", "blue", "purple", "pink", "teal"};

// Every text colour the views use (the levels text is drawn in and every tint as text) reads at 4.5:1
// or more on every background they draw text on, light and dark.
TEST_F(ViewStyleTest, EveryTextColourReadsOnEveryBackground) {
  for (const StyleLook& look : styleLooks()) {
    const QPalette& pal = look.palette;
    std::vector<std::pair<std::string, QColor>> texts{{"primary", level(Level::primary, pal)},
                                                      {"secondary", level(Level::secondary, pal)},
                                                      {"tertiary", level(Level::tertiary, pal)}};
    for (int t = 0; t <= static_cast<int>(Tint::teal); ++t)
      texts.emplace_back(kTintNames[t], textTint(static_cast<Tint>(t), pal));
    for (const auto& [background, under] : look.backgrounds)
      for (const auto& [text, colour] : texts)
        EXPECT_GE(contrast(colour, under), 4.5) << look.name << ": " << text << " on " << background;
  }
}

// Every semantic colour a symbol is drawn in (a warning's triangle, a tile's or a legend's symbol, a
// status row's mark) stands out at 3:1 from everything it lies on, light and dark: the window, the base
// and a card.
TEST_F(ViewStyleTest, EverySymbolColourStandsOutFromEveryBackground) {
  for (const StyleLook& look : styleLooks())
    for (const auto& [background, under] : look.backgrounds)
      for (int t = 0; t <= static_cast<int>(Tint::teal); ++t)
        EXPECT_GE(contrast(tint(static_cast<Tint>(t), look.palette), under), 3.0)
            << look.name << ": " << kTintNames[t] << " on " << background;
}

// A selected row's text reads on its fill (4.5:1) in both palettes, with plain Fusion's highlight and
// a desktop's paler one, and the fill stays the palette's own where it already reads.
TEST_F(ViewStyleTest, SelectedRowsReadOnTheirFill) {
  const std::unique_ptr<QStyle> style(fusionStyle());
  QPalette pale = style->standardPalette();
  pale.setColor(QPalette::Highlight, QColor(0x9c, 0xc8, 0xff));
  QPalette deep = style->standardPalette();
  deep.setColor(QPalette::Highlight, QColor(0x00, 0x3a, 0x80));
  QPalette darkText = darkPalette();
  darkText.setColor(QPalette::Highlight, QColor(0x40, 0x60, 0x90));
  darkText.setColor(QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
  const std::vector<std::pair<const char*, QPalette>> looks{{"light", style->standardPalette()},
                                                            {"dark", darkPalette()},
                                                            {"pale highlight", pale},
                                                            {"deep highlight", deep},
                                                            {"dark text on the highlight", darkText}};
  for (const auto& [name, pal] : looks)
    EXPECT_GE(contrast(pal.color(QPalette::HighlightedText), selectionFill(pal)), 4.5) << name;
  EXPECT_EQ(selectionFill(deep), deep.color(QPalette::Highlight)) << "a highlight that reads is kept";
}

// Cards stand apart from the window: lighter than it in the light palette (the palette's base, whatever
// a desktop theme makes it), and lifted from it in the dark one.
TEST_F(ViewStyleTest, CardsStandApartFromTheWindow) {
  const std::unique_ptr<QStyle> style(fusionStyle());
  const QPalette light = style->standardPalette(), dark = darkPalette();
  QPalette themed = light;
  themed.setColor(QPalette::Base, QColor(0xfd, 0xf8, 0xf0));
  EXPECT_EQ(cardFill(light), light.color(QPalette::Base));
  EXPECT_EQ(cardFill(themed), themed.color(QPalette::Base));
  EXPECT_GT(cardFill(light).lightnessF(), light.color(QPalette::Window).lightnessF());
  EXPECT_GT(cardFill(dark).lightnessF(), dark.color(QPalette::Window).lightnessF());
  // The panel is drawn in that fill.
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(light.color(QPalette::Window));
  {
    QPainter p(&image);
    paintPanel(p, QRectF(0, 0, 64, 64), light);
  }
  EXPECT_EQ(QColor(image.pixel(32, 32)), cardFill(light));
}

// A push button keeps room beside a long title as beside a short one (Fusion pads a short one out to its
// minimum and leaves a long one a few pixels from its edges).
TEST_F(ViewStyleTest, PushButtonsKeepRoomBesideTheirTitle) {
  const std::unique_ptr<QStyle> ours(fusionStyle());
  for (const char* title : {"OK", "Herunterladen und installieren"}) {
    QPushButton padded(QString::fromUtf8(title));
    padded.setStyle(ours.get());
    const int text = padded.fontMetrics().horizontalAdvance(padded.text());
    EXPECT_GE(padded.sizeHint().width() - text, 24) << title;
  }
}

// A colour brought out to a ratio reaches it on light and dark backgrounds, keeps its hue where it can,
// and is left alone where it already stands out.
TEST_F(ViewStyleTest, ReadableOnBringsAColourOutJustEnough) {
  struct Case {
    const char* name;
    QColor colour, background;
    double ratio;
  };
  const std::vector<Case> cases{
      {"pale blue on white", QColor(0x9c, 0xc8, 0xff), Qt::white, 4.5},
      {"deep blue on near black", QColor(0x0a, 0x30, 0x70), QColor(0x2f, 0x2f, 0x31), 3.0},
      {"orange on white", QColor(0xe6, 0x7e, 0x00), Qt::white, 3.0},
      {"grey on grey", QColor(0x80, 0x80, 0x80), QColor(0x78, 0x78, 0x78), 4.5},
      {"black on black", Qt::black, Qt::black, 4.5},
  };
  for (const auto& c : cases) {
    const QColor got = readableOn(c.colour, c.background, c.ratio);
    EXPECT_GE(contrast(got, c.background), c.ratio) << c.name;
  }
  const QColor blue = readableOn(QColor(0x9c, 0xc8, 0xff), Qt::white, 4.5);
  EXPECT_NEAR(blue.hsvHueF(), QColor(0x9c, 0xc8, 0xff).hsvHueF(), 0.03) << "the hue is kept";
  EXPECT_EQ(readableOn(Qt::black, Qt::white, 4.5), QColor(Qt::black)) << "already stands out";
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

// Every push button takes one shape from the style: the padding on either side of its title, one
// height, the least width; a flat (link) button keeps its own size.
TEST_F(ViewStyleTest, PushButtonsTakeTheirSizeFromOnePlace) {
  struct Case {
    const char* name;
    QSize contents, size;
  };
  const std::vector<Case> cases{
      {"a long title", {100, 17}, {100 + 2 * metrics::buttonPadding, metrics::buttonHeight}},
      {"a short title", {20, 17}, {metrics::buttonMinimumWidth, metrics::buttonHeight}},
      {"a tall content", {100, 30}, {100 + 2 * metrics::buttonPadding, 30 + 2 * metrics::grid}},
  };
  for (const Case& c : cases) EXPECT_EQ(buttonSize(c.contents), c.size) << c.name;

  const std::unique_ptr<QStyle> style(fusionStyle());
  for (const char* title : {"Top Up to 100%", "Install…", "OK"}) {
    QPushButton button(QString::fromUtf8(title));
    button.setStyle(style.get());
    const QSize text = button.fontMetrics().size(Qt::TextShowMnemonic, button.text());
    EXPECT_EQ(button.sizeHint(), buttonSize(text)) << title;
  }
  QPushButton link(QStringLiteral("Website"));
  link.setFlat(true);
  link.setStyle(style.get());
  EXPECT_LT(link.sizeHint().height(), metrics::buttonHeight) << "a flat button keeps its own size";
}

// A button is a rounded panel in the palette's button colour, the suggested one in the selection's fill
// with its title in the highlighted text colour; a stepper's buttons are drawn alike. Light and dark.
TEST_F(ViewStyleTest, ButtonsAreRoundedPanelsFromThePalette) {
  const std::unique_ptr<QStyle> style(fusionStyle());
  for (const QPalette& pal : {style->standardPalette(), darkPalette()}) {
    SCOPED_TRACE(isDark(pal) ? "dark" : "light");
    const auto draw = [&](QWidget& w) {
      w.setStyle(style.get());
      w.setPalette(pal);
      w.setBackgroundRole(QPalette::Window);  // a button's own background is the button colour
      w.setAutoFillBackground(true);
      w.resize(w.sizeHint());
      return test::render(w);
    };
    QPushButton plain(QStringLiteral("Export CSV…"));
    QPushButton suggested(QStringLiteral("Done"));
    suggested.setDefault(true);
    QToolButton step;
    step.setText(QStringLiteral("+"));
    step.setFixedSize(metrics::buttonHeight, metrics::buttonHeight);
    const std::vector<std::tuple<const char*, QWidget*, QColor>> buttons{
        {"plain", &plain, pal.color(QPalette::Button)},
        {"suggested", &suggested, selectionFill(pal)},
        {"stepper", &step, pal.color(QPalette::Button)}};
    for (const auto& [name, widget, fill] : buttons) {
      SCOPED_TRACE(name);
      const QImage image = draw(*widget);
      // Inside the padding, left of the title: the fill; the corner is rounded off to the window.
      const QColor inside(image.pixel(4, image.height() / 2));
      for (auto channel : {&QColor::red, &QColor::green, &QColor::blue})
        EXPECT_NEAR((inside.*channel)(), (fill.*channel)(), 1) << inside.name().toStdString();
      EXPECT_EQ(QColor(image.pixel(0, 0)), pal.color(QPalette::Window));
    }
    EXPECT_GE(contrast(pal.color(QPalette::HighlightedText), selectionFill(pal)), 4.5);
  }
}

}  // namespace
}  // namespace avrine::views::test_view_style
