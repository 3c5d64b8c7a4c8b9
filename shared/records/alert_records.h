#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "shared/core/date.h"
#include "shared/records/charger_verdict.h"
#include "shared/records/component_temp.h"

namespace avrine {

// One fast-drain alert to post.
struct DrainAlert {
  // One app whose share of the battery use is large.
  struct App {
    std::string name;
    double watts = 0;  // its average power
    double share = 0;  // its part of totalWatts, 0…1
    bool operator==(const App&) const = default;
  };
  // The whole machine.
  struct Overall {
    double watts = 0;               // equals totalWatts
    std::optional<double> typical;  // the usual average draw, when known
    bool operator==(const Overall&) const = default;
  };
  using Cause = std::variant<App, Overall>;

  Cause cause;
  double totalWatts = 0;  // average total draw on battery over the measured stretch
  double window = 0;      // seconds: the stretch the alert speaks of

  bool operator==(const DrainAlert&) const = default;
};

// One instant notification to post, reacting to the sample just taken.
struct InstantAlert {
  struct Charger {
    ChargerVerdict verdict;
    bool operator==(const Charger&) const = default;
  };
  struct Hot {
    double celsius = 0;
    bool charging = false;
    bool operator==(const Hot&) const = default;
  };
  struct LowBattery {
    std::int64_t minutes = 0;
    std::int64_t percent = 0;
    Date until;
    bool operator==(const LowBattery&) const = default;
  };
  struct PluggedIn {
    std::int64_t percent = 0;
    std::int64_t target = 0;
    std::optional<Date> toTarget;
    std::optional<Date> full;
    std::optional<std::int64_t> held;
    bool operator==(const PluggedIn&) const = default;
  };
  struct Overheating {
    std::optional<double> cpu;  // °C
    std::optional<double> fan;  // rpm
    bool critical = false;
    std::optional<std::string> topApp;
    bool operator==(const Overheating&) const = default;
  };
  struct LowPercent {
    std::int64_t percent = 0;
    std::optional<Date> until;
    bool operator==(const LowPercent&) const = default;
  };
  struct ChargedToLimit {
    std::int64_t percent = 0;
    bool operator==(const ChargedToLimit&) const = default;
  };
  struct Temperature {
    ComponentKind kind = ComponentKind::cpu;  // cpu or gpu
    double celsius = 0;
    std::int64_t threshold = 0;  // whole degrees Celsius
    bool operator==(const Temperature&) const = default;
  };
  struct FullyCharged {
    bool operator==(const FullyCharged&) const = default;
  };

  using Value = std::variant<Charger, Hot, LowBattery, PluggedIn, Overheating, LowPercent, ChargedToLimit, Temperature,
                             FullyCharged>;
  Value value;

  bool operator==(const InstantAlert&) const = default;
};

}  // namespace avrine
