// One sample of the whole app on the simulated machine (a month of history, the simulated battery and
// controller): the sampling engine's tick with everything it starts, i.e. the per-sample fan-out (shared
// state and widget snapshot, alerts, data-limit tally, calendar, weekly summary), the history write and
// the views' reloads that the write's revision starts, each waited for. `cpu_ms_per_sample` is the CPU of
// all threads per sample, `main_ms_per_sample` the calling (main) thread's.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <ctime>

#include "app/core/app_container.h"
#include "bench/support/seeded_machine.h"

namespace avrine {
namespace {

constexpr const char* kName = "bench_app_sample";

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_AppSample(benchmark::State& state) {
  SimulatedMachine& machine = bench::seededMachine(kName);
  machine.settle();
  const double all0 = cpuSeconds(RUSAGE_SELF), main0 = cpuSeconds(RUSAGE_THREAD);
  for (auto _ : state) {
    machine.clock.advance(60);
    machine.container->monitor().sample();
    machine.settle();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_sample"] = (cpuSeconds(RUSAGE_SELF) - all0) / n * 1e3;
  state.counters["main_ms_per_sample"] = (cpuSeconds(RUSAGE_THREAD) - main0) / n * 1e3;
}
BENCHMARK(BM_AppSample)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  avrine::bench::removeSeededFolder(avrine::kName);
  return 0;
}
