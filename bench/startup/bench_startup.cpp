// How fast `avrine` answers what needs no app (its version, its help, an action with no app running, a URL
// for the running app), and what the headless app holds in memory when idle, each beside its floor:
// - version and help: a bare program (bare_floor.cpp) writing the same text (checked byte for byte);
// - the URL handed over: the same bare program making the same look for the running app and sending the
//   same request over its socket, taking its "ok" from the same listener;
// - an action with no app running: a bare program (do_floor.cpp) that looks for the running app as `avrine
//   do` does (the instance lock, taken shared for a moment; no app holds it, so nothing is asked over the
//   socket) and prints the same answer, byte for byte (checked), with the same exit status;
// - the headless app's idle memory: a bare Qt program (idle_floor.cpp) holding what the idle app holds open
//   (the instance lock and its listening socket, the simulated machine's state file, the history store the
//   app would open, in WAL mode by a writer and a reader) idle in its event loop, measured the same way:
//   resident set after the same settling time, printed as
//   `BM_HeadlessIdleMemory: X MB resident (floor Y MB resident, ratio Z)`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/floors.h"
#include "platform/instance/instance_socket.h"
#include "shared/core/manual_run_loop.h"

extern char** environ;

namespace avrine {
namespace {

namespace fs = std::filesystem;

fs::path binFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A home of its own: settings, history and the running app's socket in a temporary folder.
struct BenchHome {
  fs::path dir = fs::temp_directory_path() / ("avrine-bench-startup-" + std::to_string(::getpid()));
  BenchHome() {
    for (const char* sub : {"config", "data"}) fs::create_directories(dir / sub);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("AVRINE_SIM_STATE", (dir / "sim-state.json").c_str(), 1);
    ::setenv("AVRINE_LOG", "stderr", 1);
  }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Starts `args` with its output on a pipe (errors dropped); -1 on failure.
pid_t spawn(const std::vector<std::string>& args, int* out) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  *out = pipeFds[0];
  return pid;
}

// Runs `args` to its end, reading its output (into `output` when given); false when it did not exit with
// `expectedExit`.
bool run(const std::vector<std::string>& args, int expectedExit = 0, std::string* output = nullptr) {
  int out = -1;
  const pid_t pid = spawn(args, &out);
  if (pid < 0) return false;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;)
    if (output) output->append(buffer, static_cast<std::size_t>(n));
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == expectedExit;
}

void timeRuns(benchmark::State& state, const std::vector<std::string>& args, int expectedExit = 0) {
  for (auto _ : state)
    if (!run(args, expectedExit)) return state.SkipWithError(("failed: " + args.front()).c_str());
}

// A bare program writing what `avrine` with `flag` writes (checked once).
void bareWriting(benchmark::State& state, const char* flag) {
  BenchHome home;
  std::string says, floorSays;
  if (!run({(binFolder() / "avrine").string(), flag}, 0, &says)) return state.SkipWithError("avrine failed");
  const std::vector<std::string> floor{(binFolder() / "bench_startup_bare_floor").string(), "print", says};
  if (!run(floor, 0, &floorSays) || floorSays != says)
    return state.SkipWithError("the floor does not write what avrine writes");
  timeRuns(state, floor);
}

void BM_VersionFloor(benchmark::State& state) { bareWriting(state, "--version"); }
void BM_HelpFloor(benchmark::State& state) { bareWriting(state, "--help"); }

void BM_AvrineVersion(benchmark::State& state) {
  BenchHome home;
  timeRuns(state, {(binFolder() / "avrine").string(), "--version"});
}

void BM_AvrineHelp(benchmark::State& state) {
  BenchHome home;
  timeRuns(state, {(binFolder() / "avrine").string(), "--help"});
}

// `avrine do` with no app running: it says so at once (exit code 1), without waiting for an app to listen.
void BM_AvrineDoWithoutTheApp(benchmark::State& state) {
  BenchHome home;
  timeRuns(state, {(binFolder() / "avrine").string(), "do", "--json", "get-battery-status"}, 1);
}

// Its floor: the same look for a running app and the same answer, from a bare program.
void BM_DoFloorProgram(benchmark::State& state) {
  BenchHome home;
  const std::vector<std::string> avrine{(binFolder() / "avrine").string(), "do", "--json", "get-battery-status"},
      floor{(binFolder() / "bench_startup_do_floor").string()};
  std::string avrineSays, floorSays;
  if (!run(avrine, 1, &avrineSays) || !run(floor, 1, &floorSays) || avrineSays != floorSays)
    return state.SkipWithError("the floor does not answer as `avrine do` does");
  timeRuns(state, floor, 1);
}

// A later start with a URL, handed to the running app: here a listener that takes it as the app's does.
// Its floor (`bare`): the same look, request and answer from a bare program, to the same listener.
void handOver(benchmark::State& state, bool bare) {
  BenchHome home;
  FakeClock clock;
  ManualRunLoop loop(clock);
  const auto socket = InstanceSocket::defaultPath();
  auto running = InstanceSocket::acquire(socket, loop, [](std::string) {});
  if (!running) return state.SkipWithError("the bench's own instance socket");
  timeRuns(state, bare ? std::vector<std::string>{(binFolder() / "bench_startup_bare_floor").string(), "hand-over",
                                                  socket.string(), "avrine://refresh"}
                       : std::vector<std::string>{(binFolder() / "avrine").string(), "avrine://refresh"});
  loop.runPending();
}

void BM_AvrineHandsAURLOver(benchmark::State& state) { handOver(state, false); }
void BM_HandOverFloor(benchmark::State& state) { handOver(state, true); }

// The resident set sizes of the runs of the headless app and of its floor, in MB, for the summary line.
std::vector<double>& residentRuns(bool floor) {
  static std::vector<double> app, bare;
  return floor ? bare : app;
}

// Starts `args`, waits for its first line and then for the app's settling time, and reads its resident and
// proportional set sizes (every shared page counted whole, or in the share this process has of it).
void idleMemory(benchmark::State& state, const std::vector<std::string>& args, bool floor) {
  constexpr auto kSettle = std::chrono::seconds(15);
  for (auto _ : state) {
    int out = -1;
    const pid_t pid = spawn(args, &out);
    if (pid < 0) return state.SkipWithError(("could not start " + args.front()).c_str());
    // The first status line: the app has taken its first sample.
    pollfd p{out, POLLIN, 0};
    char buffer[4096];
    if (::poll(&p, 1, 60000) <= 0 || ::read(out, buffer, sizeof buffer) <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(out);
      return state.SkipWithError(("no status line from " + args.front()).c_str());
    }
    std::this_thread::sleep_for(kSettle);
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // After the first line (the range), one "Name: N kB" line per figure.
    for (std::string line; std::getline(rollup, line);) {
      std::istringstream fields(line);
      std::string key;
      double kb = 0;
      if (!(fields >> key >> kb)) continue;
      if (key == "Rss:") state.counters["rss_mb"] = kb / 1024;
      if (key == "Pss:") state.counters["pss_mb"] = kb / 1024;
    }
    residentRuns(floor).push_back(state.counters["rss_mb"]);
    ::kill(pid, SIGTERM);
    while (::read(out, buffer, sizeof buffer) > 0) {
    }
    ::close(out);
    ::waitpid(pid, nullptr, 0);
  }
}

// The headless app on the simulated machine, idle after its first samples.
void BM_HeadlessIdleMemory(benchmark::State& state) {
  BenchHome home;
  idleMemory(state, {(binFolder() / "avrine").string(), "--headless", "--simulate"}, false);
}

// Its floor, holding the store the app would open: the one a single sample of the app leaves.
void BM_HeadlessIdleFloor(benchmark::State& state) {
  BenchHome home;
  if (!run({(binFolder() / "avrine").string(), "--once", "--simulate"}))
    return state.SkipWithError("avrine --once --simulate failed");
  const fs::path socket = InstanceSocket::defaultPath();
  const fs::path store = home.dir / "data" / "Avrine" / "Simulated" / "avrine.sqlite";
  if (!fs::exists(store)) return state.SkipWithError(("no store at " + store.string()).c_str());
  idleMemory(state,
             {(binFolder() / "bench_startup_idle_floor").string(), socket.string() + ".lock", socket.string(),
              (home.dir / "sim-state.json").string(), store.string()},
             true);
}

BENCHMARK(BM_VersionFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HelpFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineVersion)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineHelp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineDoWithoutTheApp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_DoFloorProgram)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineHandsAURLOver)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HandOverFloor)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HeadlessIdleMemory)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HeadlessIdleFloor)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

// The idle app's resident memory beside its floor's, the medians of their runs, in the form of the others.
void printIdleMemory() {
  const double app = bench::median(residentRuns(false)), floor = bench::median(residentRuns(true));
  if (residentRuns(false).empty() || residentRuns(true).empty()) return;  // filtered out of this run
  std::printf("BM_HeadlessIdleMemory: %.1f MB resident (floor %.1f MB resident, ratio %.2f)\n", app, floor,
              floor > 0 ? app / floor : 0.0);
  std::fflush(stdout);
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  const int code = avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_AvrineVersion/iterations:50/real_time", "BM_VersionFloor/iterations:50/real_time"},
       {"BM_AvrineHelp/iterations:50/real_time", "BM_HelpFloor/iterations:50/real_time"},
       {"BM_AvrineHandsAURLOver/iterations:50/real_time", "BM_HandOverFloor/iterations:50/real_time"},
       {"BM_AvrineDoWithoutTheApp/iterations:50/real_time", "BM_DoFloorProgram/iterations:50/real_time"}});
  if (code == 0) avrine::printIdleMemory();
  return code;
}
