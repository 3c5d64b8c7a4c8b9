/*
 * Scans the hwmon tree and serves its temperatures and fan speeds as controller keys. open() walks
 * the devices in numeric order, picks a key family from each device's name file, and builds the
 * new sensor list before it takes m_ to swap the keys in server_. Each handler holds a file path
 * and not a value, so a reading is as fresh as the file. Keys added through setKeyHandler are
 * noted in plugged_, and a rescan neither removes nor replaces them. call() answers kSmcNotOpen
 * until an open has succeeded.
 */
#include "platform/smc/linux_hwmon_smc.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>

#include "platform/files/regular_file.h"
#include "shared/smc/smc_values.h"

namespace avrine {

namespace {

namespace fs = std::filesystem;

enum class Component { cpu, gpu, ssd, battery, other };

// Names must match exactly, except that batteries go by prefix, so "BAT0" and "BAT1" both match.
// An unreadable name file arrives here as "" and ends as other: its temperatures get no key, but
// its fans still do.
Component componentOf(const std::string& name) {
  static const std::set<std::string> cpu = {"coretemp", "k10temp", "zenpower", "cpu_thermal", "x86_pkg_temp"};
  static const std::set<std::string> gpu = {"amdgpu", "radeon", "nouveau", "nvidia", "gpu_thermal"};
  if (cpu.count(name)) return Component::cpu;
  if (gpu.count(name)) return Component::gpu;
  if (name == "nvme") return Component::ssd;
  if (name.rfind("BAT", 0) == 0 || name == "battery") return Component::battery;
  return Component::other;
}

// Sensor files hold one short line. They are links the drivers make, but under a fixture root or a broken
// driver they may lead anywhere: a FIFO or /dev/zero is no sensor.
std::optional<std::string> firstLineOf(const fs::path& p) {
  RegularFileOptions options;
  options.maxBytes = 4096;
  auto text = readRegularFile(p, options);
  if (!text) return std::nullopt;
  // Without a newline find gives npos, which erase would reject by throwing; the min turns that
  // into a harmless erase at the end.
  text->erase(std::min(text->find('\n'), text->size()));
  return text;
}

// Folds an unreadable file into an empty string, which open() takes as "no label" and replaces
// with the input's file name.
std::string firstLine(const fs::path& p) {
  std::string line = firstLineOf(p).value_or("");
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<long long> readInteger(const fs::path& p) {
  const auto text = firstLineOf(p);
  if (!text) return std::nullopt;
  long long v = 0;
  const char* begin = text->data();
  while (begin < text->data() + text->size() && *begin == ' ') ++begin;
  // from_chars skips no blanks itself, hence the loop above. It stops at the first non-digit, so
  // trailing text is ignored; an empty line or a number too large for long long gives none.
  auto [end, ec] = std::from_chars(begin, text->data() + text->size(), v);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return v;
}

// The number in a name such as "hwmon12" or "temp3_input" after `prefix`; none for other names.
std::optional<int> numberAfter(const std::string& name, const std::string& prefix, const std::string& suffix = "") {
  // At least one character must remain between prefix and suffix: "temp_input" is refused,
  // "temp3_input" leaves "3".
  if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0) return std::nullopt;
  if (!suffix.empty() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
  const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  int v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The whole middle part must be a number, so "hwmon1a" does not pass as 1.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Entries of `dir` named <prefix><n><suffix>, by n.
std::vector<std::pair<int, fs::path>> numbered(const fs::path& dir, const std::string& prefix,
                                               const std::string& suffix = "") {
  std::vector<std::pair<int, fs::path>> out;
  std::error_code ec;
  // A missing directory gives an empty list, and an error midway keeps the entries gathered so
  // far; neither throws.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto n = numberAfter(it->path().filename().string(), prefix, suffix)) out.emplace_back(*n, it->path());
  }
  // Directory order is unspecified, and open() hands out key numbers in this order.
  std::sort(out.begin(), out.end());
  return out;
}

// A sensor file read at every read: thousandths for temperatures, whole units for fans.
std::shared_ptr<SMCKeyHandler> sensorKey(fs::path file, double scale) {
  // With scale 1000 a raw 45500 becomes 45.5. A file that has gone since the scan fails that read
  // alone, and the key stays in the table.
  return std::make_shared<FunctionKey>("flt ", 4, [file = std::move(file), scale] {
    const auto raw = readInteger(file);
    if (!raw) return SMCKeyHandler::Value{smc_result::keyNotReadable, {}};
    return SMCKeyHandler::Value{smc_result::success, encodeFlt(static_cast<float>(static_cast<double>(*raw) / scale))};
  });
}

constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

// The buffer has room for two digits and the terminator, so i must stay below 256, as open()
// ensures.
std::string twoHex(int i) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", i);
  return buf;
}

}  // namespace

LinuxHwmonSMC::LinuxHwmonSMC(std::filesystem::path sysRoot) : root_(std::move(sysRoot)) {}

std::int32_t LinuxHwmonSMC::open() {
  const fs::path hwmon = root_ / "class" / "hwmon";
  std::error_code ec;
  {
    std::lock_guard l(m_);
    // Plugged handlers alone are enough to open; the scan below then simply finds nothing.
    if (!fs::is_directory(hwmon, ec) && plugged_.empty()) return kSmcNotFound;
  }

  std::vector<Sensor> found;
  // These counters run across all devices: two CPU devices with three inputs each give Tp00 to
  // Tp05.
  int cpu = 0, gpu = 0, ssd = 0, battery = 0, fan = 0;
  for (const auto& [n, dir] : numbered(hwmon, "hwmon")) {
    const std::string name = firstLine(dir / "name");
    const Component component = componentOf(name);
    for (const auto& [i, input] : numbered(dir, "temp", "_input")) {
      std::string key;
      switch (component) {
        case Component::cpu:
          if (cpu < 256) key = "Tp" + twoHex(cpu++);
          break;
        case Component::gpu:
          if (gpu < 256) key = "Tg" + twoHex(gpu++);
          break;
        case Component::ssd:
          // One character is left for the number, so the eleventh drive sensor is "TH0a" and the
          // 36th "TH0z". Beyond that the key stays empty and the input is skipped.
          if (ssd < static_cast<int>(kDigits.size())) key = std::string("TH0") + kDigits[ssd++];
          break;
        case Component::battery:
          if (battery < 10) key = "TB" + std::to_string(battery++) + "T";
          break;
        case Component::other: break;
      }
      if (key.empty()) continue;
      std::string label = firstLine(dir / ("temp" + std::to_string(i) + "_label"));
      if (label.empty()) label = input.filename().string();
      found.push_back(Sensor{key, input, name + "/" + label});
    }
    for (const auto& [i, input] : numbered(dir, "fan", "_input")) {
      if (fan >= static_cast<int>(kDigits.size())) break;
      // Counted once per fan, so that speed and maximum share a prefix even when the fan has no
      // _max file.
      const std::string prefix = std::string("F") + kDigits[fan++];
      found.push_back(Sensor{prefix + "Ac", input, name + "/" + input.filename().string()});
      const fs::path max = dir / ("fan" + std::to_string(i) + "_max");
      if (fs::exists(max, ec)) found.push_back(Sensor{prefix + "Mx", max, name + "/" + max.filename().string()});
    }
  }

  std::lock_guard l(m_);
  // Drops the keys of devices that may have vanished since the last open. A plugged key is spared,
  // as its handler is now the caller's.
  for (const auto& old : sensors_)
    if (!plugged_.count(old.key)) server_.remove(old.key);
  for (const auto& s : found) {
    // The sensor gets no handler here but still appears in sensors().
    if (plugged_.count(s.key)) continue;
    const bool fanKey = s.key[0] == 'F';
    server_.set(s.key, sensorKey(s.file, fanKey ? 1.0 : 1000.0));
  }
  sensors_ = std::move(found);
  open_ = true;
  return kSmcSuccess;
}

// Only the flag changes: keys and sensors stay listed until the next open rescans.
void LinuxHwmonSMC::close() { open_ = false; }

std::int32_t LinuxHwmonSMC::call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) {
  if (!open_) return kSmcNotOpen;
  return server_.answer(selector, input, output);
}

void LinuxHwmonSMC::setKeyHandler(const std::string& key, std::shared_ptr<SMCKeyHandler> handler) {
  server_.set(key, std::move(handler));
  std::lock_guard l(m_);
  // This record is what makes open() leave the key alone; nothing here takes it out again.
  plugged_.insert(key);
}

std::vector<LinuxHwmonSMC::Sensor> LinuxHwmonSMC::sensors() const {
  std::lock_guard l(m_);
  return sensors_;
}

}  // namespace avrine
