#include "app/ui/window/common/window_fit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/ui/window/frame/window_sizes.h"

namespace avrine::test_window_fit {
namespace {

// A window opens whole on the work area, its title bar included, at the size it asks for where there is
// room, smaller where there is not, and never below its minimum; centred, its title bar never above the
// work area's top.
TEST(WindowFitTest, WindowsOpenWithinTheWorkArea) {
  const QSize wanted(main_window_size::kWidth, main_window_size::kHeight);
  const QSize least(main_window_size::kMinimumWidth, main_window_size::kMinimumHeight);
  struct Case {
    const char* name;
    QRect available;
    int decoration;
    QSize size;
  };
  const std::vector<Case> cases = {
      {"room to spare", {0, 0, 1920, 1050}, 37, {1000, 720}},
      {"exactly room for the window and its title bar", {0, 0, 1000, 757}, 37, {1000, 720}},
      {"a 741-pixel work area under a 27-pixel panel", {0, 27, 1366, 741}, 37, {1000, 704}},
      {"narrower than asked", {0, 0, 900, 1000}, 37, {900, 720}},
      {"smaller than the minimum keeps the minimum", {0, 0, 800, 500}, 37, {820, 560}},
      {"a second screen to the right", {1920, 0, 1366, 741}, 37, {1000, 704}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowFit::Opening at = WindowFit::opening(wanted, least, c.available, c.decoration);
    EXPECT_EQ(at.size, c.size);
    const QRect frame(at.framed, QSize(at.size.width(), at.size.height() + c.decoration));
    EXPECT_GE(frame.top(), c.available.top()) << "the title bar on the screen";
    EXPECT_GE(frame.left(), c.available.left());
    if (frame.height() <= c.available.height()) {
      EXPECT_LE(frame.bottom(), c.available.bottom()) << "the bottom on the screen";
      EXPECT_LE(std::abs((frame.top() - c.available.top()) - (c.available.bottom() - frame.bottom())), 1)
          << "centred from top to bottom";
    }
    if (frame.width() <= c.available.width()) {
      EXPECT_LE(frame.right(), c.available.right());
      EXPECT_LE(std::abs((frame.left() - c.available.left()) - (c.available.right() - frame.right())), 1)
          << "centred from side to side";
    }
  }
}

}  // namespace
}  // namespace avrine::test_window_fit
