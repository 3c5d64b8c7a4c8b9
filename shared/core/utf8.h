#pragma once

#include <cstddef>

namespace avrine {

// Length of a well-formed UTF-8 sequence starting at `p`, or the length of its maximal invalid prefix
// (at least 1) with `valid` false.
std::size_t utf8Sequence(const unsigned char* p, std::size_t n, bool& valid);

}  // namespace avrine
