#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "shared/views/view_style.h"

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

// The pieces every page is built from: a text in a level or tint of the palette, a symbol with a
// title, the titled card, the statistic tile and the scrolling page column. They hold no state and
// read no model: callers hand in texts that are already localized and formatted.
namespace avrine::views {

// `text` with its hyphenated words ("force-discharge", "power-saver") kept whole when it wraps: a word
// joiner after each hyphen between letters, so that a line never ends in half a setting's name.
QString unbrokenAtHyphens(const QString& text);

// A label whose colour is a level or a tint of the palette around it, kept right when the palette
// changes (light and dark).
class Text : public QLabel {
 public:
  explicit Text(const QString& text = {}, TextStyle style = TextStyle::body, QWidget* parent = nullptr);
  void setLevel(Level level);
  void setTint(std::optional<Tint> tint);
  void setTextStyle(TextStyle style);
  int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColor();
  Level level_ = Level::primary;
  std::optional<Tint> tint_;
  bool applying_ = false;
  // The last few heights asked for, with what they were measured with besides the font.
  struct Measured {
    int width = 0;
    QString text;
    bool wordWrap = false;
    int margin = 0, indent = 0;
    QMargins contents;
    Qt::Alignment alignment;
    Qt::TextFormat format = Qt::PlainText;
    Qt::TextInteractionFlags interaction;
    int height = 0;
    bool sameAs(const Measured& other) const;
  };
  mutable std::vector<Measured> measured_;
};

// One line of text that shrinks down to `minimumScale` of its font to fit its width before it is cut
// with an ellipsis.
class FittingText : public QWidget {
 public:
  FittingText(const QString& text, QFont font, double minimumScale, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setTint(std::optional<Tint> tint);
  // The level drawn without a tint; primary unless set.
  void setLevel(Level level);
  // The colour the text is drawn in.
  QColor color() const;
  // Where a text too wide even at its smallest is cut: at its end (the default), or in its middle for
  // a name whose both ends tell it apart.
  void setElideMode(Qt::TextElideMode mode);
  Qt::TextElideMode elideMode() const { return elide_; }
  // Left (the default) or right, vertically centred.
  void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
  // With more than one line, a text too wide even at its smallest size wraps at that size onto up to
  // `lines` lines, and only the last is cut; the widget is then as tall as its lines.
  void setMaximumLines(int lines);
  // The point size the text is drawn at in the current width.
  double fittedPixelSize() const;
  // The size the text would fit `width` at, before any largest size is applied.
  double fittingPixelSize(int width) const;
  // Draws at no more than `pixelSize` (0: no bound), so that texts side by side can share one size.
  void setLargestPixelSize(double pixelSize);
  // The text as drawn in the current width: whole, or cut with an ellipsis when even the smallest
  // size is too wide.
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maximumLines_ > 1; }
  int heightForWidth(int width) const override;
  // The lines the text is drawn on in `width`: one, or with more lines allowed, the wrapped ones.
  QStringList lines(int width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fittedPixelSize(int width) const;
  QFont fittedFont(int width) const;
  QFont smallestFont() const;
  QString text_;
  QFont font_;
  double minimumScale_;
  double largestPixelSize_ = 0;
  std::optional<Tint> tint_;
  Level level_ = Level::primary;
  Qt::TextElideMode elide_ = Qt::ElideRight;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  int maximumLines_ = 1;
};

// A one-pixel line in the separator colour of the palette around it, light or dark: between the rows of
// a card, above a window's buttons. (A plain QFrame line is drawn in the text colour: a heavy rule.)
class Hairline : public QWidget {
 public:
  explicit Hairline(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A symbol coloured with a tint (or the text's own level) beside a title, 6 pixels apart, vertically
// centred: the caption of tiles and legend rows.
class SymbolLabel : public QWidget {
 public:
  SymbolLabel(const std::string& symbol, const QString& title, TextStyle style, QWidget* parent = nullptr);
  void setSymbol(const std::string& symbol);
  void setSymbolTint(std::optional<Tint> tint);
  void setSymbolOpacity(double opacity);
  Text* title() const { return title_; }
  std::string symbol() const { return symbol_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshIcon();
  std::string symbol_;
  std::optional<Tint> tint_;
  double opacity_ = 1;
  QLabel* icon_;
  Text* title_;
  int iconSize_;
};

// What a page shows when it has nothing to list yet: a large symbol, a title and a line saying what
// will appear there, centred in the space it is given.
class EmptyState : public QWidget {
 public:
  EmptyState(const std::string& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);
  Text* titleText() const { return title_; }
  Text* descriptionText() const { return description_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshIcon();
  std::string symbol_;
  QLabel* icon_;
  Text* title_;
  Text* description_;
};

// A titled rounded panel: the title in the headline style and the subtitle in the callout style
// over the content, 16 pixels inside the edge; without a title there is no header and no gap for it.
class Card : public QWidget {
 public:
  Card(std::optional<QString> title, std::optional<QString> subtitle, QWidget* content, QWidget* parent = nullptr);
  Text* titleText() const { return title_; }
  Text* subtitleText() const { return subtitle_; }
  QWidget* content() const { return content_; }
  void setSubtitle(const QString& subtitle);

  static constexpr int kPadding = 16;
  static constexpr int kSpacing = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Text* title_ = nullptr;
  Text* subtitle_ = nullptr;
  QWidget* content_;
};

// One statistic: a tinted symbol with its title, the value in a large rounded type that shrinks to
// 70 % before it is cut, and an optional detail of up to two lines. At least 104 pixels high; one
// accessibility element.
struct StatTileData {
  std::string title;
  std::string value;
  std::optional<std::string> detail;
  std::string systemImage;
  Tint tint = Tint::blue;
  bool operator==(const StatTileData&) const = default;
};

class StatTile : public QWidget {
 public:
  explicit StatTile(StatTileData data, QWidget* parent = nullptr);
  void setData(StatTileData data);
  const StatTileData& data() const { return data_; }
  FittingText* valueText() const { return value_; }
  Text* detailText() const { return detail_; }

  static constexpr int kPadding = 14;
  static constexpr int kMinimumHeight = 104;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StatTileData data_;
  SymbolLabel* caption_;
  FittingText* value_;
  Text* detail_;
};

// Children in as many columns as fit at `minimumColumn` pixels each (or at the least width of the
// widest child, where that is more), `spacing` apart, left to right and top to bottom; the columns share
// the width equally. The grid asks for no more than one column's width: its columns follow the width it
// is given, so that they never hold a page wider than its window.
class AdaptiveGrid : public QWidget {
 public:
  AdaptiveGrid(int minimumColumn, int spacing, QWidget* parent = nullptr);
  void addWidget(QWidget* child);
  int columns() const { return columns_; }
  // Only as many columns as fill every row alike: four children in 4, 2 or 1 columns, never 3 + 1.
  void setEvenRows(bool even);
  static int columnsFor(int width, int minimumColumn, int spacing);
  // The columns for `count` children: as many as fit, fewer where rows must be even.
  static int columnsFor(int width, int minimumColumn, int spacing, int count, bool evenRows);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void relayout(int width);
  // The width a column needs: `minimumColumn`, or the least width of the widest child.
  int columnWidth() const;
  int minimumColumn_, spacing_;
  bool evenRows_ = false;
  int columns_ = 0;
  std::vector<QWidget*> children_;
  QGridLayout* grid_;
};

// Makes `widget` one element for assistive technology: it speaks its accessible name and the value set
// here (none when empty); the widgets inside it are no children of it in the accessibility tree.
void makeOneAccessibleElement(QWidget* widget, const QString& value = {});

// A page that lays itself out without a SectionScroll keeps the same content width: the widget this
// returns fills `page`, at most `SectionScroll::kMaximumWidth` wide and centred; lay the page out in it.
// The column's object name, by which a window finds it to line its own title up with it.
inline constexpr const char* kPageColumnName = "pageColumn";
QWidget* centredColumn(QWidget* page);

// The scrolling column of a page: children stacked 16 pixels apart, 20 pixels inside the edge, at
// most 1100 pixels wide and centred in a wider window.
class SectionScroll : public QScrollArea {
 public:
  explicit SectionScroll(QWidget* parent = nullptr);
  void addWidget(QWidget* child);
  QVBoxLayout* column() const { return column_; }

  static constexpr int kMaximumWidth = 1100;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 public:
  static constexpr int kPadding = 20;
  static constexpr int kSpacing = 16;

 private:
  QVBoxLayout* column_;
  QHBoxLayout* outer_;
};

}  // namespace avrine::views
