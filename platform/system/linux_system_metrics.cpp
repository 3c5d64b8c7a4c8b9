#include "platform/system/linux_system_metrics.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/regular_file.h"
#include "platform/system/low_power_mode_switch.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

// sysfs attributes hold a line; /proc/stat grows with the number of CPUs and interrupts.
constexpr std::size_t kMaxAttribute = 4096;
constexpr std::size_t kMaxProcStat = 4 * 1024 * 1024;

// Regular files only, opened without waiting and read within `maxBytes`.
std::optional<std::string> readText(const fs::path& p, std::size_t maxBytes = kMaxAttribute) {
  RegularFileOptions options;
  options.maxBytes = maxBytes;
  return readRegularFile(p, options);
}

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::optional<long long> readInteger(const fs::path& p) {
  const auto text = readText(p);
  if (!text) return std::nullopt;
  const std::string t = trimmed(*text);
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end == t.data()) return std::nullopt;
  return v;
}

bool hasNumberedPrefix(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<fs::path> numberedEntries(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (hasNumberedPrefix(it->path().filename().string(), prefix)) out.push_back(it->path());
  return out;
}

}  // namespace

// The system-bus connection to power-profiles-daemon, opened on first use and kept.
struct LinuxSystemMetrics::Bus {
  sd_bus* bus = nullptr;
  ~Bus() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
};

LinuxSystemMetrics::LinuxSystemMetrics() : LinuxSystemMetrics(Options{}) {}

LinuxSystemMetrics::LinuxSystemMetrics(Options options) : options_(std::move(options)) {}

LinuxSystemMetrics::~LinuxSystemMetrics() = default;

std::optional<CPUTicks> LinuxSystemMetrics::parseStat(const std::string& text) {
  // Read on every sample: the fields are taken straight from the text, without a stream per line.
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    std::size_t i = 0;
    while (i < line.size() && isSpace(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !isSpace(line[end])) ++end;
    if (line.substr(i, end - i) != "cpu") continue;
    std::array<std::uint64_t, 8> v{};
    std::size_t count = 0;
    for (i = end; count < v.size();) {
      while (i < line.size() && isSpace(line[i])) ++i;
      std::uint64_t n = 0;
      const auto [ptr, ec] = std::from_chars(line.data() + i, line.data() + line.size(), n);
      if (ec != std::errc() || (ptr != line.data() + line.size() && !isSpace(*ptr))) break;
      v[count++] = n;
      i = static_cast<std::size_t>(ptr - line.data());
    }
    if (count < 4) return std::nullopt;
    // user nice system idle iowait irq softirq steal (guest time is already inside user and nice)
    return CPUTicks{v[0], v[2] + v[5] + v[6] + v[7], v[3] + v[4], v[1]};
  }
  return std::nullopt;
}

std::optional<CPUTicks> LinuxSystemMetrics::cpuTicks() {
  const auto text = readText(options_.procRoot / "stat", kMaxProcStat);
  return text ? parseStat(*text) : std::nullopt;
}

std::optional<std::array<double, 3>> LinuxSystemMetrics::loadAverages() {
  std::array<double, 3> v{};
  const int n = options_.loadavg ? options_.loadavg(v.data(), 3) : ::getloadavg(v.data(), 3);
  if (n != 3) return std::nullopt;
  return v;
}

int LinuxSystemMetrics::zoneState(bool& known) const {
  int state = 0;
  for (const auto& zone : numberedEntries(options_.sysRoot / "class" / "thermal", "thermal_zone")) {
    const auto temp = readInteger(zone / "temp");
    if (!temp || *temp <= 0) continue;
    for (int i = 0;; ++i) {
      const auto prefix = "trip_point_" + std::to_string(i) + "_";
      const auto type = readText(zone / (prefix + "type"));
      if (!type) break;
      const auto tripTemp = readInteger(zone / (prefix + "temp"));
      // Disabled trip points read zero or less.
      if (!tripTemp || *tripTemp <= 0) continue;
      const std::string t = trimmed(*type);
      if (t == "critical" || t == "hot" || t == "passive" || t == "active") known = true;
      if (*temp < *tripTemp) continue;
      if (t == "critical" || t == "hot") {
        state = std::max(state, 3);
      } else if (t == "passive") {
        state = std::max(state, 2);
      } else if (t == "active") {
        state = std::max(state, 1);
      }
    }
  }
  return state;
}

// A CPU has its throttle counters while it is online, so the files found stand until the set of online
// CPUs changes (a hot-plug, the CPUs a suspend takes down and brings back): listing the CPUs and trying
// two files of each, on every sample, cost more than the rest of the system load together, and most
// machines have no such files at all. Without the list of online CPUs the CPUs are listed each time.
const std::vector<fs::path>& LinuxSystemMetrics::throttleCounters() {
  const fs::path cpus = options_.sysRoot / "devices" / "system" / "cpu";
  auto online = readText(cpus / "online");
  if (online && online == countersOnline_) return counterFiles_;
  counterFiles_.clear();
  for (const auto& cpu : numberedEntries(cpus, "cpu")) {
    for (const char* counter : {"core_throttle_count", "package_throttle_count"}) {
      std::error_code ec;
      if (auto file = cpu / "thermal_throttle" / counter; fs::is_regular_file(file, ec))
        counterFiles_.push_back(std::move(file));
    }
  }
  countersOnline_ = std::move(online);
  return counterFiles_;
}

int LinuxSystemMetrics::throttleState() {
  std::lock_guard l(m_);
  // Each counter against its own last count: a CPU that comes online brings the counts it had, which
  // are no throttling now (summed, they would read as a rise). A CPU taken offline keeps its last count
  // here, which is where its counter stands when it comes back.
  bool rose = false;
  for (const auto& file : throttleCounters()) {
    const auto n = readInteger(file);
    if (!n || *n < 0) continue;
    const auto count = static_cast<std::uint64_t>(*n);
    const auto [last, first] = throttleCounts_.try_emplace(file, count);
    if (!first && count > last->second) rose = true;
    last->second = count;
  }
  const double now = (options_.clock ? *options_.clock : SystemClock::shared()).monotonic();
  if (rose) lastThrottle_ = now;
  return lastThrottle_ && now - *lastThrottle_ < options_.throttleWindow ? 2 : 0;
}

int LinuxSystemMetrics::thermalState() {
  bool known = false;
  const int zones = zoneState(known);
  const int throttle = throttleState();
  std::lock_guard l(m_);
  thermalKnown_ = known || !counterFiles_.empty();
  return std::max(zones, throttle);
}

bool LinuxSystemMetrics::thermalStateKnown() {
  std::lock_guard l(m_);
  return thermalKnown_;
}

std::optional<std::string> LinuxSystemMetrics::powerProfile() {
  std::lock_guard l(m_);
  if (!bus_) {
    bus_ = std::make_unique<Bus>();
    if (sd_bus_open_system(&bus_->bus) < 0) {
      bus_->bus = nullptr;
    } else {
      // Asked on the sampling tick: never wait long for an answer.
      sd_bus_set_method_call_timeout(bus_->bus, 500000);
    }
  }
  if (!bus_->bus) return std::nullopt;
  struct Service {
    const char* name;
    const char* path;
  };
  for (const Service s : {Service{"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
                          Service{"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"}}) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    const int r = sd_bus_get_property_string(bus_->bus, s.name, s.path, s.name, "ActiveProfile", &error, &value);
    sd_bus_error_free(&error);
    if (r >= 0 && value) {
      std::string profile(value);
      std::free(value);
      return profile;
    }
  }
  return std::nullopt;
}

bool LinuxSystemMetrics::lowPowerMode() {
  if (options_.powerProfilesDaemon) {
    if (const auto profile = powerProfile()) return *profile == "power-saver";
  }
  // The profile the helper switches to when it switches the firmware's profile.
  const auto path = options_.sysRoot / "firmware" / "acpi" / "platform_profile";
  const auto platform = readText(path);
  return platform && trimmed(*platform) == firmwareLowPowerProfile(path);
}

}  // namespace avrine
