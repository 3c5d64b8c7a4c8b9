// The cost of the sensor discovery (two controller calls per key, up to 5000 keys, once per run) and of
// the per-sample read (at most 16 CPU and 8 GPU keys, the SSD keys and two calls per fan).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/sensors/thermal_service.h"
#include "platform/smc/sim_smc.h"
#include "shared/core/logger.h"

namespace {

using avrine::SimSMC;
using avrine::ThermalService;

// The standard table padded with keys of no interest up to `total` keys.
std::shared_ptr<SimSMC> tableOf(int total) {
  auto sim = std::make_shared<SimSMC>();
  for (int i = static_cast<int>(sim->keys().size()); i < total; ++i) {
    char key[5];
    std::snprintf(key, sizeof key, "Z%03x", i);
    sim->setKey(key, "ui8 ", {0});
  }
  return sim;
}

void runNow(std::function<void()> task) { task(); }

// The discovery logs a line each time; a benchmark has no use for them.
struct Quiet : avrine::LogSink {
  void write(avrine::LogLevel, std::string_view, std::string_view, std::string_view) override {}
};
const bool quiet = (avrine::Logger::setSink(std::make_shared<Quiet>()), true);

void BM_Discovery(benchmark::State& state) {
  auto sim = tableOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ThermalService service(sim, runNow);
    benchmark::DoNotOptimize(service.cpuKeys().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Discovery)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
  ThermalService service(tableOf(0), runNow);
  for (auto _ : state) benchmark::DoNotOptimize(service.read());
}
BENCHMARK(BM_Read)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
