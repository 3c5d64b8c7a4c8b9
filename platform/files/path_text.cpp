/*
 * Finds the first character that makes a path unusable and returns a phrase naming it for a
 * message, or none when the whole path, even an empty one, passes.
 */
#include "platform/files/path_text.h"

#include <cstdio>

#include "shared/core/utf8.h"

namespace avrine {

namespace {

std::string hexByte(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", c);
  return text;
}

}  // namespace

std::optional<std::string> unusablePathCharacter(std::string_view path, bool percentAllowed) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
  for (std::size_t i = 0; i < path.size();) {
    const unsigned char c = bytes[i];
    // A tab gives "the control character 0x09".
    if (c < 0x20 || c == 0x7f) return "the control character " + hexByte(c);
    if (c == '%' && !percentAllowed) return std::string("“%”");
    bool valid = false;
    const std::size_t n = utf8Sequence(bytes + i, path.size() - i, valid);
    if (!valid) return "the byte " + hexByte(c) + " (not UTF-8)";
    // Steps over the whole sequence, so a multi-byte character is judged once.
    i += n;
  }
  return std::nullopt;
}

}  // namespace avrine
