#include "platform/power/linux_power_source.h"

#include <sys/eventfd.h>
#include <systemd/sd-device.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string_view>
#include <vector>

#include "platform/files/regular_file.h"
#include "platform/power/change_relay.h"
#include "shared/core/logger.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

// Attribute files hold one short line; anything longer is not an attribute we understand.
constexpr std::size_t kMaxAttributeSize = 4096;

std::string trimmed(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos) return {};
  const auto begin = text.find_first_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// One supply's attributes. The kernel lists a supply's properties in its `uevent` file
// (POWER_SUPPLY_VOLTAGE_NOW=12345000), so one read answers what would take a file per attribute. The list
// holds every property the driver could read at that moment, so an attribute it lacks has no file or none
// that reads; only "type", which older kernels leave out of it, is still looked for in its own file. A
// supply without the list (a tree without the file) has every attribute read from its own file.
class SupplyAttributes {
 public:
  explicit SupplyAttributes(fs::path dir) : dir_(std::move(dir)) {
    RegularFileOptions options;
    options.maxBytes = kMaxAttributeSize;
    const auto text = readRegularFile(dir_ / "uevent", options);
    if (!text) return;
    constexpr std::string_view kPrefix = "POWER_SUPPLY_";
    std::string_view rest = *text;
    while (!rest.empty()) {
      const auto eol = rest.find('\n');
      const std::string_view line = rest.substr(0, eol);
      rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
      const auto eq = line.find('=');
      if (!line.starts_with(kPrefix) || eq == std::string_view::npos) continue;
      std::string name(line.substr(kPrefix.size(), eq - kPrefix.size()));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      listed_.insert_or_assign(std::move(name), trimmed(line.substr(eq + 1)));
    }
  }

  std::optional<std::string> text(const char* name) const {
    if (const auto it = listed_.find(name); it != listed_.end()) return it->second;
    if (!listed_.empty() && std::string_view(name) != "type") return std::nullopt;
    RegularFileOptions options;
    options.maxBytes = kMaxAttributeSize;
    auto text = readRegularFile(dir_ / name, options);
    if (!text) return std::nullopt;
    return trimmed(*text);
  }

  // Every attribute as its file holds it, by attribute name: the list where the kernel gives one (and
  // "type", which older kernels leave out of it), else each readable file of the supply's folder.
  std::map<std::string, std::string> all() const {
    std::map<std::string, std::string> out(listed_.begin(), listed_.end());
    if (!listed_.empty()) {
      if (!out.contains("type"))
        if (auto type = text("type")) out.emplace("type", std::move(*type));
      return out;
    }
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code typeEc;
      if (name == "uevent" || it->is_symlink(typeEc) || !it->is_regular_file(typeEc)) continue;
      if (auto value = text(name.c_str())) out.emplace(name, std::move(*value));
    }
    return out;
  }

  std::optional<std::int64_t> integer(const char* name) const {
    auto text = this->text(name);
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
  }

 private:
  fs::path dir_;
  std::map<std::string, std::string, std::less<>> listed_;
};

// Values come from drivers and from whatever sits under the sysfs root: a product of two of them can leave
// the 64-bit range, and then it is no reading at all.
std::optional<std::int64_t> roundToInteger(double x) {
  // 2^63 is exact as a double; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(x) || x >= kLimit || x < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(x));
}

std::optional<std::int64_t> times(std::optional<std::int64_t> value, std::int64_t factor) {
  std::int64_t out = 0;
  if (!value || __builtin_mul_overflow(*value, factor, &out)) return std::nullopt;
  return out;
}

// Micro-units (µAh, µV, µA) to milli-units.
std::optional<std::int64_t> micrToMilli(std::optional<std::int64_t> micro) {
  if (!micro) return std::nullopt;
  return roundToInteger(static_cast<double>(*micro) / 1000.0);
}

struct Supply {
  std::string name;
  SupplyAttributes attributes;
  std::string type;
};

// Every supply below <root>/class/power_supply whose scope is not "Device", in name order.
std::vector<Supply> systemSupplies(const fs::path& root) {
  std::vector<Supply> out;
  std::error_code ec;
  fs::directory_iterator it(root / "class" / "power_supply", ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::error_code dirEc;
    if (!entry.is_directory(dirEc)) continue;
    SupplyAttributes attributes(entry.path());
    if (attributes.text("scope") == std::optional<std::string>("Device")) continue;
    std::string type = attributes.text("type").value_or("");
    out.push_back({entry.path().filename().string(), std::move(attributes), std::move(type)});
  }
  std::sort(out.begin(), out.end(), [](const Supply& a, const Supply& b) { return a.name < b.name; });
  return out;
}

bool isAdapter(const Supply& s) {
  return s.type == "Mains" || s.type.rfind("USB", 0) == 0 || s.type == "BrickID" || s.type == "Wireless";
}

bool isPresentBattery(const Supply& s) {
  return s.type == "Battery" && s.attributes.integer("present") != std::optional<std::int64_t>(0);
}

std::optional<Supply> systemBattery(const std::vector<Supply>& supplies) {
  for (const auto& s : supplies)
    if (isPresentBattery(s)) return s;
  return std::nullopt;
}

// The power of the contract in force: the negotiated voltage times the negotiated current (`current_now`,
// else `current_max`, which a Chromebook's EC reports as the contract's current). Never `voltage_max` ×
// `current_max`: on a USB-C port those are the best of different offers (the highest voltage of one, the
// highest current of another), and their product overstates the charger (78 W for a 65 W one).
std::optional<std::int64_t> negotiatedWatts(const SupplyAttributes& a) {
  const auto uv = a.integer("voltage_now");
  if (!uv || *uv <= 0) return std::nullopt;
  auto ua = a.integer("current_now");
  if (!ua || *ua <= 0) ua = a.integer("current_max");
  if (!ua || *ua <= 0) return std::nullopt;
  const auto watts = roundToInteger(static_cast<double>(*uv) * static_cast<double>(*ua) / 1e12);
  if (!watts || *watts < 1) return std::nullopt;
  return watts;
}

// One battery's own figures, already in the registry's units.
struct BatteryFigures {
  std::string name;
  std::optional<std::string> status;  // "Charging", "Discharging", "Full", "Not charging", "Unknown"
  std::optional<std::int64_t> mah, maxMah, designMah, mv, instantMa, averageMa;
  std::optional<std::int64_t> cycleCount, temperature, percent, minutesToEmpty, minutesToFull;
  std::optional<std::string> health;
};

BatteryFigures readBattery(const Supply& battery) {
  BatteryFigures s;
  s.name = battery.name;
  const SupplyAttributes& a = battery.attributes;
  s.status = a.text("status");

  const auto voltageNow = a.integer("voltage_now");
  s.mv = micrToMilli(voltageNow);

  // A capacity of 0 is a gauge that does not know it (some fuel-gauge drivers write 0 to charge_full), never
  // a capacity: read as one it would make a worn-out battery of every such machine.
  const auto capacity = [](std::optional<std::int64_t> mah) { return mah && *mah > 0 ? mah : std::nullopt; };
  const auto chargeFull = capacity(a.integer("charge_full"));
  if (chargeFull || a.integer("charge_now")) {
    s.mah = micrToMilli(a.integer("charge_now"));
    s.maxMah = capacity(micrToMilli(chargeFull));
    s.designMah = capacity(micrToMilli(a.integer("charge_full_design")));
  } else {
    // Energy-based gauges: µWh over the nominal voltage (the design minimum, else the present one).
    auto volts = a.integer("voltage_min_design");
    if (!volts || *volts <= 0) volts = voltageNow;
    const auto toMah = [&](const char* name) -> std::optional<std::int64_t> {
      const auto uwh = a.integer(name);
      if (!uwh || !volts || *volts <= 0) return std::nullopt;
      return roundToInteger(static_cast<double>(*uwh) * 1000.0 / static_cast<double>(*volts));
    };
    s.mah = toMah("energy_now");
    s.maxMah = capacity(toMah("energy_full"));
    s.designMah = capacity(toMah("energy_full_design"));
  }

  // Drivers disagree on the sign of the current; the registry's convention is negative while discharging.
  const auto signedCurrent = [&](std::optional<std::int64_t> ma) -> std::optional<std::int64_t> {
    if (!ma) return std::nullopt;
    if (s.status == "Discharging") return -std::llabs(*ma);
    if (s.status == "Charging") return std::llabs(*ma);
    return ma;
  };
  auto instant = micrToMilli(a.integer("current_now"));
  if (!instant) {
    const auto uw = a.integer("power_now");
    if (uw && voltageNow && *voltageNow > 0)
      instant = roundToInteger(static_cast<double>(*uw) * 1000.0 / static_cast<double>(*voltageNow));
  }
  s.instantMa = signedCurrent(instant);
  s.averageMa = signedCurrent(micrToMilli(a.integer("current_avg")));
  if (!s.averageMa) s.averageMa = s.instantMa;

  // Firmware without a cycle counter says 0. So would a new battery, whose count is then unknown until
  // its first cycle, where a 0 from such firmware would stay "0 of 1,000" for good.
  if (auto cycles = a.integer("cycle_count"); cycles && *cycles > 0) s.cycleCount = cycles;
  s.temperature = times(a.integer("temp"), 10);  // tenths to hundredths of a degree
  // Anything outside 0…100 is a driver's or a file's mistake, not a charge level.
  if (auto percent = a.integer("capacity"); percent && *percent >= 0 && *percent <= 100) s.percent = percent;
  const auto minutes = [&](const char* name) -> std::optional<std::int64_t> {
    auto seconds = a.integer(name);
    if (!seconds) return std::nullopt;
    return roundToInteger(static_cast<double>(*seconds) / 60.0);
  };
  s.minutesToEmpty = minutes("time_to_empty_now");
  s.minutesToFull = minutes("time_to_full_now");
  // "Unknown" is the driver's way of saying nothing; passing it on would read as an abnormal condition.
  if (auto health = a.text("health"); health && !health->empty() && *health != "Unknown") s.health = health;
  return s;
}

// The sum of a figure over every battery; none when any battery lacks it (a part is no whole).
std::optional<std::int64_t> sumOf(const std::vector<BatteryFigures>& all,
                                  std::optional<std::int64_t> BatteryFigures::*field) {
  std::int64_t total = 0;
  for (const auto& b : all) {
    if (!(b.*field) || __builtin_add_overflow(total, *(b.*field), &total)) return std::nullopt;
  }
  return total;
}

bool anyHasStatus(const std::vector<BatteryFigures>& all, std::string_view status) {
  return std::any_of(all.begin(), all.end(), [&](const BatteryFigures& b) { return b.status == status; });
}

// Several batteries read as one, the way UPower's display device does it: charges, capacities and
// currents summed, the percent from the summed charge, charging while any charges, full when all are,
// the times from the sums, the condition of the first battery that is not good.
BatteryFigures combined(const std::vector<BatteryFigures>& all) {
  if (all.size() == 1) return all.front();
  BatteryFigures c;
  c.name = all.front().name;
  c.mah = sumOf(all, &BatteryFigures::mah);
  c.maxMah = sumOf(all, &BatteryFigures::maxMah);
  c.designMah = sumOf(all, &BatteryFigures::designMah);
  c.instantMa = sumOf(all, &BatteryFigures::instantMa);
  c.averageMa = sumOf(all, &BatteryFigures::averageMa);
  const auto any = [&](std::string_view status) { return anyHasStatus(all, status); };
  if (any("Charging")) {
    c.status = "Charging";
  } else if (any("Discharging")) {
    c.status = "Discharging";
  } else if (std::all_of(all.begin(), all.end(), [](const BatteryFigures& b) { return b.status == "Full"; })) {
    c.status = "Full";
  } else if (any("Not charging") || any("Full")) {
    // Idle beside a full or held one: on external power and not charging, whichever is listed first.
    c.status = "Not charging";
  } else {
    c.status = all.front().status;
  }
  // The mean voltage; the hottest battery; the most cycles.
  std::int64_t volts = 0, counted = 0;
  for (const auto& b : all) {
    if (b.mv) volts += *b.mv, ++counted;
    if (b.temperature && (!c.temperature || *b.temperature > *c.temperature)) c.temperature = b.temperature;
    if (b.cycleCount && (!c.cycleCount || *b.cycleCount > *c.cycleCount)) c.cycleCount = b.cycleCount;
    if (b.health && (!c.health || *c.health == "Good")) c.health = b.health;
  }
  if (counted) c.mv = volts / counted;
  if (c.mah && c.maxMah && *c.maxMah > 0) {
    c.percent = std::clamp<std::int64_t>(std::llround(100.0 * static_cast<double>(*c.mah) / *c.maxMah), 0, 100);
  } else {
    std::int64_t sum = 0, n = 0;
    for (const auto& b : all)
      if (b.percent) sum += *b.percent, ++n;
    if (n == static_cast<std::int64_t>(all.size())) c.percent = std::llround(static_cast<double>(sum) / n);
  }
  // The kernel's times are each battery's own; the pair's come from the sums.
  if (c.mah && c.maxMah && c.averageMa && *c.averageMa != 0) {
    if (c.status == "Discharging" && *c.averageMa < 0)
      c.minutesToEmpty = roundToInteger(60.0 * static_cast<double>(*c.mah) / static_cast<double>(-*c.averageMa));
    if (c.status == "Charging" && *c.averageMa > 0)
      c.minutesToFull = roundToInteger(60.0 * static_cast<double>(std::max<std::int64_t>(0, *c.maxMah - *c.mah)) /
                                       static_cast<double>(*c.averageMa));
  }
  return c;
}

}  // namespace

// A unity build includes this file into the batch's own, so GCC takes it for a header and would warn
// that this class has members of the file's private types; they are private to this file on purpose.
// (Clang has no such warning.)
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
// What the kernel says about the batteries and their chargers, already in the registry's units.
struct LinuxPowerSource::Snapshot {
  std::optional<Supply> battery;  // the first present battery: the name of them all
  std::vector<BatteryFigures> batteries;
  BatteryFigures figures;  // every battery as one
  ChargerState chargers;

  // An online charger means external power; so does any battery that charges (none charges without it),
  // and any that is full or held while none discharges (a machine on battery drains at least one). Each
  // battery is looked at, and the batteries count even where every charger with an online flag says 0:
  // that flag belongs to a port (a USB-C port may be offline while the supply in use has no flag at all).
  // With nothing to go by, the chargers' flags, else nothing is known.
  std::optional<bool> external() const {
    if (chargers.online == std::optional<bool>(true)) return true;
    const auto any = [&](std::string_view status) { return anyHasStatus(batteries, status); };
    if (any("Charging")) return true;
    if (any("Discharging")) return false;
    if (any("Full") || any("Not charging")) return true;
    return chargers.online;
  }
};
#ifndef __clang__
#pragma GCC diagnostic pop
#endif

LinuxPowerSource::LinuxPowerSource(fs::path root) : root_(std::move(root)) {}

LinuxPowerSource::~LinuxPowerSource() { stopNotifications(); }

fs::path LinuxPowerSource::defaultRoot() {
  if (const char* env = std::getenv("AVRINE_SYSFS_ROOT"); env && *env) return env;
  return "/sys";
}

std::optional<std::string> LinuxPowerSource::findSystemBattery(const fs::path& root) {
  auto battery = systemBattery(systemSupplies(root));
  if (!battery) return std::nullopt;
  return battery->name;
}

namespace {

// Online ones first for the rating, so that the adapter in use names the watts.
ChargerState chargersOf(const std::vector<Supply>& supplies) {
  ChargerState c;
  std::optional<std::int64_t> anyWatts;
  for (const auto& supply : supplies) {
    if (!isAdapter(supply)) continue;
    const SupplyAttributes& a = supply.attributes;
    const auto online = a.integer("online");
    if (online) c.online = c.online.value_or(false) || *online != 0;
    const auto watts = negotiatedWatts(a);
    if (!watts) continue;
    if (online.value_or(0) != 0 && !c.watts) c.watts = watts;
    if (!anyWatts) anyWatts = watts;
  }
  if (!c.watts) c.watts = anyWatts;
  return c;
}

}  // namespace

ChargerState LinuxPowerSource::readChargers(const fs::path& root) { return chargersOf(systemSupplies(root)); }

LinuxPowerSource::Snapshot LinuxPowerSource::snapshot() const {
  Snapshot s;
  const auto supplies = systemSupplies(root_);
  s.chargers = chargersOf(supplies);

  s.battery = systemBattery(supplies);
  if (!s.battery) return s;
  for (const auto& supply : supplies)
    if (isPresentBattery(supply)) s.batteries.push_back(readBattery(supply));
  s.figures = combined(s.batteries);
  return s;
}

PropertyMap LinuxPowerSource::readRegistry() { return registryOf(snapshot()); }

PropertyMap LinuxPowerSource::readPowerSource() { return powerSourceOf(snapshot()); }

PowerSource::Dictionaries LinuxPowerSource::read() {
  const Snapshot s = snapshot();
  return {registryOf(s), powerSourceOf(s)};
}

PropertyMap LinuxPowerSource::registryOf(const Snapshot& s) {
  PropertyMap m;
  if (!s.battery) return m;
  const auto put = [&m](const char* key, const auto& value) {
    if (value) m.insert_or_assign(key, PropertyValue(*value));
  };
  put("RawCurrentCapacity", s.figures.mah);
  put("RawMaxCapacity", s.figures.maxMah);
  put("DesignCapacity", s.figures.designMah);
  put("Voltage", s.figures.mv);
  put("InstantAmperage", s.figures.instantMa);
  put("Amperage", s.figures.averageMa);
  if (auto external = s.external()) m.insert_or_assign("ExternalConnected", *external);
  if (s.figures.status) {
    m.insert_or_assign("IsCharging", *s.figures.status == "Charging");
    m.insert_or_assign("FullyCharged", *s.figures.status == "Full");
  }
  put("CycleCount", s.figures.cycleCount);
  put("Temperature", s.figures.temperature);
  if (s.chargers.watts) m.insert_or_assign("AdapterDetails", PropertyMap{{"Watts", *s.chargers.watts}});
  return m;
}

PropertyMap LinuxPowerSource::powerSourceOf(const Snapshot& s) {
  PropertyMap m;
  if (!s.battery) return m;
  m.insert_or_assign("Type", "InternalBattery");
  m.insert_or_assign("Name", s.battery->name);
  if (auto external = s.external()) m.insert_or_assign("Power Source State", *external ? "AC Power" : "Battery Power");
  if (s.figures.percent) {
    m.insert_or_assign("Current Capacity", *s.figures.percent);
    m.insert_or_assign("Max Capacity", 100);
  }
  if (s.figures.status) {
    m.insert_or_assign("Is Charging", *s.figures.status == "Charging");
    m.insert_or_assign("Is Charged", *s.figures.status == "Full");
  }
  if (s.figures.minutesToEmpty) m.insert_or_assign("Time to Empty", *s.figures.minutesToEmpty);
  if (s.figures.minutesToFull) m.insert_or_assign("Time to Full Charge", *s.figures.minutesToFull);
  if (s.figures.health) m.insert_or_assign("BatteryHealth", *s.figures.health);
  return m;
}

std::vector<std::map<std::string, std::string>> LinuxPowerSource::readBatteryFiles(const fs::path& root) {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& supply : systemSupplies(root)) {
    if (!isPresentBattery(supply)) continue;
    auto files = supply.attributes.all();
    files.try_emplace("name", supply.name);
    out.push_back(std::move(files));
  }
  return out;
}

std::vector<PropertyMap> LinuxPowerSource::readBatteries() {
  const Snapshot s = snapshot();
  std::vector<PropertyMap> out;
  if (s.batteries.size() < 2) return out;
  for (const auto& b : s.batteries) {
    PropertyMap m;
    const auto put = [&m](const char* key, const auto& value) {
      if (value) m.insert_or_assign(key, PropertyValue(*value));
    };
    m.insert_or_assign("Name", b.name);
    put("Current Capacity", b.percent);
    put("RawCurrentCapacity", b.mah);
    put("RawMaxCapacity", b.maxMah);
    put("DesignCapacity", b.designMah);
    put("Amperage", b.averageMa);
    put("CycleCount", b.cycleCount);
    if (b.status) {
      m.insert_or_assign("IsCharging", *b.status == "Charging");
      m.insert_or_assign("FullyCharged", *b.status == "Full");
    }
    put("BatteryHealth", b.health);
    out.push_back(std::move(m));
  }
  return out;
}

namespace {

int onDeviceEvent(sd_device_monitor*, sd_device*, void* userdata) {
  static_cast<ChangeRelay*>(userdata)->notify();
  return 0;
}

int onStop(sd_event_source* source, int, uint32_t, void*) {
  return sd_event_exit(sd_event_source_get_event(source), 0);
}

// Runs on the monitor thread: the event loop and the monitor belong to it alone.
void runMonitor(ChangeRelay* relay, int stopFd, std::promise<int> ready) {
  sd_event* event = nullptr;
  sd_device_monitor* monitor = nullptr;
  int r = sd_event_new(&event);
  if (r >= 0) r = sd_device_monitor_new(&monitor);
  if (r >= 0) r = sd_device_monitor_filter_add_match_subsystem_devtype(monitor, "power_supply", nullptr);
  if (r >= 0) r = sd_device_monitor_attach_event(monitor, event);
  if (r >= 0) r = sd_device_monitor_start(monitor, onDeviceEvent, relay);
  if (r >= 0) r = sd_event_add_io(event, nullptr, stopFd, EPOLLIN, onStop, nullptr);
  ready.set_value(r);
  if (r >= 0) sd_event_loop(event);
  if (monitor) {
    sd_device_monitor_stop(monitor);
    sd_device_monitor_unref(monitor);
  }
  if (event) sd_event_unref(event);
}

}  // namespace

bool LinuxPowerSource::startNotifications(RunLoop& runLoop, std::function<void()> onChange) {
  if (started_) return monitorThread_.joinable();
  started_ = true;
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) {
    Logger::app().error(std::string("power: eventfd failed: ") + std::strerror(errno));
    return false;
  }
  relay_ = std::make_unique<ChangeRelay>(runLoop, std::move(onChange));
  std::promise<int> ready;
  auto result = ready.get_future();
  monitorThread_ = std::thread(runMonitor, relay_.get(), stopFd_, std::move(ready));
  const int r = result.get();
  if (r < 0) {
    monitorThread_.join();
    Logger::app().error(std::string("power: udev monitor unavailable: ") + std::strerror(-r));
    relay_.reset();
    ::close(std::exchange(stopFd_, -1));
    return false;
  }
  return true;
}

void LinuxPowerSource::stopNotifications() {
  if (monitorThread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
    monitorThread_.join();
  }
  relay_.reset();
  if (stopFd_ >= 0) ::close(std::exchange(stopFd_, -1));
}

}  // namespace avrine
