#include "platform/smc/linux_charge_keys.h"

#include <gtest/gtest.h>

#include "shared/smc/smc.h"
#include "tests/support/test_support.h"

namespace avrine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A writable copy of the helper's sysfs fixture.
class LinuxChargeKeys : public ::testing::Test {
 protected:
  LinuxChargeKeys() {
    std::filesystem::copy(test::fixture("helper/sysfs"), root, std::filesystem::copy_options::recursive);
  }
  std::filesystem::path supply(const std::string& name) { return root / "class/power_supply" / name; }
  std::string behaviour(const std::string& name = "BAT0") { return test::readFile(supply(name) / "charge_behaviour"); }
  void setBehaviour(const std::string& text, const std::string& name = "BAT0") {
    test::writeFile(supply(name) / "charge_behaviour", text + "\n");
  }
  std::unique_ptr<SMC> open() { return std::make_unique<SMC>(std::make_shared<LinuxChargeSMC>(root)); }
  static std::uint8_t resultOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const SMCError& e) {
      return e.result();
    }
    return 0;
  }

  test::TempDir dir;
  std::filesystem::path root = dir / "sys";
};

TEST_F(LinuxChargeKeys, TheBatteryOffersTheChargeAndAdapterKeysButNoLight) {
  auto smc = open();
  EXPECT_EQ(smc->readKeyInfo("CHTE"), (SMCKeyInfo{4, "ui32"}));
  EXPECT_EQ(smc->readKeyInfo("CH0B"), (SMCKeyInfo{1, "hex_"}));
  EXPECT_EQ(smc->readKeyInfo("CHIE"), (SMCKeyInfo{1, "hex_"}));
  EXPECT_EQ(smc->read("CHTE"), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(smc->read("CHIE"), Bytes{0});
  try {
    smc->read("ACLC");
    FAIL() << "ACLC read";
  } catch (const SMCError& e) {
    EXPECT_EQ(e.description(), "ACLC: key not present on this system");
  }
}

TEST_F(LinuxChargeKeys, HoldingChargingInhibitsChargingOfTheSystemBatteryOnly) {
  auto smc = open();
  smc->writeBytes("CHTE", Bytes{1, 0, 0, 0});
  EXPECT_EQ(behaviour(), "inhibit-charge");
  EXPECT_EQ(behaviour("hidpp_battery_0"), "[auto] inhibit-charge\n");
  EXPECT_EQ(smc->read("CHTE"), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(smc->read("CH0B"), Bytes{0x02});
  EXPECT_EQ(smc->read("CH0C"), Bytes{0x02});
  smc->writeBytes("CH0B", Bytes{0x00});
  EXPECT_EQ(behaviour(), "auto");
  smc->writeBytes("CH0C", Bytes{0x02});
  EXPECT_EQ(behaviour(), "inhibit-charge");
}

TEST_F(LinuxChargeKeys, TheKernelsFormOfTheCurrentModeIsRead) {
  struct Case {
    const char* text;
    Bytes chte, chie;
  };
  const Case cases[] = {
      {"auto [inhibit-charge] force-discharge", {1, 0, 0, 0}, {0x00}},
      {"auto inhibit-charge [force-discharge]", {0, 0, 0, 0}, {0x08}},
      {"[auto] inhibit-charge force-discharge", {0, 0, 0, 0}, {0x00}},
      {"inhibit-charge", {1, 0, 0, 0}, {0x00}},  // as written back by a fixture
  };
  auto smc = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setBehaviour(c.text);
    EXPECT_EQ(smc->read("CHTE"), c.chte);
    EXPECT_EQ(smc->read("CHIE"), c.chie);
  }
}

TEST_F(LinuxChargeKeys, TheAdapterOffForcesDischargeAndKeepsAChargeHoldForLater) {
  auto smc = open();
  smc->writeBytes("CHTE", Bytes{1, 0, 0, 0});
  smc->writeBytes("CHIE", Bytes{0x08});
  EXPECT_EQ(behaviour(), "force-discharge");
  EXPECT_EQ(smc->read("CHTE"), (Bytes{1, 0, 0, 0}));  // still held, as the app set it
  smc->writeBytes("CHIE", Bytes{0x00});
  EXPECT_EQ(behaviour(), "inhibit-charge");

  // Allowing charging while discharging changes nothing now, and the adapter comes back to auto.
  smc->writeBytes("CHIE", Bytes{0x08});
  smc->writeBytes("CHTE", Bytes{0, 0, 0, 0});
  EXPECT_EQ(behaviour(), "force-discharge");
  smc->writeBytes("CHIE", Bytes{0x00});
  EXPECT_EQ(behaviour(), "auto");
}

TEST_F(LinuxChargeKeys, ValuesTheKeysDoNotTakeAreRefused) {
  auto smc = open();
  EXPECT_EQ(resultOf([&] { smc->writeBytes("CHIE", Bytes{0x04}); }), 0x89);
  EXPECT_EQ(resultOf([&] { smc->writeBytes("CHTE", Bytes{2, 0, 0, 0}); }), 0x89);
  EXPECT_EQ(resultOf([&] { smc->writeBytes("CHTE", Bytes{1}); }), 0x87);
  EXPECT_EQ(behaviour(), "[auto] inhibit-charge force-discharge\n");
}

TEST_F(LinuxChargeKeys, KeysOfModesTheBatteryLacksAreNotThere) {
  struct Case {
    const char* name;
    std::function<void()> shape;
    bool charge, adapter;
  };
  const Case cases[] = {
      {"inhibit only", [&] { setBehaviour("[auto] inhibit-charge"); }, true, false},
      {"discharge only", [&] { setBehaviour("[auto] force-discharge"); }, false, true},
      {"no attribute", [&] { std::filesystem::remove(supply("BAT0") / "charge_behaviour"); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.shape();
    auto smc = open();
    EXPECT_EQ(resultOf([&] { smc->readKeyInfo("CHTE"); }), c.charge ? 0 : 0x84);
    EXPECT_EQ(resultOf([&] { smc->readKeyInfo("CH0B"); }), c.charge ? 0 : 0x84);
    EXPECT_EQ(resultOf([&] { smc->readKeyInfo("CHIE"); }), c.adapter ? 0 : 0x84);
  }
}

TEST_F(LinuxChargeKeys, WithoutABatteryThereIsNoController) {
  std::filesystem::remove_all(supply("BAT0"));
  try {
    open();
    FAIL() << "opened";
  } catch (const SMCError& e) {
    EXPECT_EQ(e.kind(), SMCError::Case::open);
    EXPECT_EQ(e.kernReturn(), kIOReturnNotFound);
  }
}

TEST_F(LinuxChargeKeys, EverySystemBatteryIsHeldTogether) {
  std::filesystem::copy(supply("BAT0"), supply("BAT1"), std::filesystem::copy_options::recursive);
  auto smc = open();
  smc->writeBytes("CHTE", Bytes{1, 0, 0, 0});
  EXPECT_EQ(behaviour("BAT0"), "inhibit-charge");
  EXPECT_EQ(behaviour("BAT1"), "inhibit-charge");
}

}  // namespace
}  // namespace avrine
