/*
 * Runs unusablePathCharacter over a table of paths and compares the exact wording it returns, or
 * nullopt where the path has nothing to object to.
 */
#include "platform/files/path_text.h"

#include <gtest/gtest.h>

namespace avrine::test_path_text {
namespace {

TEST(PathText, TheFirstCharacterNoDesktopFileCanCarryIsNamed) {
  struct Row {
    const char* path;
    bool percentAllowed;
    std::optional<std::string> named;
  };
  // Where several bytes are bad, the first is the one named: 0xED, not the 0xA0 after it. In the
  // "caf" row 0xE9 would open a three-byte sequence, but "/" cannot continue it, so 0xE9 itself is
  // reported.
  const Row rows[] = {
      {"/home/ann/My Apps/avrine", false, std::nullopt},
      {"/home/zoë/日本/🔋/avrine", false, std::nullopt},
      {"/home/u/100%/avrine", false, "“%”"},
      {"/home/u/100%/avrine", true, std::nullopt},
      {"/home/u/caf\xe9/avrine", true, "the byte 0xE9 (not UTF-8)"},
      {"/home/u/\xc0\xaf/avrine", false, "the byte 0xC0 (not UTF-8)"},          // an overlong "/"
      {"/home/u/\xed\xa0\x80/avrine", false, "the byte 0xED (not UTF-8)"},      // a surrogate
      {"/home/u/\xf4\x90\x80\x80/avrine", false, "the byte 0xF4 (not UTF-8)"},  // past U+10FFFF
      {"/home/u/\xe2\x82", false, "the byte 0xE2 (not UTF-8)"},                 // cut short
      {"/home/u/a\nExec=evil", true, "the control character 0x0A"},
      {"/home/u/a\x7f", true, "the control character 0x7F"},
  };
  for (const Row& row : rows) EXPECT_EQ(unusablePathCharacter(row.path, row.percentAllowed), row.named) << row.path;
}

}  // namespace
}  // namespace avrine::test_path_text
