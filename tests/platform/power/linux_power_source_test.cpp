#include "platform/power/linux_power_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <thread>

#include "platform/power/change_relay.h"
#include "shared/core/manual_run_loop.h"
#include "shared/records/reading.h"
#include "tests/support/test_support.h"

namespace avrine::test_linux_power_source {
namespace {

namespace fs = std::filesystem;
const Date kNow(760000000.0);

Reading readTree(const fs::path& root) {
  LinuxPowerSource source(root);
  const auto read = source.read();
  EXPECT_EQ(read.registry, source.readRegistry());
  EXPECT_EQ(read.powerSource, source.readPowerSource());
  return Reading::fromRegistry(read.registry, read.powerSource, kNow, false);
}

Reading base() {
  Reading r;
  r.date = kNow;
  return r;
}

struct TreeCase {
  const char* tree;
  std::optional<std::string> battery;
  Reading reading;
};

std::vector<TreeCase> treeCases() {
  std::vector<TreeCase> cases;

  // Charging from a USB-C adapter; the mains supply is offline, the adapter's rating comes from the online one.
  Reading charge = base();
  charge.mah = 3456;
  charge.maxMah = 4780;
  charge.designMah = 5200;
  charge.mv = 12345;
  charge.ma = 1500;
  charge.external = true;
  charge.charging = true;
  charge.osMinutesToFull = 52;
  charge.osPercent = 72;
  charge.cycleCount = 187;
  charge.temperature = 31.2;
  charge.adapterWatts = 65;
  charge.condition = "Good";
  cases.push_back({"charge_based", "BAT0", charge});

  // µWh over the design voltage; the current from power over voltage, negative while discharging;
  // a health of "Unknown" is no condition.
  Reading energy = base();
  energy.mah = 3571;
  energy.maxMah = 4571;
  energy.designMah = 4935;
  energy.mv = 12100;
  energy.ma = -810;
  energy.osMinutesToEmpty = 252;
  energy.osPercent = 78;
  cases.push_back({"energy_based", "BAT1", energy});

  // Two batteries as one: charges, capacities and currents summed (this driver's positive discharge
  // current gets the registry's sign), the percent from the sums, discharging while one discharges, the
  // mean voltage, the most cycles, the time to empty from the sums (5880 mAh at 910 mA).
  Reading two = base();
  two.mah = 5880;
  two.maxMah = 6090;
  two.designMah = 6490;
  two.mv = 12155;
  two.ma = -850;
  two.osPercent = 97;
  two.cycleCount = 412;
  two.osMinutesToEmpty = 388;
  cases.push_back({"two_batteries", "BAT0", two});

  // Held by the charge behaviour: on mains, not charging.
  Reading held = base();
  held.mah = 3820;
  held.maxMah = 4780;
  held.designMah = 5200;
  held.mv = 12600;
  held.ma = 0;
  held.external = true;
  held.osPercent = 80;
  held.condition = "Good";
  cases.push_back({"charge_behaviour", "BAT0", held});

  // Two batteries, the first idle ("Unknown"), the second full, and no charger listed: external power,
  // not charging and, with one battery short of full, not full either.
  Reading idleAndFull = base();
  idleAndFull.mah = 6040;
  idleAndFull.maxMah = 6090;
  idleAndFull.designMah = 6490;
  idleAndFull.mv = 12435;
  idleAndFull.ma = 0;
  idleAndFull.external = true;
  idleAndFull.osPercent = 99;
  idleAndFull.cycleCount = 412;
  cases.push_back({"two_batteries_no_charger", "BAT0", idleAndFull});

  // A fuel gauge that writes 0 for the full charge and the cycle count: both unknown, the charge level
  // from the gauge's percent.
  Reading zero = base();
  zero.mah = 2480;
  zero.designMah = 4000;
  zero.mv = 7600;
  zero.ma = -850;
  zero.osPercent = 62;
  cases.push_back({"zero_capacity", "sbs-12-000b", zero});

  // Charging while the mains supply and the only USB-C port say offline: external power all the same.
  Reading offline = base();
  offline.mah = 2950;
  offline.maxMah = 5000;
  offline.designMah = 5200;
  offline.mv = 12400;
  offline.ma = 1800;
  offline.external = true;
  offline.charging = true;
  offline.osPercent = 59;
  offline.cycleCount = 240;
  cases.push_back({"usb_c_offline", "BAT0", offline});

  // No battery of the machine's own: both dictionaries empty, whatever the chargers say.
  cases.push_back({"usb_c_only", std::nullopt, base()});
  cases.push_back({"no_battery", std::nullopt, base()});
  cases.push_back({"mains_only", std::nullopt, base()});
  cases.push_back({"peripheral", std::nullopt, base()});
  cases.push_back({"does_not_exist", std::nullopt, base()});
  return cases;
}

TEST(LinuxPowerSourceTest, FixtureTreesGiveTheirReadings) {
  for (const auto& c : treeCases()) {
    SCOPED_TRACE(c.tree);
    const fs::path root = test::fixture(std::string("sysfs/") + c.tree);
    EXPECT_EQ(LinuxPowerSource::findSystemBattery(root), c.battery);
    EXPECT_EQ(readTree(root), c.reading);
  }
}

// The kernel lists a supply's properties in its uevent file. Each tree is copied with every attribute
// moved into such a list, except "type", which older kernels leave out and which stays a file of its
// own: the readings are those of the files.
TEST(LinuxPowerSourceTest, TheUeventListAnswersAndFilesFillWhatItLacks) {
  for (const auto& c : treeCases()) {
    SCOPED_TRACE(c.tree);
    const fs::path from = test::fixture(std::string("sysfs/") + c.tree);
    if (!fs::exists(from)) continue;
    test::TempDir dir;
    fs::copy(from, dir.path(), fs::copy_options::recursive);
    for (const auto& supply : fs::directory_iterator(dir.path() / "class/power_supply")) {
      if (!supply.is_directory()) continue;
      std::string uevent = "POWER_SUPPLY_NAME=" + supply.path().filename().string() + "\n";
      std::vector<fs::path> listed;
      for (const auto& attribute : fs::directory_iterator(supply.path())) {
        std::string name = attribute.path().filename().string();
        if (name == "type") continue;
        listed.push_back(attribute.path());
        std::string text = test::readFile(attribute.path());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::toupper(ch); });
        uevent += "POWER_SUPPLY_" + name + "=" + text + "\n";
      }
      for (const auto& path : listed) fs::remove(path);
      test::writeFile(supply.path() / "uevent", uevent);
    }
    EXPECT_EQ(LinuxPowerSource::findSystemBattery(dir.path()), c.battery);
    EXPECT_EQ(readTree(dir.path()), c.reading);
  }
}

// The uevent list holds every property the driver could read: a file it does not list is not one, however
// it reads. Only "type" is looked for beside the list, where older kernels keep it.
TEST(LinuxPowerSourceTest, AFileTheUeventListLacksIsNoProperty) {
  test::TempDir dir;
  const fs::path battery = dir.path() / "class/power_supply/BAT0";
  test::writeFile(battery / "uevent",
                  "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_PRESENT=1\n"
                  "POWER_SUPPLY_CHARGE_NOW=2000000\nPOWER_SUPPLY_CHARGE_FULL=4000000\n");
  test::writeFile(battery / "type", "Battery\n");
  test::writeFile(battery / "cycle_count", "321\n");
  const Reading r = readTree(dir.path());
  EXPECT_EQ(r.mah, 2000);
  EXPECT_EQ(r.maxMah, 4000);
  EXPECT_EQ(r.cycleCount, std::nullopt);

  // Without the list, the files are the properties.
  fs::remove(battery / "uevent");
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"status", "Discharging"}, {"present", "1"}, {"charge_now", "2000000"}, {"charge_full", "4000000"}})
    test::writeFile(battery / name, value + "\n");
  EXPECT_EQ(readTree(dir.path()).cycleCount, 321);
}

TEST(LinuxPowerSourceTest, DictionariesUseTheSystemKeys) {
  LinuxPowerSource source(test::fixture("sysfs/charge_based"));
  const PropertyMap registry = source.readRegistry();
  EXPECT_EQ(registry.at("Temperature"), PropertyValue(3120));
  EXPECT_EQ(registry.at("ExternalConnected"), PropertyValue(true));
  EXPECT_EQ(registry.at("AdapterDetails"), PropertyValue(PropertyMap{{"Watts", 65}}));
  const PropertyMap powerSource = source.readPowerSource();
  EXPECT_EQ(powerSource.at("Type"), PropertyValue("InternalBattery"));
  EXPECT_EQ(powerSource.at("Name"), PropertyValue("BAT0"));
  EXPECT_EQ(powerSource.at("Power Source State"), PropertyValue("AC Power"));
  EXPECT_EQ(powerSource.at("Max Capacity"), PropertyValue(100));

  EXPECT_TRUE(LinuxPowerSource(test::fixture("sysfs/no_battery")).readRegistry().empty());
  EXPECT_TRUE(LinuxPowerSource(test::fixture("sysfs/mains_only")).readPowerSource().empty());
}

// A small tree built by hand: one battery with the given attributes, plus optional chargers.
void writeSupply(const fs::path& root, const std::string& name, const std::map<std::string, std::string>& attrs) {
  for (const auto& [key, value] : attrs) test::writeFile(root / "class/power_supply" / name / key, value + "\n");
}

TEST(LinuxPowerSourceTest, EachOfSeveralBatteriesIsListedWithItsOwnFigures) {
  LinuxPowerSource two(test::fixture("sysfs/two_batteries"));
  const auto batteries = two.readBatteries();
  ASSERT_EQ(batteries.size(), 2u);
  EXPECT_EQ(batteries[0].at("Name"), PropertyValue("BAT0"));
  EXPECT_EQ(batteries[0].at("Current Capacity"), PropertyValue(99));
  EXPECT_EQ(batteries[0].at("RawCurrentCapacity"), PropertyValue(1980));
  EXPECT_EQ(batteries[0].at("Amperage"), PropertyValue(-910));
  EXPECT_EQ(batteries[1].at("Name"), PropertyValue("BAT1"));
  EXPECT_EQ(batteries[1].at("Current Capacity"), PropertyValue(95));
  EXPECT_EQ(batteries[1].at("RawMaxCapacity"), PropertyValue(4100));
  EXPECT_EQ(batteries[1].at("CycleCount"), PropertyValue(90));
  // One battery is the reading itself.
  EXPECT_TRUE(LinuxPowerSource(test::fixture("sysfs/charge_based")).readBatteries().empty());
}

// Charging while any battery charges; full only when all are; the charge percent of capacity-only gauges
// is the mean.
TEST(LinuxPowerSourceTest, TheStateOfSeveralBatteries) {
  struct Case {
    const char* first;
    const char* second;
    bool charging, full;
  };
  for (const Case& c : {Case{"Charging", "Discharging", true, false}, Case{"Full", "Full", false, true},
                        Case{"Full", "Not charging", false, false}, Case{"Discharging", "Full", false, false}}) {
    test::TempDir dir;
    writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", c.first}, {"capacity", "50"}});
    writeSupply(dir.path(), "BAT1", {{"type", "Battery"}, {"status", c.second}, {"capacity", "91"}});
    const Reading r = readTree(dir.path());
    EXPECT_EQ(r.charging, c.charging) << c.first << " + " << c.second;
    EXPECT_EQ(r.fullyCharged, c.full) << c.first << " + " << c.second;
    EXPECT_EQ(r.osPercent, 71) << c.first << " + " << c.second;
  }
}

// External power is decided from every battery, and from the chargers' online flags only where the
// batteries leave it open: an online charger is enough, an offline one does not outweigh a battery that
// charges or stays full.
TEST(LinuxPowerSourceTest, ExternalPowerFromEveryBattery) {
  struct Case {
    std::vector<const char*> statuses;
    std::optional<const char*> chargerOnline;  // none: no charger listed
    std::optional<bool> external;              // none: nothing to go by, which reads as no external power
  };
  const std::vector<Case> cases{
      {{"Unknown", "Full"}, std::nullopt, true},
      {{"Unknown", "Not charging"}, std::nullopt, true},
      {{"Unknown", "Charging"}, "0", true},
      {{"Charging"}, "0", true},
      {{"Full"}, "0", true},
      {{"Discharging", "Full"}, std::nullopt, false},
      {{"Discharging", "Unknown"}, "0", false},
      {{"Discharging"}, "1", true},  // a charger too weak for the load
      {{"Unknown", "Unknown"}, "1", true},
      {{"Unknown", "Unknown"}, "0", false},
      {{"Unknown"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const char* status : c.statuses) name += std::string(status) + " ";
    SCOPED_TRACE(name + (c.chargerOnline ? std::string("charger ") + *c.chargerOnline : "no charger"));
    test::TempDir dir;
    for (std::size_t i = 0; i < c.statuses.size(); ++i)
      writeSupply(dir.path(), "BAT" + std::to_string(i), {{"type", "Battery"}, {"status", c.statuses[i]}});
    if (c.chargerOnline)
      writeSupply(dir.path(), "ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", *c.chargerOnline}});
    EXPECT_EQ(readTree(dir.path()).external, c.external.value_or(false));
    const PropertyMap powerSource = LinuxPowerSource(dir.path()).readPowerSource();
    const auto state = powerSource.find("Power Source State");
    if (c.external) {
      ASSERT_NE(state, powerSource.end());
      EXPECT_EQ(state->second, PropertyValue(*c.external ? "AC Power" : "Battery Power"));
    } else {
      EXPECT_EQ(state, powerSource.end());
    }
  }
}

// A capacity or a cycle count of 0 is one the gauge does not know: absent, never a battery worn to nothing.
TEST(LinuxPowerSourceTest, ZeroCapacitiesAndCyclesAreUnknown) {
  struct Case {
    std::map<std::string, std::string> attributes;
    std::optional<std::int64_t> mah, maxMah, designMah, cycles;
  };
  const std::vector<Case> cases{
      {{{"charge_now", "2000000"}, {"charge_full", "0"}, {"charge_full_design", "0"}, {"cycle_count", "0"}},
       2000,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {{{"charge_now", "2000000"}, {"charge_full_design", "4000000"}}, 2000, std::nullopt, 4000, std::nullopt},
      {{{"charge_now", "0"}, {"charge_full", "4000000"}, {"cycle_count", "1"}}, 0, 4000, std::nullopt, 1},
      {{{"charge_full", "400"}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // under 1 mAh
      {{{"energy_now", "24000000"},
        {"energy_full", "0"},
        {"energy_full_design", "48000000"},
        {"voltage_now", "12000000"}},
       2000,
       std::nullopt,
       4000,
       std::nullopt},
      {{{"energy_now", "0"}, {"energy_full", "48000000"}, {"voltage_now", "12000000"}, {"cycle_count", "-1"}},
       0,
       4000,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& [key, value] : c.attributes) name += key + "=" + value + " ";
    SCOPED_TRACE(name);
    test::TempDir dir;
    auto attributes = c.attributes;
    attributes.emplace("type", "Battery");
    attributes.emplace("status", "Discharging");
    writeSupply(dir.path(), "BAT0", attributes);
    const Reading r = readTree(dir.path());
    EXPECT_EQ(r.mah, c.mah);
    EXPECT_EQ(r.maxMah, c.maxMah);
    EXPECT_EQ(r.designMah, c.designMah);
    EXPECT_EQ(r.cycleCount, c.cycles);
  }
  // Beside a battery that knows its capacity, one that does not leaves the sum unknown too.
  test::TempDir dir;
  writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"charge_now", "1000000"}, {"charge_full", "2000000"}});
  writeSupply(dir.path(), "BAT1", {{"type", "Battery"}, {"charge_now", "1000000"}, {"charge_full", "0"}});
  EXPECT_FALSE(readTree(dir.path()).maxMah);
}

TEST(LinuxPowerSourceTest, EmptyBaySkipped) {
  test::TempDir dir;
  writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"present", "0"}});
  writeSupply(dir.path(), "BAT1", {{"type", "Battery"}, {"present", "1"}, {"capacity", "64"}});
  EXPECT_EQ(LinuxPowerSource::findSystemBattery(dir.path()), "BAT1");
  EXPECT_EQ(readTree(dir.path()).osPercent, 64);
}

TEST(LinuxPowerSourceTest, UnreadableAttributesLeaveTheirFieldsAbsent) {
  test::TempDir dir;
  writeSupply(dir.path(), "BAT0",
              {{"type", "Battery"},
               {"status", "Discharging"},
               {"charge_now", "lots"},
               {"charge_full", "4000000 µAh"},
               {"voltage_now", ""},
               {"cycle_count", std::string(5000, '1')},
               {"capacity", " 42 "}});
  const Reading r = readTree(dir.path());
  EXPECT_FALSE(r.mah);
  EXPECT_FALSE(r.maxMah);
  EXPECT_FALSE(r.mv);
  EXPECT_FALSE(r.cycleCount);
  EXPECT_EQ(r.osPercent, 42);
  // No charger to ask: the battery's own status tells whether the machine is on battery.
  EXPECT_FALSE(r.external);
}

// Whatever sits at an attribute's name must not hold the reader: a FIFO would block a plain open() for
// good, a link to /dev/zero would never end. Each is read as absent.
TEST(LinuxPowerSourceTest, AttributesThatAreNotRegularFilesAreAbsent) {
  test::TempDir dir;
  writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"capacity", "64"}});
  writeSupply(dir.path(), "BAT1", {{"capacity", "70"}});
  writeSupply(dir.path(), "AC", {{"online", "1"}});
  const fs::path supplies = dir / "class/power_supply";
  ASSERT_EQ(::mkfifo((supplies / "BAT0/status").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((supplies / "BAT1/type").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", supplies / "AC/type");
  fs::create_symlink("/dev/zero", supplies / "BAT0/cycle_count");

  EXPECT_EQ(LinuxPowerSource::findSystemBattery(dir.path()), "BAT0");
  const Reading r = readTree(dir.path());
  EXPECT_EQ(r.osPercent, 64);
  EXPECT_FALSE(r.cycleCount);
  EXPECT_FALSE(r.charging);
}

// Numbers at the edges of what a file can hold: no product may overflow, and a charge level is 0…100.
TEST(LinuxPowerSourceTest, ExtremeValuesAreAbsentInsteadOfWrapping) {
  struct Case {
    const char* attribute;
    const char* value;
    std::function<bool(const Reading&)> absent;
  };
  const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
  const std::string min = std::to_string(std::numeric_limits<std::int64_t>::min());
  const std::vector<Case> cases{
      {"temp", max.c_str(), [](const Reading& r) { return !r.temperature; }},
      {"temp", min.c_str(), [](const Reading& r) { return !r.temperature; }},
      {"capacity", "-50", [](const Reading& r) { return !r.osPercent; }},
      {"capacity", "250", [](const Reading& r) { return !r.osPercent; }},
      {"energy_now", max.c_str(), [](const Reading& r) { return !r.mah; }},
      {"power_now", max.c_str(), [](const Reading& r) { return !r.ma; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
    test::TempDir dir;
    writeSupply(dir.path(), "BAT0",
                {{"type", "Battery"}, {"status", "Discharging"}, {"voltage_now", "1"}, {c.attribute, c.value}});
    EXPECT_TRUE(c.absent(readTree(dir.path())));
  }
  test::TempDir dir;
  writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"temp", "-105"}, {"capacity", "100"}});
  writeSupply(dir.path(), "AC", {{"type", "Mains"}, {"online", "1"}, {"voltage_now", max}, {"current_now", max}});
  const Reading r = readTree(dir.path());
  EXPECT_EQ(r.temperature, -10.5);
  EXPECT_EQ(r.osPercent, 100);
  EXPECT_FALSE(r.adapterWatts);
}

struct StatusCase {
  const char* status;
  const char* currentNow;
  std::optional<std::int64_t> ma;
  bool external;
  bool charging;
  bool full;
};

TEST(LinuxPowerSourceTest, StatusWithoutChargersDecidesFlagsAndSign) {
  const std::vector<StatusCase> cases{
      {"Discharging", "1200000", -1200, false, false, false}, {"Discharging", "-1200000", -1200, false, false, false},
      {"Charging", "-2000000", 2000, true, true, false},      {"Full", "0", 0, true, false, true},
      {"Not charging", "-15000", -15, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.currentNow);
    test::TempDir dir;
    writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", c.status}, {"current_now", c.currentNow}});
    const Reading r = readTree(dir.path());
    EXPECT_EQ(r.ma, c.ma);
    EXPECT_EQ(r.external, c.external);
    EXPECT_EQ(r.charging, c.charging);
    EXPECT_EQ(r.fullyCharged, c.full);
  }
}

TEST(LinuxPowerSourceTest, EnergyFallsBackToPresentVoltage) {
  test::TempDir dir;
  writeSupply(
      dir.path(), "BAT0",
      {{"type", "Battery"}, {"energy_now", "24000000"}, {"energy_full", "48000000"}, {"voltage_now", "12000000"}});
  const Reading r = readTree(dir.path());
  EXPECT_EQ(r.mah, 2000);
  EXPECT_EQ(r.maxMah, 4000);
}

// The adapter's watts are those of the contract in force, never the product of the highest voltage and
// the highest current a USB-C port was offered.
TEST(LinuxPowerSourceTest, AdapterWattsFromTheNegotiatedVoltageAndCurrent) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> figures;
    std::optional<std::int64_t> watts;
  };
  const std::vector<Case> cases{
      {"PD contract beside a PPS offer",
       {{"voltage_now", "20000000"},
        {"current_now", "3250000"},
        {"voltage_max", "21000000"},
        {"current_max", "3700000"}},
       65},
      {"contract current as the limit",
       {{"voltage_now", "15000000"}, {"current_now", "0"}, {"current_max", "3000000"}},
       45},
      {"Type-C current at 5 V", {{"voltage_now", "5000000"}, {"current_max", "3000000"}}, 15},
      {"offers only", {{"voltage_max", "20000000"}, {"current_max", "3250000"}}, std::nullopt},
      {"no voltage in force", {{"voltage_now", "0"}, {"current_now", "3000000"}}, std::nullopt},
      {"under a watt", {{"voltage_now", "5000000"}, {"current_now", "90000"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", "Charging"}});
    auto figures = c.figures;
    figures.emplace("type", "USB");
    figures.emplace("online", "1");
    writeSupply(dir.path(), "ucsi-source-psy-USBC000:001", figures);
    EXPECT_EQ(readTree(dir.path()).adapterWatts, c.watts);
  }
}

TEST(LinuxPowerSourceTest, AdapterRatingPrefersTheOnlineCharger) {
  test::TempDir dir;
  writeSupply(dir.path(), "BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
  writeSupply(dir.path(), "USB0",
              {{"type", "USB"}, {"online", "0"}, {"voltage_now", "5000000"}, {"current_now", "3000000"}});
  EXPECT_EQ(readTree(dir.path()).adapterWatts, 15);  // the last one known, while unplugged
  writeSupply(dir.path(), "USB1",
              {{"type", "USB"}, {"online", "1"}, {"voltage_now", "20000000"}, {"current_now", "5000000"}});
  const Reading r = readTree(dir.path());
  EXPECT_EQ(r.adapterWatts, 100);
  EXPECT_TRUE(r.external);
  EXPECT_EQ(LinuxPowerSource::readChargers(dir.path()), (ChargerState{true, 100}));
  EXPECT_EQ(LinuxPowerSource::readChargers(test::fixture("sysfs/usb_c_only")), (ChargerState{true, 65}));
  EXPECT_EQ(LinuxPowerSource::readChargers(test::fixture("sysfs/no_battery")), ChargerState{});
}

TEST(ChangeRelayTest, FoldsBurstsAndDeliversOnTheLoop) {
  FakeClock clock;
  ManualRunLoop loop(clock);
  int calls = 0;
  ChangeRelay relay(loop, [&] { ++calls; });
  std::thread other([&] {
    for (int i = 0; i < 5; ++i) relay.notify();
  });
  other.join();
  EXPECT_EQ(calls, 0);
  loop.runPending();
  EXPECT_EQ(calls, 1);
  relay.notify();
  loop.runPending();
  EXPECT_EQ(calls, 2);
}

TEST(ChangeRelayTest, NothingArrivesAfterDestruction) {
  FakeClock clock;
  ManualRunLoop loop(clock);
  int calls = 0;
  {
    ChangeRelay relay(loop, [&] { ++calls; });
    relay.notify();
  }
  loop.runPending();
  EXPECT_EQ(calls, 0);
}

TEST(LinuxPowerSourceTest, NotificationsStartOnceAndStopWithTheSource) {
  FakeClock clock;
  ManualRunLoop loop(clock);
  // Whether udev is reachable depends on the machine; either way a second start changes nothing and the
  // destructor returns.
  auto source = std::make_unique<LinuxPowerSource>(test::fixture("sysfs/charge_based"));
  const bool first = source->startNotifications(loop, [] {});
  EXPECT_EQ(source->startNotifications(loop, [] {}), first);
  source.reset();
  loop.runPending();
}

}  // namespace
}  // namespace avrine::test_linux_power_source
