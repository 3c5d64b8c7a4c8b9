// One sample of the whole app on a machine with a month of history whose battery is a copy of a real sysfs
// tree (tests/fixtures/sysfs/charge_based, with its uevent lists), read as on a laptop: the sampling engine's
// tick with everything it starts, i.e. the per-sample fan-out (shared state and widget snapshot, alerts,
// data-limit tally, calendar, weekly summary), the history write, the views' reloads that the write's
// revision starts, the settings and shared state written to their JSON files and the Wi-Fi figures read as
// on a desktop, each waited for. Held against the bare sample (bench/support/bare_sample.h, reading the
// same tree's uevent file) in CPU over all threads and on the wall clock; `main_ms_per_sample` is the
// calling (main) thread's CPU. Held as well against the bare sample with the one write the widgets need at
// every sample (BM_PublishingSample), itself held against the bare sample: how much of the sample is the
// publication alone; and against that with the reads of a full reload of the widgets' history parts at the
// rate a steady machine makes them, one per 1800 s, i.e. every 30th sample of one a minute
// (BM_ReloadingSample): what any app that publishes at every sample and reloads as often cannot go below.
// Every file of figure and floor lies in one folder (TMPDIR), whose file system each line names.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "app/core/app_container.h"
#include "bench/support/bare_sample.h"
#include "bench/support/floors.h"
#include "bench/support/seeded_machine.h"
#include "bench/support/sysfs_tree.h"

namespace avrine {
namespace {

constexpr const char* kName = "bench_app_sample";
constexpr int kIterations = 300;  // ten full reloads at their steady rate
constexpr int kSamplesPerReload = 30;  // 1800 s between full reloads, a sample a minute

// The battery every benchmark here reads: made once, removed at the end of main.
bench::SysfsTreeCopy& batteryTree() {
  static auto* tree = new bench::SysfsTreeCopy(AVRINE_FIXTURES, "charge_based", true);
  return *tree;
}
std::filesystem::path batteryUevent() { return batteryTree().path() / "class/power_supply/BAT0/uevent"; }

SimulatedMachine& appMachine() {
  return bench::seededMachine(kName, {.jsonFiles = true, .wifiFigures = true, .sysfsRoot = batteryTree().path()});
}

double threadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_AppSample(benchmark::State& state) {
  SimulatedMachine& machine = appMachine();
  machine.settle();
  const double main0 = threadCpuSeconds();
  for (auto _ : state) {
    machine.clock.advance(60);
    machine.container->monitor().sample();
    machine.settle();
  }
  state.counters["main_ms_per_sample"] = (threadCpuSeconds() - main0) / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_AppSample)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime()->MeasureProcessCPUTime();

void BM_BareSample(benchmark::State& state) {
  bench::BareSample bare(bench::seededFolder(kName) / "bare", batteryUevent());
  long long n = 0;
  for (auto _ : state) bare.take(n++);
}
BENCHMARK(BM_BareSample)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime()->MeasureProcessCPUTime();

// The bare sample and the least code that publishes the widget snapshot as the app does at every sample:
// the text the app's machine last published, with this sample's time as its `written`, coded as a data
// value (base64) into the app-group file, replaced under the file's lock by a new file renamed into place.
class PublishingSample {
 public:
  PublishingSample(const std::filesystem::path& folder, const std::string& snapshot) : bare_(folder / "bare", batteryUevent()) {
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

// The snapshot text the app's machine last published; none (the benchmark skipped) when it published none.
std::optional<std::string> publishedSnapshot(benchmark::State& state, SimulatedMachine& machine) {
  machine.settle();
  const auto data = machine.container->appGroup().data(SharedSnapshot::kDefaultsKey);
  if (!data) {
    state.SkipWithError("the machine published no snapshot");
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(data->data()), data->size());
}

void BM_PublishingSample(benchmark::State& state) {
  SimulatedMachine& machine = appMachine();
  const auto snapshot = publishedSnapshot(state, machine);
  if (!snapshot) return;
  PublishingSample publishing(bench::seededFolder(kName) / "publishing", *snapshot);
  long long n = 0;
  for (auto _ : state) publishing.take(n++);
}
BENCHMARK(BM_PublishingSample)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime()->MeasureProcessCPUTime();

// The publishing sample and the least code that reads what a full reload of the widgets' history parts
// reads, at the rate a steady machine reloads them (every kSamplesPerReload-th sample), from the machine's
// own store on a connection of its own opened as the store opens its: the charge points (96 buckets) and
// the battery's energy over 8 hours, the temperature points over 4 hours (48 buckets), today's traffic
// totals and the traffic series over 4 hours (48 buckets), and the five largest apps by energy over 8 hours
// and by traffic today. Each read is one statement kept prepared, its rows folded as they come. The reads
// end at the machine's present, where its history ends: they take the rows the app's own reads take at
// that point of its run (its samples move the present on, and "today" with it, past midnight too).
class ReloadingSample {
 public:
  ReloadingSample(const std::filesystem::path& folder, const std::string& snapshot, const std::filesystem::path& store,
                  const Clock& clock)
      : publishing_(folder, snapshot), clock_(clock) {
    if (db_.open(store) != 0) throw std::runtime_error("the reloading floor could not open " + store.string());
    db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;");
    charge_ = std::make_unique<sqlite::Statement>(
        db_, "SELECT ts, pct, watts, external, ma, gap FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts");
    load_ = std::make_unique<sqlite::Statement>(
        db_, "SELECT ts, cpu_temp, gpu_temp, thermal FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts");
    today_ = std::make_unique<sqlite::Statement>(
        db_, "SELECT SUM(wifi_rx), SUM(wifi_tx), SUM(eth_rx), SUM(eth_tx) FROM sample WHERE ts >= ? AND ts <= ?");
    traffic_ = std::make_unique<sqlite::Statement>(
        db_, "SELECT ts, wifi_rx, wifi_tx, eth_rx, eth_tx FROM sample WHERE ts >= ? AND ts <= ? ORDER BY ts");
    energyApps_ =
        std::make_unique<sqlite::Statement>(db_, "SELECT app, energy_j FROM app_usage WHERE ts >= ? AND ts <= ?");
    trafficApps_ =
        std::make_unique<sqlite::Statement>(db_, "SELECT app, rx, tx FROM app_net WHERE ts >= ? AND ts <= ?");
  }

  void take(long long n) {
    publishing_.take(n);
    if (n % kSamplesPerReload == kSamplesPerReload - 1) reload();
  }

  // Something of every answer, so that no read is left out.
  double sum() const { return sum_; }

 private:
  static constexpr long long kHour = 3'600'000;

  template <class Each>
  static void rows(sqlite::Statement& s, long long from, long long to, Each each) {
    s.rewind();
    s.bindAll({from, to});
    while (s.step() == SQLITE_ROW) each(s);
  }

  // The index of a row's bucket among `count` over [from, to].
  static int bucket(long long ts, long long from, long long to, int count) {
    return static_cast<int>(std::min<long long>(count - 1, (ts - from) * count / (to - from + 1)));
  }

  template <class Total>
  static double largest(const std::unordered_map<std::string, Total>& totals) {
    std::vector<Total> sizes;
    sizes.reserve(totals.size());
    for (const auto& [app, total] : totals) sizes.push_back(total);
    const auto keep = std::min<std::size_t>(5, sizes.size());
    std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(keep), sizes.end(), std::greater<>());
    return keep ? static_cast<double>(sizes.front()) : 0;
  }

  // The local midnight that starts the day of `ms`.
  static long long midnightOf(long long ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&local)) * 1000;
  }

  void reload() {
    now_ = clock_.now().unixMilliseconds();
    const long long chargeFrom = now_ - 8 * kHour, recentFrom = now_ - 4 * kHour, midnight = midnightOf(now_);
    std::array<double, 96> pct{};
    std::array<int, 96> counted{};
    double joules = 0, lastTs = 0, lastWatts = 0;
    bool lastDrawing = false;
    rows(*charge_, chargeFrom, now_, [&](const sqlite::Statement& s) {
      const long long ts = s.int64At(0);
      const int b = bucket(ts, chargeFrom, now_, 96);
      pct[b] += s.doubleAt(1);
      ++counted[b];
      const bool drawing = s.int64At(3) == 0 && s.int64At(4) < 0 && !s.isNull(2);
      const double watts = s.doubleAt(2), t = static_cast<double>(ts) / 1000;
      if (drawing && lastDrawing && s.int64At(5) == 0 && t - lastTs <= 180)
        joules += (watts + lastWatts) / 2 * (t - lastTs);
      lastTs = t, lastWatts = watts, lastDrawing = drawing;
    });
    std::array<double, 48> cpu{}, gpu{};
    std::array<int, 48> hot{};
    rows(*load_, recentFrom, now_, [&](const sqlite::Statement& s) {
      const int b = bucket(s.int64At(0), recentFrom, now_, 48);
      cpu[b] = std::max(cpu[b], s.doubleAt(1));
      gpu[b] = std::max(gpu[b], s.doubleAt(2));
      hot[b] = std::max<int>(hot[b], static_cast<int>(s.int64At(3)));
    });
    double today = 0;
    rows(*today_, midnight, now_, [&](const sqlite::Statement& s) {
      for (int c = 0; c < 4; ++c) today += s.doubleAt(c);
    });
    std::array<long long, 48> traffic{};
    rows(*traffic_, recentFrom, now_, [&](const sqlite::Statement& s) {
      traffic[bucket(s.int64At(0), recentFrom, now_, 48)] += s.int64At(1) + s.int64At(2) + s.int64At(3) + s.int64At(4);
    });
    std::unordered_map<std::string, double> energy;
    rows(*energyApps_, chargeFrom, now_, [&](const sqlite::Statement& s) {
      if (const auto app = s.textViewAt(0)) energy[std::string(*app)] += s.doubleAt(1);
    });
    std::unordered_map<std::string, long long> bytes;
    rows(*trafficApps_, midnight, now_, [&](const sqlite::Statement& s) {
      if (const auto app = s.textViewAt(0)) bytes[std::string(*app)] += s.int64At(1) + s.int64At(2);
    });
    for (int b = 0; b < 96; ++b) sum_ += counted[b] ? pct[b] / counted[b] : 0;
    for (int b = 0; b < 48; ++b) sum_ += cpu[b] + gpu[b] + hot[b] + static_cast<double>(traffic[b]);
    sum_ += joules + today + largest(energy) + largest(bytes);
  }

  PublishingSample publishing_;
  const Clock& clock_;
  long long now_ = 0;
  sqlite::Database db_;
  std::unique_ptr<sqlite::Statement> charge_, load_, today_, traffic_, energyApps_, trafficApps_;
  double sum_ = 0;
};

void BM_ReloadingSample(benchmark::State& state) {
  SimulatedMachine& machine = appMachine();
  const auto snapshot = publishedSnapshot(state, machine);
  if (!snapshot) return;
  ReloadingSample reloading(bench::seededFolder(kName) / "reloading", *snapshot, machine.folder / "avrine.sqlite",
                            machine.clock);
  long long n = 0;
  for (auto _ : state) reloading.take(n++);
  benchmark::DoNotOptimize(reloading.sum());
}
BENCHMARK(BM_ReloadingSample)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  const int status =
      avrine::bench::runWithFloors(argc, argv,
                                   {{"BM_AppSample/iterations:300/process_time/real_time",
                                     "BM_BareSample/iterations:300/process_time/real_time", Measure::cpu},
                                    {"BM_AppSample/iterations:300/process_time/real_time",
                                     "BM_BareSample/iterations:300/process_time/real_time", Measure::wall},
                                    {"BM_AppSample/iterations:300/process_time/real_time",
                                     "BM_PublishingSample/iterations:300/process_time/real_time", Measure::cpu},
                                    {"BM_PublishingSample/iterations:300/process_time/real_time",
                                     "BM_BareSample/iterations:300/process_time/real_time", Measure::cpu},
                                    {"BM_AppSample/iterations:300/process_time/real_time",
                                     "BM_ReloadingSample/iterations:300/process_time/real_time", Measure::cpu},
                                    {"BM_ReloadingSample/iterations:300/process_time/real_time",
                                     "BM_BareSample/iterations:300/process_time/real_time", Measure::cpu}});
  avrine::bench::removeSeededFolder(avrine::kName);
  delete &avrine::batteryTree();
  return status;
}
