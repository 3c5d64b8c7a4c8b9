/*
 * Pins down the rules for sleep records: when a drain counts as heavy, how a new record joins the
 * stored list, and how records and wake causes turn into JSON and back. The later tests feed power
 * log text to the parser, which reads the stamps, keeps the wakes inside a window and classifies
 * each one. Inputs come from constants and small builders, so the tests share no changing state
 * and can run in any order.
 */
#include "shared/records/sleep_period.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine::test_sleep_period {
namespace {

// 2026-12-15 22:00:00 +0000
const Date kNight = *parsePowerLogDate("2026-12-15 22:00:00 +0000");

// Lengths are given in hours, so 0.5 ends 1800 seconds after the start. The wake list begins as
// nullopt, which is distinct from an empty list.
SleepPeriod period(double startFraction, double endFraction, double hours, Date start = kNight) {
  return {start, start + hours * 3600, startFraction, endFraction, std::nullopt};
}

// Both limits must be met: 0.80 to 0.70 over 2 h loses 0.10 at 0.05 per hour and is heavy, while
// 0.90 to 0.40 over 30 h loses far more but at only about 0.017 per hour. A zero length must not
// lead to a division by zero, nor a rising charge to a negative loss.
TEST(SleepPeriodTest, HeavyNeedsLossAndRate) {
  struct Row {
    const char* name;
    SleepPeriod p;
    bool heavy;
    double loss;
  };
  const Row rows[] = {
      {"0.80 to 0.70 over 2 h", period(0.80, 0.70, 2), true, 0.10},
      {"0.80 to 0.71 over 2 h loses too little", period(0.80, 0.71, 2), false, 0.09},
      {"0.90 to 0.40 over 30 h drains too slowly", period(0.90, 0.40, 30), false, 0.50},
      {"no time passed: rate 0", period(0.90, 0.40, 0), false, 0.50},
      {"charge rose: loss 0", period(0.40, 0.90, 2), false, 0},
      {"within the tolerance below 0.10", period(0.80, 0.7001, 1), true, 0.0999},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.p.isHeavy(SleepDrainConfig{}), row.heavy);
    // Differences such as 0.80 - 0.71 aren't exact in binary, so the loss is compared with a tiny
    // margin.
    EXPECT_NEAR(row.p.loss(), row.loss, 1e-9);
  }
}

TEST(SleepPeriodTest, TopWakeCauseIsTheMostFrequentFirstMetOnTies) {
  SleepPeriod p = period(0.8, 0.7, 2);
  EXPECT_EQ(p.topWakeCause(), std::nullopt);
  p.wakesWhileAsleep = std::vector<WakeCause>{};
  EXPECT_EQ(p.topWakeCause(), std::nullopt);
  p.wakesWhileAsleep = {WakeCause::network(), WakeCause::lid(), WakeCause::lid(), WakeCause::network()};
  EXPECT_EQ(p.topWakeCause(), WakeCause::network());
  // Scheduled causes count per process: one anacron.service against two restic-backup.service.
  // Counting by kind alone would pool all three and lose which process woke the machine most.
  p.wakesWhileAsleep = {WakeCause::scheduled("anacron.service"), WakeCause::scheduled("restic-backup.service"),
                        WakeCause::scheduled("restic-backup.service")};
  EXPECT_EQ(p.topWakeCause(), WakeCause::scheduled("restic-backup.service"));
}

TEST(SleepPeriodTest, MergeReplacesPrunesAndCaps) {
  const SleepDrainConfig config;
  // 200 stored sleeps, one an hour, newest first.
  std::vector<SleepPeriod> stored;
  // The oldest starts 199 hours before kNight, a little over 8 days, so none is old enough to be
  // pruned and the size cap alone decides what is dropped.
  for (int i = 0; i < 200; ++i) stored.push_back(period(0.9, 0.8, 0.5, kNight - 3600.0 * i));
  const SleepPeriod newest = period(0.7, 0.6, 0.5, kNight + 3600);

  auto merged = SleepPeriod::merge(newest, stored, config);
  ASSERT_EQ(merged.size(), 200u);
  EXPECT_EQ(merged.front(), newest);
  EXPECT_EQ(merged[1], stored[0]);
  EXPECT_EQ(merged.back(), stored[198]);  // the oldest stored one is dropped

  // Same start: the stored one is replaced, not kept beside it.
  SleepPeriod again = stored[0];
  // Only the wake list differs from stored[0], which lets the comparison below tell the
  // replacement from the stored record.
  again.wakesWhileAsleep = std::vector<WakeCause>{WakeCause::lid()};
  merged = SleepPeriod::merge(again, stored, config);
  ASSERT_EQ(merged.size(), 200u);
  EXPECT_EQ(merged[0], again);
  EXPECT_EQ(merged[1], stored[1]);

  // Ended 31 days before the new one's end: dropped; 30 days exactly and a later end: kept.
  const SleepPeriod late = period(0.9, 0.8, 1, kNight + 40 * 86400.0);
  // These periods all last one hour, so shifting the start shifts the end equally and the age
  // limit is hit exactly.
  const SleepPeriod old = period(0.9, 0.8, 1, late.start - 31 * 86400.0);
  const SleepPeriod edge = period(0.9, 0.8, 1, late.start - 30 * 86400.0);
  const SleepPeriod after = period(0.9, 0.8, 1, late.start + 3600);
  // The new record goes to the front even though "after" starts an hour later: the stored order is
  // kept behind it and nothing is sorted by start.
  merged = SleepPeriod::merge(late, {after, edge, old}, config);
  EXPECT_EQ(merged, (std::vector<SleepPeriod>{late, after, edge}));
}

TEST(SleepPeriodTest, JsonFormAndDecodeRules) {
  SleepPeriod p = period(0.8, 0.7, 2);
  // Object keys come out in alphabetical order, which makes the exact text comparable. No
  // darkWakes key appears while the wake list is nullopt.
  auto j = nlohmann::json(p);
  EXPECT_EQ(j.dump(), R"({"end":)" + nlohmann::json(p.end.seconds).dump() + R"(,"endFraction":0.7,"start":)" +
                          nlohmann::json(p.start.seconds).dump() + R"(,"startFraction":0.8})");
  EXPECT_EQ(json::decode<SleepPeriod>(j.dump()), p);

  p.wakesWhileAsleep = {WakeCause::lid(), WakeCause::scheduled("anacron.service"), WakeCause::scheduled(),
                        WakeCause::other()};
  j = nlohmann::json(p);
  EXPECT_EQ(j["darkWakes"].dump(),
            R"([{"lid":{}},{"scheduled":{"_0":"anacron.service"}},{"scheduled":{}},{"other":{}}])");
  EXPECT_EQ(json::decode<SleepPeriod>(j.dump()), p);

  for (const char* key : {"start", "end", "startFraction", "endFraction"}) {
    SCOPED_TRACE(key);
    // A fresh copy for each key leaves exactly one required key out at a time. darkWakes isn't in
    // the loop because the first round trip already decodes without it.
    auto missing = j;
    missing.erase(key);
    EXPECT_FALSE(json::decode<SleepPeriod>(missing.dump()));
  }
  std::string error;
  // A cause is an object with exactly one key, so two keys and none fail with the same message. A
  // single unknown name fails too.
  EXPECT_FALSE(json::decode<WakeCause>(R"({"lid":{},"user":{}})", &error));
  EXPECT_EQ(error, "Invalid number of keys found, expected one.");
  EXPECT_FALSE(json::decode<WakeCause>(R"({})", &error));
  EXPECT_EQ(error, "Invalid number of keys found, expected one.");
  EXPECT_FALSE(json::decode<WakeCause>(R"({"sneeze":{}})"));
}

TEST(WakeCauseTest, ClassifyByWords) {
  struct Row {
    const char* reason;
    std::optional<std::string> process;
    WakeCause expected;
  };
  // Words match whole and without regard to case: lidopen counts as LidOpen, but wlan0 isn't WLAN.
  // The process is attached to scheduled causes only, so WLAN with process x stays a plain network
  // cause.
  const Row rows[] = {
      {"EC.LidOpen (User)", {}, WakeCause::lid()},
      {"lidopen", {}, WakeCause::lid()},
      {"EC.ACAttach", {}, WakeCause::charger()},
      {"SMC.OutboxNotEmpty plug", {}, WakeCause::charger()},
      {"RTC/Maintenance", std::string("anacron.service"), WakeCause::scheduled("anacron.service")},
      {"RTC/Maintenance", {}, WakeCause::scheduled()},
      {"ARPT/UserActivity", {}, WakeCause::network()},  // network words come before user words
      {"wlan0", {}, WakeCause::other()},                // a word, not a prefix
      {"WLAN", std::string("x"), WakeCause::network()},
      {"Bluetooth", {}, WakeCause::network()},
      {"Notification", {}, WakeCause::notification()},
      {"HID Activity", {}, WakeCause::user()},
      {"PwrBtn", {}, WakeCause::user()},
      {"Keyboard", {}, WakeCause::user()},
      {"", {}, WakeCause::other()},
      {"ÜBER-Thing", {}, WakeCause::other()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(WakeCause::classify(row.reason, row.process), row.expected);
  }
  EXPECT_EQ(WakeCause::words("a.b  çà1/ü-2"), (std::vector<std::string>{"a", "b", "çà1", "ü", "2"}));
}

// Lines as the power log writes them: time stamp, kind padded to a column, a tab, the message.
std::string line(const char* stamp, const char* kind, const char* message) {
  std::string k = kind;
  // Pads short kinds to 20 bytes and leaves longer ones whole. After a 25-character stamp and a
  // space, the tab normally lands at index 46.
  k.resize(std::max<std::size_t>(k.size(), 20), ' ');
  return std::string(stamp) + " " + k + "\t" + message + "\n";
}

TEST(ParseWakesWhileAsleepTest, EveryCauseInLogOrder) {
  const std::string log =
      line("2026-12-15 21:59:00 +0000", "Sleep", "Entering Sleep state due to 'Lid Close': Using Batt (Charge:80%)") +
      line("2026-12-15 21:59:30 +0000", "Wake Requests",
           "[*process=anacron.service request=Maintenance deltaSecs=3600]") +
      line("2026-12-15 23:00:00 +0000", "DarkWake",
           "DarkWake from Deep Idle [CDNP] : due to RTC/Maintenance Using BATT") +
      line("2026-12-16 00:00:00 +0100", "DarkWake", "DarkWake from Deep Idle : due to ARPT/UserActivity Using Batt") +
      line("2026-12-15 23:30:00 +0000", "DarkWake", "DarkWake : due to EC.LidOpen Using BATT") +
      line("2026-12-15 23:31:00 +0000", "DarkWake", "DarkWake : due to EC.ACAttach Using AC") +
      line("2026-12-15 23:32:00 +0000", "DarkWake", "DarkWake : due to Notification Using BATT") +
      line("2026-12-15 23:33:00 +0000", "DarkWake", "DarkWake : due to HID Using BATT") +
      line("2026-12-15 23:34:00 +0000", "DarkWake", "DarkWake from Deep Idle") +
      line("2026-12-15 23:35:00 +0000", "Wake Requests", "no process named here") +
      line("2026-12-15 23:36:00 +0000", "DarkWake", "due to rtc") +
      line("2026-12-15 23:37:00 +0000", "Wake Requests", "[*process=]") +
      line("2026-12-15 23:38:00 +0000", "DarkWake", "due to rtc") +
      line("2026-12-16 06:00:00 +0000", "Wake", "Wake from Deep Idle : due to EC.LidOpen Using BATT");
  // The window runs from 22:00 to 06:00 UTC, and the +0100 stamp means 23:00 UTC, so it falls
  // inside. The request line without a process leaves anacron.service in force for the next rtc
  // wake, while [*process=] overwrites it. The final Wake line sits on the end of the window but
  // adds nothing, as only DarkWake lines count.
  const auto causes = parseWakesWhileAsleep(log, kNight, kNight + 8 * 3600);
  EXPECT_EQ(causes, (std::vector<WakeCause>{WakeCause::scheduled("anacron.service"), WakeCause::network(),
                                            WakeCause::lid(), WakeCause::charger(), WakeCause::notification(),
                                            WakeCause::user(), WakeCause::other(),
                                            WakeCause::scheduled("anacron.service"), WakeCause::scheduled("")}));
}

TEST(ParseWakesWhileAsleepTest, BoundsAndGarbage) {
  // A process named before the start still applies; one second before the start is out; the end is in.
  const std::string log = line("2026-12-15 21:00:00 +0000", "Wake Requests", "[*process=restic-backup.service]") +
                          line("2026-12-15 21:59:59 +0000", "DarkWake", "due to RTC Using BATT") +
                          line("2026-12-15 22:00:00 +0000", "DarkWake", "due to RTC Using BATT") +
                          line("2026-12-15 23:00:00 +0000", "DarkWake", "due to RTC Using BATT") +
                          line("2026-12-15 23:00:01 +0000", "DarkWake", "due to RTC Using BATT");
  // The start is inclusive as well, so two lines remain and each gives an entry. Equal causes
  // aren't folded together, since topWakeCause counts repeats.
  EXPECT_EQ(parseWakesWhileAsleep(log, kNight, kNight + 3600),
            (std::vector<WakeCause>{WakeCause::scheduled("restic-backup.service"),
                                    WakeCause::scheduled("restic-backup.service")}));

  // The stamps that parse lie inside the window, so lines fail here for their form or kind and not
  // for their time. The Sleep line is well formed and fails by kind alone.
  const std::string garbage = std::string("2026-12-15 23:00:00 +0000 \tDarkWake\n") +  // 26 characters before the tab
                              "2026-12-15 23:00:00 +0000 DarkWake due to lid\n" +      // no tab
                              "0123456789012345678901234567890123456789\n" +           // 40 characters, no tab
                              line("2026-13-15 23:00:00 +0000", "DarkWake", "due to lid") +  // month 13
                              line("2026-12-15T23:00:00 +0000", "DarkWake", "due to lid") +
                              line("2026-12-15 23:00:00 Z    ", "DarkWake", "due to lid") + "\xff\xfe\t\t\t\r\n\r\n" +
                              line("2026-12-15 23:00:00 +0000", "Sleep", "due to lid") + "short\n";
  EXPECT_TRUE(parseWakesWhileAsleep(garbage, kNight, kNight + 3600).empty());
  // Positions count characters: a multi-byte kind still puts the tab after position 26.
  EXPECT_EQ(parseWakesWhileAsleep(line("2026-12-15 23:00:00 +0000", "DarkWake", "due to Lid Using BATT") + "\r" +
                                      line("2026-12-15 23:00:01 +0000", "DarkWakeé", "due to Lid"),
                                  kNight, kNight + 3600),
            (std::vector<WakeCause>{WakeCause::lid()}));
}

TEST(PowerLogDateTest, ParsesAndFormatsTheLogForm) {
  // Date(0) is the start of 2001 in UTC. The offset is subtracted from the written time, so 01:30
  // at +0130 is the same instant.
  EXPECT_EQ(parsePowerLogDate("2001-01-01 00:00:00 +0000"), Date(0));
  EXPECT_EQ(parsePowerLogDate("2001-01-01 01:30:00 +0130"), Date(0));
  EXPECT_EQ(parsePowerLogDate("2000-12-31 16:00:00 -0800"), Date(0));
  EXPECT_EQ(parsePowerLogDate("2024-02-29 12:00:00 +0000"), Date::fromUnix(1709208000));
  // 2023 has no 29 February, and the day is refused, not rolled over to 1 March. One trailing
  // space also fails.
  EXPECT_EQ(parsePowerLogDate("2023-02-29 12:00:00 +0000"), std::nullopt);
  EXPECT_EQ(parsePowerLogDate("2024-02-29 12:00:00 +0000 "), std::nullopt);
  EXPECT_EQ(formatPowerLogDate(Date::fromUnix(1709208000)), "2024-02-29 12:00:00 +0000");
  // The offset is in seconds: -19800 turns 12:00 UTC into 06:30 and prints as -0530.
  EXPECT_EQ(formatPowerLogDate(Date::fromUnix(1709208000), -5 * 3600 - 1800), "2024-02-29 06:30:00 -0530");
}

}  // namespace
}  // namespace avrine::test_sleep_period
