/*
 * Drives the simulated controller SimSMC through an SMC and checks sizes, types, error codes and
 * the order of keys. Reads and writes go to a key table that tests edit to make machine variants.
 * Values of writable keys live in memory, or in a JSON state file when a path is given, which is
 * how two simulators come to share them; grouped writes wait in the simulator until endWrites
 * stores them. Faults can be injected at opening, for calls, for one key or for one index.
 */
#include "platform/smc/sim_smc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shared/smc/smc.h"
#include "shared/smc/smc_values.h"
#include "tests/platform/smc/smc_test_support.h"
#include "tests/support/test_support.h"

namespace avrine::test_sim_smc {
namespace {

using test::Bytes;

using test::smcFailure;

TEST(SimSMCTest, StandardTableAnswersKeyInformationReadsAndEnumeration) {
  auto sim = std::make_shared<SimSMC>();
  SMC smc(sim);

  EXPECT_EQ(smc.readKeyInfo("Tp00"), (SMCKeyInfo{4, "flt "}));
  EXPECT_EQ(smc.readKeyInfo("CHTE"), (SMCKeyInfo{4, "ui32"}));
  EXPECT_EQ(smc.readKeyInfo("CH0B"), (SMCKeyInfo{1, "hex_"}));
  EXPECT_EQ(smc.readKeyInfo("CHIE"), (SMCKeyInfo{1, "hex_"}));
  EXPECT_EQ(smc.readKeyInfo("ACLC"), (SMCKeyInfo{1, "ui8 "}));
  EXPECT_EQ(decodeSensorValue(smc.read("F0Mx", 4)), 5800.0);
  EXPECT_EQ(smc.read("CHTE"), (Bytes{0, 0, 0, 0}));

  // "#KEY" counts every key; walking the indexes gives the table in order, "#KEY" first.
  const auto count = decodeKeyCount(smc.read("#KEY"));
  const auto keys = sim->keys();
  // An empty count fails this comparison too, so the loop may dereference count and index keys
  // with it. An EXPECT would go on into the loop.
  ASSERT_EQ(count, keys.size());
  for (std::uint32_t i = 0; i < *count; ++i) EXPECT_EQ(smc.keyAtIndex(i), keys[i]);
  // The index equal to the count is one past the last key; the error names the index as "#n" where
  // other errors name the key.
  EXPECT_EQ(smcFailure([&] { smc.keyAtIndex(*count); }), SMCError::smc("#" + std::to_string(*count), 0xb8));
}

TEST(SimSMCTest, AbsentKeysAndWrongSizesAnswerAsTheControllerDoes) {
  auto sim = std::make_shared<SimSMC>();
  SMC smc(sim);

  const auto absent = smcFailure([&] { smc.read("TC9Z"); });
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->isKeyNotFound());
  EXPECT_EQ(absent->description(), "TC9Z: key not present on this system");
  EXPECT_EQ(smcFailure([&] { smc.readKeyInfo("TC9Z"); }), SMCError::smc("TC9Z", 0x84));
  EXPECT_EQ(smcFailure([&] { smc.writeBytes("TC9Z", Bytes{0}); }), SMCError::smc("TC9Z", 0x84));

  // A write whose size is not the key's is refused and changes nothing.
  EXPECT_EQ(smcFailure([&] { smc.writeBytes("CHTE", Bytes{1}); }), SMCError::smc("CHTE", 0x87));
  EXPECT_EQ(smc.read("CHTE"), (Bytes{0, 0, 0, 0}));
  // Sensors are read-only.
  EXPECT_EQ(smcFailure([&] { smc.writeBytes("Tp00", encodeFlt(1.0f)); }), SMCError::smc("Tp00", 0x86));
  // A size-0 read returns nothing; a 2-byte read of a 4-byte key returns its first two bytes.
  EXPECT_TRUE(smc.read("F0Ac", 0).empty());
  const Bytes fan = encodeFlt(1850.0f);
  EXPECT_EQ(smc.read("F0Ac", 2), Bytes(fan.begin(), fan.begin() + 2));
}

TEST(SimSMCTest, MachineVariantsAreBuiltByEditingTheTable) {
  auto sim = std::make_shared<SimSMC>();
  sim->removeKey("CHTE");
  sim->setWritableKey("CH0B", "ui8 ", {0});
  sim->setKey("RPlt", "ch8*", Bytes(40, 'x'));
  SMC smc(sim);
  EXPECT_TRUE(smcFailure([&] { smc.readKeyInfo("CHTE"); })->isKeyNotFound());
  EXPECT_EQ(smc.readKeyInfo("CH0B"), (SMCKeyInfo{1, "ui8 "}));
  // One answer carries at most 32 bytes, so the 40 stored ones come back cut.
  EXPECT_EQ(smc.read("RPlt").size(), 32u);

  auto empty = std::make_shared<SimSMC>(SimSMC::Table::empty);
  SMC bare(empty);
  EXPECT_EQ(decodeKeyCount(bare.read("#KEY")), 1u);
}

TEST(SimSMCTest, WritableKeysLiveInTheSharedStateFile) {
  test::TempDir dir;
  const auto path = dir / "state.json";
  SimStateFile state(path);
  // The two simulators share nothing but the path, so what one writes can reach the other only
  // through the file.
  auto helperSide = std::make_shared<SimSMC>(path);
  auto appSide = std::make_shared<SimSMC>(path);  // another process on the same file
  SMC helper(helperSide);
  SMC app(appSide);

  EXPECT_FALSE(state.chargeInhibited());
  helper.writeBytes("CHTE", Bytes{0x01, 0x00, 0x00, 0x00});
  EXPECT_TRUE(state.chargeInhibited());
  EXPECT_EQ(state.read()["smc"]["CHTE"], "01000000");
  EXPECT_EQ(app.read("CHTE"), (Bytes{0x01, 0x00, 0x00, 0x00}));

  helper.writeBytes("CHIE", Bytes{0x08});
  EXPECT_TRUE(state.adapterOff());
  helper.writeBytes("CHIE", Bytes{0x00});
  EXPECT_FALSE(state.adapterOff());

  // Either key alone is enough to inhibit charging, so clearing "CHTE" must not clear the state
  // while "CH0B" is 0x02.
  helper.writeBytes("CH0B", Bytes{0x02});
  helper.writeBytes("CHTE", Bytes{0x00, 0x00, 0x00, 0x00});
  EXPECT_TRUE(state.chargeInhibited());  // CH0B still holds

  // What others write to the file is what the keys read; a malformed entry reads as the default.
  state.update([](nlohmann::json& s) {
    s["smc"]["ACLC"] = "03";
    s["smc"]["CH0C"] = "zz";
    s["battery"] = {{"kept", true}};
  });
  EXPECT_EQ(app.read("ACLC"), Bytes{0x03});
  EXPECT_EQ(app.read("CH0C"), Bytes{0x00});
  // This write follows a change made outside the helper, so it has to start from the file as it is
  // now; starting from what the helper last stored would lose "battery".
  helper.writeBytes("CH0C", Bytes{0x02});
  EXPECT_EQ(state.read()["battery"]["kept"], true);  // a write leaves the rest of the file alone
}

// Between beginWrites and endWrites the writes wait: reads see them, the file does not, and the end
// stores them all in one change of the file.
TEST(SimSMCTest, GroupedWritesChangeTheStateFileOnce) {
  test::TempDir dir;
  const auto path = dir / "state.json";
  auto sim = std::make_shared<SimSMC>(path);
  SMC smc(sim);
  // This write outside a group creates the file, so there is an inode to compare with and a stored
  // value that the group must leave in place.
  smc.writeBytes("ACLC", Bytes{0x03});
  // A store puts a new file in place of the old one, so a changed inode shows that one happened; 0
  // means there is no file.
  const auto inode = [&]() -> ino_t {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode();

  sim->beginWrites();
  smc.writeBytes("CH0B", Bytes{0x02});
  smc.writeBytes("CH0C", Bytes{0x02});
  smc.writeBytes("CHIE", Bytes{0x08});
  EXPECT_EQ(smc.read("CH0B"), Bytes{0x02});
  EXPECT_EQ(smc.read("ACLC"), Bytes{0x03});
  EXPECT_EQ(inode(), before);
  EXPECT_FALSE(SimStateFile(path).chargeInhibited());
  EXPECT_TRUE(sim->endWrites());

  const auto state = SimStateFile(path).read();
  EXPECT_EQ(state["smc"], (nlohmann::json{{"ACLC", "03"}, {"CH0B", "02"}, {"CH0C", "02"}, {"CHIE", "08"}}));
  EXPECT_NE(inode(), before);
  EXPECT_TRUE(sim->endWrites());  // nothing waits: nothing written
  EXPECT_EQ(SimStateFile(path).read(), state);

  // A folder that cannot be written fails the end, and what waited is dropped.
  auto lost = std::make_shared<SimSMC>(dir / "missing-parent-is-a-file/state.json");
  // With a regular file where the parent folder would be, the store fails even for root, whom
  // permission bits would not stop.
  test::writeFile(dir / "missing-parent-is-a-file", "");
  SMC nowhere(lost);
  lost->beginWrites();
  nowhere.writeBytes("CHIE", Bytes{0x08});
  EXPECT_FALSE(lost->endWrites());
  EXPECT_EQ(nowhere.read("CHIE"), Bytes{0x00});
}

TEST(SimSMCTest, WritableKeysWithoutAStateFileLiveInMemory) {
  auto a = std::make_shared<SimSMC>();
  auto b = std::make_shared<SimSMC>();
  SMC first(a), second(b);
  first.writeBytes("CHIE", Bytes{0x08});
  EXPECT_EQ(first.read("CHIE"), Bytes{0x08});
  EXPECT_EQ(second.read("CHIE"), Bytes{0x00});
}

TEST(SimSMCTest, InjectedFaults) {
  auto sim = std::make_shared<SimSMC>();

  sim->failOpen(kSmcNotFound);
  EXPECT_EQ(smcFailure([&] { SMC smc(sim); }), SMCError::open(kSmcNotFound));
  sim->failOpen(std::nullopt);

  SMC smc(sim);
  sim->failCalls(kSmcNotPrivileged);
  // A failed call is reported as SMCError::call without a key, unlike the codes below, which
  // belong to a key or an index.
  EXPECT_EQ(smcFailure([&] { smc.read("Tp00", 4); }), SMCError::call(kSmcNotPrivileged));
  sim->failCalls(std::nullopt);

  sim->failKey("Tp00", 0x85);
  EXPECT_EQ(smcFailure([&] { smc.read("Tp00", 4); }), SMCError::smc("Tp00", 0x85));
  EXPECT_EQ(smcFailure([&] { smc.readKeyInfo("Tp00"); }), SMCError::smc("Tp00", 0x85));
  sim->failKey("Tp00", std::nullopt);
  EXPECT_NO_THROW(smc.read("Tp00", 4));

  sim->failIndex(3, 0x85);
  EXPECT_EQ(smcFailure([&] { smc.keyAtIndex(3); }), SMCError::smc("#3", 0x85));
  EXPECT_NO_THROW(smc.keyAtIndex(4));

  // NaN is stored as a float like any other value; it is the decoding that turns it into no value.
  sim->setFloat("Tp01", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(decodeSensorValue(smc.read("Tp01", 4)), std::nullopt);
}

TEST(SimSMCTest, CallsNeedAnOpenConnection) {
  auto sim = std::make_shared<SimSMC>();
  SMCCallBlock in{}, out{};
  EXPECT_EQ(sim->call(kSMCStructSelector, in, out), kSmcNotOpen);
  { SMC smc(sim); }
  // The SMC in the braces opened the simulator when built and closed it when destroyed, so calls
  // fail as they did before the first opening.
  EXPECT_FALSE(sim->isOpen());
  EXPECT_EQ(sim->call(kSMCStructSelector, in, out), kSmcNotOpen);
}

}  // namespace
}  // namespace avrine::test_sim_smc
