#include "platform/smc/linux_charge_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "shared/smc/smc.h"
#include "tests/platform/smc/smc_test_support.h"
#include "tests/support/test_support.h"

namespace avrine::test_linux_charge_keys {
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
    EXPECT_EQ(e.statusCode(), kSmcNotFound);
  }
}

TEST_F(LinuxChargeKeys, EverySystemBatteryIsHeldTogether) {
  std::filesystem::copy(supply("BAT0"), supply("BAT1"), std::filesystem::copy_options::recursive);
  auto smc = open();
  smc->writeBytes("CHTE", Bytes{1, 0, 0, 0});
  EXPECT_EQ(behaviour("BAT0"), "inhibit-charge");
  EXPECT_EQ(behaviour("BAT1"), "inhibit-charge");
}

// Batteries whose firmware keeps a limit: the kernel's thresholds in their three forms, and two batteries.
class ChargeThresholds : public ::testing::Test {
 protected:
  // A fresh copy of `tree`, or (copy false) a new controller over the files as they are, as a helper that
  // starts again finds them.
  void use(const char* tree, bool copy = true) {
    if (copy) {
      std::filesystem::remove_all(root);
      std::filesystem::copy(test::fixture(std::string("sysfs/") + tree), root, std::filesystem::copy_options::recursive);
    }
    transport = std::make_shared<LinuxChargeSMC>(root, state);
    smc = std::make_unique<SMC>(transport);
  }
  std::string value(const std::string& battery, const char* name) {
    const auto file = root / "class/power_supply" / battery / name;
    if (!std::filesystem::exists(file)) return "-";
    auto text = test::readFile(file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void write(const Bytes& chte, ChargeWriteContext context = {}) {
    transport->setChargeWriteContext(context);
    smc->writeBytes("CHTE", chte);
    transport->setChargeWriteContext({});
  }
  static ChargeWriteContext at(int stop, int start) { return {ChargeWriteContext::HoldPoint{stop, start}, false}; }
  static ChargeWriteContext restoring() { return {std::nullopt, true}; }

  test::TempDir dir;
  std::filesystem::path root = dir / "sys";
  std::filesystem::path state = dir / "var/thresholds.json";
  std::shared_ptr<LinuxChargeSMC> transport;
  std::unique_ptr<SMC> smc;
  const Bytes hold{1, 0, 0, 0}, allow{0, 0, 0, 0};
};

TEST_F(ChargeThresholds, AHoldAtTheLimitTopUpAndARestoreInEachFormOfTheThresholds) {
  struct Case {
    const char* tree;
    const char* start;  // the start file's name, "" when the battery has none
    const char* end;
    std::string before;  // start-end as found
  };
  for (const Case& c :
       {Case{"thresholds_end", "", "charge_control_end_threshold", "--100"},
        Case{"thresholds_start_end", "charge_control_start_threshold", "charge_control_end_threshold", "0-100"},
        Case{"thresholds_old_names", "charge_start_threshold", "charge_stop_threshold", "96-100"}}) {
    SCOPED_TRACE(c.tree);
    use(c.tree);
    const auto both = [&] { return value("BAT0", *c.start ? c.start : "none") + "-" + value("BAT0", c.end); };
    const bool hasStart = *c.start != 0;
    EXPECT_EQ(both(), c.before);
    EXPECT_EQ(smc->read("CHTE"), allow);
    EXPECT_EQ(smc->readKeyInfo("CH0B"), (SMCKeyInfo{1, "hex_"}));

    write(hold, at(80, 75));
    EXPECT_EQ(both(), hasStart ? "75-80" : "--80");
    EXPECT_EQ(smc->read("CHTE"), hold);
    EXPECT_EQ(smc->read("CH0C"), Bytes{0x02});
    EXPECT_TRUE(std::filesystem::exists(state));

    write(allow);  // Top Up, or charging below the limit
    EXPECT_EQ(both(), hasStart ? "0-100" : "--100");
    EXPECT_EQ(smc->read("CHTE"), allow);

    write(hold, at(60, 20));
    write(allow, restoring());
    EXPECT_EQ(both(), c.before);
    EXPECT_EQ(smc->read("CHTE"), allow);
    EXPECT_FALSE(std::filesystem::exists(state));
  }
}

TEST_F(ChargeThresholds, AHoldWithoutALimitStopsWhereTheChargeIs) {
  use("thresholds_start_end");  // at 64 %
  write(hold);
  EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "64");
  EXPECT_EQ(value("BAT0", "charge_control_start_threshold"), "63");
  EXPECT_EQ(smc->read("CHTE"), hold);
  test::writeFile(root / "class/power_supply/BAT0/capacity", "100\n");
  write(hold);
  EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "99") << "a full battery is held below 100, as held";
  EXPECT_EQ(smc->read("CHTE"), hold);
}

// Thresholds someone else set (a limit of 80 before the helper ever ran) are no hold of the helper's, and a
// restore without a change of its own leaves them alone.
TEST_F(ChargeThresholds, ThresholdsTheHelperDidNotSetAreLeftAlone) {
  use("thresholds_start_end");
  test::writeFile(root / "class/power_supply/BAT0/charge_control_end_threshold", "80\n");
  EXPECT_EQ(smc->read("CHTE"), allow);
  write(allow, restoring());
  EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "80");
  EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(ChargeThresholds, EachOfTwoBatteriesIsHeldAndGivenBack) {
  use("thresholds_dual");  // BAT0 at 40 %, BAT1 at 95 %
  write(hold, at(80, 75));
  for (const char* b : {"BAT0", "BAT1"}) {
    EXPECT_EQ(value(b, "charge_control_end_threshold"), "80") << b;
    EXPECT_EQ(value(b, "charge_control_start_threshold"), "75") << b;
  }
  write(hold);  // where each battery's charge is
  EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "40");
  EXPECT_EQ(value("BAT1", "charge_control_end_threshold"), "95");
  write(allow, restoring());
  for (const char* b : {"BAT0", "BAT1"}) {
    EXPECT_EQ(value(b, "charge_control_end_threshold"), "100") << b;
    EXPECT_EQ(value(b, "charge_control_start_threshold"), "0") << b;
  }
}

// With thresholds the charge behaviour only discharges; leaving discharge never brings back a hold there.
TEST_F(ChargeThresholds, TheChargeBehaviourOnlyDischarges) {
  use("thresholds_start_end");
  write(hold, at(80, 75));
  smc->writeBytes("CHIE", Bytes{0x08});
  EXPECT_EQ(value("BAT0", "charge_behaviour"), "force-discharge");
  smc->writeBytes("CHIE", Bytes{0x00});
  EXPECT_EQ(value("BAT0", "charge_behaviour"), "auto");
  EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "80");
}

// A user's own thresholds (their distribution's tools or the desktop's battery-health switch set them) are
// what every restore gives back, never 0/100, in each form of the files and also when the helper that
// changed them was started again in between (a new controller over the same files and state file).
TEST_F(ChargeThresholds, TheThresholdsFoundBeforeTheFirstChangeComeBackAlsoAfterARestart) {
  struct Case {
    const char* tree;
    const char* start;  // "" when the battery has none
    const char* end;
    std::string found;  // start-end the user had
  };
  for (const Case& c : {Case{"thresholds_start_end", "charge_control_start_threshold", "charge_control_end_threshold",
                             "60-80"},
                        Case{"thresholds_old_names", "charge_start_threshold", "charge_stop_threshold", "60-80"},
                        Case{"thresholds_end", "", "charge_control_end_threshold", "--80"}}) {
    SCOPED_TRACE(c.tree);
    use(c.tree);
    const auto battery = root / "class/power_supply/BAT0";
    if (*c.start) test::writeFile(battery / c.start, "60\n");
    test::writeFile(battery / c.end, "80\n");
    const auto both = [&] { return value("BAT0", *c.start ? c.start : "none") + "-" + value("BAT0", c.end); };
    ASSERT_EQ(both(), c.found);
    EXPECT_EQ(smc->read("CHTE"), allow) << "thresholds set by someone else are no hold of the helper's";
    EXPECT_TRUE(chargeControlSupport(root, state).setElsewhere);
    // Where what the helper found cannot be read (the app meets root's state folder), thresholds below 100
    // may be the helper's own: no claim, either way.
    std::filesystem::create_directories(dir / "unreadable/thresholds.json");
    EXPECT_FALSE(chargeControlSupport(root, dir / "unreadable/thresholds.json").setElsewhere);

    write(hold, at(90, 85));
    EXPECT_EQ(both(), *c.start ? "85-90" : "--90");
    EXPECT_EQ(chargeControlSupport(root, state).found.at("BAT0").at(c.end), 80);
    write(allow);  // Top Up
    EXPECT_EQ(both(), *c.start ? "0-100" : "--100");

    use(c.tree, false);  // the helper restarts: its state file stays
    write(hold, at(75, 70));
    EXPECT_EQ(both(), *c.start ? "70-75" : "--75");
    EXPECT_EQ(smc->read("CHTE"), hold);
    write(allow, restoring());
    EXPECT_EQ(both(), c.found);
    EXPECT_EQ(smc->read("CHTE"), allow);
    EXPECT_FALSE(std::filesystem::exists(state));
    EXPECT_TRUE(transport->takeWriteProblems().empty());
  }
}

// A restore whose values do not read back keeps what was found and says why, so that the next restore
// (the app's, the watchdog's) can still give it back; an end that cannot be read at the first change keeps
// the helper from taking the battery over at all.
TEST_F(ChargeThresholds, ARestoreThatDoesNotTakeKeepsWhatWasFoundAndSaysSo) {
  use("thresholds_start_end");
  const auto battery = root / "class/power_supply/BAT0";
  const auto end = battery / "charge_control_end_threshold";
  test::writeFile(battery / "charge_control_start_threshold", "60\n");
  test::writeFile(end, "80\n");
  write(hold, at(85, 80));

  std::filesystem::remove(end);
  ASSERT_EQ(::mkfifo(end.c_str(), 0600), 0);
  const auto failure = test::smcFailure([&] { write(allow, restoring()); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->result(), 0x86);
  const auto problems = transport->takeWriteProblems();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "BAT0: charge_control_end_threshold cannot be read after writing 80");
  EXPECT_EQ(problems[1], "the thresholds found before the first change are kept to be restored again");
  EXPECT_TRUE(std::filesystem::exists(state));

  std::filesystem::remove(end);
  test::writeFile(end, "85\n");
  write(allow, restoring());
  EXPECT_EQ(value("BAT0", "charge_control_start_threshold") + "-" + value("BAT0", "charge_control_end_threshold"),
            "60-80");
  EXPECT_FALSE(std::filesystem::exists(state));

  // Unreadable before the first change: nothing is written and nothing is kept.
  std::filesystem::remove(end);
  ASSERT_EQ(::mkfifo(end.c_str(), 0600), 0);
  EXPECT_TRUE(test::smcFailure([&] { write(hold, at(85, 80)); }));
  EXPECT_EQ(transport->takeWriteProblems(),
            std::vector<std::string>{"BAT0: charge_control_end_threshold cannot be read, so its thresholds are left "
                                     "as they are"});
  EXPECT_EQ(value("BAT0", "charge_control_start_threshold"), "60");
  EXPECT_FALSE(std::filesystem::exists(state));

  // A state file of an older release that kept no end: the battery is let go, as the kernel starts it.
  std::filesystem::remove(end);
  test::writeFile(end, "80\n");
  test::writeFile(state, "{\"BAT0\":{}}\n");
  write(allow, restoring());
  EXPECT_EQ(value("BAT0", "charge_control_start_threshold") + "-" + value("BAT0", "charge_control_end_threshold"),
            "0-100");
  EXPECT_FALSE(std::filesystem::exists(state));
}

// A second battery beside one with thresholds is held by what it offers, or the hold says it is not.
TEST_F(ChargeThresholds, ABatteryWithoutThresholdsIsHeldByItsChargeBehaviourOrNamed) {
  struct Case {
    const char* tree;
    bool thresholdsOnBat0;
    std::optional<std::string> bat1Behaviour;  // none: the file is missing
    std::vector<std::string> problems;
  };
  for (const Case& c : {
           Case{"thresholds_start_end", true, "[auto] inhibit-charge force-discharge", {}},
           Case{"thresholds_start_end", true, std::nullopt, {"BAT1 has neither charge thresholds nor charge_behaviour, so it charges on"}},
           Case{"charge_behaviour_only", false, std::nullopt, {"BAT1 has no charge_behaviour, so it charges on"}},
       }) {
    SCOPED_TRACE(std::string(c.tree) + " " + c.bat1Behaviour.value_or("-"));
    use("thresholds_start_end");
    const auto supplies = root / "class/power_supply";
    std::filesystem::copy(supplies / "BAT0", supplies / "BAT1");
    for (const char* f : {"charge_control_start_threshold", "charge_control_end_threshold"}) {
      std::filesystem::remove(supplies / "BAT1" / f);
      if (!c.thresholdsOnBat0) std::filesystem::remove(supplies / "BAT0" / f);
    }
    std::filesystem::remove(supplies / "BAT1/charge_behaviour");
    if (c.bat1Behaviour) test::writeFile(supplies / "BAT1/charge_behaviour", *c.bat1Behaviour + "\n");
    use(nullptr, false);

    const auto failure = test::smcFailure([&] { write(hold, at(80, 75)); });
    EXPECT_EQ(failure.has_value(), !c.problems.empty());
    EXPECT_EQ(transport->takeWriteProblems(), c.problems);
    if (c.thresholdsOnBat0) {
      EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "80");
    } else {
      EXPECT_EQ(value("BAT0", "charge_behaviour"), "inhibit-charge");
    }
    if (c.bat1Behaviour) {
      EXPECT_EQ(value("BAT1", "charge_behaviour"), "inhibit-charge");
      write(allow, restoring());
      EXPECT_EQ(value("BAT1", "charge_behaviour"), "auto");
      EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "100");
    }
  }
}

// Charging up to the limit is written as the hold at the limit: the thresholds keep it, the keys read
// held (the helper stays engaged), and a battery beside them without thresholds charges on rather than
// being held back below the limit.
TEST_F(ChargeThresholds, ChargingUpToTheLimitWritesTheLimitAndLeavesOtherBatteriesCharging) {
  use("thresholds_start_end");
  const auto supplies = root / "class/power_supply";
  std::filesystem::copy(supplies / "BAT0", supplies / "BAT1");
  for (const char* f : {"charge_control_start_threshold", "charge_control_end_threshold"})
    std::filesystem::remove(supplies / "BAT1" / f);
  test::writeFile(supplies / "BAT1/charge_behaviour", "auto [inhibit-charge] force-discharge\n");
  use(nullptr, false);
  EXPECT_TRUE(transport->keepsChargeLimit());

  ChargeWriteContext upTo = at(80, 75);
  upTo.allowing = true;
  write(hold, upTo);
  EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "80");
  EXPECT_EQ(value("BAT0", "charge_control_start_threshold"), "75");
  EXPECT_EQ(value("BAT1", "charge_behaviour"), "auto");
  EXPECT_EQ(smc->read("CHTE"), hold);
  EXPECT_TRUE(transport->takeWriteProblems().empty());

  write(hold, at(80, 75));  // held at the limit: the other battery is held too
  EXPECT_EQ(value("BAT1", "charge_behaviour"), "inhibit-charge");
}

// What the helper keeps of the thresholds it found is given back only when a battery can have it: values
// outside 0 to 100, or a start not below its end, are a damaged file. Nothing is written from them, the
// restore fails saying so, and the file stays.
TEST_F(ChargeThresholds, DamagedSavedThresholdsAreNotWrittenBack) {
  struct Case {
    const char* saved;
    std::string problem;
  };
  const std::string kept = "the thresholds found before the first change are kept to be restored again";
  for (const Case& c : {
           Case{R"({"BAT0":{"end":200,"start":0}})", "BAT0: the saved thresholds (end 200, start 0) are damaged"},
           Case{R"({"BAT0":{"end":-5,"start":0}})", "BAT0: the saved thresholds (end -5, start 0) are damaged"},
           Case{R"({"BAT0":{"end":100,"start":-1}})", "BAT0: the saved thresholds (end 100, start -1) are damaged"},
           Case{R"({"BAT0":{"end":80,"start":150}})", "BAT0: the saved thresholds (end 80, start 150) are damaged"},
           Case{R"({"BAT0":{"end":80,"start":80}})", "BAT0: the saved thresholds (end 80, start 80) are damaged"},
           Case{R"({"BAT0":{"end":60,"start":90}})", "BAT0: the saved thresholds (end 60, start 90) are damaged"},
           Case{R"({"BAT0":{"end":300}})", "BAT0: the saved thresholds (end 300) are damaged"},
           Case{R"({"BAT0":{"end":99999999999,"start":0}})",
                "BAT0: the saved thresholds (end 2147483647, start 0) are damaged"},
       }) {
    SCOPED_TRACE(c.saved);
    use("thresholds_start_end");
    write(hold, at(70, 65));
    test::writeFile(state, std::string(c.saved) + "\n");

    EXPECT_TRUE(test::smcFailure([&] { write(allow, restoring()); }).has_value());
    EXPECT_EQ(transport->takeWriteProblems(),
              (std::vector<std::string>{c.problem + ", so nothing is restored from them", kept}));
    EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "70") << "left as the helper had it";
    EXPECT_EQ(value("BAT0", "charge_control_start_threshold"), "65");
    EXPECT_TRUE(std::filesystem::exists(state));
  }
  // In range with the start below the end, the values found are given back.
  use("thresholds_start_end");
  write(hold, at(70, 65));
  test::writeFile(state, R"({"BAT0":{"end":90,"start":40}})" "\n");
  write(allow, restoring());
  EXPECT_EQ(value("BAT0", "charge_control_end_threshold"), "90");
  EXPECT_EQ(value("BAT0", "charge_control_start_threshold"), "40");
  EXPECT_FALSE(std::filesystem::exists(state));
}

// Files that are no attribute (a FIFO whose open would wait for a writer for good, /dev/zero that never
// ends) are read as unreadable and written as unwritable, at once.
TEST(ChargeThresholdsHostileFiles, AFifoOrDevZeroAtAnAttributeIsNeverWaitedOn) {
  for (const char* file : {"type", "charge_control_end_threshold", "charge_control_start_threshold"}) {
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(file) + (fifo ? " FIFO" : " /dev/zero"));
      test::TempDir dir;
      const auto root = dir / "sys";
      std::filesystem::copy(test::fixture("sysfs/thresholds_start_end"), root, std::filesystem::copy_options::recursive);
      const auto path = root / "class/power_supply/BAT0" / file;
      std::filesystem::remove(path);
      if (fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else {
        std::filesystem::create_symlink("/dev/zero", path);
      }
      const auto support = chargeControlSupport(root);
      auto transport = std::make_shared<LinuxChargeSMC>(root, dir / "state.json");
      if (std::string(file) == "type") {
        EXPECT_EQ(support.via, "none") << "no battery without its type";
        EXPECT_EQ(transport->open(), kSmcNotFound);
        continue;
      }
      EXPECT_EQ(support.via, "thresholds");
      SMC smc(transport);
      transport->setChargeWriteContext({ChargeWriteContext::HoldPoint{80, 75}, false});
      const auto failure = test::smcFailure([&] { smc.writeBytes("CHTE", Bytes{1, 0, 0, 0}); });
      const bool endFile = std::string(file) == "charge_control_end_threshold";
      EXPECT_EQ(failure.has_value(), endFile) << "an unreadable start is the driver's; the end holds";
      EXPECT_EQ(std::filesystem::exists(dir / "state.json"), !endFile);
      EXPECT_EQ(transport->takeWriteProblems().size(), endFile ? 1u : 0u);
    }
  }
}

TEST(ChargeControlSupportTest, HowEachTreeIsControlled) {
  using Values = std::map<std::string, std::map<std::string, int>>;
  struct Case {
    const char* tree;
    const char* via;
    Values thresholds;
  };
  for (const Case& c : {
           Case{"thresholds_end", "thresholds", {{"BAT0", {{"charge_control_end_threshold", 100}}}}},
           Case{"thresholds_start_end",
                "thresholds",
                {{"BAT0", {{"charge_control_start_threshold", 0}, {"charge_control_end_threshold", 100}}}}},
           Case{"thresholds_old_names",
                "thresholds",
                {{"BAT0", {{"charge_start_threshold", 96}, {"charge_stop_threshold", 100}}}}},
           Case{"thresholds_dual",
                "thresholds",
                {{"BAT0", {{"charge_control_start_threshold", 0}, {"charge_control_end_threshold", 100}}},
                 {"BAT1", {{"charge_control_start_threshold", 0}, {"charge_control_end_threshold", 100}}}}},
           Case{"sysfs/charge_behaviour",
                "thresholds",
                {{"BAT0", {{"charge_control_start_threshold", 75}, {"charge_control_end_threshold", 80}}}}},
           Case{"helper/sysfs", "charge_behaviour", {}},
           Case{"sysfs/no_charge_control", "none", {}},
           Case{"sysfs/mains_only", "none", {}},
       }) {
    const std::string tree = c.tree;
    const auto support =
        chargeControlSupport(test::fixture(tree.find('/') == std::string::npos ? "sysfs/" + tree : tree));
    EXPECT_EQ(support.via, c.via) << c.tree;
    EXPECT_EQ(support.thresholds, c.thresholds) << c.tree;
  }
}

TEST(ChargeControlSupportTest, ABatteryWithNeitherHasNoChargeKeys) {
  auto smc =
      std::make_unique<SMC>(std::make_shared<LinuxChargeSMC>(test::fixture("sysfs/no_charge_control"), "/nonexistent"));
  for (const char* key : {"CHTE", "CH0B", "CHIE"}) {
    try {
      smc->readKeyInfo(key);
      ADD_FAILURE() << key << " is there";
    } catch (const SMCError& e) {
      EXPECT_EQ(e.result(), 0x84) << key;
    }
  }
}

}  // namespace
}  // namespace avrine::test_linux_charge_keys
