// One sample of the whole app on the simulated machine (a month of history, the simulated battery and
// controller): the sampling engine's tick with everything it starts, i.e. the per-sample fan-out (shared
// state and widget snapshot, alerts, data-limit tally, calendar, weekly summary), the history write, the
// views' reloads that the write's revision starts, the settings and shared state written to their JSON
// files and the Wi-Fi figures read as on a desktop, each waited for. Held against the bare sample
// (bench/support/bare_sample.h) in CPU over all threads and on the wall clock; `main_ms_per_sample` is the
// calling (main) thread's CPU. Held as well against the bare sample with the one write the widgets need at
// every sample (BM_PublishingSample), itself held against the bare sample: how much of the sample is the
// publication alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <stdexcept>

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

// The bare sample and the least code that publishes the widget snapshot as the app does at every sample:
// the text the app's machine last published, with this sample's time as its `written`, coded as a data
// value (base64) into the app-group file, replaced under the file's lock by a new file renamed into place.
class PublishingSample {
 public:
  PublishingSample(const std::filesystem::path& folder, const std::string& snapshot) : bare_(folder / "bare") {
    // The app's text ends with its `written` member: kept up to it, the time follows at each sample.
    const auto at = snapshot.rfind("\"written\":");
    if (at == std::string::npos) throw std::runtime_error("the snapshot has no \"written\"");
    head_ = snapshot.substr(0, at + 10);
    file_ = folder / "group.json";
    temp_ = folder / "group.json.tmp";
    lock_ = folder / "group.json.lock";
  }

  void take(long long n) {
    bare_.take(n);
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, 794852400.0 + 60.0 * static_cast<double>(n)).ptr;
    std::string text = head_;
    text.append(number, end).push_back('}');
    std::string file = "{\n  \"snapshot.v1\": {\n    \"$data\": \"";
    appendBase64(file, text);
    file += "\"\n  }\n}\n";

    const int lock = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("the publishing floor could not lock");
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()) || ::close(fd) != 0 ||
        ::rename(temp_.c_str(), file_.c_str()) != 0)
      throw std::runtime_error("the publishing floor could not write " + file_.string());
    ::close(lock);
  }

 private:
  static void appendBase64(std::string& out, const std::string& in) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
      const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                         static_cast<unsigned char>(in[i + 2]);
      out += {kDigits[v >> 18], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], kDigits[v & 63]};
    }
    if (i + 1 == in.size()) {
      const unsigned v = static_cast<unsigned char>(in[i]) << 16;
      out += {kDigits[v >> 18], kDigits[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
      const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
      out += {kDigits[v >> 18], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], '='};
    }
  }

  bench::BareSample bare_;
  std::string head_;
  std::filesystem::path file_, temp_, lock_;
};

void BM_PublishingSample(benchmark::State& state) {
  SimulatedMachine& machine = bench::seededMachine(kName, {.jsonFiles = true, .wifiFigures = true});
  machine.settle();
  const auto data = machine.container->appGroup().data(SharedSnapshot::kDefaultsKey);
  if (!data) {
    state.SkipWithError("the machine published no snapshot");
    return;
  }
  PublishingSample publishing(bench::seededFolder(kName) / "publishing",
                              std::string(reinterpret_cast<const char*>(data->data()), data->size()));
  long long n = 0;
  for (auto _ : state) publishing.take(n++);
}
BENCHMARK(BM_PublishingSample)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  const int status = avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_AppSample/iterations:200/process_time/real_time", "BM_BareSample/iterations:200/process_time/real_time",
        Measure::cpu},
       {"BM_AppSample/iterations:200/process_time/real_time", "BM_BareSample/iterations:200/process_time/real_time",
        Measure::wall},
       {"BM_AppSample/iterations:200/process_time/real_time",
        "BM_PublishingSample/iterations:200/process_time/real_time", Measure::cpu},
       {"BM_PublishingSample/iterations:200/process_time/real_time",
        "BM_BareSample/iterations:200/process_time/real_time", Measure::cpu}});
  avrine::bench::removeSeededFolder(avrine::kName);
  return status;
}
