// Round trips to the real avrine-helper on the simulated controller, as the app makes them: one request at
// a time on one connection, timed from the call to its reply. setCharging alternates between holding and
// allowing, so that every request changes the state file; holdAgain asks for the hold the controller
// already has; version is answered without touching the state.
//
// The three kinds run interleaved, 5000 rounds of one request each in an order that changes every round,
// each kind to a helper of its own. Reports the median, the 99th percentile and the worst round trip of
// each, and at the end setCharging's and holdAgain's beside the same figure of version, its floor (a round
// trip that touches no state), on the wall clock:
//   setCharging/this p99: X ms wall (floor Y ms wall, ratio Z)
// With AVRINE_BENCH_BASELINE_HELPER set to another build of avrine-helper, the same benchmarks run against
// it too, in the same run, for a before-and-after comparison.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/floors.h"
#include "platform/ipc/unix_socket_ipc.h"

extern char** environ;

namespace avrine {
namespace {

namespace fs = std::filesystem;

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (fs::temp_directory_path() / "avrine-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool connectable(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The helper in a child process, serving this program, its log thrown away.
class Helper {
 public:
  Helper(const fs::path& program, const fs::path& folder) : socket_(folder / "helper.sock") {
    std::vector<std::string> args{program.string(),
                                  "--socket",
                                  socket_.string(),
                                  "--allowed-uid",
                                  std::to_string(::getuid()),
                                  "--app-path",
                                  self().string(),
                                  "--sim-state",
                                  (folder / "sim/state.json").string(),
                                  "--powerprofilesctl",
                                  "/nonexistent/powerprofilesctl"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!connectable(socket_)) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("helper did not listen");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~Helper() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const fs::path& socket() const { return socket_; }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

// The figures of each benchmark by its label ("setCharging/this"), in microseconds.
std::map<std::string, std::map<std::string, double>>& figures() {
  static std::map<std::string, std::map<std::string, double>> all;
  return all;
}

IpcResult callAndWait(IpcConnection& c, const std::string& selector, nlohmann::json arguments) {
  std::promise<IpcResult> done;
  auto answer = done.get_future();
  c.call(selector, std::move(arguments), [&done](IpcResult r) { done.set_value(std::move(r)); });
  return answer.get();
}

// What a benchmark asks: the selector and the arguments of the n-th request.
struct Request {
  const char* label;
  const char* selector;
  nlohmann::json (*arguments)(int n);
};

const Request kRequests[] = {
    // Every request changes the state: holding and allowing by turns.
    {"setCharging", "setCharging:reply:", [](int n) { return nlohmann::json{{"on", n % 2 == 0}}; }},
    // The hold asked for again, as the app does while it keeps the limit: nothing changes.
    {"holdAgain", "setCharging:reply:", [](int) { return nlohmann::json{{"on", false}}; }},
    {"versionWithReply", "versionWithReply:", [](int) { return nlohmann::json{}; }},
};

// The three kinds of request in turn, each to a helper of its own (so that each keeps its own state), the
// order of the three changing from round to round: a neighbour's burst on the machine falls on all three
// alike instead of on whichever ran at the time.
void roundTrips(benchmark::State& state, const std::string& name, const fs::path& program) {
  constexpr std::size_t kKinds = std::size(kRequests);
  ScratchFolder folders[kKinds];
  std::vector<std::unique_ptr<Helper>> helpers;
  IoThreads io(1);
  std::vector<std::unique_ptr<UnixSocketConnection>> connections;
  for (std::size_t k = 0; k < kKinds; ++k) {
    helpers.push_back(std::make_unique<Helper>(program, folders[k].path()));
    connections.push_back(std::make_unique<UnixSocketConnection>(io.context(), helpers[k]->socket()));
  }
  int n = 0;
  for (; n < 200; ++n)  // connect, warm up
    for (std::size_t k = 0; k < kKinds; ++k)
      callAndWait(*connections[k], kRequests[k].selector, kRequests[k].arguments(n));

  constexpr int kRounds = 5000;
  std::vector<double> micros[kKinds];
  for (auto& m : micros) m.reserve(kRounds);
  std::size_t order[kKinds] = {0, 1, 2};
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round, ++n) {
      std::next_permutation(std::begin(order), std::end(order));
      for (const std::size_t k : order) {
        auto args = kRequests[k].arguments(n);
        const auto start = std::chrono::steady_clock::now();
        const auto result = callAndWait(*connections[k], kRequests[k].selector, std::move(args));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!result.ok()) return state.SkipWithError(result.error().message.c_str());
        micros[k].push_back(took.count() * 1e6);
      }
    }
  }
  for (std::size_t k = 0; k < kKinds; ++k) {
    auto& m = micros[k];
    std::sort(m.begin(), m.end());
    auto at = [&](double q) { return m[std::min(m.size() - 1, static_cast<std::size_t>(q * double(m.size())))]; };
    const std::string label = std::string(kRequests[k].label) + "/" + name;
    state.counters[std::string(kRequests[k].label) + "_p50_us"] = at(0.50);
    state.counters[std::string(kRequests[k].label) + "_p99_us"] = at(0.99);
    figures()[label] = {{"p50", at(0.50)}, {"p99", at(0.99)}, {"max", m.back()}};
  }
}

void registerFor(const std::string& name, const fs::path& program) {
  benchmark::RegisterBenchmark(("BM_HelperRoundTrips/" + name).c_str(),
                               [name, program](benchmark::State& s) { roundTrips(s, name, program); })
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
}

void printFloors(const std::string& name) {
  const auto floor = figures().find("versionWithReply/" + name);
  if (floor == figures().end()) return;  // filtered out of this run
  for (const char* label : {"setCharging", "holdAgain"}) {
    const auto figure = figures().find(std::string(label) + "/" + name);
    if (figure == figures().end()) continue;
    for (const char* statistic : {"p50", "p99", "max"})
      bench::printPair(std::string(label) + "/" + name + " " + statistic, bench::Measure::wall,
                       figure->second.at(statistic) / 1e3, floor->second.at(statistic) / 1e3);
  }
}

}  // namespace
}  // namespace avrine

int main(int argc, char** argv) {
  if (!avrine::bench::pinToOneCpu()) return 1;
  benchmark::Initialize(&argc, argv);
  avrine::registerFor("this", avrine::self().parent_path() / "avrine-helper");
  if (const char* baseline = std::getenv("AVRINE_BENCH_BASELINE_HELPER"); baseline && *baseline)
    avrine::registerFor("baseline", baseline);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  avrine::printFloors("this");
  avrine::printFloors("baseline");
  std::fflush(stdout);
  return 0;
}
