#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "shared/records/estimate.h"
#include "shared/records/reading.h"

namespace avrine {

// What is wrong with the charger that is plugged in, when something is. A pure function of the latest
// reading and estimate: the charger banner and the instant alerts decide alike.
struct ChargerVerdict {
  // The laptop draws more than the adapter supplies and discharges while plugged in.
  struct CantKeepUp {
    std::int64_t adapterWatts = 0;  // the adapter's rating
    double needsWatts = 0;          // what the laptop needs
    bool operator==(const CantKeepUp&) const = default;
  };
  // The battery charges slowly.
  struct Slow {
    std::optional<std::int64_t> adapterWatts;  // the adapter's rating, when reported
    double chargeWatts = 0;                    // what goes into the battery
    bool operator==(const Slow&) const = default;
  };

  std::variant<CantKeepUp, Slow> value;

  static ChargerVerdict cantKeepUp(std::int64_t adapterWatts, double needsWatts) {
    return {CantKeepUp{adapterWatts, needsWatts}};
  }
  static ChargerVerdict slow(std::optional<std::int64_t> adapterWatts, double chargeWatts) {
    return {Slow{adapterWatts, chargeWatts}};
  }

  bool isCantKeepUp() const { return std::holds_alternative<CantKeepUp>(value); }

  // None unless on external power and the charger is the likely cause of what the estimate shows.
  static std::optional<ChargerVerdict> make(const Reading& reading, const Estimate& estimate);

  bool operator==(const ChargerVerdict&) const = default;
};

}  // namespace avrine
