// One sample of the whole app on the simulated machine (a month of history, the simulated battery and
// controller): the sampling engine's tick with everything it starts, i.e. the per-sample fan-out (shared
// state and widget snapshot, alerts, data-limit tally, calendar, weekly summary), the history write, the
// views' reloads that the write's revision starts, the settings and shared state written to their JSON
// files and the Wi-Fi figures read as on a desktop, each waited for. Held against the bare sample
// (bench/support/bare_sample.h) in CPU over all threads and on the wall clock; `main_ms_per_sample` is the
// calling (main) thread's CPU.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <ctime>

#include "app/core/app_container.h"
#include "bench/support/bare_sample.h"
#include "bench/support/floors.h"
#include "bench/support/seeded_machine.h"

namespace avrine {
namespace {

constexpr const char* kName = "bench_app_sample";

double threadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_AppSample(benchmark::State& state) {
  SimulatedMachine& machine = bench::seededMachine(kName, {.jsonFiles = true, .wifiFigures = true});
  machine.settle();
  const double main0 = threadCpuSeconds();
  for (auto _ : state) {
    machine.clock.advance(60);
    machine.container->monitor().sample();
    machine.settle();
  }
  state.counters["main_ms_per_sample"] = (threadCpuSeconds() - main0) / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_AppSample)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime()->MeasureProcessCPUTime();

void BM_BareSample(benchmark::State& state) {
  bench::BareSample bare(bench::seededFolder(kName) / "bare");
  long long n = 0;
  for (auto _ : state) bare.take(n++);
}
BENCHMARK(BM_BareSample)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  const int status = avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_AppSample/iterations:200/process_time/real_time", "BM_BareSample/iterations:200/process_time/real_time",
        Measure::cpu},
       {"BM_AppSample/iterations:200/process_time/real_time", "BM_BareSample/iterations:200/process_time/real_time",
        Measure::wall}});
  avrine::bench::removeSeededFolder(avrine::kName);
  return status;
}
