#include "platform/power/power_backend.h"

#include <gtest/gtest.h>

#include <map>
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

// Under a file's name the diagnosis prints what the file holds, whatever Avrine makes of it: "Unknown" stays
// "Unknown" (the reading says discharging), a battery that reports energies gets no charges, a current
// keeps the file's sign, and no attribute the tree lacks appears. Alike from a file each and from the
// kernel's list in `uevent`.
TEST(PowerBackendTest, DiagnosisPrintsTheBatterysFilesAsTheyRead) {
  const std::map<std::string, std::string> files = {
      {"type", "Battery"},          {"present", "1"},          {"status", "Unknown"},
      {"capacity", "61"},           {"energy_now", "30500000"}, {"energy_full", "50000000"},
      {"voltage_now", "12000000"},  {"current_now", "1500000"}, {"model_name", "5B10W13975"},
  };
  const nlohmann::json expected = {
      {"name", "BAT0"},           {"type", "Battery"},       {"present", 1},
      {"status", "Unknown"},      {"capacity", 61},          {"energy_now", 30500000},
      {"energy_full", 50000000},  {"voltage_now", 12000000}, {"current_now", 1500000},
      {"model_name", "5B10W13975"},
  };
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "from uevent" : "a file each");
    test::TempDir root;
    const fs::path battery = root / "class/power_supply/BAT0";
    test::writeFile(root / "class/power_supply/AC/type", "Mains\n");
    test::writeFile(root / "class/power_supply/AC/online", "0\n");
    if (listed) {
      std::string uevent = "POWER_SUPPLY_NAME=BAT0\n";
      for (const auto& [name, value] : files) {
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name != "type") uevent += "POWER_SUPPLY_" + upper + "=" + value + "\n";
      }
      test::writeFile(battery / "uevent", uevent);
      test::writeFile(battery / "type", "Battery\n");
    } else {
      for (const auto& [name, value] : files) test::writeFile(battery / name, value + "\n");
    }
    FakeClock clock;
    PowerOptions options;
    options.sysfsRoot = root.path();
    auto source = makePowerSource(options, clock);
    ASSERT_EQ(source->backendName(), "linux");
    const nlohmann::json d = diagnosePower(*source, Date(760000000.0));
    EXPECT_EQ(d["power_supply"], expected) << d.dump();
    EXPECT_FALSE(d.contains("batteries")) << "one battery is the power supply itself";
    // What Avrine makes of them goes under names of its own: a charge worked out from the energies.
    EXPECT_EQ(d["reading"]["mah"], 2542) << d.dump();
    EXPECT_EQ(d["reading"]["charging"], false) << d.dump();
  }
}

// Each battery's files where there are several; the simulated battery has none to print.
TEST(PowerBackendTest, DiagnosisListsEachBatterysFilesAndNoneForTheSimulatedOne) {
  FakeClock clock;
  test::TempDir dir;
  auto two = makePowerSource(optionsFor("two_batteries", false, dir), clock);
  const nlohmann::json d = diagnosePower(*two, Date(760000000.0));
  ASSERT_EQ(d["batteries"].size(), 2u) << d.dump();
  EXPECT_EQ(d["batteries"][0]["name"], "BAT0");
  EXPECT_EQ(d["batteries"][1]["name"], "BAT1");
  EXPECT_EQ(d["power_supply"], d["batteries"][0]);
  EXPECT_EQ(d["batteries"][1]["capacity"],
            std::stoi(test::readFile(test::fixture("sysfs/two_batteries/class/power_supply/BAT1/capacity"))));

  auto simulated = makePowerSource(optionsFor("charge_based", true, dir), clock);
  const nlohmann::json s = diagnosePower(*simulated, Date(760000000.0));
  EXPECT_EQ(s["backend"], "simulated");
  EXPECT_FALSE(s.contains("power_supply")) << s.dump();
  EXPECT_FALSE(s.contains("batteries")) << s.dump();
  EXPECT_TRUE(s["reading"].contains("mah")) << s.dump();
}

}  // namespace
}  // namespace avrine::test_power_backend
