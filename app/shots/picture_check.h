#pragma once

#include <QImage>
#include <QSize>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// What the pictures' check finds by reading what was laid out and drawn, beyond the layout check: a
// figure whose number and unit went onto different lines, a picture asked for at another size that came
// out the same as one asked for at this, and text whose drawn pixels do not stand out from the pixels
// around them. One line per fault, naming the picture and the text.
namespace avrine::PictureCheck {

// The lines a label or a wrapping fitted text of `window` is laid out on, where a line ends with a
// number and the next begins with its unit ("8.4" / "W"), or a unit is cut in two ("U/" / "min").
std::vector<std::string> tornFigures(const QWidget& window, const std::string& picture);

// The fitted texts of `window` cut with an ellipsis inside a figure, between its number and the end of
// its unit ("Fans 2,400 rp…", "Lüfter 2.400 U/…"): a unit cut by elision.
std::vector<std::string> elidedUnits(const QWidget& window, const std::string& picture);
// Where `text` shown as `shown` (cut at its end with an ellipsis) cuts a figure: the figure, none when
// it keeps every figure whole or drops it whole.
std::optional<std::string> cutFigure(const QString& text, const QString& shown);

// One picture with the size it was asked for, where one was; pictures without one are not compared.
struct Sized {
  std::string name;
  std::optional<QSize> requested;
  QImage image;
};

// Every pair of pictures asked for at different sizes whose pixels are the same: the size never took.
std::vector<std::string> sameAtOtherSizes(const std::vector<Sized>& pictures);

// The contrast a text needs against its background: 4.5:1, 3:1 for large text (24 pixels, or 19 bold).
double neededContrast(int pixelSize, bool bold);

// The contrast of two opaque colours by their relative luminance, 1 to 21.
double contrastRatio(QRgb a, QRgb b);

// Every shown, enabled text of `window` (a label or a fitted text) whose drawn pixels in `image` (the
// window as grabbed) reach less than the contrast it needs against the colour most of its area has.
// Texts over a background of many colours, or too few drawn pixels to tell, are not judged.
std::vector<std::string> faintTexts(const QWidget& window, const QImage& image, const std::string& picture);

}  // namespace avrine::PictureCheck
