// Thirty days of history at one sample a minute (43,200 sample rows, each with its daily upsert),
// then one prune that drops the older half. Also measures what record() costs the calling (main)
// thread, which only queues the write.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/history/history_store.h"

namespace avrine {
namespace {

constexpr int kSamples = 30 * 24 * 60;
const Date kStart = Date::fromUnix(1741219200);  // 2025-03-06 00:00 UTC

class DirectRunLoop final : public RunLoop {
 public:
  void post(std::function<void()> task) override { task(); }
  Timer oneShot(double, double, std::function<void()>) override { return {}; }
  Timer repeating(double, double, std::function<void()>) override { return {}; }
  bool isMainThread() const override { return false; }
};

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "avrine-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::filesystem::path db() const { return path_ / "avrine.sqlite"; }

 private:
  std::filesystem::path path_;
};

Sample sampleAt(int minute) {
  Sample s;
  Reading& r = s.reading;
  r.date = kStart + minute * 60.0;
  r.maxMah = 5000;
  r.designMah = 6000;
  r.mah = 500 + (minute * 7) % 4500;
  r.mv = 11500 + minute % 800;
  r.ma = minute % 3 ? -1200 : 800;
  r.external = minute % 3 == 0;
  r.charging = r.external;
  r.cycleCount = 321;
  r.temperature = 28 + (minute % 120) / 10.0;
  r.osMinutesToEmpty = 240;
  s.load.cpu = (minute % 100) / 100.0;
  s.load.load1 = 1.25;
  s.load.cpuTemp = 55;
  s.load.gpuTemp = 48;
  s.load.fanRPM = 1800;
  s.network = NetworkDelta{1000, 200, 0, 0, 60};
  return s;
}

// Queues every sample and waits until the store has written them all.
void writeThirtyDays(HistoryStore& store, double* enqueueSeconds = nullptr) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int m = 0; m < kSamples; ++m) store.record(sampleAt(m));
  if (enqueueSeconds) *enqueueSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  store.waitIdle();
}

void BM_WriteThirtyDaysOfSamples(benchmark::State& state) {
  DirectRunLoop loop;
  double enqueue = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    auto store = std::make_unique<HistoryStore>(folder.db(), loop, SystemClock::shared());
    state.ResumeTiming();
    writeThirtyDays(*store, &enqueue);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations()) * kSamples;
  state.counters["rows"] = kSamples;
  state.counters["rows_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["main_thread_us_per_sample"] = enqueue / n * 1e6;
}
BENCHMARK(BM_WriteThirtyDaysOfSamples)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PruneAfterThirtyDays(benchmark::State& state) {
  DirectRunLoop loop;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchFolder folder;
    auto store = std::make_unique<HistoryStore>(folder.db(), loop, SystemClock::shared());
    writeThirtyDays(*store);
    state.ResumeTiming();
    // Fifteen days past the last sample: the older half of the rows falls outside the 30 days.
    store->prune(kStart + (kSamples * 60.0) + 15 * 86400.0);
    store->waitIdle();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PruneAfterThirtyDays)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace avrine

BENCHMARK_MAIN();
