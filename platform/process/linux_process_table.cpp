#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "platform/process/process_table.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

// A command line longer than this is cut: the naming needs only its first arguments.
constexpr std::size_t kMaxCommandLine = 128 * 1024;
// /proc/PID/cgroup lists one line per hierarchy; the unified one is short.
constexpr std::size_t kMaxCgroupFile = 16 * 1024;

// Reads the file `name` relative to the folder `dir` into `buffer` until it ends or the buffer is full;
// none when it cannot be opened or read. A full buffer may mean there is more. A read that gives less
// than it was asked for has reached the end: files of /proc and /sys, and regular files, give all they
// have (usually in one read, the end needs no second one).
std::optional<std::size_t> readInto(int dir, const char* name, char* buffer, std::size_t size) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::size_t got = 0;
  bool failed = false;
  while (got < size) {
    const std::size_t asked = size - got;
    const ssize_t n = ::read(fd, buffer + got, asked);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked) break;
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return got;
}

// At most `maxBytes` of a file; with `cut` a longer file gives its first `maxBytes`, else none.
std::optional<std::string> readUpTo(int dir, const char* name, std::size_t maxBytes, bool cut) {
  std::string text;
  text.resize(maxBytes + 1);
  const auto got = readInto(dir, name, text.data(), text.size());
  if (!got || (*got > maxBytes && !cut)) return std::nullopt;
  text.resize(std::min(*got, maxBytes));
  return text;
}

std::optional<std::string> readUpTo(const fs::path& path, std::size_t maxBytes, bool cut) {
  return readUpTo(AT_FDCWD, path.c_str(), maxBytes, cut);
}

// /proc's small files (stat, comm) are read whole into a buffer of this and one byte more; one that
// fills it is not one.
constexpr std::size_t kSmallFile = 4096;

// "PID/NAME", the path of a process's file relative to the /proc folder.
struct ProcessFile {
  ProcessFile(int pid, const char* name) {
    auto [end, ec] = std::to_chars(text, text + 16, pid);
    *end++ = '/';
    std::strncpy(end, name, sizeof text - static_cast<std::size_t>(end - text) - 1);
  }
  char text[48] = {};
};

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
  std::string_view commandName;  // into the text read
};

// utime (field 14), stime (15) and starttime (22) of a /proc/PID/stat text, and the command name
// between the first "(" and the last ")": a name may hold spaces and parentheses itself.
std::optional<Stat> parseStat(std::string_view text) {
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  Stat stat;
  stat.commandName = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  std::optional<std::uint64_t> utime, stime, start;
  // Field 3, the state, is the first after the name.
  for (int field = 3; field <= 22 && !rest.empty(); ++field) {
    const auto begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (field == 14) utime = parseNumber<std::uint64_t>(value);
    if (field == 15) stime = parseNumber<std::uint64_t>(value);
    if (field == 22) start = parseNumber<std::uint64_t>(value);
    rest.remove_prefix(end);
  }
  if (!utime || !stime || !start) return std::nullopt;
  stat.cpuTicks = *utime + *stime;
  stat.start = *start;
  return stat;
}

// Busy ticks of all CPUs from the "cpu" line, the first, of /proc/stat: user, nice, system, irq, softirq,
// steal.
std::optional<std::uint64_t> busyTicks(int procFolder) {
  char buffer[4096];
  const auto got = readInto(procFolder, "stat", buffer, sizeof buffer);
  if (!got) return std::nullopt;
  std::string_view line(buffer, *got);
  const auto lineEnd = line.find('\n');
  if (line.rfind("cpu ", 0) != 0 || lineEnd == std::string_view::npos) return std::nullopt;
  line = line.substr(4, lineEnd - 4);
  std::uint64_t v[10] = {};
  std::size_t count = 0;
  while (!line.empty() && count < std::size(v)) {
    const auto begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    line.remove_prefix(begin);
    const auto end = line.find(' ');
    auto n = parseNumber<std::uint64_t>(line.substr(0, end));
    if (!n) return std::nullopt;
    v[count++] = *n;
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  if (count < 7) return std::nullopt;
  return v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
}

}  // namespace

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t maxBytes) {
  return readUpTo(path, maxBytes, false);
}

LinuxProcessTable::LinuxProcessTable(Options options) : options_(std::move(options)) {
  if (options_.ticksPerSecond <= 0) options_.ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (options_.ticksPerSecond <= 0) options_.ticksPerSecond = 100;
}

LinuxProcessTable::~LinuxProcessTable() {
  if (procFolder_ >= 0) ::close(procFolder_);
}

int LinuxProcessTable::procFolder() {
  if (procFolder_ < 0) procFolder_ = ::open(options_.procRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return procFolder_;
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
  const auto busy = busyTicks(procFolder());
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
  char buffer[kSmallFile + 1];
  const auto got = readInto(procFolder(), ProcessFile(pid, "stat").text, buffer, sizeof buffer);
  if (!got || *got > kSmallFile) return std::nullopt;
  const auto stat = parseStat(std::string_view(buffer, *got));
  if (!stat) return std::nullopt;
  auto& c = counters_[{pid, stat->start}];
  if (c.generation != 0 && stat->cpuTicks > c.ticks) {
    const double seconds = double(stat->cpuTicks - c.ticks) / double(options_.ticksPerSecond);
    c.energyNj += static_cast<std::uint64_t>(seconds * rate_ * 1e9);
  }
  c.ticks = stat->cpuTicks;
  c.generation = generation_;
  ProcessUsage usage{stat->start, c.energyNj};
  // The stat line escapes a line end or backslash in the name; such a name is left to commandName().
  if (stat->commandName.find('\\') == std::string_view::npos) usage.commandName = stat->commandName;
  return usage;
}

std::optional<std::string> LinuxProcessTable::executablePath(int pid) {
  char target[PATH_MAX];
  const ssize_t n = ::readlinkat(procFolder(), ProcessFile(pid, "exe").text, target, sizeof target);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
  std::string_view path(target, static_cast<std::size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
    path.remove_suffix(deleted.size());
  return std::string(path);
}

std::optional<std::vector<std::string>> LinuxProcessTable::arguments(int pid) {
  auto text = readUpTo(procFolder(), ProcessFile(pid, "cmdline").text, kMaxCommandLine, true);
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
  // Most lists are a line or two; a longer one (many v1 hierarchies) is read whole up to the cap.
  char buffer[kSmallFile];
  const ProcessFile file(pid, "cgroup");
  auto got = readInto(procFolder(), file.text, buffer, sizeof buffer);
  if (!got) return std::nullopt;
  std::optional<std::string> longer;
  std::string_view rest(buffer, *got);
  if (*got == sizeof buffer) {
    longer = readUpTo(procFolder(), file.text, kMaxCgroupFile, false);
    if (!longer) return std::nullopt;
    rest = *longer;
  }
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
  char buffer[kSmallFile + 1];
  const auto got = readInto(procFolder(), ProcessFile(pid, "comm").text, buffer, sizeof buffer);
  if (!got || *got > kSmallFile) return std::nullopt;
  std::string_view text(buffer, *got);
  std::string name(text.substr(0, text.find('\n')));
  if (name.empty()) return std::nullopt;
  return name;
}

int LinuxProcessTable::ownPid() { return static_cast<int>(::getpid()); }

std::unique_ptr<ProcessTable> makeLinuxProcessTable() {
  return std::make_unique<LinuxProcessTable>(LinuxProcessTable::Options{});
}

}  // namespace avrine
