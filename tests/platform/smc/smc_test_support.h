#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shared/smc/smc_error.h"

namespace avrine::test {

using Bytes = std::vector<std::uint8_t>;

// The SMCError that `f` throws, or none when it succeeds.
template <class F>
std::optional<SMCError> smcFailure(F f) {
  try {
    f();
  } catch (const SMCError& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace avrine::test
