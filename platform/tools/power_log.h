#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/date.h"

namespace avrine {

// The system's record of sleeps and wakes, as power-log lines: a 25-character time stamp
// ("yyyy-MM-dd HH:mm:ss +zzzz"), a space, the kind ("Sleep", "DarkWake", "Wake", "Wake Requests")
// padded with spaces, a tab and the message. A wake while asleep names its reason after "due to ";
// a "Wake Requests" line names the process that asked for the next wake as "[*process=NAME]".
class PowerLog {
 public:
  virtual ~PowerLog() = default;

  // The lines of the sleeps and wakes between the two dates; none when the log cannot be read or does not
  // show the sleep at all. Blocks; runs off the main thread. Gives up (none) soon after `stop` is requested.
  virtual std::optional<std::string> read(Date start, Date end, std::stop_token stop) = 0;
};

// One journal entry: its wall-clock time and its fields (MESSAGE, SYSLOG_IDENTIFIER, _TRANSPORT, UNIT, …).
struct JournalEntry {
  Date realtime;
  std::map<std::string, std::string, std::less<>> fields;

  std::string_view field(std::string_view name) const;
};

// Interrupt numbers and the devices that own them, as /proc/interrupts lists them.
using InterruptNames = std::map<int, std::string>;

// Turns the journal's account of suspends and resumes (the kernel's, systemd-sleep's, systemd-logind's
// and the service manager's entries, oldest first) into power-log lines. A resume that is followed by
// another suspend with no sign of the user in between (no lid opened, no power key, no session unlocked
// or started) was a wake while asleep; any other resume is a wake. A wake's reason comes from the interrupt the
// kernel named as its source and the device that owns it: the RTC (with the unit the service manager
// started during that wake as the requesting process), the lid, the AC adapter, a network device, an input
// device, else no reason. Nothing of an entry's text is copied into a line but a unit name, stripped of
// anything that could end or split a line.
std::string powerLogFromJournal(const std::vector<JournalEntry>& entries, const InterruptNames& interrupts);

// The entries of journal export text (`journalctl -o export`): entries separated by an empty line, fields
// as NAME=value lines or, for binary values, NAME, a newline, a 64-bit little-endian size, the bytes and a
// newline. Entries without __REALTIME_TIMESTAMP are skipped; malformed text ends the list where it starts.
std::vector<JournalEntry> parseJournalExport(std::string_view text);

// /proc/interrupts: for each numbered line, the last column (the device name).
InterruptNames parseInterrupts(std::string_view text);

// The systemd journal of this machine (or the journal files of `journalDirectory` when given), read
// in-process; interrupt names from <procRoot>/interrupts.
std::unique_ptr<PowerLog> makeJournalPowerLog(std::filesystem::path procRoot = "/proc",
                                              std::filesystem::path journalDirectory = {});

}  // namespace avrine
