/*
 * Checks how a charge controller turns requests to hold, allow or restore charging into key
 * writes, and how it reports the outcome. A test shapes the keys of a simulated controller, calls
 * the control object, then compares a result made of a success flag, the values read back as hex
 * text, and an optional error. The simulated controller is shared with the code under test, so a
 * key removed or made to fail halfway through a test affects the next call. Success depends on
 * what reads back, not just on the write being accepted.
 */
#include "helper/charge_control.h"

#include <gtest/gtest.h>

#include "platform/smc/sim_smc.h"

namespace avrine::test_charge_control {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A simulated controller whose charge, adapter and light keys the test sets up as each case needs.
class ChargeControlTest : public ::testing::Test {
 protected:
  ChargeControlTest() {
    // Starts from a controller without these keys, whatever SimSMC begins with, so a key exists in
    // a test only once the test adds it. The restore test without charge keys depends on this.
    for (const char* key : {"CHTE", "CH0B", "CH0C", "CHIE", "ACLC"}) sim->removeKey(key);
  }
  // A machine with a four-byte CHTE (and the older pair beside it), CHIE and ACLC.
  void chteMachine(Bytes chte = {0, 0, 0, 0}, Bytes ch0b = {0}, Bytes ch0c = {0}, Bytes chie = {0}, Bytes aclc = {0}) {
    sim->setWritableKey("CHTE", "ui32", chte);
    pairMachine(ch0b, ch0c, chie, aclc);
  }
  void pairMachine(Bytes ch0b = {0}, Bytes ch0c = {0}, Bytes chie = {0}, Bytes aclc = {0}) {
    sim->setWritableKey("CH0B", "hex_", ch0b);
    sim->setWritableKey("CH0C", "hex_", ch0c);
    sim->setWritableKey("CHIE", "hex_", chie);
    sim->setWritableKey("ACLC", "ui8 ", aclc);
  }
  // Reads through SMC rather than ChargeControl, so a test can check the stored bytes
  // independently of the reported result.
  Bytes value(const char* key) { return smc.read(key); }

  // The declaration order matters: members are built from top to bottom, smc needs sim, and
  // control needs smc.
  std::shared_ptr<SimSMC> sim = std::make_shared<SimSMC>();
  SMC smc{sim};
  ChargeControl control{smc};
};

TEST_F(ChargeControlTest, ChargeKeysAreChteOnlyWhenItIsFourBytes) {
  // Each entry is the key, the bytes that hold charging, then the bytes that allow it.
  const std::vector<ChargeKey> pair{{"CH0B", {0x02}, {0x00}}, {"CH0C", {0x02}, {0x00}}};
  pairMachine();
  EXPECT_EQ(control.chargeKeys(), pair);
  // A CHTE that is present but two bytes long counts the same as a missing one, so the pair is
  // still chosen.
  sim->setWritableKey("CHTE", "ui16", {0, 0});
  EXPECT_EQ(control.chargeKeys(), pair);
  sim->setWritableKey("CHTE", "ui32", {0, 0, 0, 0});
  EXPECT_EQ(control.chargeKeys(), (std::vector<ChargeKey>{{"CHTE", {1, 0, 0, 0}, {0, 0, 0, 0}}}));
}

TEST_F(ChargeControlTest, HoldingBackOnAChteMachineWritesChteAlone) {
  // The pair begins at its own hold value and must keep it. That the result text names CHTE alone
  // is what shows the pair took no part in the write.
  chteMachine({0, 0, 0, 0}, {0x02}, {0x02});
  EXPECT_EQ(control.setCharging(false), (ControlResult{true, "CHTE=01000000", std::nullopt}));
  EXPECT_EQ(value("CHTE"), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(value("CH0B"), Bytes{0x02});
}

TEST_F(ChargeControlTest, AllowingOnAChteMachineClearsAHoldLeftInThePair) {
  // CH0B is held at 02 while CH0C is already 00, so the expected text gains CH0B=00 but no CH0C
  // entry.
  chteMachine({1, 0, 0, 0}, {0x02}, {0x00});
  EXPECT_EQ(control.setCharging(true), (ControlResult{true, "CHTE=00000000 CH0B=00", std::nullopt}));
  EXPECT_EQ(value("CH0B"), Bytes{0x00});

  // An unreadable CH0C is left alone without an error.
  sim->setWritableKey("CH0B", "hex_", {0x02});
  sim->failKey("CH0C", 0x85);
  EXPECT_EQ(control.setCharging(true), (ControlResult{true, "CHTE=00000000 CH0B=00", std::nullopt}));
}

TEST_F(ChargeControlTest, APairMachineHoldsAndAllowsWithBothKeys) {
  pairMachine();
  EXPECT_EQ(control.setCharging(false), (ControlResult{true, "CH0B=02 CH0C=02", std::nullopt}));
  EXPECT_TRUE(control.isEngaged());
  EXPECT_EQ(control.setCharging(true), (ControlResult{true, "CH0B=00 CH0C=00", std::nullopt}));
  EXPECT_FALSE(control.isEngaged());
}

TEST_F(ChargeControlTest, WritesOffTheAllowlistOrOfTheWrongSizeAreRefusedButStillReadBack) {
  chteMachine();
  // Replaces the four-byte key from chteMachine, so the four-byte value below, which is allowed,
  // fails on its size instead.
  sim->setWritableKey("CHTE", "ui16", {0, 0});  // a CHTE of another size
  struct Case {
    const char* name;
    SMCWrite write;
    ControlResult expected;
  };
  // An error joins the write's problem and the read back's problem with "; ". For CHIE=04, the
  // refusal comes first, then the mismatch between the 00 still stored and the 04 wanted. A key
  // that cannot be read leaves the read back text empty and adds its read error instead, which is
  // why the ACLC message appears twice.
  const Case cases[] = {
      {"value off the list",
       {"CHIE", {0x04}},
       {false, "CHIE=00", "CHIE=04 is not on the write allowlist; CHIE read back 00, wanted 04"}},
      {"key off the list",
       {"BCLM", {0x50}},
       {false, "", "BCLM=50 is not on the write allowlist; BCLM: key not present on this system"}},
      {"size differs",
       {"CHTE", {1, 0, 0, 0}},
       {false, "CHTE=0000", "CHTE: key is 2 bytes, value is 4; CHTE read back 0000, wanted 01000000"}},
      {"key missing",
       {"ACLC", {0x01}},
       {false, "", "ACLC: key not present on this system; ACLC: key not present on this system"}},
  };
  sim->removeKey("ACLC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(control.apply({c.write}), c.expected);
  }
  EXPECT_EQ(value("CHIE"), Bytes{0x00});
  EXPECT_EQ(value("CHTE"), (Bytes{0, 0}));
}

TEST_F(ChargeControlTest, AValueThatDoesNotStickIsAProblem) {
  chteMachine();
  // CHTE takes the write but keeps holding.
  sim->setHandler("CHTE", std::make_shared<FunctionKey>(
                              "ui32", 4,
                              [] {
                                // Reads give the hold value whatever was written, while the write
                                // handler returns 0 for success, so only the read back can reveal
                                // the problem.
                                return SMCKeyHandler::Value{0, {1, 0, 0, 0}};
                              },
                              [](std::span<const std::uint8_t>) { return std::uint8_t{0}; }));
  EXPECT_EQ(control.setCharging(true),
            (ControlResult{false, "CHTE=01000000", "CHTE read back 01000000, wanted 00000000"}));
}

TEST_F(ChargeControlTest, AFailedWriteAndAFailedReadAreBothReportedAndTheOthersGoOn) {
  pairMachine();
  // The failure hits both the write and the read of CH0B, hence the doubled message and its
  // absence from the read back text. CH0C must still be written, since one bad key may not stop
  // the rest.
  sim->failKey("CH0B", 0x86);
  const auto r = control.setCharging(false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.readBack, "CH0C=02");
  EXPECT_EQ(r.error, "CH0B: SMC result 0x86; CH0B: SMC result 0x86");
}

TEST_F(ChargeControlTest, RestoringTheDefaults) {
  // Every key starts away from its default, so a step that a restore skipped would show up in the
  // result or in the checks below.
  chteMachine({1, 0, 0, 0}, {0x02}, {0x02}, {0x08}, {0x04});
  EXPECT_EQ(control.restoreDefaults(), (ControlResult{true, "CHTE=00000000 CH0B=00 CH0C=00 CHIE=00", std::nullopt}));
  EXPECT_EQ(value("ACLC"), Bytes{0x00});  // reset, but not part of the result
  EXPECT_FALSE(control.isEngaged());
}

TEST_F(ChargeControlTest, TheLightNeverChangesTheOutcomeOfARestore) {
  chteMachine({1, 0, 0, 0});
  // A missing light key and, further down, one that refuses writes must both leave the restore
  // successful, with no ACLC error in the result.
  sim->removeKey("ACLC");
  EXPECT_TRUE(control.restoreDefaults().ok);
  sim->setKey("ACLC", "ui8 ", {0x03});  // present but refuses writes
  EXPECT_EQ(control.restoreDefaults(), (ControlResult{true, "CHTE=00000000 CHIE=00", std::nullopt}));
}

TEST_F(ChargeControlTest, RestoringOnAMachineWithoutChargeKeysFailsWithTheChargeStepsError) {
  // With neither CHTE nor the pair present, the charge step falls back to the pair and fails. Both
  // write errors come before both read errors, which gives four messages, yet the adapter step
  // still runs and brings CHIE from 08 to 00.
  sim->setWritableKey("CHIE", "hex_", {0x08});
  const auto r = control.restoreDefaults();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.readBack, "CHIE=00");
  EXPECT_EQ(r.error,
            "CH0B: key not present on this system; CH0C: key not present on this system; "
            "CH0B: key not present on this system; CH0C: key not present on this system");
  // The adapter step alone failing is reported too.
  chteMachine({1, 0, 0, 0});
  // A CHIE that is present but fails makes the restore fail, unlike a CHIE that is missing, which
  // the next test accepts.
  sim->failKey("CHIE", 0x86);
  EXPECT_EQ(control.restoreDefaults(),
            (ControlResult{false, "CHTE=00000000", "CHIE: SMC result 0x86; CHIE: SMC result 0x86"}));
}

// A battery whose driver holds charging but cannot discharge while plugged in has no adapter key: a restore
// gives charging back and succeeds, instead of failing at every watchdog retry.
TEST_F(ChargeControlTest, RestoringWithoutAnAdapterKeyGivesChargingBack) {
  chteMachine({1, 0, 0, 0});
  sim->removeKey("CHIE");
  EXPECT_EQ(control.restoreDefaults(), (ControlResult{true, "CHTE=00000000", std::nullopt}));
}

TEST_F(ChargeControlTest, EngagedMeansAChargeHoldOrTheAdapterOffButNotTheLight) {
  struct Case {
    const char* name;
    Bytes chte, ch0b, ch0c, chie, aclc;
    bool engaged;
  };
  const Case cases[] = {
      {"nothing", {0, 0, 0, 0}, {0}, {0}, {0}, {0}, false},
      {"only CHIE", {0, 0, 0, 0}, {0}, {0}, {0x08}, {0}, true},
      {"only the light", {0, 0, 0, 0}, {0}, {0}, {0}, {0x04}, false},
      {"only CH0C", {0, 0, 0, 0}, {0}, {0x02}, {0}, {0}, true},
      {"CHTE", {1, 0, 0, 0}, {0}, {0}, {0}, {0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets all five keys again for each case, so nothing engaged in one case carries over to the
    // next.
    chteMachine(c.chte, c.ch0b, c.ch0c, c.chie, c.aclc);
    EXPECT_EQ(control.isEngaged(), c.engaged);
  }
  // Unreadable keys are passed over.
  chteMachine({1, 0, 0, 0}, {0}, {0}, {0x08});
  // CHTE holds but can no longer be read, so the answer has to come from CHIE=08; an early exit at
  // the first failed read would return false.
  sim->failKey("CHTE", 0x85);
  EXPECT_TRUE(control.isEngaged());
}

TEST_F(ChargeControlTest, TheStateReadLeavesOutKeysThatDoNotRead) {
  chteMachine({1, 0, 0, 0}, {0}, {0x02}, {0x08}, {0x03});
  EXPECT_EQ(control.readState(),
            (std::map<std::string, std::string>{
                {"CHTE", "01000000"}, {"CH0B", "00"}, {"CH0C", "02"}, {"CHIE", "08"}, {"ACLC", "03"}}));
  // One key is missing and the other fails to read; both are dropped from the map rather than
  // given an empty value.
  sim->removeKey("ACLC");
  sim->failKey("CH0B", 0x85);
  EXPECT_EQ(control.readState(),
            (std::map<std::string, std::string>{{"CHTE", "01000000"}, {"CH0C", "02"}, {"CHIE", "08"}}));
}

TEST(HexString, TwoLowercaseDigitsPerByte) {
  EXPECT_EQ(hexString(Bytes{}), "");
  // The 0a and 00 bytes check that leading zeros are kept; without padding the text would be
  // "aff0".
  EXPECT_EQ(hexString(Bytes{0x0a, 0xff, 0x00}), "0aff00");
}

}  // namespace
}  // namespace avrine::test_charge_control
