#pragma once

#include <QSize>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "shared/views/history_chart.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"
#include "widget/widget_api.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

// The pieces every widget's view is built from: the surface with its background and margins, texts,
// symbols, capsule bars and the small charts without axes.
namespace avrine::widgets::views {

using avrine::views::Level;
using avrine::views::TextStyle;
using avrine::views::Tint;

// The size of a widget of a family, in logical pixels.
QSize familySize(Family family);
inline constexpr int kMargin = 16;

// The rounded background every widget's content lies on; its layout is the content's.
class Surface : public QWidget {
 public:
  explicit Surface(QWidget* parent = nullptr);
  static constexpr double kRadius = kCornerRadius;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A surface of the family's size holding `content` inside the margins.
std::unique_ptr<QWidget> surface(Family family, QLayout* content, const std::string& accessibleName = {});

QVBoxLayout* column(int spacing);
QHBoxLayout* row(int spacing);
void addSpacer(QBoxLayout* layout);  // a flexible space of minimum length 0

// A text in a style and level (or tint). With `minimumScale` below 1 it is one line that shrinks to that
// scale before it is cut; else it wraps to at most `lines` lines.
QWidget* text(const std::string& text, QFont font, Level level = Level::primary, double minimumScale = 1, int lines = 1,
              std::optional<Tint> tint = std::nullopt);
QWidget* text(const std::string& text, TextStyle style, Level level = Level::primary, double minimumScale = 1,
              int lines = 1, std::optional<Tint> tint = std::nullopt);
// A small caption-2 line at its natural size: the "updated" lines, footers and legend labels.
QWidget* footnote(const std::string& text, Level level = Level::tertiary);
// A one-line text drawn against the trailing edge, shrinking and then cut like the above.
QWidget* trailingText(const std::string& text, QFont font, Level level, double minimumScale = 1);
// A widget's top row: its symbol in the title-3 size and, against the trailing edge, `trailing`.
QHBoxLayout* headerRow(const std::string& symbol, QWidget* trailing);
QFont weighted(TextStyle style, QFont::Weight weight);
// The big rounded figures: the system font at `pixelSize`, semibold, with monospaced digits.
QFont figureFont(double pixelSize);

// A symbol sized for a text style, in a level or a tint.
class Symbol : public QWidget {
 public:
  Symbol(std::string name, TextStyle style, Level level = Level::primary, std::optional<Tint> tint = std::nullopt,
         QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const std::string& name() const { return name_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  int size_;
  Level level_;
  std::optional<Tint> tint_;
};

// A symbol beside a one-line text, as one row; the text shrinks to `minimumScale` before it is cut.
QWidget* label(const std::string& symbol, const std::string& text, TextStyle style, Level level = Level::secondary,
               double minimumScale = 1);

// A capsule track with a filled capsule over its leading part: `fraction` of the width, never less
// than `minimumFill` pixels; the fill is a gradient of the tint or a level of the palette.
class CapsuleBar : public QWidget {
 public:
  CapsuleBar(double fraction, int height, double minimumFill, std::optional<Tint> tint,
             Level fillLevel = Level::secondary, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, height_}; }
  // The filled width in a bar `width` wide.
  static double fillWidth(double fraction, double width, double minimumFill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
  int height_;
  double minimumFill_;
  std::optional<Tint> tint_;
  Level fillLevel_;
};

// A chart of the family without axes or gridlines.
class BareChart : public avrine::views::ChartCanvas {
 public:
  explicit BareChart(QWidget* parent = nullptr);
};

// The accessible name of a widget with `text`.
void speak(QWidget* widget, const std::string& text);

}  // namespace avrine::widgets::views
