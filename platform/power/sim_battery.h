#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/power/power_source.h"
#include "platform/simstate/sim_state.h"
#include "shared/core/clock.h"

namespace avrine {

// What a simulated machine does over time: its battery, its load, its adapter and how it warms up.
// Times are seconds since the scenario began; with `periodSeconds` the load and plug schedules repeat.
struct SimScenario {
  struct LoadStep {
    double at = 0;  // from this time until the next step
    double watts = 0;
  };
  struct Burst {  // `watts` more for `length` seconds every `every` seconds, from `offset` until `until`
    double every = 0;
    double length = 0;
    double watts = 0;
    double offset = 0;
    double until = std::numeric_limits<double>::infinity();
  };
  struct Interval {
    double from = 0;
    double to = 0;
  };

  std::string name;
  double periodSeconds = 0;  // 0: the schedules do not repeat; the last step lasts forever

  // Battery.
  double designMah = 0;
  double fullChargeMah = 0;
  long long cycleCount = 0;
  long long designCycleCount = 1000;
  double stateOfCharge = 1;  // at the start, 0…1
  int cellsInSeries = 3;
  double resistanceOhms = 0.12;                             // the whole pack's
  std::vector<std::pair<double, double>> openCircuitVolts;  // (state of charge, volts per cell), ascending
  std::string health = "Good";
  std::optional<std::string> condition;

  // Charger: constant current up to the cell limit, then constant voltage until the current falls to
  // `terminationMa`; a full battery charges again once it falls below `rechargeBelow`.
  double maxChargeMa = 3000;
  double cellMaxVolts = 0;  // the last point of the voltage curve when not given
  double terminationMa = 100;
  double rechargeBelow = 0.95;

  // Load and adapter.
  std::vector<LoadStep> load;
  std::vector<Burst> bursts;
  double adapterWatts = 0;  // 0: no adapter in this scenario
  double adapterEfficiency = 0.9;
  std::vector<Interval> plugged;

  // Temperature: moves towards ambient + degreesPerWatt × load + chargeDegreesPerWatt × charging power.
  double ambientC = 24;
  double degreesPerWatt = 0.5;
  double chargeDegreesPerWatt = 0.8;
  double thermalTimeConstant = 600;

  // Fails with json::DecodeError on a missing or ill-typed field or an impossible value.
  static SimScenario fromJson(const nlohmann::json& j);
  // A scenario by name (resources/scenarios/<name>.json) or by path (anything with a slash or ".json").
  // None with `error` set when it is missing or invalid.
  static std::optional<SimScenario> loadFile(const std::string& nameOrPath, const std::filesystem::path& resources,
                                             std::string* error = nullptr);

  double loadWattsAt(double t) const;
  bool pluggedAt(double t) const;
  double cellVoltsAt(double stateOfCharge) const;
};

// The model's state; kept in the shared state file's "battery" section so that a restarted app, or another
// process reading the same simulated machine, continues where the last one left off.
struct SimBatteryState {
  double time = 0;  // scenario seconds
  Date wall;        // the clock reading the model was last advanced to
  double mah = 0;
  double temperatureC = 0;
  double dischargedMah = 0;  // towards the cycle count
  bool full = false;
  // From the last step:
  double ma = 0;  // positive while charging
  double mv = 0;
  double loadWatts = 0;
  double inputWatts = 0;  // drawn from the adapter
  bool external = false;
  bool charging = false;
};

// A laptop battery simulated from a scenario. The model advances by the clock's elapsed time whenever it
// is read, in steps of at most a second (longer only when catching up after hours away), and honours the
// simulated SMC's charge-inhibit and adapter-off keys from the shared state file as they are at that read.
class SimBattery final : public PowerSource {
 public:
  SimBattery(SimScenario scenario, const Clock& clock, SimStateFile stateFile);
  ~SimBattery() override;

  std::string backendName() const override { return "simulated"; }
  PropertyMap readRegistry() override;
  PropertyMap readPowerSource() override;
  Dictionaries read() override;  // one advance for both
  // Looks at the battery every kPollInterval seconds and reports a change of the external-power,
  // charging or full flags or of the whole percent.
  bool startNotifications(RunLoop& runLoop, std::function<void()> onChange) override;

  // Where the simulated battery stands in for one the machine lacks: the machine's own chargers, while
  // they say whether one is online, decide whether it runs on external power in place of the scenario's
  // plug schedule, with their watts where they give them. Read at every advance.
  void followChargers(std::function<ChargerState()> read);
  // Charging from the machine's own charger when neither it nor the scenario names its watts.
  static constexpr double kStandInAdapterWatts = 65;

  // Brings the model to the clock's present time.
  void advance();
  const SimBatteryState& state() const { return state_; }
  const SimScenario& scenario() const { return scenario_; }
  // Where the battery keeps its state: a seeded past written there ends where this battery goes on.
  const std::filesystem::path& stateFilePath() const { return stateFile_.path(); }

  static constexpr double kPollInterval = 10;
  // The battery's state is written back once this many clock seconds have passed since the last write
  // and its figures (charge, voltage, current, temperature, cycles, flags) have changed since, and when the
  // battery is destroyed.
  static constexpr double kPersistInterval = 30;

 private:
  std::optional<SimBatteryState> savedState(const nlohmann::json& file) const;
  void joinOtherScenario(const nlohmann::json& file);
  const nlohmann::json& stateFileContents();
  void persist();
  PropertyMap registry() const;
  PropertyMap powerSource() const;

  void integrate(double seconds, bool inhibited, bool adapterOff);
  bool pluggedAt(double t) const;
  double adapterWatts() const;
  void step(double dt, bool inhibited, bool adapterOff);
  long long percent() const;

  SimScenario scenario_;
  const Clock& clock_;
  SimStateFile stateFile_;
  SimBatteryState state_;
  bool loaded_ = false;
  std::optional<Date> persistedWall_;
  // mAh, mV, mA, hundredths of °C, cycles, external, charging, full: as a reading shows them.
  using Figures = std::tuple<long long, long long, long long, long long, long long, bool, bool, bool>;
  Figures figures() const;
  std::optional<Figures> persistedFigures_;
  using FileStamp = std::tuple<unsigned long, long, long, long>;  // inode, size, modification time
  std::optional<FileStamp> fileStamp_;
  nlohmann::json fileContents_;
  std::function<ChargerState()> readChargers_;
  ChargerState chargers_;
  Timer poll_;
  std::function<void()> onChange_;
  std::optional<std::tuple<bool, bool, bool, long long>> lastSeen_;
};

void to_json(nlohmann::json& j, const SimBatteryState& s);
void from_json(const nlohmann::json& j, SimBatteryState& s);

}  // namespace avrine
