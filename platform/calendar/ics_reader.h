#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar/event_store.h"
#include "shared/core/date.h"

namespace avrine {

// How much one calendar file may cost. A calendar file is outside input: a tiny one can hold a rule that
// repeats every second since 1970, or one that can never happen and that a plain expansion would search
// for until the year 2582, and a huge line costs its square to parse. Every repeating rule is expanded
// only across the window asked for, and the work it may do is counted in candidates: the times the
// expansion steps through (a second, minute or hour for rules that repeat that often, else a day).
struct IcsLimits {
  std::size_t maxFileBytes = 16 * 1024 * 1024;  // a larger file is not read
  std::size_t maxLineBytes = 64 * 1024;         // a longer line (folded lines joined) is left out
  std::uint64_t maxCandidatesPerRule = 10000;
  std::uint64_t maxCandidatesPerFile = 20000;
  std::size_t maxOccurrences = 10000;
  std::size_t maxEventBytes = 8 * 1024 * 1024;  // what the occurrences kept may hold, as eventBytes counts it
  // The steps all repeating rules of the file may take together (each an occurrence the expansion visits,
  // kept or not), whatever share of the candidates they were given: the reader of a folder hands each file
  // its share of the folder's work. The rules left once they are taken are not expanded.
  std::uint64_t maxSteps = std::numeric_limits<std::uint64_t>::max();
  // Read before and after the window for the events of floating times and all-day events, beyond the
  // offsets of the user's zone at its two ends: the hour a change of the clocks may move them.
  double margin = 3600;
  // Checked between lines while the file is parsed and between events after: once true, the rest of the
  // file is left (the reader stopping). Work is bounded by the counts above, never by the time a file
  // takes, so that a large ordinary calendar on a busy machine keeps its events.
  std::function<bool()> expired;
};

// What one file gave.
struct IcsFileRead {
  std::vector<StoredEvent> events;        // the occurrences that overlap the window
  std::optional<std::string> unreadable;  // why nothing at all was read
  std::vector<std::string> cutShort;      // what was left out, and why
  std::uint64_t steps = 0;                // the steps the expansion of its repeating rules took
};

// The occurrences in `text` (one iCalendar file) that overlap [from, to], repeating events expanded,
// occurrences moved by their own component replaced. `fileName` names events without a UID; `fileLink`
// is every event's link unless it has an https URL of its own; `ownAddresses` (lower case) find the user
// among the attendees.
IcsFileRead readIcsText(std::string_view text, const std::string& fileName, const std::string& fileLink, Date from,
                        Date to, const std::set<std::string>& ownAddresses, const IcsLimits& limits);

// The same for a file, read without following a link and at most limits.maxFileBytes.
IcsFileRead readIcsFile(const std::filesystem::path& file, Date from, Date to,
                        const std::set<std::string>& ownAddresses, const IcsLimits& limits);

// About what one event holds in memory: its texts and their bookkeeping.
std::size_t eventBytes(const StoredEvent& event);

// What one read of a calendar folder may keep, over all its files: the warning needs the meetings of the
// next hours, and a folder of hundreds of small files that repeat every second would otherwise fill
// gigabytes.
struct FolderLimits {
  std::size_t events = 10000;
  std::size_t bytes = 16 * 1024 * 1024;
  // The steps the repeating rules of all files may take together (IcsLimits::maxSteps): each file may take
  // an even share of what the files before it left.
  std::uint64_t steps = 200000;
};

// What one read of a folder did.
struct FolderReadStats {
  std::size_t files = 0;    // calendar files found
  std::size_t setAside = 0;  // of them, read only in part or not at all
  std::uint64_t steps = 0;   // steps of the repeating rules' expansion, all files together
};

// The occurrences in [from, to] of every calendar file (".ics") of `dir`, each file within its own
// limits and all of them within `limits`; stops early once `cancelled`. A read that was not stopped says
// in one line of the log how many files were left unread or cut short, naming the first, and whether the
// folder held more than its bounds.
std::vector<StoredEvent> readCalendarFolder(const std::filesystem::path& dir, Date from, Date to,
                                            const std::set<std::string>& ownAddresses,
                                            const std::atomic<bool>& cancelled, const FolderLimits& limits,
                                            FolderReadStats* stats = nullptr);

// The link of a calendar file: "file://" and its path, percent-encoded.
std::string calendarFileLink(const std::filesystem::path& file);

}  // namespace avrine
