#pragma once

#include <optional>

namespace avrine {

// Where the power of one reading goes: from the adapter into the Mac and the battery, or from the
// battery into the Mac. Watts; the battery's are positive while it charges, negative while it supplies.
struct PowerFlow {
  bool external = false;  // on external power
  std::optional<double> adapter;
  std::optional<double> system;
  std::optional<double> battery;

  bool operator==(const PowerFlow&) const = default;
};

}  // namespace avrine
