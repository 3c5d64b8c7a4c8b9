#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The symbol table: the symbol names the views use, each mapped to a freedesktop icon name and to our
// own SVG under resources/symbols. A symbol is drawn from the desktop's icon theme when it has the
// icon, else from our SVG, and always as a single-colour mask in the colour asked for, so that it
// follows the palette and a tint alike. Main thread only.
namespace avrine::views::symbols {

struct Entry {
  std::string iconName;  // freedesktop icon name; empty when no common theme has one
  std::string svg;       // our own drawing, a file in resources/symbols
};

// The entry of `name`, none for a name the table does not list.
std::optional<Entry> entry(std::string_view name);
// Every name the table lists.
std::vector<std::string> names();

// `name` drawn `size` logical pixels square in `color` for a device pixel ratio `dpr`; a null pixmap
// for an unknown name.
QPixmap pixmap(std::string_view name, int size, const QColor& color, double dpr);
// The same as an icon for buttons and list rows, drawn in `color`, and in `selectedColor` (when valid)
// on a selected row.
QIcon icon(std::string_view name, const QColor& color, int size = 16, const QColor& selectedColor = QColor());

}  // namespace avrine::views::symbols
