/*
 * Follows a sleep from the systemd journal to the causes of its wakes: export text is parsed into
 * entries, the entries become power log lines, and parseWakesWhileAsleep reads the causes back
 * from those lines. SimPowerLog supplies the journal from a fixture or from recordSleep, and
 * makeJournalPowerLog opens real folders. The tests share one window of nine hours, from lid
 * closed to lid opened. A read that fails, is stopped or finds no suspend gives nullopt, not an
 * empty text.
 */
#include "platform/tools/power_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/tools/sim_power_log.h"
#include "shared/records/sleep_period.h"
#include "tests/support/test_support.h"

namespace avrine::test_power_log {
namespace {

// Dereferenced unchecked while the program starts, so both texts must parse. The written offset
// ties them to UTC.
const Date kLidClosed = *parsePowerLogDate("2026-12-15 22:00:00 +0000");
const Date kLidOpened = *parsePowerLogDate("2026-12-16 07:00:00 +0000");

// Both journal fixtures are read with the same interrupt table, the one that
// ExportTextAndInterruptsParse checks as a whole.
SimPowerLog fixtureLog(const std::string& name) {
  return SimPowerLog(test::readFile(test::fixture("tools/" + name)), test::readFile(test::fixture("tools/interrupts")));
}

TEST(PowerLogFromJournalTest, PlainSuspendHasNoWakeWhileAsleep) {
  SimPowerLog log = fixtureLog("suspend-plain.export");
  const auto text = log.read(kLidClosed, kLidOpened, {});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "2026-12-15 22:00:00 +0000 Sleep               \tEntering Sleep state\n"
            "2026-12-16 07:00:00 +0000 Wake                \tWake from Suspend\n");  // acpi names no reason
  // The one wake falls on kLidOpened, the end of the window, and is a full Wake, not a DarkWake,
  // so no cause comes out.
  EXPECT_EQ(parseWakesWhileAsleep(*text, kLidClosed, kLidOpened), std::vector<WakeCause>{});
}

TEST(PowerLogFromJournalTest, TwoWakesWhileAsleepWithTheirSources) {
  SimPowerLog log = fixtureLog("suspend-two-dark-wakes.export");
  const auto text = log.read(kLidClosed, kLidOpened, {});
  ASSERT_TRUE(text);
  // The backup's own message, which tries to look like a log line, is not copied anywhere.
  EXPECT_EQ(*text,
            "2026-12-15 22:00:00 +0000 Sleep               \tEntering Sleep state\n"
            "2026-12-16 01:00:00 +0000 Wake Requests       \t[*process=restic-backup.service]\n"
            "2026-12-16 01:00:00 +0000 DarkWake            \tDarkWake from Suspend : due to RTC\n"
            "2026-12-16 01:02:00 +0000 Sleep               \tEntering Sleep state\n"
            "2026-12-16 03:30:00 +0000 DarkWake            \tDarkWake from Suspend : due to WLAN\n"
            "2026-12-16 03:30:30 +0000 Sleep               \tEntering Sleep state\n"
            "2026-12-16 07:00:00 +0000 Wake                \tWake from Suspend : due to HID\n");
  // The causes come in time order. The RTC wake takes its service from the Wake Requests line of
  // the same second, and WLAN becomes network. The HID wake at 07:00 ends the sleep and is not
  // counted.
  EXPECT_EQ(parseWakesWhileAsleep(*text, kLidClosed, kLidOpened),
            (std::vector<WakeCause>{WakeCause::scheduled("restic-backup.service"), WakeCause::network()}));
  // Only the window of the sleep is read.
  EXPECT_EQ(log.read(kLidOpened + 3600, kLidOpened + 7200, {}), std::nullopt);
}

TEST(PowerLogFromJournalTest, WakeSourcesMapToCauses) {
  struct Row {
    const char* device;
    WakeCause cause;
  };
  const Row rows[] = {
      {"rtc0", WakeCause::scheduled("fstrim.service")},
      {"ACPI:Lid", WakeCause::lid()},
      {"ACAD", WakeCause::charger()},
      {"iwlwifi:default_queue", WakeCause::network()},
      {"btusb", WakeCause::network()},
      {"enp3s0", WakeCause::network()},
      {"i8042", WakeCause::user()},
      {"xhci_hcd", WakeCause::user()},
      {"acpi", WakeCause::other()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.device);
    SimPowerLog log;
    // The service is passed for each row but is expected only in the cause of rtc0: a timer's
    // service gets the credit only when the clock did the waking.
    log.recordSleep(kLidClosed, kLidOpened, {{kLidClosed + 3600, row.device, "fstrim.service"}});
    const auto text = log.read(kLidClosed, kLidOpened, {});
    ASSERT_TRUE(text);
    EXPECT_EQ(parseWakesWhileAsleep(*text, kLidClosed, kLidOpened), std::vector<WakeCause>{row.cause});
  }
}

TEST(PowerLogFromJournalTest, UserActivityMakesAWakeReal) {
  // Woken by the keyboard, the user unlocks, then suspends again: not a wake while asleep.
  SimPowerLog log;
  log.recordSleep(kLidClosed, kLidOpened, {{kLidClosed + 3600, "i8042", ""}});
  std::string text = log.journalExport();
  auto entries = parseJournalExport(text);
  JournalEntry unlock;
  unlock.realtime = kLidClosed + 3610;
  unlock.fields = {{"_TRANSPORT", "syslog"}, {"SYSLOG_IDENTIFIER", "gnome-shell"}, {"MESSAGE", "Unlocked the screen"}};
  // Entries run in time order, so the unlock, 10 s after the wake, goes in front of the first
  // later entry. Appended at the end, it would come after the lid was opened.
  auto at =
      std::find_if(entries.begin(), entries.end(), [&](const JournalEntry& e) { return e.realtime > unlock.realtime; });
  entries.insert(at, unlock);
  EXPECT_TRUE(parseWakesWhileAsleep(powerLogFromJournal(entries, {}), kLidClosed, kLidOpened).empty());
}

TEST(PowerLogFromJournalTest, ExportTextAndInterruptsParse) {
  // MESSAGE without "=" announces a binary value: eight bytes of little-endian length, here 5,
  // then the bytes "a\nb\tc", whose inner newline would otherwise end the field. The explicit 8
  // keeps the zero bytes that a plain C string would lose.
  const std::string binary = std::string("__REALTIME_TIMESTAMP=1000000\nMESSAGE\n") +
                             std::string("\x05\0\0\0\0\0\0\0", 8) +
                             "a\nb\tc\nUNIT=x.service\n\nMESSAGE=no time\n\n__REALTIME_TIMESTAMP=2500000\n";
  const auto entries = parseJournalExport(binary);
  // Three blocks give two entries, because the middle one has no timestamp. Timestamps are in
  // microseconds, so 2500000 becomes 2.5 s.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].realtime, Date::fromUnix(1));
  EXPECT_EQ(entries[0].field("MESSAGE"), "a\nb\tc");
  EXPECT_EQ(entries[0].field("UNIT"), "x.service");
  EXPECT_EQ(entries[1].realtime, Date::fromUnix(2.5));
  // A binary size beyond the text ends the list there.
  const std::string cut = std::string("__REALTIME_TIMESTAMP=1\nMESSAGE=x\n\n__REALTIME_TIMESTAMP=2\nMESSAGE\n") +
                          std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) + "short";
  // The length reads as 2^63 - 1 while 5 bytes are left. The complete entry before it is kept.
  ASSERT_EQ(parseJournalExport(cut).size(), 1u);

  const auto irqs = parseInterrupts(test::readFile(test::fixture("tools/interrupts")));
  EXPECT_EQ(irqs,
            (InterruptNames{{0, "timer"}, {1, "i8042"}, {8, "rtc0"}, {9, "acpi"}, {142, "iwlwifi:default_queue"}}));
}

TEST(PowerLogTest, FailingAndStoppedReadsGiveNothing) {
  SimPowerLog log = fixtureLog("suspend-two-dark-wakes.export");
  log.setFailing(true);
  EXPECT_EQ(log.read(kLidClosed, kLidOpened, {}), std::nullopt);
  log.setFailing(false);

  // A hanging read ends when told to stop.
  log.setHanging(true);
  std::stop_source stop;
  // Preset to a text, so that a nullopt at the end can only have come from read().
  std::optional<std::string> result = std::string("not yet");
  std::thread reader([&] { result = log.read(kLidClosed, kLidOpened, stop.get_token()); });
  // The stop may arrive before the thread has entered read() or while it hangs there; both orders
  // must end it. The join comes before the check because the thread writes result.
  stop.request_stop();
  reader.join();
  EXPECT_EQ(result, std::nullopt);
}

TEST(JournalPowerLogTest, AJournalThatCannotBeOpenedGivesNothing) {
  test::TempDir dir;
  auto log = makeJournalPowerLog(dir.path(), dir / "no-such-journal");
  EXPECT_EQ(log->read(kLidClosed, kLidOpened, {}), std::nullopt);
  // An empty journal folder opens but shows no suspend.
  auto empty = makeJournalPowerLog(dir.path(), dir.path());
  EXPECT_EQ(empty->read(kLidClosed, kLidOpened, {}), std::nullopt);
}

}  // namespace
}  // namespace avrine::test_power_log
