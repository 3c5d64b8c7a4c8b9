#pragma once

// Runs the registered benchmarks with the usual console output and then prints every figure that has a
// floor beside that floor, measured in the same run:
//   NAME: X ms (floor Y ms, ratio Z)
// A pair names the figure's benchmark and its floor's benchmark as the console shows them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace avrine::bench {

class FloorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        milliseconds_[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& milliseconds() const { return milliseconds_; }

 private:
  std::map<std::string, double> milliseconds_;
};

inline int runWithFloors(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FloorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ms = reporter.milliseconds();
  for (const auto& [figure, floor] : pairs) {
    const auto f = ms.find(figure), base = ms.find(floor);
    if (f == ms.end() || base == ms.end()) continue;  // filtered out of this run
    std::printf("%s: %.3f ms (floor %.3f ms, ratio %.2f)\n", figure.c_str(), f->second, base->second,
                base->second > 0 ? f->second / base->second : 0.0);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace avrine::bench
