#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/process/process_table.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

// A command line longer than this is cut: the naming needs only its first arguments.
constexpr std::size_t kMaxCommandLine = 128 * 1024;
// /proc/PID/cgroup lists one line per hierarchy; the unified one is short.
constexpr std::size_t kMaxCgroupFile = 16 * 1024;

std::optional<std::string> readUpTo(const fs::path& path, std::size_t maxBytes, bool cut) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  text.resize(maxBytes + 1);
  std::size_t got = 0;
  bool failed = false;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed || (got > maxBytes && !cut)) return std::nullopt;
  text.resize(std::min(got, maxBytes));
  return text;
}

template <class T>
std::optional<T> parseNumber(std::string_view s) {
  T value{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::optional<double> readNumberFile(const fs::path& path) {
  auto text = readSmallFile(path);
  if (!text) return std::nullopt;
  auto value = parseNumber<std::int64_t>(trimmed(*text));
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

// Fields after the command name of /proc/PID/stat, the first being the state (field 3).
std::vector<std::string_view> statFields(std::string_view stat) {
  std::vector<std::string_view> out;
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return out;
  std::string_view rest = stat.substr(close + 1);
  while (!rest.empty()) {
    const auto begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto end = rest.find_first_of(" \n");
    out.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return out;
}

}  // namespace

std::vector<std::string_view> procStatFields(std::string_view stat) { return statFields(stat); }

namespace {

struct Stat {
  std::uint64_t cpuTicks = 0;
  std::uint64_t start = 0;
};

std::optional<Stat> readStat(const fs::path& procRoot, int pid) {
  auto text = readSmallFile(procRoot / std::to_string(pid) / "stat");
  if (!text) return std::nullopt;
  const auto fields = statFields(*text);
  // utime is field 14, stime 15, starttime 22 (counting from 1; the state, field 3, is at index 0).
  if (fields.size() < 20) return std::nullopt;
  auto utime = parseNumber<std::uint64_t>(fields[11]);
  auto stime = parseNumber<std::uint64_t>(fields[12]);
  auto start = parseNumber<std::uint64_t>(fields[19]);
  if (!utime || !stime || !start) return std::nullopt;
  return Stat{*utime + *stime, *start};
}

// Busy ticks of all CPUs from the "cpu" line of /proc/stat: user, nice, system, irq, softirq, steal.
std::optional<std::uint64_t> busyTicks(const fs::path& procRoot) {
  auto text = readSmallFile(procRoot / "stat", 256 * 1024);
  if (!text || text->rfind("cpu ", 0) != 0) return std::nullopt;
  std::string_view line(*text);
  line = line.substr(4, line.find('\n') - 4);
  std::vector<std::uint64_t> v;
  while (!line.empty()) {
    const auto begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    line.remove_prefix(begin);
    const auto end = line.find(' ');
    auto n = parseNumber<std::uint64_t>(line.substr(0, end));
    if (!n) return std::nullopt;
    v.push_back(*n);
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  if (v.size() < 7) return std::nullopt;
  return v[0] + v[1] + v[2] + v[5] + v[6] + (v.size() > 7 ? v[7] : 0);
}

}  // namespace

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t maxBytes) {
  return readUpTo(path, maxBytes, false);
}

LinuxProcessTable::LinuxProcessTable(Options options) : options_(std::move(options)) {
  if (options_.ticksPerSecond <= 0) options_.ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (options_.ticksPerSecond <= 0) options_.ticksPerSecond = 100;
}

std::optional<std::vector<int>> LinuxProcessTable::listAllPids() {
  DIR* dir = ::opendir(options_.procRoot.c_str());
  if (!dir) return std::nullopt;
  std::vector<int> pids;
  while (dirent* entry = ::readdir(dir)) {
    if (auto pid = parseNumber<int>(entry->d_name); pid && *pid > 0) pids.push_back(*pid);
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  measurePower();
  return pids;
}

std::optional<double> LinuxProcessTable::packageJoules() {
  // Every top-level zone named "package-N" (one per CPU socket); reading them usually needs root.
  std::error_code ec;
  fs::directory_iterator it(options_.sysRoot / "class" / "powercap", ec), end;
  if (ec) return std::nullopt;
  std::optional<double> total;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const auto zone = it->path();
    const auto zoneName = zone.filename().string();
    if (std::count(zoneName.begin(), zoneName.end(), ':') != 1) continue;
    auto name = readSmallFile(zone / "name");
    if (!name || trimmed(*name).rfind("package", 0) != 0) continue;
    auto uj = readNumberFile(zone / "energy_uj");
    if (!uj) return std::nullopt;
    total = total.value_or(0) + *uj / 1e6;
  }
  return total;
}

std::optional<double> LinuxProcessTable::batteryWatts() {
  std::error_code ec;
  fs::directory_iterator it(options_.sysRoot / "class" / "power_supply", ec), end;
  if (ec) return std::nullopt;
  std::optional<double> total;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const auto dir = it->path();
    auto type = readSmallFile(dir / "type");
    if (!type || trimmed(*type) != "Battery") continue;
    if (auto scope = readSmallFile(dir / "scope"); scope && trimmed(*scope) == "Device") continue;
    auto status = readSmallFile(dir / "status");
    if (!status || trimmed(*status) != "Discharging") continue;
    std::optional<double> watts;
    if (auto uw = readNumberFile(dir / "power_now")) {
      watts = std::abs(*uw) / 1e6;
    } else if (auto ua = readNumberFile(dir / "current_now"), uv = readNumberFile(dir / "voltage_now"); ua && uv) {
      watts = std::abs(*ua) / 1e6 * (*uv / 1e6);
    }
    if (watts) total = total.value_or(0) + *watts;
  }
  return total;
}

void LinuxProcessTable::measurePower() {
  const double now = (options_.clock ? *options_.clock : SystemClock::shared()).monotonic();
  const auto busy = busyTicks(options_.procRoot);
  const auto package = packageJoules();
  const auto watts = package ? std::nullopt : batteryWatts();

  rate_ = 0;
  if (busy && lastBusyTicks_ && *busy > *lastBusyTicks_) {
    const double busySeconds = double(*busy - *lastBusyTicks_) / double(options_.ticksPerSecond);
    std::optional<double> joules;
    if (package && lastPackageJoules_) {
      // The counter wraps at max_energy_range_uj; a drop means it wrapped once (or the zone changed):
      // that interval is not measured.
      if (*package >= *lastPackageJoules_) joules = *package - *lastPackageJoules_;
    } else if (watts) {
      const double average = lastWatts_ ? (*watts + *lastWatts_) / 2 : *watts;
      joules = average * std::max(0.0, now - lastListTime_);
    }
    if (joules) rate_ = *joules / busySeconds;
  }
  lastBusyTicks_ = busy;
  lastPackageJoules_ = package;
  lastWatts_ = watts;
  lastListTime_ = now;

  // Counters of processes not seen in the previous list are gone for good.
  for (auto it = counters_.begin(); it != counters_.end();)
    it = it->second.generation < generation_ ? counters_.erase(it) : std::next(it);
  ++generation_;
}

std::optional<ProcessUsage> LinuxProcessTable::usage(int pid) {
  auto stat = readStat(options_.procRoot, pid);
  if (!stat) return std::nullopt;
  auto& c = counters_[{pid, stat->start}];
  if (c.generation != 0 && stat->cpuTicks > c.ticks) {
    const double seconds = double(stat->cpuTicks - c.ticks) / double(options_.ticksPerSecond);
    c.energyNj += static_cast<std::uint64_t>(seconds * rate_ * 1e9);
  }
  c.ticks = stat->cpuTicks;
  c.generation = generation_;
  return ProcessUsage{stat->start, c.energyNj};
}

std::optional<std::string> LinuxProcessTable::executablePath(int pid) {
  std::error_code ec;
  auto target = fs::read_symlink(options_.procRoot / std::to_string(pid) / "exe", ec);
  if (ec) return std::nullopt;
  std::string path = target.string();
  constexpr std::string_view deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

std::optional<std::vector<std::string>> LinuxProcessTable::arguments(int pid) {
  auto text = readUpTo(options_.procRoot / std::to_string(pid) / "cmdline", kMaxCommandLine, true);
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text->size()) {
    auto end = text->find('\0', pos);
    if (end == std::string::npos) end = text->size();
    out.emplace_back(text->substr(pos, end - pos));
    pos = end + 1;
  }
  if (!out.empty()) out.erase(out.begin());
  return out;
}

std::optional<std::string> LinuxProcessTable::cgroup(int pid) {
  auto text = readSmallFile(options_.procRoot / std::to_string(pid) / "cgroup", kMaxCgroupFile);
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    if (line.rfind("0::", 0) == 0) return std::string(line.substr(3));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> LinuxProcessTable::commandName(int pid) {
  auto text = readSmallFile(options_.procRoot / std::to_string(pid) / "comm");
  if (!text) return std::nullopt;
  std::string name(text->substr(0, text->find('\n')));
  if (name.empty()) return std::nullopt;
  return name;
}

int LinuxProcessTable::ownPid() { return static_cast<int>(::getpid()); }

std::unique_ptr<ProcessTable> makeLinuxProcessTable() {
  return std::make_unique<LinuxProcessTable>(LinuxProcessTable::Options{});
}

std::filesystem::path currentExecutable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace avrine
