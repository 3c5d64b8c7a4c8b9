#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>
#include <QString>
#include <string>

class QImage;
class QPainter;
class QRectF;
class QStyle;

// The look every view shares: the semantic colours (tuned for light and dark palettes), the
// hierarchical text styles drawn from the palette, the text styles by role and the 4-pixel spacing
// grid. Sizes are logical pixels; the platform scales them for the device pixel ratio.
namespace avrine::views {

// The colours a view may name; everything else comes from the palette.
enum class Tint { green, orange, red, yellow, blue, purple, pink, teal };

QColor tint(Tint t, const QPalette& palette);
// The same colour as a text's: deep enough (light) or bright enough (dark) to read at 4.5:1 on the
// window, the base and a card. Fills, strokes and symbols take `tint`.
QColor textTint(Tint t, const QPalette& palette);
bool isDark(const QPalette& palette);

// Text and fill levels, strongest first: the palette's text colour at falling opacity.
enum class Level { primary, secondary, tertiary, quaternary, quinary };
QColor level(Level l, const QPalette& palette);
// The hairline between rows and around cards.
QColor separator(const QPalette& palette);

// Text styles by role, in the system font's family.
enum class TextStyle { largeTitle, title2, title3, headline, body, callout, caption, caption2 };
QFont textFont(TextStyle style);
// The system font at an explicit size, e.g. a page's 34-pixel headline.
QFont textFont(double pixelSize, QFont::Weight weight);

// Spacing and shapes.
namespace metrics {
inline constexpr int grid = 4;
inline constexpr double cornerRadius = 12;
inline constexpr double borderWidth = 1;
inline constexpr double borderOpacity = 0.5;
// Push buttons, in every window and the panel alike; pickers and fields take the same height, so that
// a row's controls line up.
inline constexpr int buttonHeight = 28;
inline constexpr int buttonPadding = 12;  // on each side of the title
inline constexpr int buttonMinimumWidth = 64;
inline constexpr double buttonRadius = 6;
}  // namespace metrics

// The contrast ratio of two colours by their relative luminance (1 to 21); a translucent `top` counts as
// laid over `under`.
double contrast(const QColor& top, const QColor& under);
// `top` (which may be translucent) laid over the opaque `under`: the opaque colour it shows there.
QColor over(const QColor& top, const QColor& under);
// `colour` made lighter (on a dark background) or darker (on a light one) just as far as it needs to
// stand out from `background` by `ratio`; a colour that already does is returned as it is.
QColor readableOn(const QColor& colour, const QColor& background, double ratio);

// The fill of a selected row under the palette's highlighted text: the palette's highlight, deepened
// just as far as the text needs to read on it at `ratio` (4.5:1 unless a list asks for more).
QColor selectionFill(const QPalette& palette, double ratio = 4.5);

// What cards, tiles and lists are filled with: in a light palette the base of lists and fields, lighter
// than the window as on the desktop's own apps; in a dark one the window lifted by the quinary level.
// Both come from the palette's roles, so a desktop theme carries through.
QColor cardFill(const QPalette& palette);

// The rounded panel of cards and tiles: filled with `cardFill`, stroked inside with the separator at
// half opacity.
void paintPanel(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius = metrics::cornerRadius);

// The dark palette the pictures (scripts/shots) are drawn in, beside the style's own light one.
QPalette darkPalette();
// The frame of an unchecked check box or radio button: the text colour at the tertiary level, laid
// over the window so that it is opaque.
QColor controlOutline(const QPalette& palette);
// The size of a push button around `contents` (its title, icon and menu arrow): the padding on either
// side, at least the button height and the least width.
QSize buttonSize(const QSize& contents);
// The panel of a push button (also a stepper's buttons and a picker's box): rounded, filled with the
// palette's button colour and edged with the separator; shaded toward the text colour under the pointer
// and while pressed; the suggested (default) button in the selection's fill, under which its title takes
// the highlighted text colour; reached by the keyboard, edged in the highlight.
struct ButtonLook {
  bool enabled = true, hovered = false, pressed = false, suggested = false, focused = false;
};
void paintButtonPanel(QPainter& painter, const QRectF& rect, const QPalette& palette, ButtonLook look);
// The Fusion style, whose frames of check boxes and radio buttons stay visible in a dark palette:
// Fusion shades them from the window colour, darker still, which a dark window all but swallows; and
// whose push buttons have the rounded shape and padding of the cards and switches beside them
// (`buttonSize`, `paintButtonPanel`). Its other looks are Fusion's own. The caller owns it
// (QApplication::setStyle takes it over).
QStyle* fusionStyle();
// Whether a picture shows anything: enough pixels differ from its corner's.
bool pictureDrawn(const QImage& image);

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace avrine::views
