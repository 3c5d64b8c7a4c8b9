#include "app/core/charging_estimate.h"

#include <algorithm>
#include <cmath>

namespace avrine {

double taperModelHours(const EstimatorConfig& config, double mah, double maxMah, double current) {
  const double c = maxMah;
  const double target = config.chargeTarget * c;
  const double e = config.taperEndFactor;
  const bool tapers = c > target;  // a target of 100 % has no taper stretch

  // A charge reported above the capacity counts as full: past it the linear current would turn
  // negative and its logarithm undefined.
  const double x = tapers ? std::min(std::max(mah, target), c) : target;
  const double f = tapers ? 1 - (x - target) * (1 - e) / (c - target) : 1;
  const double i0 = current / std::max(e, f);
  const double constantCurrentHours = std::max(target - mah, 0.0) / i0;
  const double taperHours = tapers ? std::max(0.0, (c - target) / i0 / (1 - e) * std::log(f / e)) : 0.0;
  return constantCurrentHours + taperHours;
}

double FittedParams::taperHours(const std::vector<double>& taper, const EstimatorConfig& config, double mah,
                                double maxMah, double current) {
  const double c = maxMah;
  if (!(c > 0)) return 0;
  const std::size_t n = taper.size();
  auto factor = [&](double level) {
    if (level < config.taperBinStart || n == 0) return 1.0;
    const double bin = std::floor((level - config.taperBinStart) / config.taperBinWidth);
    const std::size_t k = bin >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(bin);
    return std::max(taper[k], 0.05);
  };

  double x = std::clamp(mah, 0.0, c);
  const double i0 = current / factor(x / c);
  const double percent = c / 100;
  double hours = 0;
  // Walk percent by percent. The mark index is counted rather than recomputed from x, so a mark that
  // rounds to x itself cannot stall the walk.
  for (double mark = std::floor(x / percent) + 1; x < c - 0.000000001; mark += 1) {
    const double next = std::min(mark * c / 100, c);
    if (next <= x) continue;
    hours += (next - x) / (i0 * factor((x + next) / 2 / c));
    x = next;
  }
  return hours;
}

void chargingEstimate(EstimatorState& state, Estimate& estimate, const Reading& reading, const EstimatorConfig& config,
                      bool settling, bool force, Date now) {
  const std::optional<double> current = state.chargeRate.mean();
  const bool measured = current && *current > 0;

  estimate.settling = settling;
  estimate.watts.reset();
  if (current && reading.mv) estimate.watts = static_cast<double>(*reading.mv) * *current / 1'000'000;

  const bool ownFigures = !settling && measured && reading.mah && reading.maxMah;
  const double mah = reading.mah ? static_cast<double>(*reading.mah) : 0;
  const double maxMah = reading.maxMah ? static_cast<double>(*reading.maxMah) : 0;

  std::optional<Date> rawTo80;
  if (config.chargeTarget > estimate.fraction && ownFigures)
    rawTo80 = now + (maxMah * config.chargeTarget - mah) / *current * 3600;
  estimate.to80 = state.to80.update(rawTo80, now, force, config);

  std::optional<Date> rawFull;
  const FittedParams* fitted = config.fittedInUse();
  if (fitted && fitted->taper && ownFigures) {
    rawFull = now + FittedParams::taperHours(*fitted->taper, config, mah, maxMah, *current) * 3600;
  } else if (reading.osMinutesToFull) {
    rawFull = now + static_cast<double>(*reading.osMinutesToFull) * 60;
  } else if (ownFigures) {
    rawFull = now + taperModelHours(config, mah, maxMah, *current) * 3600;
  }
  estimate.full = state.full.update(rawFull, now, force, config);

  // Charging stops at the limit, so there is no time to full to show; the display state still follows
  // the estimate so it is ready when the limit goes.
  if (config.chargeLimit && *config.chargeLimit < 1) estimate.full.reset();
  if (estimate.to80 && estimate.full && !(*estimate.to80 < *estimate.full)) estimate.to80.reset();
}

}  // namespace avrine
