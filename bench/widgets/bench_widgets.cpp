// The widgets' cost. What one wake of three widgets costs (a timeline, a view built and drawn), and the
// host's idle cost: avrine-widgets run with three widgets on an offscreen desktop for a while, its CPU
// time, wakeups (context switches) and resident memory read from /proc.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/support/offscreen_app.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/memory_defaults.h"
#include "shared/core/manual_run_loop.h"
#include "widget/bundle.h"

namespace avrine {
namespace {

const Date kNow = Date::fromUnix(1773152400.0);
const char* const kThree[] = {"AvrineWidget", "AvrineThermalsWidget", "AvrinePowerWidget"};

void BM_ThreeWidgetsWake(benchmark::State& state) {
  bench::offscreenApp("bench_widgets");
  widgets::Bundle& bundle = widgets::bundle();
  MemoryDefaults group;
  const std::string text = bundle.sampleSnapshot(kNow);
  group.setData("snapshot.v1", Data(text.begin(), text.end()));
  FakeClock clock(kNow);
  ManualRunLoop loop(clock);
  widgets::Context context;
  context.appGroup = &group;
  context.clock = &clock;
  context.loop = &loop;
  for (auto _ : state) {
    for (const char* kind : kThree) {
      const widgets::Widget* widget = bundle.widget(kind);
      std::shared_ptr<const widgets::Entry> entry;
      Timer t = widget->timeline(context, widget->defaultConfiguration(),
                                 [&](widgets::Timeline tl) { entry = tl.entries.front(); });
      auto view =
          widget->view(*entry, widget->families().size() > 1 ? widgets::Family::medium : widgets::Family::small);
      QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
      view->render(&image);
      benchmark::DoNotOptimize(image.bits());
    }
  }
}
BENCHMARK(BM_ThreeWidgetsWake)->Unit(benchmark::kMillisecond);

struct ProcessSample {
  double cpuSeconds = 0;
  long contextSwitches = 0;
  long rssKiB = 0;
};

ProcessSample sample(pid_t pid) {
  ProcessSample s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  s.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) s.rssKiB = std::stol(line.substr(6));
  // Every thread's switches: a wakeup of any of them costs the same.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream taskStatus(task.path() / "status");
    while (std::getline(taskStatus, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.contextSwitches += std::stol(line.substr(24));
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) s.contextSwitches += std::stol(line.substr(27));
    }
  }
  return s;
}

// Idle cost over `kIdleSeconds` after a warm-up, between entries of a fresh snapshot. Every thread of the
// process counts: the main thread's timers and the listeners'.
void BM_HostIdleThreeWidgets(benchmark::State& state) {
  namespace fs = std::filesystem;
  constexpr int kWarmUp = 5, kIdleSeconds = 30;
  std::error_code ec;
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
  const fs::path host = bin / "avrine-widgets";
  const fs::path home = fs::temp_directory_path() / ("avrine-bench-widgets-" + std::to_string(getpid()));
  fs::create_directories(home / "config" / "avrine");
  fs::create_directories(home / "data");
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  {
    // What the app would have published a moment ago.
    auto group = makeAppGroupDefaults(home / "config" / "avrine");
    const std::string text = widgets::bundle().sampleSnapshot(Date::fromSystem(std::chrono::system_clock::now()));
    group->setData("snapshot.v1", Data(text.begin(), text.end()));
  }
  for (const char* kind : kThree)
    std::system((host.string() + " --add " + kind + " --family M >/dev/null 2>&1").c_str());
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(host.c_str(), host.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(kWarmUp));
    const ProcessSample a = sample(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const ProcessSample b = sample(pid);
    kill(pid, SIGTERM);
    // The switches of every thread that ever ran, those that ended too; less those of the threads alive after
    // the warm-up, which leaves the idle time's with the warm-up's of threads that ended counted as idle.
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    const long total = usage.ru_nvcsw + usage.ru_nivcsw;
    state.counters["cpu_percent"] = (b.cpuSeconds - a.cpuSeconds) / kIdleSeconds * 100;
    state.counters["wakeups_per_s"] = double(total - a.contextSwitches) / kIdleSeconds;
    state.counters["rss_MB"] = double(b.rssKiB) / 1024;
  }
  fs::remove_all(home, ec);
}
BENCHMARK(BM_HostIdleThreeWidgets)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace avrine

BENCHMARK_MAIN();
