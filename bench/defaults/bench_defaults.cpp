// What a sample's defaults writes cost the thread that makes them (the main thread, in the app): the
// widget snapshot into the app-group domain and the estimator's state into the standard one.
//
// "OnCaller" runs each change and its write to the disk on the calling thread, which is what every
// change did before the store wrote from a thread of its own: the same work, measured in the same run.
// "Worst" reports the longest single change seen, the figure that freezes a window.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/defaults/json_file_defaults.h"

namespace avrine {
namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "avrine-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// About the size of a snapshot with eight hours of charge points, four of temperatures and the top apps.
std::string snapshotText(int n) {
  std::string s = "{\"written\":" + std::to_string(800000000 + n) + ",\"recent\":[";
  for (int i = 0; i < 96; ++i) s += "{\"date\":" + std::to_string(800000000 + i * 300) + ",\"pct\":0.5" + "},";
  s += "{}],\"thermals\":[";
  for (int i = 0; i < 48; ++i) s += "{\"date\":" + std::to_string(800000000 + i * 300) + ",\"cpu\":55.5,\"gpu\":48},";
  s += "{}]}";
  return s;
}

// Arg 0: the store as it is. Arg 1: the previous store's work on the caller's thread: every domain
// synced, and each change written, synced and renamed before the call returned.
void BM_SampleWrites(benchmark::State& state) {
  const bool previous = state.range(0) == 1;
  ScratchFolder folder;
  std::unique_ptr<JsonFileDefaults> group, standard;
  if (previous) {
    group = std::make_unique<JsonFileDefaults>(defaultsFile(AVRINE_APP_GROUP, folder.path()));
    standard = std::make_unique<JsonFileDefaults>(defaultsFile(AVRINE_APP_ID, folder.path()));
  } else {
    group = makeAppGroupDefaults(folder.path());
    standard = makeStandardDefaults(folder.path());
  }
  double worst = 0;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    group->setString("snapshot.v1", snapshotText(n));
    if (previous) group->flush();
    standard->setString("estimatorState.v1", "{\"pending\":" + std::to_string(n) + ",\"rates\":[1,2,3,4,5]}");
    if (previous) standard->flush();
    ++n;
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["worst_ms"] = worst;
  state.SetLabel(previous ? "previous: written and synced on the caller's thread" : "written by the store's thread");
}
BENCHMARK(BM_SampleWrites)->ArgName("previous")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Read(benchmark::State& state) {
  ScratchFolder folder;
  auto standard = makeStandardDefaults(folder.path());
  standard->setString("estimatorState.v1", "{}");
  standard->flush();
  for (auto _ : state) benchmark::DoNotOptimize(standard->string("estimatorState.v1"));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace avrine

BENCHMARK_MAIN();
