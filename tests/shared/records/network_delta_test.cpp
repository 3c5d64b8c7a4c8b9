/*
 * Tests how two readings of four byte counters and an elapsed time become one delta. Each counter
 * is treated alone: one that goes from 100 to 5 gives 0, while its neighbour from 20 to 25 still
 * gives 5.
 */
#include "shared/records/network_delta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace avrine::test_network_delta {
namespace {

TEST(NetworkDeltaTest, Cases) {
  // An unsigned counter can grow further than the signed result can hold, so the difference stops
  // at maxSigned.
  const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
  const std::int64_t maxSigned = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    std::optional<NetworkCounters> from;
    NetworkCounters to;
    double seconds;
    NetworkDelta want;
  } cases[] = {
      {"no previous counters", std::nullopt, {10, 20, 30, 40}, 60, {0, 0, 0, 0, 0}},
      {"plain differences", NetworkCounters{10, 20, 30, 40}, {15, 20, 35, 41}, 60, {5, 0, 5, 1, 60}},
      {"counter went backwards", NetworkCounters{100, 20, 30, 40}, {5, 25, 30, 40}, 60, {0, 5, 0, 0, 60}},
      {"difference capped", NetworkCounters{0, 0, 0, 0}, {big, 1, 0, 0}, 1, {maxSigned, 1, 0, 0, 1}},
      {"negative time", NetworkCounters{1, 1, 1, 1}, {2, 2, 2, 2}, -5, {1, 1, 1, 1, 0}},
      {"undefined time", NetworkCounters{1, 1, 1, 1}, {2, 2, 2, 2}, std::nan(""), {1, 1, 1, 1, 0}},
  };
  // A negative or NaN time is stored as 0 seconds, and the byte differences are kept.
  for (const auto& c : cases) EXPECT_EQ(makeNetworkDelta(c.from, c.to, c.seconds), c.want) << c.what;
}

}  // namespace
}  // namespace avrine::test_network_delta
