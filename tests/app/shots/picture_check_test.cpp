#include "app/shots/picture_check.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>

#include "shared/views/layout_pieces.h"
#include "tests/app/ui/qt_test_app.h"

namespace avrine::test_picture_check {
namespace {

bool anyMentions(const std::vector<std::string>& faults, const std::string& what) {
  for (const auto& f : faults)
    if (f.find(what) != std::string::npos) return true;
  return false;
}

// A label that wraps, just wide enough for `fits` of its text on its first line, so that the rest goes
// onto the next.
QLabel* wrappedLabel(const QString& text, const QString& fits, QWidget& window, int top) {
  auto* label = new QLabel(text, &window);
  label->setWordWrap(true);
  const int width = QFontMetrics(label->font()).horizontalAdvance(fits) + 2;
  label->setGeometry(0, top, width, 4 * label->fontMetrics().height());
  return label;
}

TEST(PictureCheck, FindsANumberTornFromItsUnit) {
  test::qtApp();
  struct Case {
    const char* name;
    QString text;
    QString firstLine;  // what the label is wide enough for
    std::vector<std::string> mentioned;  // empty: no fault
  };
  const std::vector<Case> cases{
      {"number and unit apart", QStringLiteral("Using 8.4 W now"), QStringLiteral("Using 8.4"), {"\"8.4\" and \"W\""}},
      {"joined by a no-break space", QString::fromUtf8("Using 8.4\u00a0W now"), QStringLiteral("Using 8.4"), {}},
      {"a unit cut in two", QString::fromUtf8("1.925\u00a0U/min"), QStringLiteral("1.925 U/"),
       {"\"U/\" and \"min\""}},
      {"a German percent", QStringLiteral("Ladung bei 53 %"), QStringLiteral("Ladung bei 53"), {"\"53\" and \"%\""}},
      {"a number before a word", QStringLiteral("Throttled at 3 points"), QStringLiteral("Throttled at 3"), {}},
      {"one line", QStringLiteral("8.4 W"), QStringLiteral("8.4 W"), {}},
  };
  for (const Case& c : cases) {
    QWidget window;
    window.resize(400, 200);
    auto* label = wrappedLabel(c.text, c.firstLine, window, 0);
    label->setObjectName(QStringLiteral("figure"));
    window.show();
    const auto faults = PictureCheck::tornFigures(window, "main-overview-en_US-light");
    if (c.mentioned.empty()) {
      EXPECT_EQ(faults, std::vector<std::string>{}) << c.name;
      continue;
    }
    ASSERT_EQ(faults.size(), 1u) << c.name;
    for (const auto& what : c.mentioned) EXPECT_TRUE(anyMentions(faults, what)) << c.name << ": " << faults[0];
    // The fault names the picture, the whole text and the widget.
    EXPECT_TRUE(anyMentions(faults, "main-overview-en_US-light: ")) << faults[0];
    EXPECT_TRUE(anyMentions(faults, "figure (QLabel)")) << faults[0];
  }

  // A fitted text allowed two lines, at its smallest too wide for one: its wrapped lines count too.
  QWidget window;
  window.resize(400, 200);
  QFont font = window.font();
  font.setPixelSize(20);
  auto* value = new views::FittingText(QStringLiteral("1,925 rpm"), font, 1.0, &window);
  value->setMaximumLines(2);
  value->setGeometry(0, 0, QFontMetrics(font).horizontalAdvance(QStringLiteral("1,925")) + 4, 60);
  window.show();
  EXPECT_TRUE(anyMentions(PictureCheck::tornFigures(window, "tile"), "\"1,925\" and \"rpm\" on different lines in "
                                                                     "\"1,925 rpm\" (unnamed (FittingText))"));
  // Wrapped before the figure, which stays whole on the second line.
  value->setText(QStringLiteral("Maximum 1,925 rpm"));
  value->setGeometry(0, 0, QFontMetrics(font).horizontalAdvance(QStringLiteral("1,925 rpm")) + 4, 60);
  EXPECT_EQ(value->lines(value->width()), (QStringList{QStringLiteral("Maximum"), QStringLiteral("1,925 rpm")}));
  EXPECT_EQ(PictureCheck::tornFigures(window, "tile"), std::vector<std::string>{});
  // A figure joined to its unit by a no-break space wraps as one word.
  value->setText(QStringLiteral("1,925\u00a0rpm at most"));
  EXPECT_EQ(value->lines(value->width()), (QStringList{QStringLiteral("1,925\u00a0rpm"), QStringLiteral("at most")}));
  EXPECT_EQ(PictureCheck::tornFigures(window, "tile"), std::vector<std::string>{});
}

// A text cut at its end with an ellipsis must keep every figure whole: a unit cut short ("rp…", "U/…")
// reads as another unit, or none.
TEST(PictureCheck, FindsAUnitCutByElision) {
  struct Case {
    const char* name;
    QString text, shown;
    std::optional<std::string> cut;
  };
  const QString gpuFans = QString::fromUtf8("GPU 88 °C · Fans 2,400 rpm");
  const std::vector<Case> cases{
      {"the unit cut", gpuFans, QString::fromUtf8("GPU 88 °C · Fans 2,400 rp…"), "2,400 rpm"},
      {"only the number left", gpuFans, QString::fromUtf8("GPU 88 °C · Fans 2,400…"), "2,400 rpm"},
      {"German, at the slash", QString::fromUtf8("GPU 31 °C · Lüfter 2.400\u00a0U/\u2060min"),
       QString::fromUtf8("GPU 31 °C · Lüfter 2.400 U/…"), "2.400 U/min"},
      {"the figure dropped whole", gpuFans, QString::fromUtf8("GPU 88 °C · Fa…"), std::nullopt},
      {"whole", gpuFans, gpuFans, std::nullopt},
      {"a name cut, no figure in it", QStringLiteral("Wireless Mouse"), QString::fromUtf8("Wireless Mo…"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PictureCheck::cutFigure(c.text, c.shown), c.cut) << c.name;

  test::qtApp();
  QWidget window;
  window.resize(400, 100);
  QFont font = window.font();
  font.setPixelSize(12);
  auto* line = new views::FittingText(gpuFans, font, 1.0, &window);
  const QFontMetrics metrics(font);
  // Narrowed until the ellipsis falls inside the fans' figure.
  int width = metrics.horizontalAdvance(gpuFans);
  for (; width > 40; --width) {
    line->setGeometry(0, 0, width, 20);
    if (PictureCheck::cutFigure(gpuFans, line->shownText())) break;
  }
  window.show();
  const auto faults = PictureCheck::elidedUnits(window, "widget-thermals-small");
  ASSERT_EQ(faults.size(), 1u) << line->shownText().toStdString() << " " << line->width();
  EXPECT_TRUE(anyMentions(faults, "widget-thermals-small: the unit of \"2,400 rpm\" cut by elision")) << faults[0];
  line->setGeometry(0, 0, metrics.horizontalAdvance(gpuFans) + 8, 20);
  EXPECT_EQ(PictureCheck::elidedUnits(window, "widget-thermals-small"), std::vector<std::string>{});
}

QImage filled(QSize size, QColor colour, int mark = -1) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  if (mark >= 0) image.setPixel(mark, 0, qRgb(0, 0, 0));
  return image;
}

// Pictures asked for at different sizes must differ; the same size asked for twice, or a picture asked
// for at no size, is not a fault.
TEST(PictureCheck, FindsPicturesTheSameAtDifferentSizes) {
  test::qtApp();
  const QSize settings(560, 654);
  const std::vector<PictureCheck::Sized> pictures{
      {"settings-general-minimum", QSize(560, 240), filled(settings, Qt::white)},
      {"settings-general-1366x768", settings, filled(settings, Qt::white)},
      {"settings-general-1920x1080", settings, filled(settings, Qt::white)},
      {"settings-alerts-minimum", QSize(560, 240), filled(settings, Qt::white, 3)},
      {"settings-alerts-1366x768", settings, filled(settings, Qt::white, 4)},
      {"setup", std::nullopt, filled(settings, Qt::white)},
  };
  EXPECT_EQ(PictureCheck::sameAtOtherSizes(pictures),
            (std::vector<std::string>{"settings-general-minimum and settings-general-1366x768 are the same picture, "
                                      "asked for at 560 × 240 and 560 × 654",
                                      "settings-general-minimum and settings-general-1920x1080 are the same picture, "
                                      "asked for at 560 × 240 and 560 × 654"}));
}

TEST(PictureCheck, ContrastNeedsFollowTheTextSize) {
  EXPECT_NEAR(PictureCheck::contrastRatio(qRgb(0, 0, 0), qRgb(255, 255, 255)), 21.0, 1e-9);
  EXPECT_NEAR(PictureCheck::contrastRatio(qRgb(119, 119, 119), qRgb(255, 255, 255)), 4.48, 0.01);
  EXPECT_EQ(PictureCheck::neededContrast(13, false), 4.5);
  EXPECT_EQ(PictureCheck::neededContrast(19, true), 3.0);
  EXPECT_EQ(PictureCheck::neededContrast(19, false), 4.5);
  EXPECT_EQ(PictureCheck::neededContrast(24, false), 3.0);
}

// Text drawn in a colour too close to its background is found from the drawn pixels; dark text, large
// text that needs less, a disabled label, a label over a background of many colours and one the
// picture's edge cuts are not.
TEST(PictureCheck, FindsTextDrawnTooFaint) {
  test::qtApp();
  QWidget window;
  window.resize(400, 260);
  window.setAutoFillBackground(true);
  QPalette white = window.palette();
  white.setColor(QPalette::Window, Qt::white);
  window.setPalette(white);
  auto label = [&](const QString& name, QColor colour, int pixelSize, int top) {
    auto* l = new QLabel(QStringLiteral("Throttled at 3 points"), &window);
    l->setObjectName(name);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    l->setGeometry(8, top, 380, pixelSize + 10);
    return l;
  };
  label(QStringLiteral("faint"), QColor(0xaa, 0xaa, 0xaa), 13, 0);  // 2.3:1
  label(QStringLiteral("dark"), QColor(0x33, 0x33, 0x33), 13, 30);
  label(QStringLiteral("large"), QColor(0x88, 0x88, 0x88), 28, 60);  // 3.5:1, enough at this size
  label(QStringLiteral("disabled"), QColor(0xcc, 0xcc, 0xcc), 13, 110)->setEnabled(false);
  // Stripes behind the text: no one colour to measure against.
  auto* stripes = new QLabel(&window);
  stripes->setGeometry(8, 140, 380, 40);
  QPixmap pattern(380, 40);
  {
    pattern.fill(Qt::white);
    QPainter p(&pattern);
    for (int x = 0; x < 380; x += 3) {
      p.fillRect(x, 0, 1, 40, QColor(0xdd, 0xdd, 0xdd));
      p.fillRect(x + 1, 0, 1, 40, QColor(0xee, 0xee, 0xee));
    }
  }
  stripes->setPixmap(pattern);
  auto* over = label(QStringLiteral("overStripes"), QColor(0xbb, 0xbb, 0xbb), 13, 150);
  over->raise();
  over->setAttribute(Qt::WA_TranslucentBackground);
  // Cut by the window's bottom edge: only the top of its strokes is in the picture.
  label(QStringLiteral("cutByTheEdge"), QColor(0xaa, 0xaa, 0xaa), 13, 248);
  // A sheet open over the window is a window of its own, not part of the window's picture.
  QWidget sheet(&window, Qt::Dialog);
  sheet.resize(380, 40);
  auto* onSheet = new QLabel(QStringLiteral("Charging on/off"), &sheet);
  onSheet->setGeometry(8, 0, 360, 30);
  window.show();
  sheet.show();
  const QImage image = window.grab().toImage();
  const auto faults = PictureCheck::faintTexts(window, image, "main-thermals-en_US-dark");
  std::string all;
  for (const auto& f : faults) all += f + "\n";
  ASSERT_EQ(faults.size(), 1u) << all;
  EXPECT_TRUE(anyMentions(faults, "main-thermals-en_US-dark: \"Throttled at 3 points\" drawn at ")) << faults[0];
  EXPECT_TRUE(anyMentions(faults, "under 4.5:1 (faint (QLabel))")) << faults[0];
}

}  // namespace
}  // namespace avrine::test_picture_check
