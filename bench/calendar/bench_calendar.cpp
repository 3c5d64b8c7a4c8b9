// The calendar reader on files made to cost it as much as they can (tests/support/hostile_calendars.h):
// rules repeating every second or minute since 1970, rules that can never happen, a line of 15 MB. Each
// must be read within 50 ms, on the reader's worker; the warning's window (4 h 15 min) from a Monday
// morning. For comparison, a plain calendar of a working year of meetings, and an office's calendar of
// years of meetings, which is read whole whatever it costs.
//
// Each calendar's floor is the least reading of its text: one plain pass that joins every line with the
// lines folded into it and splits it into its name and its value, counting the events, and expands no
// rule. The reader reads every byte of each of these texts (its limits cut the expansion of rules short,
// not the reading; nothing here stops it early), and so does the floor; a line longer than the reader's
// limit is, in both, read to its end and left out unparsed. Both in CPU over all threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/support/floors.h"
#include "platform/calendar/ics_reader.h"
#include "tests/support/hostile_calendars.h"

namespace {

const avrine::Date kMonday9 = avrine::Date::fromUnix(1797238800);  // 2026-12-14 09:00 UTC

void read(benchmark::State& state, const std::string& text) {
  const avrine::IcsLimits limits;
  std::size_t events = 0, cut = 0;
  for (auto _ : state) {
    const auto r = avrine::readIcsText(text, "bench.ics", "file:///bench.ics", kMonday9, kMonday9 + 15300, {}, limits);
    events = r.events.size();
    cut = r.cutShort.size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["cut"] = static_cast<double>(cut);
}

// The content lines of `text`, unfolded, each split at its first colon outside quotes: the name (with its
// parameters) before it, the value after. A line longer than `maxLine` (folded lines included) is found
// to its end and skipped. Returns the number of events; `valueBytes` keeps the values' lengths in use.
std::size_t splitLines(std::string_view text, std::size_t maxLine, std::string& joined, std::size_t& valueBytes) {
  std::size_t events = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line;
    std::size_t end = pos;
    bool folded = false;
    joined.clear();
    for (;;) {
      const std::size_t newline = text.find('\n', end);
      const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
      std::string_view piece = text.substr(end, next - end);
      if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      if (end == pos) {
        line = piece;
      } else if (next - pos <= maxLine) {
        if (!folded) joined.assign(line);
        folded = true;
        joined.append(piece.substr(1));  // without the space or tab that folds it
      }
      end = next;
      if (end >= text.size() || (text[end] != ' ' && text[end] != '\t')) break;
    }
    const bool tooLong = end - pos > maxLine;
    pos = end;
    if (tooLong) continue;
    if (folded) line = joined;

    std::size_t nameEnd = std::string_view::npos, colon = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size() && colon == std::string_view::npos; ++i) {
      const char c = line[i];
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if ((c == ';' || c == ':') && nameEnd == std::string_view::npos) nameEnd = i;
      if (c == ':') colon = i;
    }
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, nameEnd), value = line.substr(colon + 1);
    valueBytes += value.size();
    if (name == "BEGIN" && value == "VEVENT") ++events;
  }
  return events;
}

void readFloor(benchmark::State& state, const std::string& text) {
  const avrine::IcsLimits limits;
  std::string joined;
  std::size_t events = 0, valueBytes = 0;
  for (auto _ : state) {
    events = splitLines(text, limits.maxLineBytes, joined, valueBytes);
    benchmark::DoNotOptimize(valueBytes);
  }
  state.counters["events"] = static_cast<double>(events);
}

std::string workingYear() {
  std::string events;
  for (int i = 0; i < 40; ++i)
    events += avrine::test::repeatingEvent("weekly-" + std::to_string(i), "FREQ=WEEKLY;BYDAY=MO,WE,FR",
                                           "20260105T" + std::to_string(10 + i % 8) + "0000Z");
  for (int i = 0; i < 400; ++i)
    events += "BEGIN:VEVENT\r\nUID:once-" + std::to_string(i) + "\r\nSUMMARY:Meeting " + std::to_string(i) +
              "\r\nDTSTART:20260" + std::to_string(1 + i % 9) + "1" + std::to_string(i % 9) +
              "T100000Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\n";
  return avrine::test::calendarOf(events);
}

// Registers each calendar's reading and its floor; the pairs to print, by the names the console shows.
std::vector<avrine::bench::Pair> registerAll() {
  std::vector<std::pair<std::string, std::string>> calendars;
  for (auto& c : avrine::test::hostileCalendars()) calendars.emplace_back(c.name, std::move(c.text));
  calendars.emplace_back("a zone that changes every minute since 1970", avrine::test::flickeringZoneCalendar());
  calendars.emplace_back("a working year of meetings", workingYear());
  calendars.emplace_back("an office's years of meetings (20,000 events, 3.3 MB)",
                         avrine::test::ordinaryLargeCalendar());

  std::vector<avrine::bench::Pair> pairs;
  for (auto& [name, text] : calendars) {
    // One copy for both, so that the reader and its floor read the very same bytes (the same pages).
    auto shared = std::make_shared<const std::string>(std::move(text));
    const std::string floor = name + " [floor]";
    benchmark::RegisterBenchmark(name.c_str(), [shared](benchmark::State& s) {
      read(s, *shared);
    })->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(floor.c_str(), [shared](benchmark::State& s) {
      readFloor(s, *shared);
    })->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    pairs.push_back({name + "/process_time", floor + "/process_time", avrine::bench::Measure::cpu});
  }
  return pairs;
}

}  // namespace

int main(int argc, char** argv) { return avrine::bench::runWithFloors(argc, argv, registerAll()); }
