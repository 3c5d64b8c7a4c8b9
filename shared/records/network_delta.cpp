/*
 * Turns two readings of cumulative byte counters into the traffic between them, one subtraction
 * per link and direction, each bounded so the signed result is never negative.
 */
#include "shared/records/network_delta.h"

#include <cstdint>
#include <limits>

namespace avrine {

namespace {
std::int64_t difference(std::uint64_t previous, std::uint64_t current) {
  // Checked before subtracting, because unsigned subtraction would wrap: 200 - 500 would come out
  // as a huge count, not -300.
  if (current < previous) return 0;
  const std::uint64_t d = current - previous;
  // A difference beyond the signed maximum is held at that maximum before the cast.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(d > kMax ? kMax : d);
}
}  // namespace

NetworkDelta makeNetworkDelta(const std::optional<NetworkCounters>& from, const NetworkCounters& to, double seconds) {
  if (!from) return NetworkDelta{};
  NetworkDelta d;
  d.wifiIn = difference(from->wifiIn, to.wifiIn);
  d.wifiOut = difference(from->wifiOut, to.wifiOut);
  d.ethernetIn = difference(from->ethernetIn, to.ethernetIn);
  d.ethernetOut = difference(from->ethernetOut, to.ethernetOut);
  d.seconds = seconds >= 0 ? seconds : 0;  // NaN compares false and gives 0 too
  return d;
}

}  // namespace avrine
