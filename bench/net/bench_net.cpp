// The interface counters read at every sample: the reader as it is against the stream per file that it
// used before (kept here as the reference), over the same interfaces in one run. The machine's own
// /sys/class/net is measured too, where there is one; the temporary tree has four interfaces.
//
// Floor, on the same clock (CPU over all threads): BM_InterfaceCountersFloor lists the same folder
// (opendir/readdir) and reads the same files the reader reads at every sample, rx_bytes, tx_bytes and
// operstate of each interface, each by its full path with a bare open, one pread and close, the counters
// parsed digit by digit and the state compared with "up", into the same list of interfaces under a mutex,
// each given its kind from a map filled the first time it is seen (as the reader classifies each
// interface once; the first call is no part of a figure of thousands of calls).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/floors.h"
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
BENCHMARK(BM_InterfaceCounters)->ArgName("sys")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_InterfaceCountersByStream(benchmark::State& state) {
  ScratchSysfs scratch;
  const auto root = rootFor(static_cast<int>(state.range(0)), scratch);
  if (!std::filesystem::exists(root / "class/net")) return state.SkipWithError("no /sys/class/net");
  for (auto _ : state) benchmark::DoNotOptimize(streamRead(root));
}
BENCHMARK(BM_InterfaceCountersByStream)->ArgName("sys")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first bytes of the file at `path` into `buf`; none read when it cannot be read.
ssize_t bareRead(const char* path, char* buf, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  const ssize_t n = ::pread(fd, buf, size, 0);
  ::close(fd);
  return n;
}

bool bareCounter(const char* path, std::uint64_t* value) {
  char buf[64];
  const ssize_t n = bareRead(path, buf, sizeof buf);
  if (n <= 0 || buf[0] < '0' || buf[0] > '9') return false;
  std::uint64_t v = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) v = v * 10 + static_cast<unsigned>(buf[i] - '0');
  *value = v;
  return true;
}

class BareInterfaceReader {
 public:
  explicit BareInterfaceReader(const std::filesystem::path& root) : net_((root / "class/net").string()) {}

  std::optional<std::vector<avrine::NetInterface>> interfaces() {
    DIR* dir = ::opendir(net_.c_str());
    if (!dir) return std::nullopt;
    std::vector<avrine::NetInterface> out;
    std::lock_guard l(lock_);
    char path[PATH_MAX];
    std::memcpy(path, net_.data(), net_.size());
    while (const dirent* e = ::readdir(dir)) {
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      char* file = path + net_.size();
      *file++ = '/';
      const std::size_t length = std::strlen(name);
      std::memcpy(file, name, length);
      file += length;
      *file++ = '/';
      avrine::NetInterface i;
      std::strcpy(file, "statistics/rx_bytes");
      if (!bareCounter(path, &i.bytesIn)) continue;
      std::strcpy(file, "statistics/tx_bytes");
      if (!bareCounter(path, &i.bytesOut)) continue;
      std::strcpy(file, "operstate");
      char state[64];
      const ssize_t n = bareRead(path, state, sizeof state);
      i.up = n >= 2 && state[0] == 'u' && state[1] == 'p' && (n == 2 || state[2] == '\n');
      i.name.assign(name, length);
      *file = 0;
      i.link = linkOf(i.name, path, file);
      out.push_back(std::move(i));
    }
    ::closedir(dir);
    return out;
  }

 private:
  // `path` ends in the interface's folder and a slash, at `file`.
  std::optional<avrine::NetworkLink> linkOf(const std::string& name, char* path, char* file) {
    if (const auto it = links_.find(name); it != links_.end()) return it->second;
    std::optional<avrine::NetworkLink> link;
    struct stat st {};
    const auto has = [&](const char* entry, bool folder) {
      std::strcpy(file, entry);
      return ::stat(path, &st) == 0 && (!folder || S_ISDIR(st.st_mode));
    };
    if (has("wireless", true) || has("phy80211", false)) {
      link = avrine::NetworkLink::wifi;
    } else {
      std::strcpy(file, "type");
      char type[64];
      const ssize_t n = bareRead(path, type, sizeof type);
      if (n >= 1 && type[0] == '1' && (n == 1 || type[1] == '\n') && has("device", false))
        link = avrine::NetworkLink::ethernet;
    }
    links_[name] = link;
    return link;
  }

  std::string net_;
  std::mutex lock_;
  std::map<std::string, std::optional<avrine::NetworkLink>> links_;
};

void BM_InterfaceCountersFloor(benchmark::State& state) {
  ScratchSysfs scratch;
  const auto root = rootFor(static_cast<int>(state.range(0)), scratch);
  if (!std::filesystem::exists(root / "class/net")) return state.SkipWithError("no /sys/class/net");
  BareInterfaceReader bare(root);
  // The same interfaces, kinds and states; the machine's counters move between two reads.
  const auto withoutCounters = [](std::optional<std::vector<avrine::NetInterface>> list) {
    if (list)
      for (auto& i : *list) i.bytesIn = i.bytesOut = 0;
    return list;
  };
  if (withoutCounters(bare.interfaces()) != withoutCounters(LinuxInterfaceReader(root).interfaces()))
    return state.SkipWithError("the floor does not read what the reader reads");
  for (auto _ : state) benchmark::DoNotOptimize(bare.interfaces());
}
BENCHMARK(BM_InterfaceCountersFloor)->ArgName("sys")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  return avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_InterfaceCounters/sys:0/process_time", "BM_InterfaceCountersFloor/sys:0/process_time", Measure::cpu},
       {"BM_InterfaceCounters/sys:1/process_time", "BM_InterfaceCountersFloor/sys:1/process_time", Measure::cpu}});
}
