#include "platform/calendar/ics_reader.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <memory>

#include "platform/files/regular_file.h"
#include "platform/process/link_opener.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

std::string asciiLower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text without its lines (folded lines joined) longer than `maxLine`; none when every line fits.
std::optional<std::string> withoutLongLines(std::string_view text, std::size_t maxLine, std::size_t& dropped) {
  std::optional<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A line and the lines folded into it, which begin with a space or a tab.
    std::size_t end = pos;
    do {
      const std::size_t newline = text.find('\n', end);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
    } while (end < text.size() && (text[end] == ' ' || text[end] == '\t'));
    if (end - pos > maxLine) {
      if (!out) out = std::string(text.substr(0, pos));
      ++dropped;
    } else if (out) {
      out->append(text.substr(pos, end - pos));
    }
    pos = end;
  }
  return out;
}

icaltimezone* utc() { return icaltimezone_get_utc_timezone(); }

// Floating times and dates are wall times of the user's zone; libical reads them as UTC.
bool onTheWallClock(const icaltimetype& t) { return t.is_date || (!icaltime_is_utc(t) && t.zone == nullptr); }

Date toDate(time_t spanTime, const icaltimetype& kind) {
  if (!onTheWallClock(kind)) return Date::fromUnix(static_cast<double>(spanTime));
  std::tm tm{};
  gmtime_r(&spanTime, &tm);
  tm.tm_isdst = -1;
  return Date::fromUnix(static_cast<double>(std::mktime(&tm)));
}

// The seconds one candidate of a rule stands for: what its expansion steps by, a day at most (a rule
// that repeats weekly or less often is expanded day by day within its period).
std::int64_t candidateSeconds(const icalrecurrencetype& rule) {
  const std::int64_t interval = std::max<std::int64_t>(1, rule.interval);
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: return interval;
    case ICAL_MINUTELY_RECURRENCE: return 60 * interval;
    case ICAL_HOURLY_RECURRENCE: return 3600 * interval;
    default: return 86400 * interval;
  }
}

bool subDaily(const icalrecurrencetype& rule) {
  return rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
         rule.freq == ICAL_HOURLY_RECURRENCE;
}

// A rule's walk across the window is cheap when it takes at most this many steps (a day each).
constexpr std::uint64_t kCheapSteps = 8;

struct IteratorFree {
  void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};
using Iterator = std::unique_ptr<icalrecur_iterator, IteratorFree>;

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// A time as written, its zone left aside, counted as if it were UTC.
time_t wallSeconds(const icaltimetype& t) {
  icaltimetype plain = t;
  plain.zone = nullptr;
  return icaltime_as_timet(plain);
}

// A time of a zone the calendar names (not UTC).
bool zoned(const icaltimetype& t) { return !t.is_date && t.zone != nullptr && !icaltime_is_utc(t); }

// The offsets of the zones a calendar names, found without libical's own conversion: that one expands
// every change of a zone from its first onset to the year asked for, and a zone whose rule repeats every
// minute since 1970 costs it millions of changes and gigabytes. Here a zone's onsets are found a year at
// a time and only for the years asked for, each observance walking a few steps per year, and all zones of
// a file sharing one bound. Past the bound a zone keeps the offsets it was found with: fixed offsets are
// wrong by an hour at most, where the zone had no business changing that often.
class ZoneOffsets {
 public:
  static constexpr std::uint64_t kStepsPerYear = 64;  // onsets of one observance in one year
  static constexpr std::uint64_t kStepsPerFile = 20000;
  static constexpr std::size_t kObservances = 512;
  static constexpr std::size_t kDatesPerObservance = 4096;

  explicit ZoneOffsets(std::function<void(std::string)> cut) : cut_(std::move(cut)) {}

  // Seconds since 1970 of the wall time `local` (counted as if UTC) in `zone`.
  time_t toUtc(const icaltimezone* zone, time_t local) {
    return local - offsetAt(zone, local, [](const Onset& o) { return o.local; });
  }
  // The wall time (counted as if UTC) in `zone` at `seconds` since 1970.
  time_t toLocal(const icaltimezone* zone, time_t seconds) {
    return seconds + offsetAt(zone, seconds, [](const Onset& o) { return o.local - o.from; });
  }

 private:
  struct Observance {
    time_t start = 0;  // wall time of the first onset, in the offset before it
    int from = 0, to = 0;
    std::optional<icalrecurrencetype> rule;
    std::vector<time_t> dates;  // sorted
  };
  struct Onset {
    time_t local;  // wall time in the offset before it
    int from, to;
  };
  struct Zone {
    std::string name;
    std::vector<Observance> observances;
    std::map<int, std::vector<Onset>> years;  // the onsets of each year asked for, sorted
  };

  static int yearOf(time_t wall) {
    std::tm tm{};
    gmtime_r(&wall, &tm);
    return tm.tm_year + 1900;
  }
  static time_t startOfYear(int year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mday = 1;
    return timegm(&tm);
  }

  Zone& zoneOf(const icaltimezone* constZone) {
    auto [it, added] = zones_.try_emplace(constZone);
    if (!added) return it->second;
    Zone& z = it->second;
    // libical hands out the zones of its times as const, and reads them through non-const pointers.
    auto* zone = const_cast<icaltimezone*>(constZone);
    const char* tzid = icaltimezone_get_tzid(zone);
    z.name = tzid ? tzid : "";
    icalcomponent* vtz = icaltimezone_get_component(zone);
    if (!vtz) return z;
    for (auto* c = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
      const auto kind = icalcomponent_isa(c);
      if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
      auto* dtstart = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
      auto* from = icalcomponent_get_first_property(c, ICAL_TZOFFSETFROM_PROPERTY);
      auto* to = icalcomponent_get_first_property(c, ICAL_TZOFFSETTO_PROPERTY);
      if (!dtstart || !from || !to) continue;
      if (z.observances.size() == kObservances) {
        cut_("the time zone \"" + z.name + "\" has more than " + std::to_string(kObservances) +
                       " observances; the rest left out");
        break;
      }
      Observance o;
      o.start = wallSeconds(icalproperty_get_dtstart(dtstart));
      o.from = icalproperty_get_tzoffsetfrom(from);
      o.to = icalproperty_get_tzoffsetto(to);
      if (auto* rule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) o.rule = icalproperty_get_rrule(rule);
      for (auto* p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY);
           p && o.dates.size() < kDatesPerObservance; p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        o.dates.push_back(wallSeconds(icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time));
      }
      std::sort(o.dates.begin(), o.dates.end());
      z.observances.push_back(std::move(o));
    }
    return z;
  }

  // The onsets of one year, every observance walking at most its steps.
  const std::vector<Onset>& onsetsOf(Zone& z, int year) {
    if (auto it = z.years.find(year); it != z.years.end()) return it->second;
    const time_t begin = startOfYear(year), end = startOfYear(year + 1);
    std::vector<Onset> onsets;
    for (const auto& o : z.observances) {
      const auto add = [&](time_t at) {
        if (at >= begin && at < end) onsets.push_back({at, o.from, o.to});
      };
      add(o.start);
      for (auto it = std::lower_bound(o.dates.begin(), o.dates.end(), begin); it != o.dates.end() && *it < end; ++it)
        add(*it);
      if (o.rule && o.start < end) walk(z, o, begin, end, add);
    }
    std::sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.local < b.local; });
    return z.years.emplace(year, std::move(onsets)).first->second;
  }

  template <class Add>
  void walk(const Zone& z, const Observance& o, time_t begin, time_t end, const Add& add) {
    icalrecurrencetype rule = *o.rule;
    // The rule's end, in the wall time the onsets are written in.
    time_t ruleEnd = std::numeric_limits<time_t>::max();
    if (!icaltime_is_null_time(rule.until))
      ruleEnd = wallSeconds(rule.until) + (icaltime_is_utc(rule.until) ? o.from : 0);
    if (ruleEnd < begin) return;
    icaltimetype first = icaltime_from_timet_with_zone(o.start, 0, nullptr);
    icaltimetype from = first;
    bool setStart = false;
    if (rule.count == 0 && begin > o.start) {
      if (subDaily(rule)) {
        const std::int64_t step = candidateSeconds(rule);
        const std::int64_t skipped = (static_cast<std::int64_t>(begin) - o.start) / step * step;
        icaltime_adjust(&first, static_cast<int>(skipped / 86400), 0, 0, static_cast<int>(skipped % 86400));
        from = first;
      } else {
        setStart = true;
        from = icaltime_from_timet_with_zone(begin, 0, nullptr);
      }
    }
    rule.until = icaltime_from_timet_with_zone(std::min<time_t>(ruleEnd, end), 0, nullptr);
    Iterator it(icalrecur_iterator_new(rule, first));
    if (!it || (setStart && !icalrecur_iterator_set_start(it.get(), from))) return;
    std::uint64_t steps = 0;
    for (icaltimetype next = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(next);
         next = icalrecur_iterator_next(it.get())) {
      const time_t at = wallSeconds(next);
      if (at >= end) return;
      if (steps == kStepsPerYear || fileSteps_ == kStepsPerFile) {
        cut_("the time zone \"" + z.name + "\" changes more often than " +
                       std::to_string(kStepsPerYear) + " times a year; read with the offsets found so far");
        return;
      }
      ++steps;
      ++fileSteps_;
      add(at);
    }
  }

  // The offset after the last onset at or before `at`, `key` placing an onset on the same scale as `at`.
  template <class Key>
  int offsetAt(const icaltimezone* zone, time_t at, const Key& key) {
    Zone& z = zoneOf(zone);
    if (z.observances.empty()) return 0;
    const int year = yearOf(at);
    // Every zone changes at least once in two years, or has kept its offset since its last onset of all.
    for (int y = year; y >= year - 2; --y) {
      const auto& onsets = onsetsOf(z, y);
      for (auto it = onsets.rbegin(); it != onsets.rend(); ++it)
        if (key(*it) <= at) return it->to;
    }
    const Observance* latest = nullptr;
    const Observance* earliest = nullptr;
    for (const auto& o : z.observances) {
      if (!earliest || o.start < earliest->start) earliest = &o;
      if (key(Onset{o.start, o.from, o.to}) <= at && (!latest || o.start > latest->start)) latest = &o;
    }
    return latest ? latest->to : earliest->from;
  }

  std::function<void(std::string)> cut_;
  std::map<const icaltimezone*, Zone> zones_;
  std::uint64_t fileSteps_ = 0;
};

class FileReader {
 public:
  FileReader(const std::string& fileName, Date from, Date to, const std::set<std::string>& own, const IcsLimits& limits,
             IcsFileRead& result)
      : fileName_(fileName),
        own_(own),
        limits_(limits),
        result_(result),
        exact_{static_cast<time_t>(std::floor(from.unix())), static_cast<time_t>(std::ceil(to.unix()))},
        wall_(wallWindow(exact_, limits.margin)),
        budget_(limits.maxCandidatesPerFile),
        zones_([this](std::string why) { cut(std::move(why)); }) {}

  void read(icalcomponent* root, const std::string& fileLink) {
    std::vector<icalcomponent*> events;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) {
      events.push_back(root);
    } else {
      for (auto* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
           c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        events.push_back(c);
    }
    // Occurrences moved or changed by their own component replace the rule's.
    std::map<std::string, std::set<time_t>> overridden;
    for (auto* c : events) {
      for (auto* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
           p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY))
        ++rulesLeft_;
      const icaltimetype rid = icalcomponent_get_recurrenceid(c);
      if (icaltime_is_null_time(rid)) continue;
      const char* uid = icalcomponent_get_uid(c);
      overridden[uid ? uid : ""].insert(secondsOf(rid));
    }
    const std::set<time_t> none;
    for (std::size_t i = 0; i < events.size() && !stopped_; ++i) {
      if (limits_.expired && limits_.expired()) {
        cut("reading stopped; " + std::to_string(events.size() - i) + " events left out");
        return;
      }
      icalcomponent* c = events[i];
      const icaltimetype start = icalcomponent_get_dtstart(c);
      if (icaltime_is_null_time(start)) continue;
      StoredEvent base;
      const char* uid = icalcomponent_get_uid(c);
      base.itemIdentifier = uid && *uid ? uid : fileName_ + "#" + std::to_string(i);
      const char* summary = icalcomponent_get_summary(c);
      base.title = summary ? summary : "";
      base.isAllDay = start.is_date;
      base.canceled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
      base.declined = declinedByUser(c);
      base.link = fileLink;
      if (auto* url = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY))
        if (const char* value = icalproperty_get_url(url); value && plainHttps(value)) base.link = value;
      const bool isOverride = !icaltime_is_null_time(icalcomponent_get_recurrenceid(c));
      const auto found = overridden.find(uid ? uid : "");
      expand(c, base, start, isOverride || found == overridden.end() ? none : found->second);
    }
  }

 private:
  // A span of seconds as a rule's times count them.
  struct Window {
    time_t lo, hi;
  };

  // The window on the user's wall clock, counted as if UTC: where floating times and dates fall.
  static Window wallWindow(Window exact, double margin) {
    const auto offsetAt = [](time_t t) {
      std::tm tm{};
      localtime_r(&t, &tm);
      return static_cast<time_t>(tm.tm_gmtoff);
    };
    const time_t a = offsetAt(exact.lo), b = offsetAt(exact.hi);
    const auto slack = static_cast<time_t>(std::ceil(margin));
    return {exact.lo + std::min(a, b) - slack, exact.hi + std::max(a, b) + slack};
  }

  // Seconds since 1970 of a time as libical holds it: a floating time or a date read as UTC.
  time_t secondsOf(const icaltimetype& t) { return zoned(t) ? zones_.toUtc(t.zone, wallSeconds(t)) : wallSeconds(t); }

  // A time the expansion of a rule gave, in the kind of the rule's start: the rule walks a zone's wall time.
  time_t secondsLike(const icaltimetype& t, const icaltimetype& like) {
    return zoned(like) ? zones_.toUtc(like.zone, wallSeconds(t)) : secondsOf(t);
  }

  // The time `seconds` in the form the expansion of a rule starting at `like` walks: a date, UTC, floating,
  // or the wall time of its zone written floating, so that libical never converts the zone itself.
  icaltimetype walkTime(time_t seconds, const icaltimetype& like) {
    if (like.is_date) return icaltime_from_timet_with_zone(seconds, 1, nullptr);
    if (icaltime_is_utc(like)) return icaltime_from_timet_with_zone(seconds, 0, utc());
    if (zoned(like)) return icaltime_from_timet_with_zone(zones_.toLocal(like.zone, seconds), 0, nullptr);
    return icaltime_from_timet_with_zone(seconds, 0, nullptr);
  }

  void cut(std::string why) {
    if (std::find(result_.cutShort.begin(), result_.cutShort.end(), why) == result_.cutShort.end())
      result_.cutShort.push_back(std::move(why));
  }

  bool declinedByUser(icalcomponent* c) const {
    for (auto* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
      const char* value = icalproperty_get_attendee(p);
      if (!value) continue;
      std::string address = asciiLower(value);
      if (address.starts_with("mailto:")) address = address.substr(7);
      if (!own_.contains(address)) continue;
      auto* partstat = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
      return partstat && icalparameter_get_partstat(partstat) == ICAL_PARTSTAT_DECLINED;
    }
    return false;
  }

  void expand(icalcomponent* c, const StoredEvent& base, const icaltimetype& start, const std::set<time_t>& skip) {
    const time_t first = secondsOf(start);
    const icaltimetype end = icalcomponent_get_dtend(c);
    const time_t duration = icaltime_is_null_time(end) ? 0 : std::max<time_t>(0, secondsOf(end) - first);
    std::set<time_t> excluded = skip;
    for (auto* p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY))
      excluded.insert(secondsOf(icalproperty_get_exdate(p)));

    // Only the window is expanded: in UTC for times of UTC or of a zone, on the wall clock for the others.
    const Window window = onTheWallClock(start) ? wall_ : exact_;
    const std::size_t baseBytes = eventBytes(base);
    const auto emit = [&](time_t at) {
      if (excluded.contains(at) || at > window.hi || at + duration < window.lo) return;
      if (result_.events.size() >= limits_.maxOccurrences || keptBytes_ + baseBytes > limits_.maxEventBytes) {
        cut(result_.events.size() >= limits_.maxOccurrences
                ? "more than " + std::to_string(limits_.maxOccurrences) + " occurrences"
                : "more than " + std::to_string(limits_.maxEventBytes) + " bytes of events");
        stopped_ = true;
        return;
      }
      keptBytes_ += baseBytes;
      StoredEvent ev = base;
      ev.start = toDate(at, start);
      ev.end = duration > 0 ? std::optional<Date>(toDate(at + duration, start)) : std::nullopt;
      result_.events.push_back(std::move(ev));
    };

    auto* rule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
    if (!rule) emit(first);
    for (auto* p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
      const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
      emit(secondsOf(icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time));
    }
    for (; rule && !stopped_; rule = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY))
      expandRule(icalproperty_get_rrule(rule), start, first, duration, window, base.itemIdentifier, emit);
  }

  // Walks one rule across the window, and no further than its share of the candidates allows.
  template <class Emit>
  void expandRule(icalrecurrencetype rule, const icaltimetype& start, time_t first, time_t duration, Window window,
                  const std::string& id, const Emit& emit) {
    const time_t lo = window.lo - duration;
    const time_t hi = window.hi;
    const time_t ruleEnd =
        icaltime_is_null_time(rule.until) ? std::numeric_limits<time_t>::max() : secondsOf(rule.until);
    if (ruleEnd < lo || first > hi) {
      if (rulesLeft_ > 0) --rulesLeft_;
      return;
    }
    if (stepsLeft() == 0) {
      if (rulesLeft_ > 0) --rulesLeft_;
      return cutForSteps();
    }
    const std::int64_t step = candidateSeconds(rule);

    // Where the walk begins: at the window, where the rule allows it. A rule that counts its occurrences
    // must be walked from its start.
    icaltimetype begin = start;
    if (zoned(start)) begin.zone = nullptr;
    time_t walkStart = first;
    bool setStart = false;
    if (rule.count == 0 && lo > first) {
      if (subDaily(rule)) {
        // A whole number of periods on, which keeps every occurrence in place.
        const std::int64_t skipped = (static_cast<std::int64_t>(lo) - first) / step * step;
        icaltime_adjust(&begin, static_cast<int>(skipped / 86400), 0, 0, static_cast<int>(skipped % 86400));
        walkStart = first + static_cast<time_t>(skipped);
      } else {
        setStart = true;
        walkStart = lo;
      }
    }
    // Each rule left may take an even share of what the file has left, so that a rule that walks little
    // leaves more to the ones after it, and one that would walk far leaves the others theirs.
    // A rule that walks only the window day by day needs a few steps: it has them whatever the others
    // took, so that a calendar of thousands of weekly meetings keeps them all.
    const std::int64_t windowSteps = (static_cast<std::int64_t>(hi) - walkStart) / step + 1;
    const std::uint64_t cheap = walkStart >= lo && static_cast<std::uint64_t>(windowSteps) <= kCheapSteps
                                    ? static_cast<std::uint64_t>(windowSteps)
                                    : 0;
    const std::uint64_t allowed =
        std::min({limits_.maxCandidatesPerRule, std::max(cheap, budget_ / std::max<std::uint64_t>(1, rulesLeft_)),
                  stepsLeft()});
    if (rulesLeft_ > 0) --rulesLeft_;
    const std::int64_t reach = static_cast<std::int64_t>(std::min<std::uint64_t>(allowed, 1ULL << 40)) * step;
    const time_t walkEnd = static_cast<time_t>(std::min<std::int64_t>(hi, walkStart + reach));
    const std::int64_t walked =
        std::max<std::int64_t>(1, (static_cast<std::int64_t>(walkEnd) - walkStart + step - 1) / step);
    if (cheap == 0) budget_ -= std::min<std::uint64_t>(budget_, static_cast<std::uint64_t>(walked));
    // The expansion stops at the end of the walk, also where it searches for a time that never comes.
    if (walkEnd < ruleEnd)
      rule.until = walkTime(walkEnd, start);
    else if (zoned(start) && !icaltime_is_null_time(rule.until))
      rule.until = walkTime(ruleEnd, start);

    Iterator it(icalrecur_iterator_new(rule, begin));
    if (!it) return;
    if (setStart && !icalrecur_iterator_set_start(it.get(), walkTime(walkStart, start)))
      return cut("the repeating event \"" + id + "\" cannot be expanded from the time asked for");
    std::uint64_t occurrences = 0;
    while (!stopped_) {
      if (stepsLeft() == 0) return cutForSteps();
      ++result_.steps;
      const icaltimetype next = icalrecur_iterator_next(it.get());
      if (icaltime_is_null_time(next)) break;
      ++occurrences;
      const time_t at = secondsLike(next, start);
      if (at > hi) return;
      emit(at);
    }
    const bool counted = rule.count > 0 && occurrences >= static_cast<std::uint64_t>(rule.count);
    if (walkEnd < hi && walkEnd < ruleEnd && !counted)
      cut("the repeating event \"" + id + "\" needs more than " + std::to_string(allowed) +
          " steps to reach the time asked for");
  }

  const std::string& fileName_;
  const std::set<std::string>& own_;
  const IcsLimits& limits_;
  IcsFileRead& result_;
  void cutForSteps() {
    cut("more than " + std::to_string(limits_.maxSteps) + " steps of repeating events; the rest left out");
  }

  std::uint64_t stepsLeft() const {
    return limits_.maxSteps - std::min(limits_.maxSteps, result_.steps);
  }

  const Window exact_, wall_;
  std::uint64_t budget_;
  std::uint64_t rulesLeft_ = 0;  // the rules of the file not expanded yet
  std::size_t keptBytes_ = 0;
  bool stopped_ = false;
  ZoneOffsets zones_;
};

// Hands libical the text a line at a time, and nothing more once the reader stops.
struct LineFeed {
  const std::string& text;
  std::size_t pos;
  const std::function<bool()>& expired;
  bool stopped = false;
};

char* nextLine(char* out, std::size_t size, void* data) {
  auto& feed = *static_cast<LineFeed*>(data);
  if (feed.pos >= feed.text.size() || size < 2) return nullptr;
  if (feed.expired && feed.expired()) {
    feed.stopped = true;
    return nullptr;
  }
  const std::size_t newline = feed.text.find('\n', feed.pos);
  const std::size_t end = newline == std::string::npos ? feed.text.size() : newline + 1;
  const std::size_t n = std::min(end - feed.pos, size - 1);
  std::copy_n(feed.text.data() + feed.pos, n, out);
  out[n] = '\0';
  feed.pos += n;
  return out;
}

icalcomponent* parse(LineFeed& feed) {
  icalparser* parser = icalparser_new();
  icalparser_set_gen_data(parser, &feed);
  const icalerrorstate was = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
  icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
  icalcomponent* root = icalparser_parse(parser, nextLine);
  icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, was);
  icalparser_free(parser);
  if (feed.stopped && root) {
    icalcomponent_free(root);
    root = nullptr;
  }
  return root;
}

}  // namespace

std::size_t eventBytes(const StoredEvent& event) {
  return sizeof(StoredEvent) + event.itemIdentifier.size() + event.title.size() +
         (event.link ? event.link->size() : 0);
}

std::string calendarFileLink(const fs::path& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

IcsFileRead readIcsText(std::string_view text, const std::string& fileName, const std::string& fileLink, Date from,
                        Date to, const std::set<std::string>& ownAddresses, const IcsLimits& limits) {
  IcsFileRead result;
  std::size_t dropped = 0;
  const auto trimmed = withoutLongLines(text, limits.maxLineBytes, dropped);
  if (dropped > 0)
    result.cutShort.push_back(std::to_string(dropped) + (dropped == 1 ? " line" : " lines") + " longer than " +
                              std::to_string(limits.maxLineBytes) + " bytes left out");
  const std::string whole = trimmed ? *trimmed : std::string(text);
  LineFeed feed{whole, 0, limits.expired};
  std::unique_ptr<icalcomponent, ComponentFree> root(parse(feed));
  if (feed.stopped) {
    result.cutShort.push_back("reading stopped while the file was parsed");
    return result;
  }
  if (!root) {
    result.unreadable = "not a calendar";
    return result;
  }
  FileReader(fileName, from, to, ownAddresses, limits, result).read(root.get(), fileLink);
  std::erase_if(result.events,
                [from, to](const StoredEvent& e) { return *e.start > to || e.end.value_or(*e.start) < from; });
  return result;
}

IcsFileRead readIcsFile(const fs::path& file, Date from, Date to, const std::set<std::string>& ownAddresses,
                        const IcsLimits& limits) {
  RegularFileOptions options;
  options.maxBytes = limits.maxFileBytes;
  FileRefusal why = FileRefusal::none;
  const auto text = readRegularFile(file, options, &why);
  if (!text) {
    IcsFileRead result;
    result.unreadable = describe(why);
    return result;
  }
  return readIcsText(*text, file.filename().string(), calendarFileLink(file), from, to, ownAddresses, limits);
}

}  // namespace avrine
