// The interface counters read at every sample: the reader as it is against the stream per file that it
// used before (kept here as the reference), over the same interfaces in one run. The machine's own
// /sys/class/net is measured too, where there is one; the temporary tree has four interfaces.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/net/interface_reader.h"

namespace {

using avrine::LinuxInterfaceReader;

class ScratchSysfs {
 public:
  ScratchSysfs() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "avrine-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (const char* name : {"lo", "enp0s31f6", "wlp2s0", "docker0"}) {
      const auto d = root_ / "class/net" / name;
      std::filesystem::create_directories(d / "statistics");
      std::filesystem::create_directories(d / "device");
      std::ofstream(d / "statistics/rx_bytes") << "123456789012\n";
      std::ofstream(d / "statistics/tx_bytes") << "98765432101\n";
      std::ofstream(d / "operstate") << "up\n";
      std::ofstream(d / "type") << "1\n";
    }
  }
  ~ScratchSysfs() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// What each sample did before: a stream opened per file.
std::optional<std::string> streamLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::size_t streamRead(const std::filesystem::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(root / "class/net", ec)) {
    auto rx = streamLine(e.path() / "statistics/rx_bytes");
    auto tx = streamLine(e.path() / "statistics/tx_bytes");
    if (!rx || !tx) continue;
    n += std::stoull(*rx) > 0;
    n += std::stoull(*tx) > 0;
    n += streamLine(e.path() / "operstate") == "up";
  }
  return n;
}

std::filesystem::path rootFor(int which, const ScratchSysfs& scratch) {
  return which == 0 ? scratch.root() : std::filesystem::path("/sys");
}

void BM_InterfaceCounters(benchmark::State& state) {
  ScratchSysfs scratch;
  const auto root = rootFor(static_cast<int>(state.range(0)), scratch);
  if (!std::filesystem::exists(root / "class/net")) return state.SkipWithError("no /sys/class/net");
  LinuxInterfaceReader reader(root);
  for (auto _ : state) benchmark::DoNotOptimize(reader.interfaces());
}
BENCHMARK(BM_InterfaceCounters)->ArgName("sys")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_InterfaceCountersByStream(benchmark::State& state) {
  ScratchSysfs scratch;
  const auto root = rootFor(static_cast<int>(state.range(0)), scratch);
  if (!std::filesystem::exists(root / "class/net")) return state.SkipWithError("no /sys/class/net");
  for (auto _ : state) benchmark::DoNotOptimize(streamRead(root));
}
BENCHMARK(BM_InterfaceCountersByStream)->ArgName("sys")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
