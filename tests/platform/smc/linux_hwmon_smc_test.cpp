/*
 * Builds hwmon trees, opens an SMC on a LinuxHwmonSMC over them and checks what the keys answer.
 * Sensor files of known devices become keys with a label; a read goes from the SMC through the key
 * to its file and comes back as a float. Handlers plugged in by name answer beside the sensors. A
 * stored laptop tree serves for naming and values, temporary trees where a file must change, be
 * missing or be of an odd kind.
 */
#include "platform/smc/linux_hwmon_smc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "shared/smc/smc.h"
#include "shared/smc/smc_values.h"
#include "tests/platform/smc/smc_test_support.h"
#include "tests/support/test_support.h"

namespace avrine::test_linux_hwmon_smc {
namespace {

using test::Bytes;

using test::smcFailure;

std::shared_ptr<LinuxHwmonSMC> laptop() { return std::make_shared<LinuxHwmonSMC>(test::fixture("hwmon/laptop")); }

TEST(LinuxHwmonSMCTest, SensorsBecomeKeysInDeviceAndInputOrder) {
  auto hwmon = laptop();
  SMC smc(hwmon);
  EXPECT_EQ(hwmon->keys(), (std::vector<std::string>{"#KEY", "TB0T", "Tp00", "Tp01", "Tp02", "Tp03", "TH00", "TH01",
                                                     "TH02", "F0Ac", "F0Mx", "F1Ac", "Tg00", "Tg01", "F2Ac", "F2Mx"}));
  const auto sensors = hwmon->sensors();
  // "#KEY" counts as a key but has no sensor, so 16 keys go with 15 sensors and sensors[i] stands
  // behind keys()[i + 1]: sensors[4] is "Tp03", sensors[12] is "Tg01".
  ASSERT_EQ(sensors.size(), 15u);
  EXPECT_EQ(sensors[1].label, "coretemp/Package id 0");
  EXPECT_EQ(sensors[4].label, "coretemp/Core 8");  // temp10 after temp3
  EXPECT_EQ(sensors[12].label, "amdgpu/junction");
}

TEST(LinuxHwmonSMCTest, ValuesAreFloatsInCelsiusAndRpm) {
  SMC smc(laptop());
  struct Row {
    const char* key;
    double value;
  };
  // A stopped fan is a valid reading: "F1Ac" must give 0, not fail.
  for (const Row& row : {Row{"TB0T", 31.5}, Row{"Tp00", 62.0}, Row{"Tp03", 57.0}, Row{"TH00", 41.5}, Row{"TH01", 39.75},
                         Row{"F0Ac", 2100}, Row{"F0Mx", 5500}, Row{"F1Ac", 0}, Row{"Tg01", 55.0}, Row{"F2Mx", 3300}}) {
    EXPECT_EQ(smc.readKeyInfo(row.key), (SMCKeyInfo{4, "flt "})) << row.key;
    EXPECT_EQ(decodeSensorValue(smc.read(row.key, 4)), row.value) << row.key;
  }
  EXPECT_EQ(decodeKeyCount(smc.read("#KEY")), 16u);
  EXPECT_EQ(smc.keyAtIndex(2), "Tp00");
}

TEST(LinuxHwmonSMCTest, UnreadableSensorsAndMissingKeysFail) {
  SMC smc(laptop());
  // "TH02" stays in the key list although its file is empty, so the read fails with 0x85, apart
  // from the 0x84 of a key that does not exist.
  EXPECT_EQ(smcFailure([&] { smc.read("TH02", 4); }), SMCError::smc("TH02", 0x85));  // empty file
  EXPECT_TRUE(smcFailure([&] { smc.read("F1Mx", 4); })->isKeyNotFound());            // fan without a maximum
  for (const char* key : {"CHTE", "CH0B", "CH0C", "CHIE", "ACLC"}) {
    EXPECT_EQ(smcFailure([&] { smc.readKeyInfo(key); }), SMCError::smc(key, 0x84));
    EXPECT_EQ(smcFailure([&] { smc.writeBytes(key, Bytes{0}); }), SMCError::smc(key, 0x84));
  }
}

TEST(LinuxHwmonSMCTest, PluggedKeyHandlersAnswerBesideTheSensors) {
  auto hwmon = laptop();
  auto chte = std::make_shared<StoredKey>("ui32", Bytes{0, 0, 0, 0}, /*writable=*/true);
  hwmon->setKeyHandler("CHTE", chte);
  SMC smc(hwmon);
  EXPECT_EQ(smc.readKeyInfo("CHTE"), (SMCKeyInfo{4, "ui32"}));
  smc.writeBytes("CHTE", Bytes{1, 0, 0, 0});
  EXPECT_EQ(smc.read("CHTE"), (Bytes{1, 0, 0, 0}));
  const auto keys = hwmon->keys();
  EXPECT_NE(std::find(keys.begin(), keys.end(), "CHTE"), keys.end());
}

// Sensor files that are not what they seem: each is an unreadable key, answered at once and without
// reading more than a line's worth.
TEST(LinuxHwmonSMCTest, SensorsThatAreNotSmallRegularFilesAreUnreadable) {
  test::TempDir root;
  const auto dir = root / "class/hwmon/hwmon0";
  test::writeFile(dir / "name", "k10temp\n");
  // /dev/zero never ends, so a reader that waits for a line end or the end of the file would not
  // return.
  std::filesystem::create_symlink("/dev/zero", dir / "temp1_input");
  // Opening a FIFO to read blocks until a writer comes, and none does here, so a plain open would
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "temp2_input").c_str(), 0600), 0);
  test::writeFile(dir / "temp3_input", std::string(100000, '1'));
  test::writeFile(dir / "temp4_input", "48000\n");
  ASSERT_EQ(::mkfifo((dir / "temp4_label").c_str(), 0600), 0);
  test::writeFile(root / "class/hwmon/hwmon1/temp1_input", "40000\n");
  ASSERT_EQ(::mkfifo((root / "class/hwmon/hwmon1/name").c_str(), 0600), 0);

  auto hwmon = std::make_shared<LinuxHwmonSMC>(root.path());
  SMC smc(hwmon);
  for (const char* key : {"Tp00", "Tp01", "Tp02"})
    EXPECT_EQ(smcFailure([&] { smc.read(key, 4); }), SMCError::smc(key, 0x85)) << key;
  EXPECT_EQ(decodeSensorValue(smc.read("Tp03", 4)), 48.0);
  // The label file is a FIFO too, so the label falls back to the input's file name while the
  // reading itself still works.
  EXPECT_EQ(hwmon->sensors()[3].label, "k10temp/temp4_input");
  EXPECT_EQ(hwmon->sensors().size(), 4u);  // a device without a readable name is no known component
}

TEST(LinuxHwmonSMCTest, ChangedValuesAreReadAtEachReadAndAMissingTreeIsNoController) {
  test::TempDir root;
  test::writeFile(root / "class/hwmon/hwmon0/name", "k10temp\n");
  test::writeFile(root / "class/hwmon/hwmon0/temp1_input", "50000\n");
  SMC smc(std::make_shared<LinuxHwmonSMC>(root.path()));
  EXPECT_EQ(decodeSensorValue(smc.read("Tp00", 4)), 50.0);
  // The connection stays open across the change, so the new value must come from the file at the
  // next read: 71250 / 1000 = 71.25.
  test::writeFile(root / "class/hwmon/hwmon0/temp1_input", "71250\n");
  EXPECT_EQ(decodeSensorValue(smc.read("Tp00", 4)), 71.25);

  // The SMC constructor is what throws; a LinuxHwmonSMC over a missing folder can be built, as
  // chargeOnly below shows.
  EXPECT_EQ(smcFailure([&] { SMC none(std::make_shared<LinuxHwmonSMC>(root / "nothing")); }),
            SMCError::open(kSmcNotFound));

  // A machine without sensors still opens when it has keys of its own to answer.
  auto chargeOnly = std::make_shared<LinuxHwmonSMC>(root / "nothing");
  chargeOnly->setKeyHandler("CHIE", std::make_shared<StoredKey>("hex_", Bytes{0}, true));
  SMC helper(chargeOnly);
  EXPECT_EQ(helper.read("CHIE"), Bytes{0});
  EXPECT_EQ(decodeKeyCount(helper.read("#KEY")), 2u);
}

}  // namespace
}  // namespace avrine::test_linux_hwmon_smc
