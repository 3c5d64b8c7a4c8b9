// The cost of one per-app energy scan and one per-app traffic scan over this machine's real process
// table, and of naming every process (the most a scan names: only processes whose counter rose).
// "processes" is the table's size; "per_process" the time per process.
//
// The same scan over a generated /proc of 512 processes (kernel threads, desktop apps in their app
// scopes, services, scripts, a Java build, a Flatpak app) in which every process used CPU since the
// previous scan: `EnergyScan512/first` is the scan after a fresh start, which names every process;
// `EnergyScan512/later` a later one, in which 16 of the processes are new. `EnergyScanLiveFirst` is the
// first scan on this machine's real /proc, where the kernel makes every stat file as it is read. Their
// floors read the same files with bare system calls into a stack buffer: every stat file, and for a first
// scan also the files a first scan reads to name the processes (found by recording what it asks for).
// `TrafficScan` is one per-app traffic scan: two listings of the kernel's socket diagnostics joined to the
// processes holding the sockets, parsed and merged. Its floor, `BareTrafficRead`, asks the kernel the same
// (the same two dumps of TCP sockets over IPv4 and IPv6 with their tcp_info, twice) into a stack buffer,
// keeps the same sockets (not loopback, some bytes counted), and reads what the scan reads to join them:
// the fd links of the processes in pid order until every socket is found, and the command name of each
// process holding one; it adds up the bytes per process in a plain array, with no listing text.
// Every figure and ratio is CPU over all threads of the process.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/sensors/app_naming.h"
#include "bench/support/floors.h"
#include "app/sensors/network_service.h"
#include "app/sensors/top_apps_service.h"
#include "platform/process/process_table.h"
#include "platform/tools/process_traffic.h"
#include "shared/core/logger.h"

namespace {

using namespace avrine;
namespace fs = std::filesystem;

struct Quiet : LogSink {
  void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};
const bool quiet = (Logger::setSink(std::make_shared<Quiet>()), true);

double processCount() {
  auto pids = makeLinuxProcessTable()->listAllPids();
  return pids ? static_cast<double>(pids->size()) : 0;
}

void report(benchmark::State& state, double processes) {
  state.counters["processes"] = processes;
  state.counters["per_process"] =
      benchmark::Counter(processes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EnergyScan(benchmark::State& state) {
  TopAppsService service;
  double t = 0;
  service.scan(Date(t), 600);
  for (auto _ : state) {
    t += 300;
    benchmark::DoNotOptimize(service.scan(Date(t), 600));
  }
  report(state, processCount());
}
BENCHMARK(BM_EnergyScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_NameEveryProcess(benchmark::State& state) {
  TopAppsService service;
  auto pids = makeLinuxProcessTable()->listAllPids().value_or(std::vector<int>{});
  for (auto _ : state) {
    for (int pid : pids) benchmark::DoNotOptimize(service.appName(pid));
  }
  report(state, static_cast<double>(pids.size()));
}
BENCHMARK(BM_NameEveryProcess)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A generated /proc (and the /sys of its power counter) of `kProcesses` processes. `advance()` is one
// scan interval later: every process used one more CPU second and the package counter rose; with
// `newcomers`, that many processes ended and others started under their pids.
class ProcTree {
 public:
  static constexpr int kProcesses = 512;

  ProcTree() {
    // In memory where the system has a tmpfs, as /proc is: a disk's write-back would stand in the figures.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    root_ = base / ("avrine-bench-usage-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "sys/class/powercap/intel-rapl:0");
    write(root_ / "sys/class/powercap/intel-rapl:0/name", "package-0\n");
    for (int i = 0; i < kProcesses; ++i) {
      const int pid = 2 + i * 7;
      pids_.push_back(pid);
      starts_.push_back(1000 + static_cast<std::uint64_t>(i));
      const fs::path dir = root_ / "proc" / std::to_string(pid);
      fs::create_directories(dir);
      describe(i, dir);
    }
    advance(0);
  }
  ~ProcTree() { fs::remove_all(root_); }
  ProcTree(const ProcTree&) = delete;
  ProcTree& operator=(const ProcTree&) = delete;

  fs::path proc() const { return root_ / "proc"; }

  std::unique_ptr<ProcessTable> table() const {
    LinuxProcessTable::Options o;
    o.procRoot = root_ / "proc";
    o.sysRoot = root_ / "sys";
    o.ticksPerSecond = 100;
    return std::make_unique<LinuxProcessTable>(o);
  }

  void advance(int newcomers) {
    ++step_;
    for (int n = 0; n < newcomers; ++n) starts_[static_cast<std::size_t>((step_ * 37 + n * 31) % kProcesses)] += 100000;
    for (std::size_t i = 0; i < pids_.size(); ++i)
      write(root_ / "proc" / std::to_string(pids_[i]) / "stat", statLine(i));
    write(root_ / "proc/stat", "cpu  " + std::to_string(step_ * 60000) + " 0 0 500000 0 0 0 0 0 0\n");
    write(root_ / "sys/class/powercap/intel-rapl:0/energy_uj", std::to_string(step_ * 3'000'000'000ULL) + "\n");
  }

 private:
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  // /proc/PID/cmdline: each argument ends in a zero byte.
  static std::string commandLine(std::initializer_list<std::string> arguments) {
    std::string text;
    for (const auto& a : arguments) text += a + std::string(1, '\0');
    return text;
  }

  std::string statLine(std::size_t i) const {
    const std::uint64_t ticks = step_ * 100 + i;
    return std::to_string(pids_[i]) + " (" + comms_[i] + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
           std::to_string(ticks) + " " + std::to_string(ticks / 3) + " 0 0 20 0 1 0 " + std::to_string(starts_[i]) +
           " 123456789 2000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  }

  // One process of a kind chosen by its index.
  void describe(int i, const fs::path& dir) {
    static const std::array<const char*, 8> programs = {"editor", "gnome-shell", "pipewire", "Xwayland",
                                                         "firefox", "evolution", "tracker-miner-fs-3", "sshd"};
    const std::string program = programs[static_cast<std::size_t>(i) % programs.size()];
    const std::string user = "0::/user.slice/user-1000.slice/user@1000.service/";
    std::string comm, exe, cgroup, cmdline;
    switch (i % 8) {
      case 0:
      case 1:  // a kernel thread: no executable, no arguments
        comm = "kworker/" + std::to_string(i) + ":1";
        cgroup = "0::/\n";
        break;
      case 2:
        comm = "systemd-" + std::to_string(i);
        exe = "/usr/lib/systemd/systemd-" + std::to_string(i);
        cgroup = "0::/system.slice/service-" + std::to_string(i) + ".service\n";
        break;
      case 3:
        comm = "python3";
        exe = "/usr/bin/python3.11";
        cmdline = commandLine({"python3", "/home/me/tools/sync/main.py", "--quiet"});
        cgroup = user + "app.slice/app-gnome-sync-" + std::to_string(i) + ".scope\n";
        break;
      case 4:
        comm = "java";
        exe = "/usr/lib/jvm/java-17/bin/java";
        cmdline = commandLine({"java", "-Xmx2g", "-cp", "/opt/lib/a.jar", "org.gradle.launcher.GradleMain"});
        cgroup = user + "app.slice/app-org.gnome.Terminal.slice/vte-spawn-" + std::to_string(i) + ".scope\n";
        break;
      case 5:
        comm = "chat";
        exe = "/app/bin/chat";
        cgroup = user + "app.slice/app-flatpak-com.example.Chat-" + std::to_string(i) + ".scope\n";
        break;
      default:
        comm = program.substr(0, 15);
        exe = "/usr/bin/" + program;
        cgroup = user + "app.slice/app-gnome-" + program + "-" + std::to_string(i) + ".scope\n";
        break;
    }
    comms_.push_back(comm);
    write(dir / "comm", comm + "\n");
    write(dir / "cgroup", cgroup);
    write(dir / "cmdline", cmdline.empty() && !exe.empty() ? commandLine({exe}) : cmdline);
    if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
  }

  fs::path root_;
  std::vector<int> pids_;
  std::vector<std::uint64_t> starts_;
  std::vector<std::string> comms_;
  std::uint64_t step_ = 0;
};

ProcTree& tree() {
  static ProcTree t;
  return t;
}

// What a scan read of each process besides its stat file, as the process table was asked for it.
enum ProcessFile { kExe, kCmdline, kCgroup, kComm, kFileCount };
using FilesRead = std::map<int, std::array<bool, kFileCount>>;

// A process table that notes which of each process's files its callers asked for.
class RecordingTable final : public ProcessTable {
 public:
  RecordingTable(std::unique_ptr<ProcessTable> inner, std::shared_ptr<FilesRead> read)
      : inner_(std::move(inner)), read_(std::move(read)) {}
  std::optional<std::vector<int>> listAllPids() override { return inner_->listAllPids(); }
  std::optional<ProcessUsage> usage(int pid) override { return inner_->usage(pid); }
  std::optional<std::string> executablePath(int pid) override { return note(pid, kExe), inner_->executablePath(pid); }
  std::optional<std::vector<std::string>> arguments(int pid) override {
    return note(pid, kCmdline), inner_->arguments(pid);
  }
  std::optional<std::string> cgroup(int pid) override { return note(pid, kCgroup), inner_->cgroup(pid); }
  std::optional<std::string> commandName(int pid) override { return note(pid, kComm), inner_->commandName(pid); }
  int ownPid() override { return inner_->ownPid(); }

 private:
  void note(int pid, ProcessFile f) {
    std::lock_guard lock(mutex_);
    (*read_)[pid][f] = true;
  }
  std::unique_ptr<ProcessTable> inner_;
  std::shared_ptr<FilesRead> read_;
  std::mutex mutex_;
};

// A fresh service's first scan, which names every process that used CPU.
std::unique_ptr<TopAppsService> firstScan(std::unique_ptr<ProcessTable> table, double now) {
  auto service = std::make_unique<TopAppsService>(std::move(table));
  service->scan(Date(now), 600);
  // A fresh service's executor thread is up and waiting long before the app's first scan; here its
  // start would otherwise fall in the timed scan.
  service->appNames({});
  return service;
}

// The files a first scan reads on `table`'s machine, from one such scan and the one after it.
std::shared_ptr<FilesRead> filesOfAFirstScan(std::unique_ptr<ProcessTable> table, const std::function<void()>& later) {
  auto read = std::make_shared<FilesRead>();
  auto service = std::make_unique<TopAppsService>(std::make_unique<RecordingTable>(std::move(table), read));
  service->scan(Date(0), 600);
  later();
  service->scan(Date(300), 600);
  service.reset();
  return read;
}

// `first`: the scan after a fresh start, which names every process that used CPU; otherwise a later one,
// in which `newcomers` of the processes are new.
void energyScans(benchmark::State& state, bool first, const std::function<std::unique_ptr<ProcessTable>()>& table,
                 const std::function<void()>& advance, double processes) {
  double now = 0;
  auto service = firstScan(table(), now);
  std::size_t apps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (first) service = firstScan(table(), now);
    advance();
    now += 300;
    state.ResumeTiming();
    apps = service->scan(Date(now), 600).size();
  }
  state.counters["apps"] = static_cast<double>(apps);
  report(state, processes);
}

void BM_EnergyScan512(benchmark::State& state, bool first) {
  auto& t = tree();
  energyScans(state, first, [&] { return t.table(); }, [&] { t.advance(first ? 0 : 16); }, ProcTree::kProcesses);
}
BENCHMARK_CAPTURE(BM_EnergyScan512, first, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_EnergyScan512, later, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The first scan on this machine's own /proc: stat files read by the kernel, not by a file system in memory.
void BM_EnergyScanLiveFirst(benchmark::State& state) {
  energyScans(state, true, [] { return makeLinuxProcessTable(); }, [] {}, processCount());
}
BENCHMARK(BM_EnergyScanLiveFirst)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Reads PID/NAME under the folder `dir` into `buffer`: what the floor pays for a file.
std::size_t bareRead(int dir, const char* pid, const char* name, char* buffer, std::size_t size) {
  char path[300];
  std::snprintf(path, sizeof path, "%s/%s", pid, name);
  const int fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, buffer, size);
  ::close(fd);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The files naming every process reads on this machine.
std::shared_ptr<FilesRead> filesOfNamingEveryProcess() {
  auto read = std::make_shared<FilesRead>();
  TopAppsService service(std::make_unique<RecordingTable>(makeLinuxProcessTable(), read));
  for (int pid : makeLinuxProcessTable()->listAllPids().value_or(std::vector<int>{}))
    benchmark::DoNotOptimize(service.appName(pid));
  return read;
}

enum class Reads { stat, firstScan, naming };

// The floor: list the folder's numeric entries and read of each process what the work reads: its stat; for
// a first scan, also what the scan read to name it (its executable link, command line, control group,
// command name: those the scan asked the process table for, found by a scan beside the floor's); for
// naming alone, only what naming asked for.
void BM_BareProcRead(benchmark::State& state, fs::path root, Reads reads) {
  std::shared_ptr<FilesRead> named;
  if (reads == Reads::firstScan && root == tree().proc())
    named = filesOfAFirstScan(tree().table(), [] { tree().advance(0); });
  else if (reads == Reads::firstScan)
    named = filesOfAFirstScan(makeLinuxProcessTable(), [] {});
  else if (reads == Reads::naming)
    named = filesOfNamingEveryProcess();
  std::size_t processes = 0;
  for (auto _ : state) {
    processes = 0;
    DIR* dir = ::opendir(root.c_str());
    if (!dir) break;
    while (const dirent* entry = ::readdir(dir)) {
      const char* pid = entry->d_name;
      if (pid[0] < '1' || pid[0] > '9') continue;
      std::array<char, 4096> buffer;
      std::size_t bytes = reads == Reads::naming ? 0 : bareRead(::dirfd(dir), pid, "stat", buffer.data(), buffer.size());
      if (named) {
        if (const auto it = named->find(std::atoi(pid)); it != named->end()) {
          const auto& read = it->second;
          if (read[kExe]) {
            char exe[300];
            std::snprintf(exe, sizeof exe, "%s/exe", pid);
            bytes += static_cast<std::size_t>(
                std::max<ssize_t>(0, ::readlinkat(::dirfd(dir), exe, buffer.data(), buffer.size())));
          }
          if (read[kCmdline]) bytes += bareRead(::dirfd(dir), pid, "cmdline", buffer.data(), buffer.size());
          if (read[kCgroup]) bytes += bareRead(::dirfd(dir), pid, "cgroup", buffer.data(), buffer.size());
          if (read[kComm]) bytes += bareRead(::dirfd(dir), pid, "comm", buffer.data(), buffer.size());
        }
      }
      benchmark::DoNotOptimize(bytes);
      ++processes;
    }
    ::closedir(dir);
  }
  report(state, static_cast<double>(processes));
}
BENCHMARK_CAPTURE(BM_BareProcRead, tree_stat, tree().proc(), Reads::stat)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareProcRead, tree_first_scan, tree().proc(), Reads::firstScan)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareProcRead, live_stat, fs::path("/proc"), Reads::stat)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareProcRead, live_first_scan, fs::path("/proc"), Reads::firstScan)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BareProcRead, live_naming, fs::path("/proc"), Reads::naming)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// One scan's reading: two listings of the socket diagnostics, parsed and merged.
void BM_TrafficScan(benchmark::State& state) {
  SockDiagTrafficTool tool;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto first = NetworkService::parseTrafficListing(tool.run(5).value_or(""));
    auto second = NetworkService::parseTrafficListing(tool.run(5).value_or(""));
    auto merged = NetworkService::mergeRuns(first, second);
    rows = merged.size();
    benchmark::DoNotOptimize(merged);
  }
  state.counters["rows"] = static_cast<double>(rows);
  report(state, processCount());
}
BENCHMARK(BM_TrafficScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One socket the floor keeps: its inode and its two byte counters.
struct BareSocket {
  unsigned long inode;
  std::uint64_t received, acked;
};

// One dump of the TCP sockets of `family` with their tcp_info; adds those with bytes that have no loopback
// end to `sockets`. False when the kernel refused.
bool bareDump(int fd, int family, std::vector<BareSocket>& sockets) {
  struct Ask {
    nlmsghdr header;
    inet_diag_req_v2 request;
  };
  const Ask ask{{sizeof(Ask), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, 0, 0},
                {static_cast<__u8>(family), IPPROTO_TCP, 1 << (INET_DIAG_INFO - 1), 0, ~0u, {}}};
  sockaddr_nl kernel{AF_NETLINK, 0, 0, 0};
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof ask)
    return false;
  alignas(nlmsghdr) unsigned char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    auto length = static_cast<unsigned int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      const auto* src = reinterpret_cast<const unsigned char*>(msg->id.idiag_src);
      const auto* dst = reinterpret_cast<const unsigned char*>(msg->id.idiag_dst);
      const auto loopback = [family](const unsigned char* a) {
        if (family == AF_INET) return a[0] == 127;
        static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::memcmp(a, one, 16) == 0 || (std::memcmp(a, mapped, 12) == 0 && a[12] == 127);
      };
      if (loopback(src) || loopback(dst)) continue;
      BareSocket s{msg->idiag_inode, 0, 0};
      auto left = static_cast<unsigned int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
      for (auto* a = reinterpret_cast<const rtattr*>(msg + 1); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type != INET_DIAG_INFO) continue;
        tcp_info info{};
        std::memcpy(&info, RTA_DATA(a), std::min<std::size_t>(RTA_PAYLOAD(a), sizeof info));
        s.received = info.tcpi_bytes_received;
        s.acked = info.tcpi_bytes_acked;
      }
      if (s.inode != 0 && (s.received != 0 || s.acked != 0)) sockets.push_back(s);
    }
  }
}

// One listing's worth of reads: both dumps, then the fd links of the processes in pid order (as /proc
// lists them) until every socket kept is found, and the command name of each holder. The processes that
// hold one, with their bytes, in `owners`.
bool bareTrafficRead(std::vector<BareSocket>& sockets, std::vector<std::array<std::uint64_t, 3>>& owners) {
  sockets.clear();
  owners.clear();
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const bool dumped = bareDump(fd, AF_INET, sockets) && bareDump(fd, AF_INET6, sockets);
  ::close(fd);
  if (!dumped) return false;
  DIR* proc = sockets.empty() ? nullptr : ::opendir("/proc");
  while (const dirent* entry = proc && !sockets.empty() ? ::readdir(proc) : nullptr) {
    const char* pid = entry->d_name;
    if (pid[0] < '1' || pid[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "%s/fd", pid);
    const int fdDir = ::openat(::dirfd(proc), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) continue;
    DIR* fds = ::fdopendir(fdDir);
    std::array<std::uint64_t, 3> owner{static_cast<std::uint64_t>(std::atoll(pid)), 0, 0};
    bool owns = false;
    while (const dirent* e = fds ? ::readdir(fds) : nullptr) {
      char target[64];
      const ssize_t n = ::readlinkat(fdDir, e->d_name, target, sizeof target - 1);
      if (n <= 8 || std::memcmp(target, "socket:[", 8) != 0) continue;
      const unsigned long inode = std::strtoul(target + 8, nullptr, 10);
      const auto it = std::find_if(sockets.begin(), sockets.end(), [&](const BareSocket& s) { return s.inode == inode; });
      if (it == sockets.end()) continue;
      owner[1] += it->received;
      owner[2] += it->acked;
      owns = true;
      sockets.erase(it);
    }
    fds ? ::closedir(fds) : ::close(fdDir);
    if (!owns) continue;
    std::array<char, 64> name;
    bareRead(::dirfd(proc), pid, "comm", name.data(), name.size());
    owners.push_back(owner);
  }
  if (proc) ::closedir(proc);
  return true;
}

// The floor of one traffic scan: the reads of its two listings.
void BM_BareTrafficRead(benchmark::State& state) {
  std::vector<BareSocket> sockets;
  std::vector<std::array<std::uint64_t, 3>> first, second;
  for (auto _ : state) {
    if (!bareTrafficRead(sockets, first) || !bareTrafficRead(sockets, second))
      return state.SkipWithError("the kernel's socket diagnostics refused");
    benchmark::DoNotOptimize(first.data());
    benchmark::DoNotOptimize(second.data());
  }
  state.counters["rows"] = static_cast<double>(second.size());
  report(state, processCount());
}
BENCHMARK(BM_BareTrafficRead)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // Every figure here is CPU over all threads (the service's naming executor included), so are the ratios.
  using avrine::bench::Measure;
  return avrine::bench::runWithFloors(
      argc, argv,
      {{"BM_EnergyScan512/first/process_time", "BM_BareProcRead/tree_first_scan/process_time", Measure::cpu},
       {"BM_EnergyScan512/later/process_time", "BM_BareProcRead/tree_stat/process_time", Measure::cpu},
       {"BM_EnergyScanLiveFirst/process_time", "BM_BareProcRead/live_first_scan/process_time", Measure::cpu},
       {"BM_EnergyScan/process_time", "BM_BareProcRead/live_stat/process_time", Measure::cpu},
       {"BM_NameEveryProcess/process_time", "BM_BareProcRead/live_naming/process_time", Measure::cpu},
       {"BM_TrafficScan/process_time", "BM_BareTrafficRead/process_time", Measure::cpu}});
}
