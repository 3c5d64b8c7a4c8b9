/*
 * Measures one UTF-8 sequence from its lead byte, checking each following byte against its allowed
 * range; n must be at least 1.
 */
#include "shared/core/utf8.h"

namespace avrine {

std::size_t utf8Sequence(const unsigned char* p, std::size_t n, bool& valid) {
  valid = false;
  const unsigned char c = p[0];
  if (c < 0x80) {
    valid = true;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // Rules out overlong forms, as the next line does surrogates: E0 80 stops with length 1.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // The input ends early: E2 82 with n of 2 returns 2, invalid.
    if (i >= n) return i;
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return i;
  }
  valid = true;
  return i;
}

}  // namespace avrine
