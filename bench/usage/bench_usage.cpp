// The cost of one per-app energy scan and one per-app traffic scan over this machine's real process
// table, and of naming every process (the most a scan names: only processes whose counter rose).
// "processes" is the table's size; "per_process" the time per process.
#include <benchmark/benchmark.h>

#include "app/sensors/app_naming.h"
#include "app/sensors/network_service.h"
#include "app/sensors/top_apps_service.h"
#include "platform/process/process_table.h"
#include "platform/tools/process_traffic.h"
#include "shared/core/logger.h"

namespace {

using namespace avrine;

struct Quiet : LogSink {
  void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};
const bool quiet = (Logger::setSink(std::make_shared<Quiet>()), true);

double processCount() {
  auto pids = makeLinuxProcessTable()->listAllPids();
  return pids ? static_cast<double>(pids->size()) : 0;
}

void report(benchmark::State& state, double processes) {
  state.counters["processes"] = processes;
  state.counters["per_process"] =
      benchmark::Counter(processes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EnergyScan(benchmark::State& state) {
  TopAppsService service;
  double t = 0;
  service.scan(Date(t), 600);
  for (auto _ : state) {
    t += 300;
    benchmark::DoNotOptimize(service.scan(Date(t), 600));
  }
  report(state, processCount());
}
BENCHMARK(BM_EnergyScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_NameEveryProcess(benchmark::State& state) {
  TopAppsService service;
  auto pids = makeLinuxProcessTable()->listAllPids().value_or(std::vector<int>{});
  for (auto _ : state) {
    for (int pid : pids) benchmark::DoNotOptimize(service.appName(pid));
  }
  report(state, static_cast<double>(pids.size()));
}
BENCHMARK(BM_NameEveryProcess)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One scan's reading: two listings of the socket diagnostics, parsed and merged.
void BM_TrafficScan(benchmark::State& state) {
  SockDiagTrafficTool tool;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto first = NetworkService::parseNettop(tool.run(5).value_or(""));
    auto second = NetworkService::parseNettop(tool.run(5).value_or(""));
    auto merged = NetworkService::mergeRuns(first, second);
    rows = merged.size();
    benchmark::DoNotOptimize(merged);
  }
  state.counters["rows"] = static_cast<double>(rows);
  report(state, processCount());
}
BENCHMARK(BM_TrafficScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
