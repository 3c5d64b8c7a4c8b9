// The calendar reader on files made to cost it as much as they can (tests/support/hostile_calendars.h):
// rules repeating every second or minute since 1970, rules that can never happen, a line of 15 MB. Each
// must be read within 50 ms, on the reader's worker; the warning's window (4 h 15 min) from a Monday
// morning. For comparison, a plain calendar of a working year of meetings, and an office's calendar of
// years of meetings, which is read whole whatever it costs.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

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

void registerAll() {
  for (const auto& c : avrine::test::hostileCalendars())
    benchmark::RegisterBenchmark(c.name, [text = c.text](benchmark::State& s) {
      read(s, text);
    })->Unit(benchmark::kMillisecond);
  for (const auto& [name, text] :
       {std::pair{"a zone that changes every minute since 1970", avrine::test::flickeringZoneCalendar()},
        std::pair{"a working year of meetings", workingYear()},
        std::pair{"an office's years of meetings (20,000 events, 3.3 MB)", avrine::test::ordinaryLargeCalendar()}})
    benchmark::RegisterBenchmark(name, [text = text](benchmark::State& s) {
      read(s, text);
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
