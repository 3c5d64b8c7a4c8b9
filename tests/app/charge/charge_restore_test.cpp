/*
 * Checks how the app describes what happens to charging once it lets go of the battery, and which
 * threshold files count as a limit the user had. Two tests walk tables: each row feeds a hardware
 * description or a set of file values to the code and compares the result, and the first table
 * also passes the computed result on to the text function. The texts are compared in full in most
 * places, so the fixture pins the locale before each test body runs.
 */
#include "app/charge/charge_restore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_charge_restore {
namespace {

using Kind = ChargeRestore::Kind;

class ChargeRestoreTest : public Texts {
 protected:
  void SetUp() override {
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
  }
};

// Hardware controlled through thresholds. An end or start left out stays empty, which stands for a
// value the app could not read, as opposed to a start of 0 that it did read.
ChargeHardware thresholds(bool ownLook, std::optional<int> end = std::nullopt, std::optional<int> start = std::nullopt) {
  ChargeHardware h;
  h.chargeVia = "thresholds";
  h.thresholdsSetElsewhere = ownLook;
  h.foundEnd = end;
  h.foundStart = start;
  return h;
}

// What the battery goes back to, and how that is said: the helper's word while it is enabled, the app's own
// look before, and the values only where the app read them itself.
TEST_F(ChargeRestoreTest, WhatTheBatteryGoesBackTo) {
  // Paired below with a helper that answers true, yet normal charging is expected: that answer
  // counts only for hardware driven through thresholds.
  ChargeHardware behaviour;
  behaviour.chargeVia = "charge_behaviour";
  struct Case {
    const char* name;
    ChargeHardware hardware;
    bool helperEnabled;
    // Three states: empty means no answer, which matters only while the helper is enabled.
    std::optional<bool> helperSays;
    ChargeRestore restore;
    std::string text;
  };
  const std::string normal = "the system charges normally, to 100%";
  // The same 95/45 hardware runs through four helper states: disabled gives 95/45, enabled but
  // silent gives thresholdsUnknown, false gives normal charging, and true gives 95/45 again.
  const Case cases[] = {
      {"a charge behaviour goes back to normal charging", behaviour, true, true, {}, normal},
      {"thresholds nobody had set", thresholds(false), false, std::nullopt, {}, normal},
      {"the user's 45/95, read by the app", thresholds(true, 95, 45), false, std::nullopt,
       {Kind::ownThresholds, 95, 45},
       "your own charge thresholds apply again (charging starts below 45% and stops at 95%)"},
      {"an end-only battery's 85", thresholds(true, 85), false, std::nullopt, {Kind::ownThresholds, 85, std::nullopt},
       "your own charge threshold applies again (charging stops at 85%)"},
      {"a start of 0 limits nothing", thresholds(true, 85, 0), false, std::nullopt, {Kind::ownThresholds, 85, 0},
       "your own charge threshold applies again (charging stops at 85%)"},
      {"the helper has not answered yet", thresholds(true, 95, 45), true, std::nullopt, {Kind::thresholdsUnknown},
       "the battery’s charge thresholds are as Avrine found them"},
      {"the helper found none", thresholds(true, 95, 45), true, false, {}, normal},
      {"the helper found some the app could not read", thresholds(false), true, true, {Kind::ownThresholds},
       "your laptop’s own charge thresholds apply again"},
      {"the helper found the ones the app read", thresholds(true, 95, 45), true, true, {Kind::ownThresholds, 95, 45},
       "your own charge thresholds apply again (charging starts below 45% and stops at 95%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto restore = chargeRestore(c.hardware, c.helperEnabled, c.helperSays);
    EXPECT_EQ(restore, c.restore);
    EXPECT_EQ(restoredChargingText(restore), c.text);
  }
  // Switched only after the loop, since the table's texts are English; SetUp puts en_US back for
  // the next test.
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(restoredChargingText({Kind::ownThresholds, 95, 45}),
            "Deine eigenen Ladeschwellen gelten wieder (das Laden beginnt unter 45\u00a0% und endet bei 95\u00a0%)");
}

TEST_F(ChargeRestoreTest, FoundThresholdsAreTakenOnlyWhenTheyHoldALimit) {
  struct Case {
    const char* name;
    std::map<std::string, int> files;
    // End comes before start, so the row with start 40 and stop 80 expects 80, 40.
    std::optional<int> end, start;
  };
  const Case cases[] = {
      {"end and start", {{"charge_control_end_threshold", 95}, {"charge_control_start_threshold", 45}}, 95, 45},
      {"the older names", {{"charge_start_threshold", 40}, {"charge_stop_threshold", 80}}, 80, 40},
      {"an end alone", {{"charge_control_end_threshold", 85}}, 85, std::nullopt},
      {"the kernel's 0 and 100", {{"charge_control_end_threshold", 100}, {"charge_control_start_threshold", 0}},
       std::nullopt, std::nullopt},
      {"no end", {{"charge_control_start_threshold", 45}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, because takeFoundThresholds fills it in place and values from an earlier
    // row could otherwise remain.
    ChargeHardware h;
    takeFoundThresholds(h, c.files);
    EXPECT_EQ(h.foundEnd, c.end);
    EXPECT_EQ(h.foundStart, c.start);
  }
}

// No control: the simulated battery is named as such, with why it is shown; a real one blames its driver.
TEST_F(ChargeRestoreTest, WhyThereIsNoChargeControl) {
  EXPECT_EQ(noChargeControlText(true),
            "Avrine couldn’t read a battery on this machine, so it shows a simulated one. A simulated battery has no "
            "charging to limit.");
  // Only the opening words are pinned here, so the rest of the sentence may change without failing
  // this test.
  EXPECT_THAT(noChargeControlText(false), ::testing::StartsWith("The battery’s driver doesn’t let Linux limit"));
}

}  // namespace
}  // namespace avrine::test_charge_restore
