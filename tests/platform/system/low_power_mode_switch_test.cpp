/*
 * Checks which switch Low Power Mode would use on a machine made of fake files. Each case gets a
 * fresh temporary folder, points the settings at two paths in it, creates just the files that case
 * has, and compares the returned target with the expected one. A path left without a file stands
 * for a machine that lacks that switch.
 */
#include "platform/system/low_power_mode_switch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace avrine::test_low_power_mode_switch {
namespace {

// Where switching Low Power Mode on leads, for the texts that tell the user: the same choice set() makes.
TEST(LowPowerModeSwitchTest, TheTargetIsTheToolElseTheFirmwaresProfile) {
  using Target = LowPowerModeSwitch::Target;
  struct Case {
    const char* name;
    bool tool;
    std::optional<std::string> choices;  // none: no platform profile
    std::optional<Target> target;
  } cases[] = {
      {"power-profiles-daemon's tool first", true, "low-power balanced performance",
       Target{"powerprofilesctl", "power-saver"}},
      {"the firmware's low-power", false, "low-power balanced performance", Target{"platform_profile", "low-power"}},
      {"quiet where the firmware has no low-power", false, "quiet balanced performance",
       Target{"platform_profile", "quiet"}},
      {"nothing to switch", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    LowPowerModeSwitch::Settings settings;
    settings.powerProfilesCtl = dir / "powerprofilesctl";
    settings.platformProfile = dir / "platform_profile";
    if (c.tool) {
      std::ofstream(settings.powerProfilesCtl) << "#!/bin/sh\n";
      std::filesystem::permissions(settings.powerProfilesCtl, std::filesystem::perms::owner_all);
    }
    if (c.choices) {
      std::ofstream(settings.platformProfile) << "balanced\n";
      // The settings given here name only the profile file; the choices are written beside it, in
      // the same folder, and decide between low-power and quiet.
      std::ofstream(dir / "platform_profile_choices") << *c.choices << "\n";
    }
    EXPECT_EQ(LowPowerModeSwitch::lowPowerTarget(settings), c.target) << c.name;
  }
}

}  // namespace
}  // namespace avrine::test_low_power_mode_switch
