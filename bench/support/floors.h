#pragma once

// Runs the registered benchmarks with the usual console output and then prints every figure that has a
// floor beside that floor, measured in the same run, on one clock named in the line:
//   NAME: X ms wall (floor Y ms wall, ratio Z; files on FS at FOLDER)
//   NAME: X ms CPU over all threads (floor Y ms CPU over all threads, ratio Z; files on FS at FOLDER)
// A pair names the figure's benchmark and its floor's benchmark as the console shows them. A CPU pair takes
// benchmarks that measure the whole process's CPU (MeasureProcessCPUTime: every thread of the work, the
// store's and the fit's included); a pair that would mix clocks is refused. Unless the command line says
// otherwise, every benchmark runs five times, the runs of all of them shuffled together so that a
// neighbour's burst does not land on one side of a pair, and each figure is the median of its runs. The
// whole run stays on one CPU (see pinToOneCpu).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace avrine::bench {

enum class Measure { wall, cpu };

struct Pair {
  std::string figure;
  std::string floor;
  Measure measure = Measure::wall;
};

inline const char* clockName(Measure m) { return m == Measure::wall ? "wall" : "CPU over all threads"; }

// The kind of file system `path` lies on, by the magic number statfs gives ("0x..." for one not named here).
inline std::string fileSystemOf(const std::filesystem::path& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x01021994UL: return "tmpfs";
    case 0x0000EF53UL: return "ext4";  // or ext2/ext3: they share the magic number
    case 0x9123683EUL: return "btrfs";
    case 0x58465342UL: return "xfs";
    case 0x794C7630UL: return "overlayfs";
    case 0x2FC12FC1UL: return "zfs";
    case 0x6969UL: return "nfs";
    case 0x65735546UL: return "fuse";
    default: {
      char hex[24];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(fs.f_type));
      return hex;
    }
  }
}

// Where every benchmark keeps its files, figure and floor alike (TMPDIR, else /tmp), and the file system
// there: a store's writes cost what that file system makes them cost, so the lines name it.
inline const std::string& scratchFileSystem() {
  static const std::string name = [] {
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::string("unknown") : fileSystemOf(folder) + " at " + folder.string();
  }();
  return name;
}

// Prints one figure beside its floor in the form every benchmark uses.
inline void printPair(const std::string& name, Measure m, double figureMs, double floorMs) {
  std::printf("%s: %.3f ms %s (floor %.3f ms %s, ratio %.2f; files on %s)\n", name.c_str(), figureMs, clockName(m),
              floorMs, clockName(m), floorMs > 0 ? figureMs / floorMs : 0.0, scratchFileSystem().c_str());
  std::fflush(stdout);
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class FloorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto& f = figures_[run.benchmark_name()];
      f[0].push_back(run.GetAdjustedRealTime() / unit * 1e3);
      f[1].push_back(run.GetAdjustedCPUTime() / unit * 1e3);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of a benchmark's runs on a clock, in milliseconds; negative when it did not run.
  double milliseconds(const std::string& name, Measure m) const {
    const auto it = figures_.find(name);
    return it == figures_.end() ? -1 : median(it->second[m == Measure::wall ? 0 : 1]);
  }

 private:
  std::map<std::string, std::array<std::vector<double>, 2>> figures_;  // wall, CPU
};

// The CPUs of a machine need not be alike: on a virtual machine some run the same code half again slower
// than others (the host's sibling thread busy with another guest), for as long as that lasts, and the
// scheduler places a benchmark's threads on any of them, so a figure and its floor measured on two
// different CPUs differ by that much either way. Every thread of the run, and every process it starts,
// is kept on one CPU: the one AVRINE_BENCH_CPU names, else the one the program started on.
// AVRINE_BENCH_CPU=all leaves them free. Says which; false (with the reason) when it cannot.
inline bool pinToOneCpu() {
  const char* asked = std::getenv("AVRINE_BENCH_CPU");
  const std::string choice = asked ? asked : "";
  if (choice == "all") {
    std::printf("benchmarks run on every CPU (AVRINE_BENCH_CPU=all)\n");
    return true;
  }
  int cpu = sched_getcpu();
  if (!choice.empty()) {
    const auto [end, ec] = std::from_chars(choice.data(), choice.data() + choice.size(), cpu);
    if (ec != std::errc() || end != choice.data() + choice.size() || cpu < 0 || cpu >= CPU_SETSIZE) {
      std::fprintf(stderr, "AVRINE_BENCH_CPU=%s: not a CPU's number (or \"all\")\n", choice.c_str());
      return false;
    }
  }
  if (cpu < 0) {
    std::fprintf(stderr, "benchmarks: the CPU this runs on is unknown: %s\n", std::strerror(errno));
    return false;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  const auto keep = [&](pid_t thread) {
    if (sched_setaffinity(thread, sizeof set, &set) == 0 || errno == ESRCH) return true;  // ESRCH: it ended
    std::fprintf(stderr, "benchmarks: cannot keep to CPU %d: %s\n", cpu, std::strerror(errno));
    return false;
  };
  // Each thread has its own affinity and a new thread takes its creator's: every thread there is now.
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    if (!keep(std::atoi(task.path().filename().c_str()))) return false;
  if (!keep(0)) return false;
  std::printf("benchmarks run on CPU %d, every thread (AVRINE_BENCH_CPU to choose another, =all for any)\n", cpu);
  std::fflush(stdout);
  return true;
}

inline bool measuresProcessCpu(const std::string& name) { return name.find("/process_time") != std::string::npos; }

// Runs the registered benchmarks through `reporter` on one CPU, five times each and shuffled together
// unless the command line says otherwise; false on an unknown flag or a CPU it cannot keep to.
inline bool runShuffled(int argc, char** argv, FloorReporter& reporter) {
  if (!pinToOneCpu()) return false;
  std::printf("benchmark files, figures' and floors' alike, on %s (TMPDIR to choose another)\n",
              scratchFileSystem().c_str());
  std::fflush(stdout);
  // Defaults first: flags given on the command line come later and win.
  std::vector<char*> args{argv[0]};
  std::string reps = "--benchmark_repetitions=5", shuffle = "--benchmark_enable_random_interleaving=true";
  args.push_back(reps.data());
  args.push_back(shuffle.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

inline int runWithFloors(int argc, char** argv, const std::vector<Pair>& pairs) {
  FloorReporter reporter;
  if (!runShuffled(argc, argv, reporter)) return 1;
  for (const auto& p : pairs) {
    const double f = reporter.milliseconds(p.figure, p.measure), base = reporter.milliseconds(p.floor, p.measure);
    if (f < 0 || base < 0) continue;  // filtered out of this run
    if (p.measure == Measure::cpu && !(measuresProcessCpu(p.figure) && measuresProcessCpu(p.floor))) {
      std::printf("%s: not printed: its CPU figure or its floor's is not the whole process's\n", p.figure.c_str());
      continue;
    }
    printPair(p.figure, p.measure, f, base);
  }
  return 0;
}

}  // namespace avrine::bench
