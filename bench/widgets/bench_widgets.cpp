// The widgets' cost. What one wake of three widgets costs (a timeline, a view built and drawn), and the
// host's idle cost: avrine-widgets run with three widgets on an offscreen desktop for a while, its CPU
// time, wakeups (context switches) and resident memory read from /proc. Each beside its floor:
//  - BM_ThreeWidgetsWake against BM_ThreeWidgetsWakeFloor, in CPU over all threads: the same snapshot text
//    decoded by a plain JSON parse (once: one host reads it for its three widgets), and three images of
//    the same sizes drawn with the very painter calls the three views make (the rounded card, every
//    text, symbol, bar and chart line, with their clips), recorded once from each view and replayed as
//    plain QPainter calls (painter_calls.h; a QPicture would decode its images again at every replay);
//    no widgets, layouts or timelines. Its texts are the views' own, not formatted again from the parsed
//    values. Checked once to draw the views' pixels (`pixels_unlike_the_views` counts those that are not,
//    held to a small share of the pictures).
//  - BM_HostIdleThreeWidgets against BM_IdleFloorThreeWidgets, run in turn in the same program and
//    measured alike: bench_idle_widgets_floor (idle_widgets_floor.cpp), the least Qt program that does
//    what the idle host does for three widgets (three windows shown, a socket listened on, the snapshot
//    folders watched, each widget's next timer set). Printed as CPU % and wakeups a second beside the
//    floor's in the lines' shared form.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "bench/support/floors.h"
#include "bench/support/offscreen_app.h"
#include "bench/support/painter_calls.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/memory_defaults.h"
#include "shared/core/manual_run_loop.h"
#include "widget/bundle.h"

namespace avrine {
namespace {

const Date kNow = Date::fromUnix(1773152400.0);
const char* const kThree[] = {"AvrineWidget", "AvrineThermalsWidget", "AvrinePowerWidget"};

struct Wake {
  MemoryDefaults group;
  std::string text;
  FakeClock clock{kNow};
  ManualRunLoop loop{clock};
  widgets::Context context;

  Wake() {
    bench::offscreenApp("bench_widgets");
    text = widgets::bundle().sampleSnapshot(kNow);
    group.setData("snapshot.v1", Data(text.begin(), text.end()));
    context.appGroup = &group;
    context.clock = &clock;
    context.loop = &loop;
  }

  // One widget's view of the snapshot, as the host builds it at a wake.
  std::unique_ptr<QWidget> view(const widgets::Widget& widget) {
    std::shared_ptr<const widgets::Entry> entry;
    Timer t = widget.timeline(context, widget.defaultConfiguration(),
                              [&](widgets::Timeline tl) { entry = tl.entries.front(); });
    return widget.view(*entry, widget.families().size() > 1 ? widgets::Family::medium : widgets::Family::small);
  }
};

void BM_ThreeWidgetsWake(benchmark::State& state) {
  Wake wake;
  for (auto _ : state) {
    for (const char* kind : kThree) {
      auto view = wake.view(*widgets::bundle().widget(kind));
      QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
      view->render(&image);
      benchmark::DoNotOptimize(image.bits());
    }
  }
}
BENCHMARK(BM_ThreeWidgetsWake)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// What a view paints, as the painter calls of each of its pieces (the card, each text, symbol, bar and
// chart): no widget, layout or timeline is left.
struct Drawing {
  QSize size;
  std::unique_ptr<bench::PaintedPieces> pieces;

  void play(QPainter& p) const { pieces->replay(p); }
};

long differingPixels(const QImage& a, const QImage& b) {
  long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

void BM_ThreeWidgetsWakeFloor(benchmark::State& state) {
  Wake wake;
  std::vector<Drawing> drawings;
  long differing = 0;
  for (const char* kind : kThree) {
    auto view = wake.view(*widgets::bundle().widget(kind));
    QImage drawn(view->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    view->render(&drawn);
    Drawing drawing{view->size(), std::make_unique<bench::PaintedPieces>(*view)};
    // The floor draws the pixels the view draws, or it is no floor.
    QImage played(view->size(), QImage::Format_ARGB32_Premultiplied);
    played.fill(Qt::transparent);
    {
      QPainter p(&played);
      drawing.play(p);
    }
    // Replayed glyphs may fall a pixel apart from the view's at their edges: anything more than that is
    // another picture.
    const long off = differingPixels(drawn, played);
    if (off * 50 > long(drawn.width()) * drawn.height())
      return state.SkipWithError((std::string(kind) + ": the floor's picture differs").c_str());
    differing += off;
    drawings.push_back(std::move(drawing));
  }
  for (auto _ : state) {
    const nlohmann::json snapshot = nlohmann::json::parse(wake.text);
    benchmark::DoNotOptimize(snapshot.size());
    for (const Drawing& drawing : drawings) {
      QImage image(drawing.size, QImage::Format_ARGB32_Premultiplied);
      {
        QPainter p(&image);
        drawing.play(p);
      }
      benchmark::DoNotOptimize(image.bits());
    }
  }
  state.counters["pixels_unlike_the_views"] = static_cast<double>(differing);
}
BENCHMARK(BM_ThreeWidgetsWakeFloor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

struct ProcessSample {
  double cpuSeconds = 0;
  // The same from the process's CPU clock, to the nanosecond: the clock ticks above are a hundredth of a
  // second, more than an idle half minute's use.
  double clockCpuSeconds = 0;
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
  clockid_t cpuClock;
  timespec cpu{};
  if (clock_getcpuclockid(pid, &cpuClock) == 0 && clock_gettime(cpuClock, &cpu) == 0)
    s.clockCpuSeconds = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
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

namespace fs = std::filesystem;

// The desktop both programs run on: a home of their own with the three widgets placed and the snapshot
// the app would have published a moment ago. Made once, removed at the end of the run.
struct IdleHome {
  fs::path bin, home;

  IdleHome() {
    std::error_code ec;
    bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    home = fs::temp_directory_path() / ("avrine-bench-widgets-" + std::to_string(getpid()));
    fs::create_directories(home / "config" / "avrine");
    fs::create_directories(home / "data");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    {
      auto group = makeAppGroupDefaults(home / "config" / "avrine");
      const std::string text = widgets::bundle().sampleSnapshot(Date::fromSystem(std::chrono::system_clock::now()));
      group->setData("snapshot.v1", Data(text.begin(), text.end()));
    }
    for (const char* kind : kThree)
      std::system(((bin / "avrine-widgets").string() + " --add " + kind + " --family M >/dev/null 2>&1").c_str());
  }
  ~IdleHome() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

IdleHome& idleHome() {
  static IdleHome home;
  return home;
}

struct IdleFigures {
  std::vector<double> cpuPercent, wakeupsPerSecond;
};
std::map<std::string, IdleFigures>& idleFigures() {
  static std::map<std::string, IdleFigures> figures;
  return figures;
}

// Idle cost of a program over `kIdleSeconds` after a warm-up, between entries of a fresh snapshot. Every
// thread of the process counts: the main thread's timers and the listeners'.
void measureIdle(benchmark::State& state, const char* name, const std::vector<std::string>& command) {
  constexpr int kWarmUp = 5, kIdleSeconds = 30;
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execv(argv[0], argv.data());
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
    const double cpu = (b.cpuSeconds - a.cpuSeconds) / kIdleSeconds * 100;
    const double fineCpu = (b.clockCpuSeconds - a.clockCpuSeconds) / kIdleSeconds * 100;
    const double wakeups = double(total - a.contextSwitches) / kIdleSeconds;
    state.counters["cpu_percent"] = cpu;
    state.counters["wakeups_per_s"] = wakeups;
    state.counters["rss_MB"] = double(b.rssKiB) / 1024;
    state.counters["cpu_percent_ns"] = fineCpu;
    idleFigures()[name].cpuPercent.push_back(fineCpu);
    idleFigures()[name].wakeupsPerSecond.push_back(wakeups);
  }
}

void BM_HostIdleThreeWidgets(benchmark::State& state) {
  const IdleHome& h = idleHome();
  measureIdle(state, "host", {(h.bin / "avrine-widgets").string()});
}
BENCHMARK(BM_HostIdleThreeWidgets)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

void BM_IdleFloorThreeWidgets(benchmark::State& state) {
  const IdleHome& h = idleHome();
  measureIdle(state, "floor",
              {(h.bin / "bench_idle_widgets_floor").string(), (h.home / "runtime" / "widgets-floor.sock").string(),
               (h.home / "config" / "avrine").string(), (h.home / "data").string()});
}
BENCHMARK(BM_IdleFloorThreeWidgets)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

// The idle figures are not times: printed in the lines' form with their own units, the CPU to the
// nanosecond (cpu_percent_ns).
void printIdle() {
  const auto& f = idleFigures();
  if (!f.count("host") || !f.count("floor")) return;
  const auto line = [](const char* unit, double host, double floor) {
    // A floor that measured nothing (no CPU in half a minute) has no ratio: none is printed rather than 0.
    if (floor > 0)
      std::printf("BM_HostIdleThreeWidgets: %.4f %s (floor %.4f %s, ratio %.2f)\n", host, unit, floor, unit,
                  host / floor);
    else
      std::printf("BM_HostIdleThreeWidgets: %.4f %s (floor %.4f %s, no ratio: the floor measured none)\n", host,
                  unit, floor, unit);
  };
  line("% CPU", bench::median(f.at("host").cpuPercent), bench::median(f.at("floor").cpuPercent));
  line("wakeups a second", bench::median(f.at("host").wakeupsPerSecond),
       bench::median(f.at("floor").wakeupsPerSecond));
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  using avrine::bench::Measure;
  const int status = avrine::bench::runWithFloors(
      argc, argv, {{"BM_ThreeWidgetsWake/process_time", "BM_ThreeWidgetsWakeFloor/process_time", Measure::cpu}});
  avrine::printIdle();
  std::fflush(stdout);
  return status;
}
