#include "app/ui/window/frame/gui_event_loop.h"

#include <gtest/gtest.h>

namespace avrine::test_gui_event_loop {
namespace {

// Only plain Fusion gives way to the app's Fusion; a desktop's own style is the user's choice.
TEST(GuiEventLoopTest, OnlyFusionIsReplaced) {
  struct Case {
    const char* name;
    bool replaced;
  };
  const Case cases[] = {
      {"fusion", true},   {"Fusion", true},   {"FUSION", true}, {"breeze", false},  {"windows", false},
      {"kvantum", false}, {"Adwaita", false}, {"fusio", false}, {"fusionx", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(replacesStyle(c.name), c.replaced) << '"' << c.name << '"';
}

}  // namespace
}  // namespace avrine::test_gui_event_loop
