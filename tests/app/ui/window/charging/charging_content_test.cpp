/*
 * Checks the functions that turn settings, helper status, controller status and hardware facts
 * into the sections, rows and sentences of the charging page. No app or helper runs here: tests
 * pass in plain values, mostly from tables of cases, and compare the result. What charging goes
 * back to is passed as a ChargeRestore to the status line, the footer, the consent note and the
 * limit note, so a change to its wording touches several tests. Texts follow the current locale,
 * which SetUp() sets to English; a test that switches to German does so as its last step.
 */
#include "app/ui/window/charging/charging_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_charging_content {
namespace {

using ChargingContent::Section;
using S = ChargeControlStatus;

class ChargingContentTest : public Texts {
 protected:
  // The base goes first, so that the locale set here is the one that stays.
  void SetUp() override {
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
  }

  // Keeps the list's order, so comparing the result also checks the order on the page.
  static std::vector<Section> ids(const std::vector<ChargingContent::SectionState>& list) {
    std::vector<Section> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
  }
  // Sections that are shown but dimmed. Hidden ones are not in the list at all and show up in
  // ids() instead.
  static std::vector<Section> disabled(const std::vector<ChargingContent::SectionState>& list) {
    std::vector<Section> out;
    for (const auto& s : list)
      if (!s.enabled) out.push_back(s.id);
    return out;
  }

  // Fills in the system's percentage and nothing else, the one value of a reading that the held
  // explanation is tested with.
  static Reading at(std::int64_t percent) {
    Reading r;
    r.osPercent = percent;
    return r;
  }
};

TEST_F(ChargingContentTest, SectionsFollowTheHelperTheSwitchAndTheMachine) {
  const std::vector<Section> all{Section::chargeControl, Section::limit,        Section::schedule, Section::calibration,
                                 Section::protection,    Section::lowPowerMode, Section::light};
  // Drops the last entry, so the charge light has to stay last in the list above.
  const std::vector<Section> noLight(all.begin(), all.end() - 1);
  struct Case {
    const char* name;
    ServiceStatus helper;
    bool enabled;
    bool light;
    // Until the helper is enabled, only the first section is shown, whatever the other two inputs
    // say. With charge control off, nothing disappears: schedule and calibration are dimmed, and
    // the rest can still be set.
    std::vector<Section> shown;
    std::vector<Section> disabled;
  } cases[] = {
      {"not registered", ServiceStatus::notRegistered, true, true, {Section::chargeControl}, {}},
      {"not found", ServiceStatus::notFound, true, true, {Section::chargeControl}, {}},
      {"awaiting approval", ServiceStatus::requiresApproval, true, true, {Section::chargeControl}, {}},
      {"enabled, control on", ServiceStatus::enabled, true, true, all, {}},
      {"enabled, control off: schedule and calibration dimmed",
       ServiceStatus::enabled,
       false,
       true,
       all,
       {Section::schedule, Section::calibration}},
      {"no charge light on this machine", ServiceStatus::enabled, true, false, noLight, {}},
  };
  for (const auto& c : cases) {
    // The fourth argument is left at its default, a battery that can be controlled. The loop
    // further down passes false and gets one section even with the helper enabled.
    const auto list = ChargingContent::sections(c.helper, c.enabled, c.light);
    EXPECT_EQ(ids(list), c.shown) << c.name;
    EXPECT_EQ(disabled(list), c.disabled) << c.name;
  }
  // A battery that cannot be controlled: whatever the helper, only the section that says so.
  for (const auto helper : {ServiceStatus::enabled, ServiceStatus::notRegistered})
    EXPECT_EQ(ids(ChargingContent::sections(helper, true, true, false)), std::vector<Section>{Section::chargeControl});
  const auto titled = ChargingContent::sections(ServiceStatus::enabled, true, true);
  std::vector<std::string> titles;
  for (const auto& s : titled) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Charge Control", "Limit", "Schedule", "Calibration", "Protection",
                                              "Power Saver", "Charge light"}));
}

TEST_F(ChargingContentTest, TheHelperRowByStatus) {
  using A = ChargingContent::HelperRow::Action;
  struct Case {
    const char* name;
    ServiceStatus status;
    std::optional<std::string> title;
    // Two different absences: no title means there is no row at all, no button means a row that
    // only informs.
    std::optional<std::string> button;
    A action;
  } cases[] = {
      {"enabled: the charge control rows instead", ServiceStatus::enabled, std::nullopt, std::nullopt, A::none},
      {"not registered", ServiceStatus::notRegistered, "Install the Avrine helper", "Install…", A::install},
      {"not found, like not registered", ServiceStatus::notFound, "Install the Avrine helper", "Install…", A::install},
      // The password prompt is up: there is no settings page to send anyone to.
      {"waiting for approval", ServiceStatus::requiresApproval, "Approve the Avrine helper", std::nullopt, A::none},
  };
  for (const auto& c : cases) {
    const auto row = ChargingContent::helperRow(c.status);
    // Presence is compared first and stops the test on a mismatch, because the checks below
    // dereference the row.
    ASSERT_EQ(row.has_value(), c.title.has_value()) << c.name;
    if (!row) continue;
    EXPECT_EQ(row->title, *c.title) << c.name;
    EXPECT_EQ(row->button, c.button) << c.name;
    EXPECT_EQ(row->action, c.action) << c.name;
    // The wording is checked further down; here a row just must not come without an explanation.
    EXPECT_FALSE(row->detail.empty()) << c.name;
  }
  EXPECT_EQ(ChargingContent::helperRow(ServiceStatus::requiresApproval)->detail,
            "Enter your password in the authentication dialog to install the helper. Avrine can control charging "
            "once you approve.");
  // From a build folder the row says where the helper goes and which app it will serve.
  const auto built = ChargingContent::helperRow(ServiceStatus::notRegistered,
                                                std::filesystem::path("/home/u/avrine/build/release/bin/avrine"));
  EXPECT_THAT(built->detail, ::testing::EndsWith(" From this build, Avrine installs its helper into "
                                                 "/usr/local/libexec/avrine with a systemd unit that serves only "
                                                 "/home/u/avrine/build/release/bin/avrine."));
  // The build's sentence starts exactly where the plain detail ends, so it is added after the full
  // text and replaces none of it.
  EXPECT_EQ(built->detail.find(" From this build"),
            ChargingContent::helperRow(ServiceStatus::notRegistered)->detail.size());

  // A battery whose driver offers neither thresholds nor a charge behaviour: said plainly, nothing to install.
  // The simulated battery, shown because no battery of this machine could be read, is named as such.
  for (const auto status : {ServiceStatus::notRegistered, ServiceStatus::enabled, ServiceStatus::requiresApproval}) {
    // False says the battery cannot be controlled, and that outranks the helper's status: even
    // enabled, which gives no row otherwise, gets one here.
    const auto row = ChargingContent::helperRow(status, std::nullopt, false);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->title, "Charge Control isn’t available on this laptop");
    EXPECT_THAT(row->detail, ::testing::StartsWith("The battery’s driver doesn’t let Linux limit"));
    EXPECT_EQ(row->button, std::nullopt);
    EXPECT_EQ(row->action, A::none);
    // The last argument changes the title and the explanation. There is still no button, as a
    // simulated battery has nothing to install for.
    const auto simulated = ChargingContent::helperRow(status, std::nullopt, false, true);
    ASSERT_TRUE(simulated.has_value());
    EXPECT_EQ(simulated->title, "Charge Control isn’t available with a simulated battery");
    EXPECT_EQ(simulated->detail,
              "Avrine couldn’t read a battery on this machine, so it shows a simulated one. A simulated battery has "
              "no charging to limit.");
    EXPECT_EQ(simulated->button, std::nullopt);
  }
  // What the helper gives back, and when: at once at a quit, only after its watchdog after a crash.
  EXPECT_THAT(ChargingContent::helperRow(ServiceStatus::notRegistered)->detail,
              ::testing::EndsWith("It accepts commands only from Avrine running under your account. It puts charging "
                                  "back as it found it as soon as Avrine quits, or within 10 minutes if Avrine "
                                  "crashes or stops responding."));
}

TEST_F(ChargingContentTest, StatusLineAndSwitch) {
  // Relies on charge control being on in default settings; the other copy is switched off by hand.
  ChargeSettings on;
  ChargeSettings off;
  off.enabled = false;
  struct Case {
    const char* name;
    // A reference, so both settings above have to outlive the table.
    const ChargeSettings& charge;
    bool consent;
    ChargeControlStatus status;
    // On needs the setting and the consent together. The first two cases each lack one of them and
    // read as off, even though the controller's status says charging or held.
    bool switchOn;
    std::string line;
  } cases[] = {
      {"switched on without consent", on, false, S::charging(80), false, "Off: the system charges normally, to 100%."},
      {"switched off with consent", off, true, S::held(80, 75), false, "Off: the system charges normally, to 100%."},
      {"on, the controller not yet acting", on, true, S::off(), true, "Starting…"},
      {"charging to the limit", on, true, S::charging(80), true, "Charging to 80%"},
      {"held", on, true, S::held(80, 75), true, "Charge limit 80% · charging resumes below 75%"},
      {"top up", on, true, S::topUp(std::nullopt), true, "Top Up to 100%"},
      {"calibrating", on, true, S::calibrating(CalibrationStep::hold), true,
       "Calibrating: holding at 100% for an hour"},
      {"paused by heat", on, true, S::heatPaused(38), true,
       "The battery is at 100\u00a0°F. Charging resumes when it cools."},
  };
  // In the heat case 38 °C is 38 × 9 / 5 + 32 = 100.4, shown as 100 °F because the locale is
  // en_US.
  for (const auto& c : cases) {
    EXPECT_EQ(ChargingContent::isChargeControlOn(c.charge, c.consent), c.switchOn) << c.name;
    EXPECT_EQ(ChargingContent::statusLine(c.charge, c.consent, c.status), c.line) << c.name;
  }
  // Switched off, the line says what the battery went back to: the user's own thresholds where it had them.
  using K = ChargeRestore::Kind;
  // What charging goes back to, and the line that says so when charge control is off.
  struct Back {
    ChargeRestore restore;
    std::string line;
  };
  // The numbers are the end threshold first, then the start. The wording gives as much as is
  // known: both, the end alone, or neither when the thresholds are the user's own but their values
  // are missing.
  for (const Back& b :
       {Back{{K::ownThresholds, 95, 45},
             "Off: your own charge thresholds apply again (charging starts below 45% and stops at 95%)."},
        Back{{K::ownThresholds, 85, std::nullopt}, "Off: your own charge threshold applies again (charging stops at 85%)."},
        Back{{K::ownThresholds}, "Off: your laptop’s own charge thresholds apply again."},
        Back{{K::thresholdsUnknown},
             "Off: the battery’s charge thresholds are as Avrine found them."}}) {
    EXPECT_EQ(ChargingContent::statusLine(off, true, S::off(), b.restore), b.line);
    // The same restore must not leak into the line while charge control is on, where the
    // controller's status decides.
    EXPECT_EQ(ChargingContent::statusLine(on, true, S::charging(80), b.restore), "Charging to 80%") << "on: the limit";
  }
  // Last in the test, since the English lines above depend on the locale too. German puts a
  // no-break space before the percent sign.
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(ChargingContent::statusLine(on, true, S::charging(80)), "Lädt bis 80\u00a0%");
  EXPECT_EQ(ChargingContent::statusLine(off, true, S::off()), "Aus: Das System lädt normal, bis 100\u00a0%.");
  EXPECT_EQ(ChargingContent::statusLine(off, true, S::off(), {K::ownThresholds, 85, std::nullopt}),
            "Aus: Deine eigene Ladeschwelle gilt wieder (das Laden endet bei 85\u00a0%).");
}

// The footer, the consent sheet's note and its first sentence say what this machine does: what holds the
// limit while Avrine runs and sleeps, after it was killed, and what comes back, when, once it quits.
TEST_F(ChargingContentTest, FooterAndConsentSayWhatHoldsTheLimitAndWhatComesBack) {
  using K = ChargeRestore::Kind;
  // One object for each way of holding a limit. The text in chargeVia picks the wording, and the
  // table below keeps references to these objects.
  ChargeHardware thresholds;
  thresholds.chargeVia = "thresholds";
  ChargeHardware behaviour;
  behaviour.chargeVia = "charge_behaviour";
  ChargeHardware none;
  none.chargeVia = "none";
  // Every footer opens with this sentence, and with no charge control it is the whole footer.
  const std::string why = "Keeping a battery below full most of the time slows its aging.";
  struct Case {
    const char* name;
    const ChargeHardware& hardware;
    ChargeRestore restore;
    std::string footer;
    // Empty where no consent note is checked, as there is nothing to consent to.
    std::string note;
  };
  // Thresholds are kept by the firmware, so the limit holds during sleep and after a crash. A
  // charge behaviour changes only when the running app switches it, so there the texts promise
  // just that charging stays as last switched.
  const Case cases[] = {
      {"no charge control: nothing is promised", none, {}, why, ""},
      {"thresholds the user had set", thresholds, {K::ownThresholds, 95, 45},
       why + " Avrine sets your limit in the battery’s charge thresholds, which the firmware keeps while Avrine runs, "
             "while the laptop sleeps and for up to 10 minutes after Avrine was killed or stopped responding; when "
             "you quit Avrine they go back at once: your own charge thresholds apply again (charging starts below 45% "
             "and stops at 95%).",
       "The thresholds keep your limit while Avrine runs and while the laptop sleeps. Turning Charge Control off or "
       "quitting Avrine puts them back at once: your own charge thresholds apply again (charging starts below 45% and "
       "stops at 95%). If Avrine crashes or stops responding, the battery keeps your limit until the helper puts them "
       "back, within 10 minutes."},
      {"thresholds nobody had set", thresholds, {},
       why + " Avrine sets your limit in the battery’s charge thresholds, which the firmware keeps while Avrine runs, "
             "while the laptop sleeps and for up to 10 minutes after Avrine was killed or stopped responding; when "
             "you quit Avrine they go back at once: the system charges normally, to 100%.",
       "The thresholds keep your limit while Avrine runs and while the laptop sleeps. Turning Charge Control off or "
       "quitting Avrine puts them back at once: the system charges normally, to 100%. If Avrine crashes or stops "
       "responding, the battery keeps your limit until the helper puts them back, within 10 minutes."},
      {"a charge behaviour only the running app switches", behaviour, {},
       why + " Avrine switches charging off at your limit while it runs; while the laptop sleeps, and for up to 10 "
             "minutes after Avrine was killed or stopped responding, charging stays as Avrine last switched it; when "
             "you quit Avrine it goes back at once: the system charges normally, to 100%.",
       "Only the running Avrine switches charging: while the laptop sleeps, charging stays as it was switched. "
       "Turning Charge Control off or quitting Avrine turns normal charging back on at once. If Avrine crashes or "
       "stops responding, the helper turns it back on within 10 minutes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChargingContent::chargeControlFooter(c.hardware, c.restore), c.footer);
    // Skips the case without charge control: its footer has been checked and it has no note.
    if (c.note.empty()) continue;
    const std::string note = ChargingContent::consentNote(c.hardware, c.restore);
    EXPECT_EQ(note, c.note);
    // Each way back said once: at once when switched off or quit, within the watchdog's time after a crash.
    for (const char* once : {"within 10 minutes", "at once"}) {
      const auto first = note.find(once);
      // This does not stop the test. If nothing was found, first + 1 wraps round to 0 and the
      // second search finds nothing either, so a missing phrase is reported once.
      EXPECT_NE(first, std::string::npos) << once;
      EXPECT_EQ(note.find(once, first + 1), std::string::npos) << once;
    }
  }
  // The opening sentence depends on how the limit is held: writing thresholds in the kernel, or
  // switching charging on and off.
  EXPECT_EQ(ChargingContent::consentIntro(thresholds),
            "Avrine will set your limit in your battery’s charge thresholds in the kernel. It changes only these "
            "settings, and nothing else:");
  EXPECT_THAT(ChargingContent::consentIntro(behaviour), ::testing::StartsWith("Avrine will switch charging on and off"));
}

TEST_F(ChargingContentTest, TheHeldExplanationOnlyAboveTheLimit) {
  // The limit itself does not count as above it: with a limit of 80, 81 explains and 80 does not.
  // The reading can be missing as a whole or lack its percentage, and neither may be taken for a
  // number.
  struct Case {
    const char* name;
    ChargeControlStatus status;
    std::optional<Reading> reading;
    bool shown;
  } cases[] = {
      {"one percent above the limit", S::held(80, 75), at(81), true},
      {"at the limit", S::held(80, 75), at(80), false},
      {"below the limit", S::held(80, 75), at(77), false},
      {"no reading yet", S::held(80, 75), std::nullopt, false},
      {"no system percent", S::held(80, 75), Reading{}, false},
      {"not held", S::charging(80), at(90), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChargingContent::heldExplanation(c.status, c.reading).has_value(), c.shown) << c.name;
  // All three numbers come from the inputs: 84 from the reading, 70 and 65 from the held status.
  // Other values than in the table show that none of them is fixed text.
  EXPECT_EQ(*ChargingContent::heldExplanation(S::held(70, 65), at(84)),
            "The battery is at 84%, above your 70% limit. Avrine won’t charge until it drops below 65%, then stops at "
            "70%. To come down to 70% while plugged in, turn on “Discharge to the limit while plugged in” below.");
}

TEST_F(ChargingContentTest, LimitSailingAndNote) {
  // Rounds to the nearest multiple of five, then keeps within 50 to 100. 52.4 / 5 = 10.48 goes
  // down to 50, 52.5 / 5 = 10.5 goes up to 55, 97 / 5 = 19.4 gives 95; 120 and 10 end at the
  // bounds.
  struct Slider {
    double value;
    int limit;
  } slider[] = {{50, 50}, {52.4, 50}, {52.5, 55}, {80, 80}, {97, 95}, {100, 100}, {120, 100}, {10, 50}};
  for (const auto& s : slider) EXPECT_EQ(ChargingContent::limitFromSlider(s.value), s.limit) << s.value;

  // The value shown is where charging resumes, the limit less the band: 80 - 5 = 75. It does not
  // go below 20, so 30 - 15 = 15 reads as 20%. A band of 0 is off.
  struct Band {
    int limit, sailing;
    std::string text;
  } bands[] = {{80, 0, "Off"}, {80, 5, "75%"}, {50, 20, "30%"}, {30, 15, "20%"}};
  for (const auto& b : bands) EXPECT_EQ(ChargingContent::sailingValue(b.limit, b.sailing), b.text) << b.limit;

  const std::string noLimit = "At 100% there’s no limit: the battery charges fully, as the system does by default.";
  EXPECT_EQ(ChargingContent::limitNote(100, 36000), noLimit);
  // Without a known running time there is nothing to compare, so a limit of 80 gets the same
  // sentence as 100.
  EXPECT_EQ(ChargingContent::limitNote(80, std::nullopt), noLimit);
  // At 100 the files say 100 while Charge Control is on: the user's own thresholds come back only when it is
  // turned off, so the note does not promise them.
  for (const ChargeRestore& restore :
       {ChargeRestore{ChargeRestore::Kind::ownThresholds, 95, 45}, ChargeRestore{ChargeRestore::Kind::thresholdsUnknown}})
    EXPECT_EQ(ChargingContent::limitNote(100, 36000, restore),
              "At 100% Avrine sets no limit: the battery charges fully, past your own charge thresholds too, while "
              "Charge Control is on.");
  // Below 100 the user's own thresholds make no difference to the note, so this and the next check
  // expect the same text.
  EXPECT_EQ(ChargingContent::limitNote(80, 36000, {ChargeRestore::Kind::ownThresholds, 95, 45}),
            "At 80% a full charge lasts about 8\u00a0h instead of 10\u00a0h, at your usual draw.");
  // 36000 s is ten hours on a full charge, and 80% of it is 28800 s, eight hours.
  EXPECT_EQ(ChargingContent::limitNote(80, 36000),
            "At 80% a full charge lasts about 8\u00a0h instead of 10\u00a0h, at your usual draw.");
  // To the nearest 300 s, with halves going up: 3450 / 300 = 11.5 gives 12 × 300 = 3600, while
  // 3449 falls just short and gives 3300. In the same way 150 becomes 300 and 149 becomes 0.
  struct Rounding {
    double seconds, rounded;
  } rounding[] = {{28800, 28800}, {3450, 3600}, {3449, 3300}, {149, 0}, {150, 300}};
  for (const auto& r : rounding) EXPECT_EQ(ChargingContent::roundedToFiveMinutes(r.seconds), r.rounded) << r.seconds;
}

TEST_F(ChargingContentTest, WeekdaysFromTheFirstWeekdayAndTheNextTarget) {
  // The argument is the locale's first weekday, with 1 for Sunday. The rest follow in order and
  // wrap from 7 back to 1.
  EXPECT_EQ(ChargingContent::orderedWeekdays(1), (std::array<int, 7>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(ChargingContent::orderedWeekdays(2), (std::array<int, 7>{2, 3, 4, 5, 6, 7, 1}));
  EXPECT_EQ(ChargingContent::orderedWeekdays(7), (std::array<int, 7>{7, 1, 2, 3, 4, 5, 6}));

  // Tuesday 5 March 2024, 14:05 in Berlin.
  const cal::Calendar us("en_US", "Europe/Berlin");
  // Monday to Friday at 8:00. At 14:05 on Tuesday today's target has passed, so the next one is
  // Wednesday.
  const auto weekdays = TopUpSchedule::makeDefault();
  EXPECT_EQ(ChargingContent::nextTargetText(weekdays, kNow, us), "Next: full by Wednesday 8:00 AM.");
  // Day 3 is Tuesday, today, and 18:30 is still ahead, so the target stays on the same day.
  EXPECT_EQ(ChargingContent::nextTargetText(TopUpSchedule{{3}, 18, 30}, kNow, us), "Next: full by Tuesday 6:30 PM.");
  EXPECT_EQ(ChargingContent::nextTargetText(TopUpSchedule{{}, 8, 0}, kNow, us), std::nullopt)
      << "no weekday left: no next line";
  // Two settings have to change together: the sentence follows the current locale, the weekday and
  // the time follow the calendar passed in.
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(ChargingContent::nextTargetText(weekdays, kNow, cal::Calendar("de_DE", "Europe/Berlin")),
            "Nächstes Mal voll bis Mittwoch 08:00.");
}

TEST_F(ChargingContentTest, CalibrationStandsMidStep) {
  // Each step fills one unit of a bar of three, and the marker stands in the middle of the current
  // one: 0.5, 1.5 and 2.5 for the first, second and third step.
  EXPECT_EQ(ChargingContent::calibrationProgress(CalibrationStep::discharge), 0.5);
  EXPECT_EQ(ChargingContent::calibrationProgress(CalibrationStep::charge), 1.5);
  EXPECT_EQ(ChargingContent::calibrationProgress(CalibrationStep::hold), 2.5);
  EXPECT_EQ(ChargingContent::calibrationLine(CalibrationStep::discharge), "Calibrating: running down to 15%");
}

TEST_F(ChargingContentTest, HeatThresholdInTheLocalesUnit) {
  // The locale is passed in and decides the unit, whatever the current one is: 35 × 9 / 5 + 32 =
  // 95.
  EXPECT_EQ(ChargingContent::heatThresholdText(35, "en_US"), "95\u00a0°F");
  // 36 °C is 96.8 °F, rounded to 97. Steps are taken in Celsius, so the Fahrenheit text moves by
  // about two at a time.
  EXPECT_EQ(ChargingContent::heatThresholdText(36, "en_US"), "97\u00a0°F") << "one degree Celsius a step";
  EXPECT_EQ(ChargingContent::heatThresholdText(35, "de_DE"), "35\u00a0°C");
}

TEST_F(ChargingContentTest, WhatTheHelperChangesOnThisMachine) {
  // chargeVia and the charge light stay at their defaults, which gives the charge behaviour rows
  // and no row for a light.
  ChargeHardware linux;
  linux.lowPowerProfile = "power-saver";
  linux.lowPowerSwitch = "powerprofilesctl";
  using R = ChargingContent::ConsentRow;
  // Compares the whole list, so an extra row or another order fails too. The last row is put
  // together from the two fields set above, the tool and the profile.
  EXPECT_EQ(
      ChargingContent::consentRows(linux),
      (std::vector<R>{
          {"Charging on/off", "charge_behaviour: inhibit-charge or auto"},
          {"Running on battery while plugged in",
           "charge_behaviour: force-discharge, only for “Discharge to the limit while plugged in” and calibration"},
          {"Power Saver", "powerprofilesctl set power-saver, only if you turn that option on"},
      }));
  EXPECT_EQ(ChargingContent::lowPowerNote(linux), "Avrine switches the power profile to Power Saver.");

  // In order: there is a charge light, the name of the low power profile, and what switches it.
  ChargeHardware firmware{true, "quiet", "platform_profile"};
  const auto rows = ChargingContent::consentRows(firmware);
  // Stops the test on another count, because the next checks index into the list. The light adds a
  // fourth row, in third place before the low power one.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].setting, "Charge light") << "only a machine with a charge light has the row";
  EXPECT_EQ(rows[3].written, "platform_profile: quiet, only if you turn that option on");
  EXPECT_EQ(ChargingContent::lowPowerNote(firmware), "Avrine switches the firmware’s platform profile to “quiet”.");

  ChargeHardware thresholds;
  thresholds.chargeVia = "thresholds";
  // No threshold files are listed yet, so the row falls back to naming both current files.
  EXPECT_EQ(ChargingContent::consentRows(thresholds).front(),
            (R{"Charge limit", "charge_control_end_threshold and charge_control_start_threshold"}));
  // Nothing has marked the thresholds as set elsewhere so far, and without the helper that alone
  // means no note.
  EXPECT_EQ(ChargingContent::thresholdsSetElsewhereNote(thresholds, false, std::nullopt), std::nullopt);
  // The files this machine has, as the helper writes them: the older names, or an end alone.
  struct Files {
    std::vector<std::string> found;  // as the hardware lists them, by name
    std::string written;
  };
  // The hardware lists the files by name, which puts the older start file before the stop file.
  // The row turns that round and names the end of charging first; with a single file it names just
  // that one.
  for (const Files& f : {Files{{"charge_start_threshold", "charge_stop_threshold"},
                               "charge_stop_threshold and charge_start_threshold"},
                         Files{{"charge_control_end_threshold", "charge_control_start_threshold"},
                               "charge_control_end_threshold and charge_control_start_threshold"},
                         Files{{"charge_control_end_threshold"}, "charge_control_end_threshold"}}) {
    thresholds.thresholdFiles = f.found;
    EXPECT_EQ(ChargingContent::consentRows(thresholds).front(), (R{"Charge limit", f.written}));
  }
  // Without the helper the app's own look decides; while it runs, only the helper's word (its own
  // thresholds must not read as someone else's, and it alone reads what it found).
  const std::string note =
      "Something else had already set a charge limit on this laptop (the desktop or your system’s tools). "
      "Avrine puts it back when you turn Charge Control off or quit.";
  // What the app saw itself, whether the helper runs, and what the helper reports, which is
  // nullopt as long as it has not said anything.
  struct NoteCase {
    bool ownLook, helperEnabled;
    std::optional<bool> helperSays;
    bool shown;
  };
  // The second case has the helper saying yes while it is not enabled, and its word is ignored. In
  // the third the helper runs but has said nothing, and the app's own look does not stand in for
  // it.
  for (const NoteCase& c : {NoteCase{true, false, std::nullopt, true}, NoteCase{false, false, true, false},
                            NoteCase{true, true, std::nullopt, false}, NoteCase{true, true, false, false},
                            NoteCase{false, true, true, true}}) {
    // The trace shows three digits: own look, helper enabled, and whether the helper has answered,
    // but not what it said.
    SCOPED_TRACE(std::to_string(c.ownLook) + std::to_string(c.helperEnabled) +
                 std::to_string(c.helperSays.has_value()));
    thresholds.thresholdsSetElsewhere = c.ownLook;
    EXPECT_EQ(ChargingContent::thresholdsSetElsewhereNote(thresholds, c.helperEnabled, c.helperSays),
              c.shown ? std::optional(note) : std::nullopt);
  }
  ChargeHardware behaviour;
  behaviour.chargeVia = "charge_behaviour";
  // Both the helper and its answer speak for the note here, so it is left out because the limit is
  // not held by thresholds.
  EXPECT_EQ(ChargingContent::thresholdsSetElsewhereNote(behaviour, true, true), std::nullopt) << "no thresholds";

  // Default hardware names no low power profile. The row is still listed, in general words, and
  // the note says that the option does nothing.
  const ChargeHardware none;
  EXPECT_EQ(ChargingContent::consentRows(none).back().written, "the power profile, only if you turn that option on");
  EXPECT_EQ(ChargingContent::lowPowerNote(none),
            "This laptop has no power profile to switch, so this does nothing here.");
}

}  // namespace
}  // namespace avrine::test_charging_content
