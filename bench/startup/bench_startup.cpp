// How fast `avrine` answers what needs no app (its version, its help, an action with no app running, a URL
// for the running app), beside a minimal QtCore program; and what the headless app holds in memory when idle.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Runs `args` to its end, reading its output; false when it did not exit with `expectedExit`.
bool run(const std::vector<std::string>& args, int expectedExit = 0) {
  int out = -1;
  const pid_t pid = spawn(args, &out);
  if (pid < 0) return false;
  char buffer[4096];
  while (::read(out, buffer, sizeof buffer) > 0) {
  }
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == expectedExit;
}

void timeRuns(benchmark::State& state, const std::vector<std::string>& args, int expectedExit = 0) {
  for (auto _ : state)
    if (!run(args, expectedExit)) return state.SkipWithError(("failed: " + args.front()).c_str());
}

void BM_QtCoreProgram(benchmark::State& state) {
  timeRuns(state, {(binFolder() / "bench_startup_qtcore_floor").string()});
}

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

// A later start with a URL, handed to the running app: here a listener that takes it as the app's does.
void BM_AvrineHandsAURLOver(benchmark::State& state) {
  BenchHome home;
  FakeClock clock;
  ManualRunLoop loop(clock);
  auto running = InstanceSocket::acquire(InstanceSocket::defaultPath(), loop, [](std::string) {});
  if (!running) return state.SkipWithError("the bench's own instance socket");
  timeRuns(state, {(binFolder() / "avrine").string(), "avrine://refresh"});
  loop.runPending();
}

// The headless app on the simulated machine, idle after its first samples: its resident and proportional
// set sizes (every shared page counted whole, or in the share this process has of it).
void BM_HeadlessIdleMemory(benchmark::State& state) {
  constexpr auto kSettle = std::chrono::seconds(15);
  BenchHome home;
  for (auto _ : state) {
    int out = -1;
    const pid_t pid = spawn({(binFolder() / "avrine").string(), "--headless", "--simulate"}, &out);
    if (pid < 0) return state.SkipWithError("could not start avrine --headless");
    // The first status line: the app has taken its first sample.
    pollfd p{out, POLLIN, 0};
    char buffer[4096];
    if (::poll(&p, 1, 60000) <= 0 || ::read(out, buffer, sizeof buffer) <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(out);
      return state.SkipWithError("no status line from avrine --headless");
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
    ::kill(pid, SIGTERM);
    while (::read(out, buffer, sizeof buffer) > 0) {
    }
    ::close(out);
    ::waitpid(pid, nullptr, 0);
  }
}

BENCHMARK(BM_QtCoreProgram)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineVersion)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineHelp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineDoWithoutTheApp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_AvrineHandsAURLOver)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HeadlessIdleMemory)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  return avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_AvrineVersion/iterations:50/real_time", "BM_QtCoreProgram/iterations:50/real_time"},
       {"BM_AvrineHelp/iterations:50/real_time", "BM_QtCoreProgram/iterations:50/real_time"},
       {"BM_AvrineHandsAURLOver/iterations:50/real_time", "BM_QtCoreProgram/iterations:50/real_time"}});
}
