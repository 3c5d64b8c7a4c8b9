#include "platform/system/linux_system_metrics.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string>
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
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (label != "cpu") continue;
    std::vector<std::uint64_t> v;
    std::uint64_t n = 0;
    while (fields >> n) v.push_back(n);
    if (v.size() < 4) return std::nullopt;
    v.resize(std::max<std::size_t>(v.size(), 8), 0);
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

int LinuxSystemMetrics::zoneState() const {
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
      if (!tripTemp || *tripTemp <= 0 || *temp < *tripTemp) continue;
      const std::string t = trimmed(*type);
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

int LinuxSystemMetrics::throttleState() {
  std::optional<std::uint64_t> total;
  for (const auto& cpu : numberedEntries(options_.sysRoot / "devices" / "system" / "cpu", "cpu")) {
    for (const char* counter : {"core_throttle_count", "package_throttle_count"}) {
      if (const auto n = readInteger(cpu / "thermal_throttle" / counter); n && *n >= 0)
        total = total.value_or(0) + static_cast<std::uint64_t>(*n);
    }
  }
  const double now = (options_.clock ? *options_.clock : SystemClock::shared()).monotonic();
  std::lock_guard l(m_);
  if (total && throttleCount_ && *total > *throttleCount_) lastThrottle_ = now;
  if (total) throttleCount_ = total;
  return lastThrottle_ && now - *lastThrottle_ < options_.throttleWindow ? 2 : 0;
}

int LinuxSystemMetrics::thermalState() { return std::max(zoneState(), throttleState()); }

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
