// The calendar reader on files made to cost it as much as they can (tests/support/hostile_calendars.h):
// rules repeating every second or minute since 1970, rules that can never happen, a line of 15 MB, a zone
// that changes every minute since 1970. Each must be read within 50 ms, on the reader's worker; the
// warning's window (4 h 15 min) from a Monday morning. For comparison, a plain calendar of a working year
// of meetings, and an office's calendar of years of meetings, which is read whole whatever it costs.
//
// Each calendar's floor is the same reading done with libical directly and plainly, within the same
// limits (IcsLimits): a line longer than the line limit (folded lines joined) is left out, the rest parsed
// by icalparser_parse_string; for each VEVENT its DTSTART, its end (icalcomponent_get_dtend, which adds a
// DURATION) and its RRULE, the rule walked with icalrecur_iterator across the window (for floating times and
// dates: on the wall clock, widened by the zone's offsets at its ends and the margin), and
// the occurrences that overlap the window kept (uid, start, end). A rule that counts its occurrences is
// walked from DTSTART; one that does not starts at the window (a whole number of periods on for a rule
// that repeats every second, minute or hour, icalrecur_iterator_set_start for the others), since walked
// from DTSTART the office's weekly series since 2019 would use up the file's candidates before reaching
// 2026 and lose their meetings. Each walk stops at the candidates allowed it (a second, minute or hour
// for rules that repeat that often, else a day): at most the per-rule limit and an even share of what is
// left of the per-file limit among the rules left (the reader's exemption of rules that walk only a few
// days across the window changes nothing here: no rule of these calendars is short of its share); the
// walk's end set as the rule's UNTIL, as libical otherwise searches for a rule that never happens up to
// the year 2582. A time of a zone the calendar defines is placed by that zone's offset found plainly, not
// by libical's conversion (which expands every change of the zone since its first onset: millions for the
// zone that changes every minute): the onsets of each of its observances in the year of the time, each
// walked at most 64 steps as the reader does.
// Left out as these calendars have none: RDATE, EXDATE and occurrences moved by their own component,
// the user's answer among the attendees (the benchmark names no address of the user's). Before timing,
// the floor must find as many events in the window as the reader, or its pair is skipped with an error.
// Both in CPU over all threads.
#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <limits>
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
const avrine::Date kWindowEnd = kMonday9 + 15300;

std::size_t readerEvents(const std::string& text) {
  return avrine::readIcsText(text, "bench.ics", "file:///bench.ics", kMonday9, kWindowEnd, {}, avrine::IcsLimits{})
      .events.size();
}

void read(benchmark::State& state, const std::string& text) {
  const avrine::IcsLimits limits;
  std::size_t events = 0, cut = 0;
  for (auto _ : state) {
    const auto r = avrine::readIcsText(text, "bench.ics", "file:///bench.ics", kMonday9, kWindowEnd, {}, limits);
    events = r.events.size();
    cut = r.cutShort.size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["cut"] = static_cast<double>(cut);
}

struct Occurrence {
  const char* uid;
  time_t start, end;
};

// What one candidate of a rule steps by.
std::int64_t stepOf(const icalrecurrencetype& rule) {
  const std::int64_t interval = std::max(1, static_cast<int>(rule.interval));
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: return interval;
    case ICAL_MINUTELY_RECURRENCE: return 60 * interval;
    case ICAL_HOURLY_RECURRENCE: return 3600 * interval;
    default: return 86400 * interval;
  }
}

time_t wallOf(icaltimetype t) {
  t.zone = nullptr;
  return icaltime_as_timet(t);
}

// The offset of `zone` at the wall time `wall`: the latest onset at or before it in its year, each
// observance walking at most 64 steps of that year. The last zone and year asked are kept.
struct ZoneFloor {
  const icaltimezone* zone = nullptr;
  int year = 0;
  std::vector<std::pair<time_t, int>> onsets;  // wall time, offset after it

  int offsetAt(const icaltimezone* z, time_t wall) {
    std::tm tm{};
    gmtime_r(&wall, &tm);
    if (z != zone || tm.tm_year != year) load(z, tm.tm_year);
    int offset = 0;
    time_t latest = std::numeric_limits<time_t>::min();
    for (const auto& [at, to] : onsets)
      if (at <= wall && at >= latest) latest = at, offset = to;
    return offset;
  }

  void load(const icaltimezone* z, int tmYear) {
    zone = z;
    year = tmYear;
    onsets.clear();
    std::tm tm{};
    tm.tm_year = tmYear;
    tm.tm_mday = 1;
    const time_t begin = timegm(&tm);
    ++tm.tm_year;
    const time_t end = timegm(&tm);
    icalcomponent* vtz = icaltimezone_get_component(const_cast<icaltimezone*>(z));
    for (auto* c = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
      auto* dtstart = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
      auto* to = icalcomponent_get_first_property(c, ICAL_TZOFFSETTO_PROPERTY);
      if (!dtstart || !to) continue;
      const int offset = icalproperty_get_tzoffsetto(to);
      icaltimetype first = icalproperty_get_dtstart(dtstart);
      const time_t start = wallOf(first);
      if (start >= begin && start < end) onsets.emplace_back(start, offset);
      auto* rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
      if (!rrule || start >= end) continue;
      icalrecurrencetype rule = icalproperty_get_rrule(rrule);
      if (!icaltime_is_null_time(rule.until) && wallOf(rule.until) < begin) continue;
      bool setStart = false;
      if (rule.count == 0 && begin > start) {
        const std::int64_t step = stepOf(rule);
        const std::int64_t skipped = (begin - start) / step * step;
        if (step < 86400)
          icaltime_adjust(&first, static_cast<int>(skipped / 86400), 0, 0, static_cast<int>(skipped % 86400));
        else
          setStart = true;
      }
      if (icaltime_is_null_time(rule.until) || wallOf(rule.until) > end)
        rule.until = icaltime_from_timet_with_zone(end, 0, nullptr);
      first.zone = nullptr;
      icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
      if (it && setStart) icalrecur_iterator_set_start(it, icaltime_from_timet_with_zone(begin, 0, nullptr));
      int steps = 0;
      for (icaltimetype next = it ? icalrecur_iterator_next(it) : icaltime_null_time();
           !icaltime_is_null_time(next) && steps < 64; next = icalrecur_iterator_next(it), ++steps)
        if (const time_t at = wallOf(next); at >= begin && at < end) onsets.emplace_back(at, offset);
      if (it) icalrecur_iterator_free(it);
    }
  }
};

// The occurrences of `text` that overlap the warning's window, as described at the top.
std::vector<Occurrence> readFloor(const std::string& text, const avrine::IcsLimits& limits, ZoneFloor& zones) {
  // The lines that fit; the text itself when all of them do.
  std::string kept;
  bool dropped = false;
  for (std::size_t pos = 0, end = 0; pos < text.size(); pos = end) {
    end = pos;
    do {
      const std::size_t newline = text.find('\n', end);
      end = newline == std::string::npos ? text.size() : newline + 1;
    } while (end < text.size() && (text[end] == ' ' || text[end] == '\t'));
    if (end - pos > limits.maxLineBytes) {
      if (!dropped) kept.assign(text, 0, pos);
      dropped = true;
    } else if (dropped) {
      kept.append(text, pos, end - pos);
    }
  }
  icalcomponent* root = icalparser_parse_string(dropped ? kept.c_str() : text.c_str());
  std::vector<Occurrence> found;
  if (!root) return found;

  const time_t from = static_cast<time_t>(kMonday9.unix()), to = static_cast<time_t>(kWindowEnd.unix());
  const auto offsetAt = [](time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<time_t>(tm.tm_gmtoff);
  };
  const time_t margin = static_cast<time_t>(limits.margin);
  const time_t wallLo = from + std::min(offsetAt(from), offsetAt(to)) - margin;
  const time_t wallHi = to + std::max(offsetAt(from), offsetAt(to)) + margin;
  const auto seconds = [&](const icaltimetype& t) {
    const bool zoned = !t.is_date && t.zone && !icaltime_is_utc(t);
    return zoned ? wallOf(t) - zones.offsetAt(t.zone, wallOf(t)) : wallOf(t);
  };
  std::uint64_t rulesLeft = 0, budget = limits.maxCandidatesPerFile;
  for (auto* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
    rulesLeft += icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) != nullptr;

  for (auto* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
    icaltimetype start = icalcomponent_get_dtstart(c);
    if (icaltime_is_null_time(start)) continue;
    const bool wall = start.is_date || (!icaltime_is_utc(start) && !start.zone);
    const time_t lo = wall ? wallLo : from, hi = wall ? wallHi : to;
    const time_t first = seconds(start);
    const icaltimetype endTime = icalcomponent_get_dtend(c);
    const time_t duration = icaltime_is_null_time(endTime) ? 0 : std::max<time_t>(0, seconds(endTime) - first);
    const char* uid = icalcomponent_get_uid(c);
    const auto keep = [&](time_t at) {
      if (at <= to && at + duration >= from) found.push_back({uid, at, at + duration});
    };
    auto* rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
    if (!rrule) {
      keep(first);
      continue;
    }
    icalrecurrencetype rule = icalproperty_get_rrule(rrule);
    const time_t ruleEnd = icaltime_is_null_time(rule.until) ? std::numeric_limits<time_t>::max() : wallOf(rule.until);
    const time_t low = lo - duration;
    const std::uint64_t share = std::min(limits.maxCandidatesPerRule, budget / rulesLeft--);
    if (ruleEnd < low || first > hi) continue;
    const std::int64_t step = stepOf(rule);
    time_t walkStart = first;
    bool setStart = false;
    if (rule.count == 0 && low > first) {
      walkStart = step < 86400 ? first + (low - first) / step * step : low;
      const std::int64_t skipped = walkStart - first;
      if (step < 86400)
        icaltime_adjust(&start, static_cast<int>(skipped / 86400), 0, 0, static_cast<int>(skipped % 86400));
      else
        setStart = true;
    }
    const time_t walkEnd = std::min<std::int64_t>(hi, walkStart + static_cast<std::int64_t>(share) * step);
    budget -= std::min<std::uint64_t>(budget, std::max<std::int64_t>(1, (walkEnd - walkStart + step - 1) / step));
    const auto like = [&](time_t t) {
      return icaltime_from_timet_with_zone(t, start.is_date,
                                           icaltime_is_utc(start) ? icaltimezone_get_utc_timezone() : nullptr);
    };
    if (walkEnd < ruleEnd) rule.until = like(walkEnd);
    icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
    if (!it) continue;
    if (!setStart || icalrecur_iterator_set_start(it, like(walkStart)))
      for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next);
           next = icalrecur_iterator_next(it)) {
        const time_t at = seconds(next);
        if (at > hi) break;
        keep(at);
      }
    icalrecur_iterator_free(it);
  }
  icalcomponent_free(root);
  return found;
}

void readFloorBench(benchmark::State& state, const std::string& text, std::size_t readerFound) {
  const avrine::IcsLimits limits;
  ZoneFloor zones;
  std::size_t events = readFloor(text, limits, zones).size();
  if (events != readerFound)
    return state.SkipWithError(("the floor finds " + std::to_string(events) + " events in the window, the reader " +
                                std::to_string(readerFound))
                                   .c_str());
  for (auto _ : state) {
    ZoneFloor fresh;  // each reading finds its zones anew, as the reader does
    events = readFloor(text, limits, fresh).size();
    benchmark::DoNotOptimize(events);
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
    const std::size_t found = readerEvents(*shared);
    const std::string floor = name + " [floor]";
    benchmark::RegisterBenchmark(name.c_str(), [shared](benchmark::State& s) { read(s, *shared); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(floor.c_str(),
                                 [shared, found](benchmark::State& s) { readFloorBench(s, *shared, found); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    pairs.push_back({name + "/process_time", floor + "/process_time", avrine::bench::Measure::cpu});
  }
  return pairs;
}

}  // namespace

int main(int argc, char** argv) { return avrine::bench::runWithFloors(argc, argv, registerAll()); }
