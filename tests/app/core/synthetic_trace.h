#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "shared/records/reading.h"

namespace avrine::test {

// Days of one-a-minute readings of a laptop with a known drain model, in UTC: plugged in and full until
// 09:00, on battery until 15:00 drawing drawAt(hour), then charged at kBaseCurrent, scaled above 70 % by
// kTaper per 5 % bin, until full.
struct SyntheticTrace {
  static constexpr double kMaxMah = 5000;
  static constexpr double kBatteryMv = 11500;
  static constexpr double kChargeMv = 12000;
  static constexpr double kBaseCurrent = 2000;
  static constexpr std::array<double, 6> kTaper{0.95, 0.85, 0.7, 0.55, 0.4, 0.25};

  static double drawAt(int hour) { return 6 + 0.1 * (hour - 12); }

  static std::vector<Reading> make(Date midnight, int days) {
    std::vector<Reading> out;
    out.reserve(static_cast<std::size_t>(days) * 1440);
    double mah = kMaxMah;
    for (int minute = 0; minute < days * 1440; ++minute) {
      const int hour = minute % 1440 / 60;
      Reading r;
      r.date = midnight + minute * 60.0;
      r.maxMah = static_cast<std::int64_t>(kMaxMah);
      const double level = mah / kMaxMah;
      if (hour >= 9 && hour < 15) {
        const double ma = std::round(drawAt(hour) * 1e6 / kBatteryMv);
        r.ma = -static_cast<std::int64_t>(ma);
        r.mv = static_cast<std::int64_t>(kBatteryMv);
        mah -= ma / 60;
      } else if (level < 0.995) {
        const double factor =
            level < 0.7 ? 1 : kTaper[std::min<std::size_t>(static_cast<std::size_t>((level - 0.7) / 0.05), 5)];
        const double ma = kBaseCurrent * factor;
        r.external = true;
        r.charging = true;
        r.ma = static_cast<std::int64_t>(ma);
        r.mv = static_cast<std::int64_t>(kChargeMv);
        mah = std::min(mah + ma / 60, kMaxMah);
      } else {
        r.external = true;
        r.fullyCharged = true;
        r.ma = 0;
        r.mv = static_cast<std::int64_t>(kChargeMv);
      }
      r.mah = static_cast<std::int64_t>(std::round(mah));
      out.push_back(r);
    }
    return out;
  }
};

}  // namespace avrine::test
