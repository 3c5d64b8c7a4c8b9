#pragma once

#include <optional>

#include "shared/records/reading.h"

namespace avrine {

// Where the power of one reading goes: from the adapter into the laptop and the battery, or from the
// battery into the laptop. Watts; the battery's are positive while it charges, negative while it supplies.
struct PowerFlow {
  bool external = false;  // on external power
  std::optional<double> adapter;
  std::optional<double> system;
  std::optional<double> battery;

  bool operator==(const PowerFlow&) const = default;

  // The split of one reading: the battery's watts from its voltage and current (below 0.3 W counts as
  // none flowing); on external power the adapter's from the system's power in and the laptop's as what the
  // battery leaves of it; on battery the laptop takes what the battery gives.
  static PowerFlow of(const Reading& reading);
};

}  // namespace avrine
