#pragma once

#include <optional>

#include "shared/records/network_records.h"

namespace avrine {

// Traffic between two counter readings. Without a previous reading every field is 0; a counter that
// went backwards (an interface went away or was reset) gives 0; a negative or undefined elapsed time
// gives 0 seconds.
NetworkDelta makeNetworkDelta(const std::optional<NetworkCounters>& from, const NetworkCounters& to, double seconds);

}  // namespace avrine
