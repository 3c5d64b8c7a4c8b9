/*
 * Checks the explanatory text of the quit alert, which is one fixed sentence followed, with charge
 * control on, by a sentence chosen from what charging returns to. Each case passes a ChargeRestore
 * straight to quitInformativeText, and the locale set beforehand decides the language.
 */
#include "app/ui/menubar/shell/confirm_quit.h"

#include <gtest/gtest.h>

#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_confirm_quit {
namespace {

using K = ChargeRestore::Kind;

class ConfirmQuitTest : public Texts {
 protected:
  void SetUp() override {
    Texts::SetUp();
    // The expected texts are English, so the locale is fixed after the base class has done its own
    // set-up.
    L10n::setCurrentLocale("en_US");
  }
};

// The quit alert says what the battery goes back to as Avrine quits: the user's own thresholds where it had
// them, not charging to 100%; with charge control off nothing changes.
TEST_F(ConfirmQuitTest, TheAlertSaysWhatChargingGoesBackTo) {
  struct Case {
    const char* name;
    bool chargeControlOn;
    ChargeRestore restore;
    std::string text;
  };
  const std::string stop = "The tray estimate and alerts stop until you open Avrine again.";
  // Thresholds are given with the stop first and the start second, so 95, 45 reads as starting
  // below 45% and stopping at 95%. The first case carries them too, to show that they are ignored
  // while charge control is off.
  const Case cases[] = {
      {"charge control off", false, {K::ownThresholds, 95, 45}, stop},
      {"normal charging", true, {}, stop + " Charging goes back at once: the system charges normally, to 100%."},
      {"the user's 45/95", true, {K::ownThresholds, 95, 45},
       stop + " Charging goes back at once: your own charge thresholds apply again (charging starts below 45% and "
              "stops at 95%)."},
      {"an end-only 85", true, {K::ownThresholds, 85, std::nullopt},
       stop + " Charging goes back at once: your own charge threshold applies again (charging stops at 85%)."},
      {"not known yet", true, {K::thresholdsUnknown},
       stop + " Charging goes back at once: the battery’s charge thresholds are as Avrine found them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quitInformativeText(c.chargeControlOn, c.restore), c.text);
  }
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(quitInformativeText(true, {}),
            "Die Schätzung im Infobereich und die Benachrichtigungen pausieren, bis du Avrine wieder öffnest. Das Laden "
            "wird sofort zurückgestellt: Das System lädt normal, bis 100\u00a0%.");
}

}  // namespace
}  // namespace avrine::test_confirm_quit
