#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace avrine {
namespace {

// The entry the desktop finds the app's URL scheme through: it must claim the scheme and pass the link on.
TEST(DesktopEntryTest, ClaimsTheSchemeAndPassesTheURL) {
  const std::string entry =
      test::readFile(std::filesystem::path(AVRINE_SOURCE_DIR) / "resources/desktop/avrine.desktop");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/avrine;\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=avrine %u\n"), std::string::npos);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
}

}  // namespace
}  // namespace avrine
