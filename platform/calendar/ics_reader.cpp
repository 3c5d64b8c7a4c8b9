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

// Seconds since 1970 of a time as libical holds it: a floating time or a date read as UTC.
time_t secondsOf(const icaltimetype& t) { return icaltime_as_timet_with_zone(t, t.zone ? t.zone : utc()); }

// The time `seconds` in the same form as `like`: a date, a time of its zone, UTC, or floating.
icaltimetype timeLike(time_t seconds, const icaltimetype& like) {
  if (like.is_date) return icaltime_from_timet_with_zone(seconds, 1, nullptr);
  if (icaltime_is_utc(like)) return icaltime_from_timet_with_zone(seconds, 0, utc());
  return icaltime_from_timet_with_zone(seconds, 0, like.zone ? like.zone : nullptr);
}

// Floating times and dates are wall times of the user's zone; libical read them as UTC.
Date toDate(time_t spanTime, const icaltimetype& kind) {
  const bool wall = kind.is_date || (!icaltime_is_utc(kind) && kind.zone == nullptr);
  if (!wall) return Date::fromUnix(static_cast<double>(spanTime));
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

struct IteratorFree {
  void operator()(icalrecur_iterator* i) const { icalrecur_iterator_free(i); }
};
using Iterator = std::unique_ptr<icalrecur_iterator, IteratorFree>;

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

class FileReader {
 public:
  FileReader(const std::string& fileName, Date from, Date to, const std::set<std::string>& own, const IcsLimits& limits,
             IcsFileRead& result)
      : fileName_(fileName),
        own_(own),
        limits_(limits),
        result_(result),
        lo_(static_cast<time_t>(std::floor(from.unix() - limits.margin))),
        hi_(static_cast<time_t>(std::ceil(to.unix() + limits.margin))),
        budget_(limits.maxCandidatesPerFile) {}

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
        cut("reading took too long; " + std::to_string(events.size() - i) + " events left out");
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

    const auto emit = [&](time_t at) {
      if (excluded.contains(at) || at > hi_ || at + duration < lo_) return;
      if (result_.events.size() >= limits_.maxOccurrences) {
        cut("more than " + std::to_string(limits_.maxOccurrences) + " occurrences");
        stopped_ = true;
        return;
      }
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
      expandRule(icalproperty_get_rrule(rule), start, first, duration, base.itemIdentifier, emit);
  }

  // Walks one rule across the window, and no further than its share of the candidates allows.
  template <class Emit>
  void expandRule(icalrecurrencetype rule, const icaltimetype& start, time_t first, time_t duration,
                  const std::string& id, const Emit& emit) {
    const time_t lo = lo_ - duration;
    const time_t ruleEnd =
        icaltime_is_null_time(rule.until) ? std::numeric_limits<time_t>::max() : secondsOf(rule.until);
    if (ruleEnd < lo || first > hi_) {
      if (rulesLeft_ > 0) --rulesLeft_;
      return;
    }
    const std::int64_t step = candidateSeconds(rule);

    // Where the walk begins: at the window, where the rule allows it. A rule that counts its occurrences
    // must be walked from its start.
    icaltimetype begin = start;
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
    const std::uint64_t allowed =
        std::min(limits_.maxCandidatesPerRule, budget_ / std::max<std::uint64_t>(1, rulesLeft_));
    if (rulesLeft_ > 0) --rulesLeft_;
    const std::int64_t reach = static_cast<std::int64_t>(std::min<std::uint64_t>(allowed, 1ULL << 40)) * step;
    const time_t walkEnd = static_cast<time_t>(std::min<std::int64_t>(hi_, walkStart + reach));
    const std::int64_t walked =
        std::max<std::int64_t>(1, (static_cast<std::int64_t>(walkEnd) - walkStart + step - 1) / step);
    budget_ -= std::min<std::uint64_t>(budget_, static_cast<std::uint64_t>(walked));
    // The expansion stops at the end of the walk, also where it searches for a time that never comes.
    if (walkEnd < ruleEnd) rule.until = timeLike(walkEnd, start);

    Iterator it(icalrecur_iterator_new(rule, begin));
    if (!it) return;
    if (setStart && !icalrecur_iterator_set_start(it.get(), timeLike(walkStart, start)))
      return cut("the repeating event \"" + id + "\" cannot be expanded from the time asked for");
    std::uint64_t occurrences = 0;
    for (icaltimetype next = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(next) && !stopped_;
         next = icalrecur_iterator_next(it.get())) {
      ++occurrences;
      const time_t at = secondsOf(next);
      if (at > hi_) return;
      emit(at);
    }
    const bool counted = rule.count > 0 && occurrences >= static_cast<std::uint64_t>(rule.count);
    if (walkEnd < hi_ && walkEnd < ruleEnd && !counted)
      cut("the repeating event \"" + id + "\" needs more than " + std::to_string(allowed) +
          " steps to reach the time asked for");
  }

  const std::string& fileName_;
  const std::set<std::string>& own_;
  const IcsLimits& limits_;
  IcsFileRead& result_;
  const time_t lo_, hi_;
  std::uint64_t budget_;
  std::uint64_t rulesLeft_ = 0;  // the rules of the file not expanded yet
  bool stopped_ = false;
};

}  // namespace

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
  std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(whole.c_str()));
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
