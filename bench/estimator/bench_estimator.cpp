// Cost of one estimator step, the work the sampling engine does on every sample.
#include <benchmark/benchmark.h>

#include <thread>

#include "app/core/estimator.h"
#include "shared/calendar/calendar.h"
#include "tests/app/core/synthetic_trace.h"

namespace avrine {
namespace {

Reading draining(Date at, std::int64_t mah, std::int64_t ma) {
  Reading r;
  r.date = at;
  r.mah = mah;
  r.maxMah = 5000;
  r.mv = 11800;
  r.ma = ma;
  r.osPercent = mah / 50;
  return r;
}

// A settled discharge session, then one sample a minute with a wobbling current.
void runSteps(benchmark::State& bench, const EstimatorConfig& config, const cal::Calendar* calendar) {
  Date now = Date::fromUnix(1699920000);
  EstimatorState state;
  std::int64_t mah = 4500;
  for (int i = 0; i < 30; ++i) {
    now += 60;
    state = EstimatorState::step(state, draining(now, mah--, -1400), config, calendar).state;
  }
  std::int64_t i = 0;
  for (auto _ : bench) {
    now += 60;
    Reading r = draining(now, 4000 - (i % 2000), -1000 - (i % 7) * 100);
    auto out = EstimatorState::step(state, r, config, calendar);
    benchmark::DoNotOptimize(out.estimate);
    state = std::move(out.state);
    ++i;
  }
}

void BM_EstimatorStep(benchmark::State& bench) { runSteps(bench, EstimatorConfig::defaults(), nullptr); }
BENCHMARK(BM_EstimatorStep);

// With the fitted model the step also looks up the local hour.
void BM_EstimatorStepFitted(benchmark::State& bench) {
  EstimatorConfig config;
  config.fittedModel = true;
  config.fitted = FittedParams{};
  for (std::size_t h = 0; h < FittedParams::kHours; ++h) config.fitted->hourlyDraw[h] = 8 + double(h % 5);
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  runSteps(bench, config, &calendar);
}
BENCHMARK(BM_EstimatorStepFitted);

// The drain-model fit over what the sampling engine hands it: 30 days of one reading a minute (43,200).
// It runs off the main thread at most once a day; the aim is 200 ms or less.
void BM_FitThirtyDays(benchmark::State& bench) {
  const Date midnight = Date::fromUnix(1793491200);
  const auto readings = test::SyntheticTrace::make(midnight, 30);
  const cal::Calendar calendar("en_US", "Europe/Berlin");
  for (auto _ : bench) {
    auto fitted = FittedParams::fit(readings, midnight + 30 * 86400.0, EstimatorConfig::defaults(), calendar);
    benchmark::DoNotOptimize(fitted);
  }
  bench.counters["readings"] = static_cast<double>(readings.size());
}
BENCHMARK(BM_FitThirtyDays)->Unit(benchmark::kMillisecond);

// The same fit as the app runs it: once, in a thread of its own, whose memory is fresh each time.
void BM_FitThirtyDaysColdThread(benchmark::State& bench) {
  const Date midnight = Date::fromUnix(1793491200);
  const auto readings = test::SyntheticTrace::make(midnight, 30);
  for (auto _ : bench) {
    std::thread([&] {
      const cal::Calendar calendar("en_US", "Europe/Berlin");
      auto fitted = FittedParams::fit(readings, midnight + 30 * 86400.0, EstimatorConfig::defaults(), calendar);
      benchmark::DoNotOptimize(fitted);
    }).join();
  }
}
BENCHMARK(BM_FitThirtyDaysColdThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace avrine

BENCHMARK_MAIN();
