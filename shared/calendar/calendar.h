#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shared/core/date.h"

// Calendar, time zone and number formats, on QtCore. Everything that depends on the user's locale
// or time zone goes through here so tests can pin both.
namespace avrine::cal {

struct DateComponents {
  int year = 1;
  int month = 1;  // 1...12
  int day = 1;    // 1...31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 1;  // 1 = Sunday ... 7 = Saturday (filled when reading; ignored when building)
};

class Calendar {
 public:
  // `localeId` such as "en_US"; empty for L10n's locale of times. `timeZoneId` an IANA id; empty for the system zone.
  explicit Calendar(std::string localeId = {}, std::string timeZoneId = {});
  ~Calendar();
  Calendar(const Calendar&);
  Calendar& operator=(const Calendar&);

  // The calendar of the current locale and the system's time zone (TZ honoured).
  static Calendar current();

  const std::string& localeId() const;
  std::string timeZoneId() const;

  DateComponents components(Date d) const;
  int hour(Date d) const;
  int minute(Date d) const;
  int weekday(Date d) const;  // 1 = Sunday

  // The local date and time as a date. A wall time skipped by a DST change gives the instant of the
  // transition; a repeated one gives its first occurrence. Invalid components give none.
  std::optional<Date> date(const DateComponents& c) const;

  Date startOfDay(Date d) const;
  // The same wall time `days` days later (or earlier), across DST changes.
  Date addingDays(Date d, int days) const;
  // Whole calendar days between the starts of the two days.
  int daysBetween(Date from, Date to) const;

  // The start of the first day of the month holding `d`, the number of its days, and the start of the
  // month `months` later (or earlier).
  Date startOfMonth(Date d) const;
  int daysInMonth(Date d) const;
  Date addingMonths(Date d, int months) const;

  int firstWeekday() const;  // of the locale, 1 = Sunday
  int weekOfYear(Date d) const;
  Date startOfWeek(Date d) const;  // with the locale's first weekday

  std::string dayKey(Date d) const;     // "yyyy-MM-dd" in this zone, POSIX digits
  std::string shortTime(Date d) const;  // the locale's short time style ("3:05 PM", "15:05")
  std::string weekdayName(int weekday, bool abbreviated = false) const;  // 1 = Sunday
  std::string monthName(int month, bool abbreviated = false) const;      // 1 = January
  std::string shortDate(Date d) const;                                   // the locale's short date style
  // The locale's abbreviated date: "Mar 5, 2024", "5. März 2024".
  std::string abbreviatedDate(Date d) const;
  // Two days in the abbreviated style joined by " – ", the year written once when both share it:
  // "Mar 4 – Mar 5, 2024", "4. März – 5. März 2024".
  std::string abbreviatedDateRange(Date from, Date to) const;
  // Abbreviated weekday, day and abbreviated month in the locale's order: "Tue, Mar 5", "Di., 5. März".
  std::string weekdayDayMonth(Date d) const;
  std::string monthDay(Date d) const;   // abbreviated month and day: "Mar 5", "5. März"
  std::string monthYear(Date d) const;  // wide month and year: "March 2026", "März 2026"
  // The locale's complete date without a time: "Tuesday, March 10, 2026", "Dienstag, 10. März 2026".
  std::string fullDate(Date d) const;
  // The short name of a weekday standing alone, as a column head: "Tue", "Di".
  std::string standaloneWeekdayName(int weekday) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The system's time-zone id as the calendars follow it. Asking the system stats the zone files, and the
// calendars are asked for at every sample and by every view: the id is asked at most once per `interval`
// seconds (a changed /etc/localtime is seen within that), and at once when TZ is set to another value.
// Thread-safe.
class ZoneWatch {
 public:
  using Lookup = std::function<std::string()>;  // the system's zone id, asked of the system
  using Now = std::function<double()>;          // seconds on a clock that never goes back
  using Tz = std::function<std::string()>;      // the TZ variable ("" when unset)

  static constexpr double kInterval = 60;

  ZoneWatch(Lookup lookup, Now now, Tz tz, double interval = kInterval);
  std::string zoneId();

  // The process's watch, on the system's zone, the steady clock and the environment.
  static ZoneWatch& system();

 private:
  Lookup lookup_;
  Now now_;
  Tz tz_;
  double interval_;
  std::mutex mutex_;
  std::optional<double> askedAt_;
  std::string tzAsked_;
  std::string zone_;
};

// Day keys ("yyyy-MM-dd", POSIX digits) in the system's current time zone, for repeated use on one
// thread: the calendar is built once, and again only when the system's zone has changed since.
// The zone's name comes from the ZoneWatch, looked up at the first key and then at the first key after
// each `recheckZone()`: a caller asking keys in runs (a batch of samples written together) rechecks once
// per run. `dayStart` is the inverse, on the same terms: the
// local midnight that starts the day of a key, none when the key is not a day.
class SystemDayKeys {
 public:
  std::string operator()(Date d);
  std::optional<Date> dayStart(const std::string& key);
  void recheckZone() { zoneChecked_ = false; }

 private:
  const Calendar& calendar();

  std::optional<Calendar> calendar_;
  std::string zone_;
  bool zoneChecked_ = false;
  // The last day asked for: its key, and from its midnight to the next (a day of 23 or 25 hours too).
  std::string key_;
  Date dayStart_, nextDay_;
};

// The year, month and day of a "yyyy-MM-dd" key; none for anything else.
std::optional<DateComponents> dayKeyComponents(const std::string& key);

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3).
double roundHalfAwayFromZero(double v);
long long roundToInteger(double v);

// Numbers in a locale (empty id: L10n's locale of numbers).
std::string formatFixed(double v, int fractionDigits, const std::string& localeId = {});
std::string formatInteger(long long v, bool grouped = true, const std::string& localeId = {});
// 0.57 -> "57%" (en_US), "57 %" (de_DE).
std::string formatPercent(double fraction, int fractionDigits = 0, const std::string& localeId = {});

enum class TemperatureUnit { celsius, fahrenheit };
// The unit of a locale (empty id: L10n's locale of measures).
TemperatureUnit preferredTemperatureUnit(const std::string& localeId = {});

}  // namespace avrine::cal
