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

TEST(PowerBackendTest, DiagnosisHoldsBothDictionariesAndTheReading) {
  FakeClock clock;
  PowerOptions options;
  options.sysfsRoot = test::fixture("sysfs/charge_based");
  auto source = makePowerSource(options, clock);
  const nlohmann::json d = diagnosePower(*source, Date(760000000.0));
  EXPECT_EQ(d["backend"], "linux");
  EXPECT_EQ(d["registry"]["AppleRawCurrentCapacity"], 3456);
  EXPECT_EQ(d["registry"]["AdapterDetails"]["Watts"], 65);
  EXPECT_EQ(d["powerSource"]["Type"], "InternalBattery");
  EXPECT_EQ(d["reading"]["mah"], 3456);
  EXPECT_EQ(d["reading"]["date"], 760000000.0);
  EXPECT_EQ(d["reading"]["gap"], false);
}

}  // namespace
}  // namespace avrine::test_power_backend
