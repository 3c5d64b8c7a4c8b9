/*
 * Simulates a laptop battery from a JSON scenario of load, adapter and thermal figures. Every read
 * calls advance(), which picks up charger state and the shared state file, integrates the model
 * over the wall time since the last read and sometimes writes the state back; the dictionaries are
 * then built from that state. Simulated time selects the place in the schedule, while wall time
 * measures how much there is to catch up. Processes sharing the state file follow whichever has
 * the greater simulated time, so advance() must adopt the file's state before it integrates.
 */
#include "platform/power/sim_battery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

using json::DecodeError;
using Json = nlohmann::json;

// Catching up after the app was away: beyond this much time the battery is simply taken as it was.
constexpr double kMaxCatchUpSeconds = 30 * 86400.0;
// Steps last at most a second until the cap on their number is reached. A full 30 days of catching
// up is 2,592,000 s, which over 20,000 steps gives 129.6 s each.
constexpr double kMaxStepSeconds = 1.0;
constexpr int kMaxSteps = 20000;

// A missing section reads as an empty object, so its optional keys take their defaults; a section
// of another type is an error. The empty object is static because a reference to it is returned.
const Json& section(const Json& j, const char* key) {
  static const Json empty = Json::object();
  auto it = j.find(key);
  if (it == j.end()) return empty;
  if (!it->is_object()) throw DecodeError(std::string("\"") + key + "\" must be an object");
  return *it;
}

template <class T>
T orDefault(const Json& j, const char* key, T fallback) {
  return json::optional<T>(j, key).value_or(fallback);
}

void check(bool ok, const std::string& what) {
  if (!ok) throw DecodeError("scenario: " + what);
}

// A bare ".json" counts as a name, since the text must be longer than the suffix.
bool looksLikePath(const std::string& s) {
  return s.find('/') != std::string::npos || (s.size() > 5 && s.compare(s.size() - 5, 5, ".json") == 0);
}

}  // namespace

// Builds a scenario and throws on figures the model cannot run with. The checks are preconditions
// of the methods below, which divide by capacities, resistance, burst periods and time constants
// without testing them again.
SimScenario SimScenario::fromJson(const Json& j) {
  SimScenario s;
  s.name = json::require<std::string>(j, "name");
  s.periodSeconds = orDefault(j, "periodSeconds", 0.0);
  check(s.periodSeconds >= 0, "periodSeconds must not be negative");

  const Json& b = section(j, "battery");
  s.designMah = json::require<double>(b, "designCapacity");
  s.fullChargeMah = json::require<double>(b, "fullChargeCapacity");
  s.cycleCount = orDefault<long long>(b, "cycleCount", 0);
  s.designCycleCount = orDefault<long long>(b, "designCycleCount", 1000);
  s.stateOfCharge = json::require<double>(b, "stateOfCharge");
  s.cellsInSeries = orDefault(b, "cellsInSeries", 3);
  s.resistanceOhms = orDefault(b, "internalResistance", 0.12);
  for (const auto& point : json::require<std::vector<std::vector<double>>>(b, "openCircuitVoltage")) {
    check(point.size() == 2, "openCircuitVoltage points are [stateOfCharge, volts]");
    s.openCircuitVolts.emplace_back(point[0], point[1]);
  }
  s.health = orDefault<std::string>(b, "health", "Good");
  s.condition = json::optional<std::string>(b, "condition");
  check(s.designMah > 0 && s.fullChargeMah > 0, "capacities must be positive");
  check(s.stateOfCharge >= 0 && s.stateOfCharge <= 1, "stateOfCharge must lie in 0…1");
  check(s.cellsInSeries >= 1 && s.resistanceOhms > 0, "cellsInSeries and internalResistance must be positive");
  // The curve must span 0 to 1 exactly, with strictly rising charge, so that cellVoltsAt() finds a
  // segment for any clamped charge and never divides by a zero width. Equal voltages are allowed,
  // which gives a flat stretch.
  check(s.openCircuitVolts.size() >= 2 && s.openCircuitVolts.front().first == 0 && s.openCircuitVolts.back().first == 1,
        "openCircuitVoltage must run from state of charge 0 to 1");
  for (std::size_t i = 1; i < s.openCircuitVolts.size(); ++i)
    check(s.openCircuitVolts[i].first > s.openCircuitVolts[i - 1].first &&
              s.openCircuitVolts[i].second >= s.openCircuitVolts[i - 1].second && s.openCircuitVolts[i - 1].second > 0,
          "openCircuitVoltage must rise with the state of charge");

  const Json& c = section(j, "charger");
  s.maxChargeMa = orDefault(c, "maxCurrent", 3000.0);
  // Unless given, the charging limit is the open-circuit voltage of a full cell, so the charge
  // current tapers towards zero as the battery fills.
  s.cellMaxVolts = orDefault(c, "cellMaxVoltage", s.openCircuitVolts.back().second);
  s.terminationMa = orDefault(c, "terminationCurrent", 100.0);
  s.rechargeBelow = orDefault(c, "rechargeBelow", 0.95);
  check(s.maxChargeMa > 0 && s.terminationMa >= 0 && s.cellMaxVolts > 0, "charger figures must be positive");

  const Json& l = section(j, "load");
  for (const auto& step : orDefault(l, "steps", Json::array())) {
    s.load.push_back({json::require<double>(step, "at"), json::require<double>(step, "watts")});
    check(s.load.back().watts >= 0, "load must not be negative");
  }
  // loadWattsAt() stops at the first step that lies in the future, so an unsorted list would hide
  // later entries.
  check(std::is_sorted(s.load.begin(), s.load.end(), [](auto& a, auto& b) { return a.at < b.at; }),
        "load steps must be in time order");
  for (const auto& burst : orDefault(l, "bursts", Json::array())) {
    // Without "until" a burst repeats for the whole schedule.
    s.bursts.push_back({json::require<double>(burst, "every"), json::require<double>(burst, "length"),
                        json::require<double>(burst, "watts"), orDefault(burst, "offset", 0.0),
                        orDefault(burst, "until", std::numeric_limits<double>::infinity())});
    check(s.bursts.back().every > 0 && s.bursts.back().length >= 0 && s.bursts.back().watts >= 0,
          "bursts need a positive period");
  }

  const Json& a = section(j, "adapter");
  s.adapterWatts = orDefault(a, "watts", 0.0);
  s.adapterEfficiency = orDefault(a, "efficiency", 0.9);
  for (const auto& interval : orDefault(a, "plugged", Json::array()))
    s.plugged.push_back({json::require<double>(interval, "from"), json::require<double>(interval, "to")});
  check(s.adapterWatts >= 0 && s.adapterEfficiency > 0 && s.adapterEfficiency <= 1, "adapter figures out of range");

  const Json& t = section(j, "thermal");
  s.ambientC = orDefault(t, "ambient", 24.0);
  s.degreesPerWatt = orDefault(t, "degreesPerWatt", 0.5);
  s.chargeDegreesPerWatt = orDefault(t, "chargeDegreesPerWatt", 0.8);
  s.thermalTimeConstant = orDefault(t, "timeConstant", 600.0);
  check(s.thermalTimeConstant > 0, "thermal timeConstant must be positive");
  return s;
}

// A plain name such as "workday" becomes scenarios/workday.json under the resources, while a path
// is used as it stands. Failures to open, parse or validate all end as an empty result with the
// reason in `error`, if given.
std::optional<SimScenario> SimScenario::loadFile(const std::string& nameOrPath, const std::filesystem::path& resources,
                                                 std::string* error) {
  const std::filesystem::path path =
      looksLikePath(nameOrPath) ? std::filesystem::path(nameOrPath) : resources / "scenarios" / (nameOrPath + ".json");
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "no scenario at " + path.string();
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    return fromJson(Json::parse(text.str()));
  } catch (const std::exception& e) {
    if (error) *error = path.string() + ": " + e.what();
    return std::nullopt;
  }
}

// The load is the latest step's watts plus every burst active at that moment; before the first
// step the base is zero. With a 5 W step at 0 and a 10 W burst of every 600, length 60 and offset
// 30, t = 650 lies 20 s into the second burst and gives 15 W.
double SimScenario::loadWattsAt(double t) const {
  // Time wraps before the bursts are evaluated, so their phase starts afresh with each period.
  if (periodSeconds > 0) t = std::fmod(t, periodSeconds);
  double watts = 0;
  for (const auto& step : load) {
    if (step.at > t) break;
    watts = step.watts;
  }
  for (const auto& burst : bursts) {
    if (t < burst.offset || t >= burst.until) continue;
    if (std::fmod(t - burst.offset, burst.every) < burst.length) watts += burst.watts;
  }
  return watts;
}

bool SimScenario::pluggedAt(double t) const {
  if (adapterWatts <= 0) return false;
  if (periodSeconds > 0) t = std::fmod(t, periodSeconds);
  // Intervals include their start and exclude their end. With a period, t stays below it, so an
  // interval running past the period's end does not carry over into the next one.
  return std::any_of(plugged.begin(), plugged.end(), [t](const Interval& i) { return t >= i.from && t < i.to; });
}

// Interpolates linearly between neighbouring points: with 3.7 V at 0.5 and 3.8 V at 0.6, a charge
// of 0.55 gives 3.75 V.
double SimScenario::cellVoltsAt(double soc) const {
  soc = std::clamp(soc, 0.0, 1.0);
  for (std::size_t i = 1; i < openCircuitVolts.size(); ++i) {
    const auto& [s1, v1] = openCircuitVolts[i];
    if (soc <= s1) {
      const auto& [s0, v0] = openCircuitVolts[i - 1];
      return v0 + (v1 - v0) * (soc - s0) / (s1 - s0);
    }
  }
  return openCircuitVolts.back().second;
}

void to_json(Json& j, const SimBatteryState& s) {
  j = Json{{"time", s.time},
           {"wall", s.wall},
           {"mah", s.mah},
           {"temperature", s.temperatureC},
           {"dischargedMah", s.dischargedMah},
           {"full", s.full},
           {"ma", s.ma},
           {"mv", s.mv},
           {"loadWatts", s.loadWatts},
           {"inputWatts", s.inputWatts},
           {"external", s.external},
           {"charging", s.charging}};
}

void from_json(const Json& j, SimBatteryState& s) {
  json::require(j, "time", s.time);
  json::require(j, "wall", s.wall);
  json::require(j, "mah", s.mah);
  json::require(j, "temperature", s.temperatureC);
  json::require(j, "dischargedMah", s.dischargedMah);
  json::require(j, "full", s.full);
  json::require(j, "ma", s.ma);
  json::require(j, "mv", s.mv);
  json::require(j, "loadWatts", s.loadWatts);
  json::require(j, "inputWatts", s.inputWatts);
  json::require(j, "external", s.external);
  json::require(j, "charging", s.charging);
}

// Sets the scenario's starting state without touching the file; the first advance() may replace it
// with a saved one.
SimBattery::SimBattery(SimScenario scenario, const Clock& clock, SimStateFile stateFile)
    : scenario_(std::move(scenario)), clock_(clock), stateFile_(std::move(stateFile)) {
  state_.wall = clock_.now();
  state_.mah = scenario_.stateOfCharge * scenario_.fullChargeMah;
  state_.temperatureC = scenario_.ambientC;
  state_.full = scenario_.stateOfCharge >= 1;
}

SimBattery::~SimBattery() {
  try {
    persist();
  } catch (const std::exception&) {
    // Leaving a stale state file behind is all that can go wrong here.
  }
}

// Gives the saved state only when it belongs to this scenario, because its simulated time means
// nothing in another schedule.
std::optional<SimBatteryState> SimBattery::savedState(const Json& file) const {
  auto saved = file.find("battery");
  if (saved == file.end() || !saved->is_object() || saved->value("scenario", std::string()) != scenario_.name)
    return std::nullopt;
  return json::decodeJson<SimBatteryState>(*saved);
}

// The same laptop on another scenario: its battery goes on from the charge, warmth and wear the last
// one left, at the start of this scenario's schedule, so that a switch makes no jump in the charge.
void SimBattery::joinOtherScenario(const Json& file) {
  auto saved = file.find("battery");
  if (saved == file.end() || !saved->is_object()) return;
  const auto decoded = json::decodeJson<SimBatteryState>(*saved);
  if (!decoded) return;
  const SimBatteryState& other = *decoded;
  // The other scenario's battery may be larger, so its charge is cut to this one's capacity.
  state_.mah = std::clamp(other.mah, 0.0, scenario_.fullChargeMah);
  state_.temperatureC = other.temperatureC;
  state_.dischargedMah = other.dischargedMah;
  state_.full = state_.mah >= scenario_.fullChargeMah;
  // Taking over the old wall time makes the next integration cover the time since that state was
  // written. The simulated time is left alone, so the schedule begins at its start.
  state_.wall = other.wall;
}

// The file changes only when the helper or another process writes it; while its identity is unchanged the
// parsed copy stands (every write replaces the file by renaming a new one into place).
const Json& SimBattery::stateFileContents() {
  struct stat st {};
  if (::stat(stateFile_.path().c_str(), &st) != 0) {
    fileStamp_.reset();
    fileContents_ = Json::object();
    return fileContents_;
  }
  // The stamp is taken before the file is read. If the file is replaced in between, the next call
  // sees a different stamp and reads again.
  const FileStamp stamp{st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  if (stamp != fileStamp_) {
    fileContents_ = stateFile_.read();
    fileStamp_ = stamp;
  }
  return fileContents_;
}

void SimBattery::followChargers(std::function<ChargerState()> read) { readChargers_ = std::move(read); }

// A real charger's online state, once known, overrides the scenario's plug schedule at every `t`,
// during catching up too.
bool SimBattery::pluggedAt(double t) const {
  if (chargers_.online) return *chargers_.online;
  return scenario_.pluggedAt(t);
}

// With a real charger state the rating falls back from its own watts to the scenario's, then to a
// fixed figure, so that an online charger without a rating can still supply power.
double SimBattery::adapterWatts() const {
  if (!chargers_.online) return scenario_.adapterWatts;
  if (chargers_.watts) return static_cast<double>(*chargers_.watts);
  return scenario_.adapterWatts > 0 ? scenario_.adapterWatts : kStandInAdapterWatts;
}

void SimBattery::advance() {
  if (readChargers_) chargers_ = readChargers_();
  const Json& file = stateFileContents();
  // A restarted app continues from the file; so does this one when another process has moved the same
  // battery further on.
  if (auto saved = savedState(file); saved && (!loaded_ || saved->time > state_.time))
    state_ = *saved;
  else if (!loaded_)
    joinOtherScenario(file);
  loaded_ = true;
  integrate(clock_.now() - state_.wall, SimStateFile::chargeInhibited(file), SimStateFile::adapterOff(file));
  // A battery that stands still (full on the adapter, idle) is not written back at every read: only once
  // what a reading shows has moved since the last write.
  if (!persistedWall_ ||
      (figures() != persistedFigures_ && std::abs(state_.wall - *persistedWall_) >= kPersistInterval))
    persist();
}

// Rounds the state to the units the dictionaries show, so that changes too small to see cause no
// write. Load and input power are left out and do not trigger one by themselves.
SimBattery::Figures SimBattery::figures() const {
  const SimBatteryState& st = state_;
  return {std::llround(st.mah),
          std::llround(st.mv),
          std::llround(st.ma),
          std::llround(st.temperatureC * 100.0),
          static_cast<long long>(st.dischargedMah / scenario_.fullChargeMah),
          st.external,
          st.charging,
          st.full};
}

void SimBattery::persist() {
  // A battery that was never read still holds the scenario's starting values, and writing them
  // from the destructor could replace a saved state.
  if (!loaded_) return;
  stateFile_.update([&](Json& file) {
    // The check is repeated inside the update because another process may have written since the
    // last read. Only the "battery" key is replaced, so other settings in the file remain.
    if (auto saved = savedState(file); saved && saved->time > state_.time) return;
    Json section = state_;
    section["scenario"] = scenario_.name;
    file["battery"] = std::move(section);
  });
  // Also when the file is out of reach: the battery then lives on in memory, and retrying on every read
  // would not help.
  persistedWall_ = state_.wall;
  persistedFigures_ = figures();
}

// Splits the elapsed time into equal steps: 2.5 s becomes three steps of about 0.83 s. The two
// flags are the file's present values and apply to the whole span, as their past values are not
// known.
void SimBattery::integrate(double seconds, bool inhibited, bool adapterOff) {
  const Date now = clock_.now();
  // A clock set back gives no time to integrate; the model waits for the clock to catch up from here.
  seconds = std::clamp(seconds, 0.0, kMaxCatchUpSeconds);
  const int steps = std::min(kMaxSteps, static_cast<int>(std::ceil(seconds / kMaxStepSeconds)));
  if (steps == 0) {
    // With no time elapsed, a zero-length step still refreshes current, voltage and adapter state,
    // so a new flag or charger shows at once while charge and temperature stay put.
    step(0, inhibited, adapterOff);
  } else {
    const double dt = seconds / steps;
    for (int i = 0; i < steps; ++i) step(dt, inhibited, adapterOff);
  }
  state_.wall = now;
}

// One explicit step. The current is positive while charging; the battery's charge moves by exactly the
// current times the step, so the reported current accounts for every change of charge.
void SimBattery::step(double dt, bool inhibited, bool adapterOff) {
  const SimScenario& s = scenario_;
  SimBatteryState& st = state_;
  const double soc = st.mah / s.fullChargeMah;
  const double ocv = s.cellsInSeries * s.cellVoltsAt(soc);
  const double r = s.resistanceOhms;
  const double load = s.loadWattsAt(st.time);
  const bool external = pluggedAt(st.time) && !adapterOff;
  const double adapter = adapterWatts();

  // Battery current (A) that delivers `watts` at the terminals: V = ocv - I·R, P = V·I.
  const auto dischargeAmps = [&](double watts) {
    // Solves r·I² - ocv·I + P = 0 for the smaller root. At 12 V, 0.12 Ω and 10 W that is about
    // 0.84 A, with 11.9 V at the terminals. A demand beyond ocv²/(4r) has no solution, so the
    // current stops at ocv/(2r), where the delivered power peaks.
    if (watts <= 0 || st.mah <= 0) return 0.0;
    const double disc = ocv * ocv - 4 * r * watts;
    return disc <= 0 ? ocv / (2 * r) : (ocv - std::sqrt(disc)) / (2 * r);
  };

  double amps = 0;  // positive while charging
  bool charging = false;
  if (!external) {
    st.full = false;
    amps = -dischargeAmps(load);
  } else {
    const double available = adapter * s.adapterEfficiency - load;
    if (available < 0) {
      amps = -dischargeAmps(-available);  // the adapter cannot carry the load alone
    } else {
      // Full is a latch: charging stays off until the charge drops below the recharge threshold,
      // which prevents constant topping up. Unplugging clears it as well.
      if (st.full && soc < s.rechargeBelow) st.full = false;
      if (!inhibited && !st.full) {
        // The charge current is the least of three limits: the charger's maximum, the power left
        // after the load, and the current that brings the terminals to the voltage limit. With
        // 12.6 V allowed, 12.3 V open-circuit and 0.12 Ω, the last is 2.5 A.
        const double cvAmps = (s.cellsInSeries * s.cellMaxVolts - ocv) / r;
        const double ccAmps = s.maxChargeMa / 1000.0;
        const double powerAmps = available / (s.cellsInSeries * s.cellMaxVolts);
        amps = std::max(0.0, std::min({ccAmps, powerAmps, cvAmps}));
        // A small current means full only when the voltage limit causes it. At 12.59 V against
        // 12.6 V the current is about 83 mA, below the default 100 mA, and charging ends; an
        // equally small current from a weak adapter does not end it.
        if (cvAmps <= std::min(ccAmps, powerAmps) && amps * 1000.0 < s.terminationMa) {
          st.full = true;
          amps = 0;
        }
        charging = amps > 0;
      }
    }
  }

  // Never past empty or full: the current shrinks to what the step can still move.
  if (dt > 0) {
    const double deltaMah = amps * 1000.0 * dt / 3600.0;
    // With 1 mAh left and a step of 1 s, the current is held to 3.6 A, which empties the battery
    // exactly.
    if (st.mah + deltaMah < 0) amps = -st.mah * 3600.0 / (1000.0 * dt);
    if (st.mah + deltaMah > s.fullChargeMah) amps = (s.fullChargeMah - st.mah) * 3600.0 / (1000.0 * dt);
    const double moved = amps * 1000.0 * dt / 3600.0;
    st.mah = std::clamp(st.mah + moved, 0.0, s.fullChargeMah);
    // Only discharge is added up, as a positive total; the cycle count is derived from it.
    if (moved < 0) st.dischargedMah -= moved;
  }

  const double volts = ocv + amps * r;
  const double chargeWatts = amps > 0 ? amps * volts : 0;
  const double target = s.ambientC + s.degreesPerWatt * load + s.chargeDegreesPerWatt * chargeWatts;
  // The exponential form approaches the target without overshooting it, however long the step, and
  // leaves the temperature unchanged when dt is zero.
  st.temperatureC += (target - st.temperatureC) * (1 - std::exp(-dt / s.thermalTimeConstant));

  st.ma = amps * 1000.0;
  st.mv = volts * 1000.0;
  st.loadWatts = load;
  st.inputWatts = external ? std::min(adapter, (load + chargeWatts) / s.adapterEfficiency) : 0;
  st.external = external;
  st.charging = charging;
  // Time moves last, so load and plug state are those at the start of the step.
  st.time += dt;
}

// Rounds to the nearest percent, so 4980 of 5000 mAh already shows 100 whether or not the full
// latch is set.
long long SimBattery::percent() const {
  return std::llround(std::clamp(state_.mah / scenario_.fullChargeMah, 0.0, 1.0) * 100.0);
}

PropertyMap SimBattery::readRegistry() {
  advance();
  return registry();
}

PropertyMap SimBattery::readPowerSource() {
  advance();
  return powerSource();
}

// Advancing once for both dictionaries makes them describe the same moment; separate reads could
// differ.
PowerSource::Dictionaries SimBattery::read() {
  advance();
  return {registry(), powerSource()};
}

PropertyMap SimBattery::registry() const {
  const SimBatteryState& st = state_;
  const auto ma = std::llround(st.ma);
  // Each full capacity's worth of discharge adds one cycle to the scenario's count: 12,500 mAh
  // drawn from a 5000 mAh battery adds 2.
  const long long cycles = scenario_.cycleCount + static_cast<long long>(st.dischargedMah / scenario_.fullChargeMah);
  // Minutes to full: 1500 mAh missing at 3000 mA gives 30. When not charging, or when the current
  // rounds to zero, the value is 65535, which also avoids a division by zero.
  const long long toFull = st.charging && ma > 0 ? std::llround((scenario_.fullChargeMah - st.mah) / ma * 60.0) : 65535;
  PropertyMap m{
      {"RawCurrentCapacity", std::llround(st.mah)},
      {"RawMaxCapacity", std::llround(scenario_.fullChargeMah)},
      {"CurrentCapacity", percent()},
      {"MaxCapacity", 100},
      {"DesignCapacity", std::llround(scenario_.designMah)},
      {"Voltage", std::llround(st.mv)},
      {"InstantAmperage", ma},
      {"Amperage", ma},
      {"ExternalConnected", st.external},
      {"IsCharging", st.charging},
      {"FullyCharged", st.full && st.external},
      {"CycleCount", cycles},
      {"DesignCycleCount9C", scenario_.designCycleCount},
      {"Temperature", std::llround(st.temperatureC * 100.0)},
      {"AvgTimeToFull", std::clamp<long long>(toFull, 1, 65535)},
      {"ChargerData", PropertyMap{{"SlowChargingReason", 0}}},
      {"PowerTelemetryData", PropertyMap{{"SystemPowerIn", std::llround(st.inputWatts * 1000.0)}}},
  };
  if (const double watts = adapterWatts(); watts > 0)
    m.insert_or_assign("AdapterDetails", PropertyMap{{"Watts", std::llround(watts)}});
  return m;
}

PropertyMap SimBattery::powerSource() const {
  const SimBatteryState& st = state_;
  const double amps = st.ma / 1000.0;
  PropertyMap m{
      {"Type", "InternalBattery"},
      {"Name", "InternalBattery-0"},
      {"Transport Type", "Internal"},
      {"Power Source State", st.external ? "AC Power" : "Battery Power"},
      {"Current Capacity", percent()},
      {"Max Capacity", 100},
      {"Is Charging", st.charging},
      {"Is Charged", st.full && st.external},
      {"Time to Empty", amps < 0 ? std::llround(st.mah / -st.ma * 60.0) : 0},
      {"Time to Full Charge",
       st.charging && amps > 0 ? std::llround((scenario_.fullChargeMah - st.mah) / st.ma * 60.0) : 0},
      {"BatteryHealth", scenario_.health},
  };
  if (scenario_.condition) m.insert_or_assign("BatteryHealthCondition", *scenario_.condition);
  return m;
}

// Polls the model and calls back only when the external, charging or full state or the whole
// percentage changes. A second call keeps the first callback and still returns true.
bool SimBattery::startNotifications(RunLoop& runLoop, std::function<void()> onChange) {
  if (onChange_) return true;
  onChange_ = std::move(onChange);
  // Advancing first loads any saved state into the baseline, so the first poll does not report it
  // as a change.
  advance();
  lastSeen_ = std::make_tuple(state_.external, state_.charging, state_.full, percent());
  poll_ = runLoop.repeating(kPollInterval, 1, [this] {
    advance();
    // Reads between polls also advance the state but leave lastSeen_ alone, so a change they bring
    // about is still reported at the next poll.
    const auto seen = std::make_tuple(state_.external, state_.charging, state_.full, percent());
    if (seen == lastSeen_) return;
    lastSeen_ = seen;
    onChange_();
  });
  return true;
}

}  // namespace avrine
