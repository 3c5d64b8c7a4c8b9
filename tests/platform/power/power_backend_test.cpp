#include "platform/power/power_backend.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace avrine::test_power_backend {
namespace {

namespace fs = std::filesystem;

struct ChoiceCase {
  const char* tree;
  bool simulate;
  const char* backend;
};

TEST(PowerBackendTest, ChoosesLinuxOnlyForASystemBattery) {
  FakeClock clock;
  const std::vector<ChoiceCase> cases{
      {"charge_based", false, "linux"},    {"energy_based", false, "linux"},       {"two_batteries", false, "linux"},
      {"charge_based", true, "simulated"}, {"no_battery", false, "simulated"},     {"mains_only", false, "simulated"},
      {"peripheral", false, "simulated"},  {"does_not_exist", false, "simulated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tree) + (c.simulate ? " simulated" : ""));
    test::TempDir dir;
    PowerOptions options;
    options.sysfsRoot = test::fixture(std::string("sysfs/") + c.tree);
    options.simulate = c.simulate;
    options.simState = dir / "state.json";
    options.resources = fs::path(AVRINE_SOURCE_DIR) / "resources";
    EXPECT_EQ(makePowerSource(options, clock)->backendName(), c.backend);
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
