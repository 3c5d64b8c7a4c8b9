#include "platform/power/power_backend.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/records/reading.h"
#include "tests/support/test_support.h"
#include "avrine_source_dir.h"

namespace avrine::test_power_backend {
namespace {

namespace fs = std::filesystem;

// The options of a run on a fixture tree, its simulated state kept in `dir`.
PowerOptions optionsFor(const char* tree, bool simulate, const test::TempDir& dir) {
  PowerOptions options;
  options.sysfsRoot = test::fixture(std::string("sysfs/") + tree);
  options.simulate = simulate;
  options.simState = dir / "state.json";
  options.resources = fs::path(AVRINE_SOURCE_DIR) / "resources";
  return options;
}

struct ChoiceCase {
  const char* tree;
  bool simulate;
  const char* backend;
};

TEST(PowerBackendTest, ChoosesLinuxOnlyForASystemBattery) {
  FakeClock clock;
  const std::vector<ChoiceCase> cases{
      {"charge_based", false, "linux"},
      {"energy_based", false, "linux"},
      {"two_batteries", false, "linux"},
      {"charge_based", true, "simulated"},
      {"no_battery", false, "simulated"},
      {"mains_only", false, "simulated"},
      {"peripheral", false, "simulated"},
      {"does_not_exist", false, "simulated"},
      {"two_batteries_no_charger", false, "linux"},
      {"zero_capacity", false, "linux"},
      {"usb_c_offline", false, "linux"},
      {"usb_c_only", false, "simulated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tree) + (c.simulate ? " simulated" : ""));
    test::TempDir dir;
    EXPECT_EQ(makePowerSource(optionsFor(c.tree, c.simulate, dir), clock)->backendName(), c.backend);
  }
}

// Standing in for a battery the tree lacks, the simulated battery is on external power while the tree's
// own charger is online, charging from that charger's watts; asked for, it follows its scenario, which
// starts the working day unplugged.
TEST(PowerBackendTest, TheStandInBatteryFollowsTheMachinesCharger) {
  struct Case {
    const char* tree;
    bool simulate;
    bool external;
    std::optional<std::int64_t> watts;
  };
  const std::vector<Case> cases{
      {"usb_c_only", false, true, 65},
      {"mains_only", false, true, 96},  // no watts of its own: the scenario's adapter
      {"no_battery", false, false, 96},
      {"usb_c_only", true, false, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tree) + (c.simulate ? " simulated" : ""));
    FakeClock clock;
    test::TempDir dir;
    PowerOptions options = optionsFor(c.tree, c.simulate, dir);
    options.scenario = "workday";
    auto source = makePowerSource(options, clock);
    clock.advance(60);
    const auto read = source->read();
    const Reading r = Reading::fromRegistry(read.registry, read.powerSource, clock.now(), false);
    EXPECT_EQ(source->backendName(), "simulated");
    EXPECT_EQ(r.external, c.external);
    EXPECT_EQ(read.powerSource.at("Power Source State"), PropertyValue(c.external ? "AC Power" : "Battery Power"));
    EXPECT_EQ(r.adapterWatts, c.watts);
    if (c.external) {
      EXPECT_GT(*r.ma, 0) << "charging from the machine's charger";
    }
  }
}

TEST(PowerBackendTest, UnknownScenarioIsAnError) {
  FakeClock clock;
  test::TempDir dir;
  PowerOptions options;
  options.simulate = true;
  options.scenario = "no-such-day";
  options.simState = dir / "state.json";
  options.resources = fs::path(AVRINE_SOURCE_DIR) / "resources";
  EXPECT_THROW(makePowerSource(options, clock), std::runtime_error);
  options.scenario = "idle";
  EXPECT_EQ(makePowerSource(options, clock)->backendName(), "simulated");
}

TEST(PowerBackendTest, DiagnosisShowsTheBatteryInSysfsTermsAndTheReading) {
  FakeClock clock;
  PowerOptions options;
  options.sysfsRoot = test::fixture("sysfs/charge_based");
  auto source = makePowerSource(options, clock);
  const nlohmann::json d = diagnosePower(*source, Date(760000000.0));
  EXPECT_EQ(d["backend"], "linux");
  EXPECT_EQ(d["power_supply"]["name"], "BAT0");
  EXPECT_EQ(d["power_supply"]["charge_now"], 3456000);
  EXPECT_EQ(d["adapter"], (nlohmann::json{{"online", true}, {"watts", 65}}));
  EXPECT_FALSE(d.contains("registry"));
  EXPECT_FALSE(d.contains("powerSource"));
  EXPECT_EQ(d["reading"]["mah"], 3456);
  EXPECT_EQ(d["reading"]["gap"], false);
}

// The dictionaries' keys and units as the kernel's attributes: µAh, µV, µA, tenths of a degree, seconds;
// the status from the charging, full and adapter flags; unknown times left out.
TEST(PowerBackendTest, SysfsViewNamesAndScalesLikeTheKernel) {
  const PropertyMap registry{{"RawCurrentCapacity", 3456}, {"RawMaxCapacity", 4780},   {"DesignCapacity", 5000},
                             {"Voltage", 12100},           {"InstantAmperage", -1500}, {"Amperage", -1400},
                             {"CycleCount", 42},           {"Temperature", 2950}};
  EXPECT_EQ(sysfsView(registry, {{"Name", "BAT0"}, {"Current Capacity", 72}, {"Time to Empty", 95}}),
            (nlohmann::json{{"name", "BAT0"},
                            {"capacity", 72},
                            {"charge_now", 3456000},
                            {"charge_full", 4780000},
                            {"charge_full_design", 5000000},
                            {"voltage_now", 12100000},
                            {"current_now", -1500000},
                            {"current_avg", -1400000},
                            {"cycle_count", 42},
                            {"temp", 295},
                            {"time_to_empty_now", 5700}}));

  struct Row {
    PropertyMap flags;
    std::optional<std::string> status;
  };
  const Row rows[] = {
      {{{"IsCharging", true}, {"ExternalConnected", true}}, "Charging"},
      {{{"IsCharging", false}, {"FullyCharged", true}, {"ExternalConnected", true}}, "Full"},
      {{{"IsCharging", false}, {"ExternalConnected", true}}, "Not charging"},
      {{{"IsCharging", false}, {"ExternalConnected", false}}, "Discharging"},
      {{}, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto view = sysfsView(row.flags, {{"Time to Full Charge", 0}});
    EXPECT_FALSE(view.contains("time_to_full_now")) << "0 is a time not known";
    if (row.status) {
      EXPECT_EQ(view.value("status", ""), *row.status);
    } else {
      EXPECT_FALSE(view.contains("status"));
    }
  }
}

}  // namespace
}  // namespace avrine::test_power_backend
