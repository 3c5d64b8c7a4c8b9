#pragma once

#include <string>
#include <vector>

class QWidget;

// What a careful look at a window finds wrong with its layout, for the pictures' check and the views'
// tests: nothing may lie outside the window or past the right edge of the area it scrolls in, no page
// may scroll sideways, and no text may be cut where it could have wrapped.
namespace avrine::views::LayoutCheck {

// One line per fault, naming the widget ("objectName (ClassName)") and what is wrong; empty when the
// window is sound. Looks only at widgets that are shown.
std::vector<std::string> faults(const QWidget& window);

}  // namespace avrine::views::LayoutCheck
