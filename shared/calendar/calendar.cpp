/*
 * Converts instants to local calendar days and back, and formats dates and numbers for a locale,
 * on Qt's types. Date arithmetic takes one path: Impl::local() gives the wall time, the day is
 * moved as a QDate, and Impl::resolve() turns the result into an instant again.
 * Calendar::current() and SystemDayKeys keep a built calendar and learn from ZoneWatch when to
 * rebuild it. The number functions keep no state and look up their locale on each call.
 */
#include "shared/calendar/calendar.h"

#include <QCalendar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

#include "shared/l10n/l10n.h"

namespace avrine::cal {

namespace {

constexpr long long kSecondsPerDay = 86400;
// Julian day number of 1970-01-01.
constexpr long long kUnixEpochJulianDay = 2440588;

QLocale makeLocale(const std::string& id) { return QLocale(QString::fromStdString(id)); }

// An empty or unknown id falls back to the system's zone, and that to UTC, so callers need not
// test the result.
QTimeZone makeZone(const std::string& id) {
  if (!id.empty()) {
    QTimeZone z(QByteArray::fromStdString(id));
    if (z.isValid()) return z;
  }
  QTimeZone system = QTimeZone::systemTimeZone();
  return system.isValid() ? system : QTimeZone::utc();
}

std::string toStd(const QString& s) { return s.toStdString(); }

// Qt counts weekdays from Monday = 1 to Sunday = 7; we count from Sunday = 1.
int fromQtWeekday(int qtDay) { return qtDay % 7 + 1; }
Qt::DayOfWeek toQtWeekday(int weekday) {
  // The double remainder brings numbers outside 1...7, even negative ones, into range: 8 becomes 1
  // (Sunday, 7 in Qt) and 0 becomes 7 (Saturday, 6 in Qt).
  const int w = ((weekday - 1) % 7 + 7) % 7 + 1;  // 1...7, Sunday first
  return static_cast<Qt::DayOfWeek>(w == 1 ? 7 : w - 1);
}

// Whole seconds since 1970 at or before the date, and the fraction left over.
long long floorUnixSeconds(Date d, double* fraction = nullptr) {
  const double u = d.unix();
  // Far outside any calendar we display; keeps the conversions below from overflowing.
  const double clamped = std::clamp(u, Date::distantPast().unix(), Date::distantFuture().unix());
  // Rounded down rather than towards zero, so that instants before 1970 fall in the right second:
  // -0.5 gives -1 with a fraction of 0.5.
  const double whole = std::floor(clamped);
  if (fraction) *fraction = clamped - whole;
  return static_cast<long long>(whole);
}

// The smallest number of days of a new year's first week, by territory (CLDR "minDays"; 1 elsewhere).
int minimumDaysInFirstWeek(const QLocale& locale) {
  static constexpr std::array<std::string_view, 48> kFour = {
      "AD", "AN", "AT", "AX", "BE", "BG", "CH", "CZ", "DE", "DK", "EE", "ES", "FI", "FJ", "FO", "FR",
      "GB", "GF", "GG", "GI", "GP", "GR", "HU", "IE", "IM", "IS", "IT", "JE", "LI", "LT", "LU", "MC",
      "MQ", "NL", "NO", "PL", "PT", "RE", "RU", "SE", "SJ", "SK", "SM", "VA", "LV", "YT", "BL", "MF"};
  const std::string code = toStd(QLocale::territoryToCode(locale.territory()));
  return std::find(kFour.begin(), kFour.end(), code) != kFour.end() ? 4 : 1;
}

}  // namespace

// The state behind a Calendar, and the two conversions its methods share: local() from an instant
// to wall time, resolve() from wall time to an instant.
struct Calendar::Impl {
  std::string localeId;
  QLocale locale;
  QTimeZone zone;

  // Seconds to add to UTC to get the local wall time at that instant.
  int offsetAt(long long unixSeconds) const {
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(unixSeconds, QTimeZone::utc()));
  }

  QDateTime local(Date d) const { return QDateTime::fromSecsSinceEpoch(floorUnixSeconds(d), zone); }

  // The instant of a local wall time given as seconds since 1970 read as if it were UTC.
  long long resolve(long long wall) const {
    // Every offset in force within a day of the wall time; DST changes are further apart than that.
    const std::array<int, 3> offsets = {offsetAt(wall - kSecondsPerDay), offsetAt(wall),
                                        offsetAt(wall + kSecondsPerDay)};
    std::optional<long long> first;
    for (int o : offsets) {
      const long long t = wall - o;
      // An offset counts only if it is in force at the instant it leads to. When clocks go back
      // from UTC+2 to UTC+1 at 01:00 UTC, the wall time 02:30 fits both 00:30 and 01:30 UTC, and
      // the earlier is kept.
      if (offsetAt(t) == o && (!first || t < *first)) first = t;
    }
    if (first) return *first;
    // The wall time was skipped: find the transition between the two candidate instants.
    long long lo = wall - *std::max_element(offsets.begin(), offsets.end());
    long long hi = wall - *std::min_element(offsets.begin(), offsets.end());
    const int before = offsetAt(lo);
    // Bisection: lo keeps the offset from before the change, hi does not. When clocks jump from
    // UTC+1 to UTC+2 at 01:00 UTC, the wall time 02:30 starts with lo at 00:30 and hi at 01:30
    // UTC, and ends with hi at 01:00, the first second of the new offset.
    while (hi - lo > 1) {
      const long long mid = lo + (hi - lo) / 2;
      (offsetAt(mid) == before ? lo : hi) = mid;
    }
    return hi;
  }

  // The result is a wall time counted as if it were UTC, not an instant; it has to go through
  // resolve() before it becomes a Date.
  long long wallSeconds(const QDate& day, int hour, int minute, int second) const {
    return (day.toJulianDay() - kUnixEpochJulianDay) * kSecondsPerDay + hour * 3600LL + minute * 60LL + second;
  }

  // Where a DST change skips midnight, resolve() makes the day start at the transition instead.
  Date startOf(const QDate& day) const {
    return Date::fromUnix(static_cast<double>(resolve(wallSeconds(day, 0, 0, 0))));
  }
};

Calendar::Calendar(std::string localeId, std::string timeZoneId) : impl_(std::make_unique<Impl>()) {
  // The id is resolved before it is stored, so localeId() reports the locale in use even when the
  // argument was empty.
  impl_->localeId = localeId.empty() ? L10n::locale(L10n::Category::time) : std::move(localeId);
  impl_->locale = makeLocale(impl_->localeId);
  impl_->zone = makeZone(timeZoneId);
}

Calendar::~Calendar() = default;
// Each Calendar owns its Impl, so copies are independent. As no move operations are declared,
// moving copies too, and impl_ is not left null.
Calendar::Calendar(const Calendar& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Calendar& Calendar::operator=(const Calendar& other) {
  if (this != &other) *impl_ = *other.impl_;
  return *this;
}

// The user's calendar is asked for at every sample and by every view; building one reads the system's
// zone data anew. The last one is kept and handed out as long as the language and the zone's name stay.
Calendar Calendar::current() {
  static std::mutex mutex;
  static std::optional<Calendar> last;
  static std::string lastLocale;
  static std::string lastZone;
  std::string locale = L10n::locale(L10n::Category::time);
  std::string zone = ZoneWatch::system().zoneId();
  // Taken after both lookups, so that this lock is not held while ZoneWatch takes its own. The
  // copy returned is made before it is released.
  std::lock_guard l(mutex);
  if (!last || locale != lastLocale || zone != lastZone) {
    // Built without a zone id, so the calendar reads the system's zone itself; the name from
    // ZoneWatch only decides when to rebuild.
    last.emplace(locale);
    lastLocale = std::move(locale);
    lastZone = std::move(zone);
  }
  return *last;
}

const std::string& Calendar::localeId() const { return impl_->localeId; }
std::string Calendar::timeZoneId() const { return impl_->zone.id().toStdString(); }

DateComponents Calendar::components(Date d) const {
  const QDateTime dt = impl_->local(d);
  const QDate day = dt.date();
  const QTime time = dt.time();
  DateComponents c;
  c.year = day.year();
  c.month = day.month();
  c.day = day.day();
  c.hour = time.hour();
  c.minute = time.minute();
  c.second = time.second();
  c.weekday = fromQtWeekday(day.dayOfWeek());
  return c;
}

int Calendar::hour(Date d) const { return impl_->local(d).time().hour(); }
int Calendar::minute(Date d) const { return impl_->local(d).time().minute(); }
int Calendar::weekday(Date d) const { return fromQtWeekday(impl_->local(d).date().dayOfWeek()); }

std::optional<Date> Calendar::date(const DateComponents& c) const {
  const QDate day(c.year, c.month, c.day);
  // QDate refuses days that a month lacks, such as 30 February. Hour 24 and second 60 are refused
  // too, not carried over.
  if (!day.isValid() || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
    return std::nullopt;
  return Date::fromUnix(static_cast<double>(impl_->resolve(impl_->wallSeconds(day, c.hour, c.minute, c.second))));
}

Date Calendar::startOfDay(Date d) const { return impl_->startOf(impl_->local(d).date()); }

Date Calendar::addingDays(Date d, int days) const {
  double fraction = 0;
  // The part of a second is set aside here and added back at the end, since resolve() works in
  // whole seconds. Noon on the day before clocks go forward one hour, plus one day, is noon again
  // though only 23 hours later.
  const QDateTime dt = QDateTime::fromSecsSinceEpoch(floorUnixSeconds(d, &fraction), impl_->zone);
  const QTime t = dt.time();
  const long long wall = impl_->wallSeconds(dt.date().addDays(days), t.hour(), t.minute(), t.second());
  return Date::fromUnix(static_cast<double>(impl_->resolve(wall)) + fraction);
}

int Calendar::daysBetween(Date from, Date to) const {
  // Counts dates, not elapsed time: from 23:59 to 00:01 the next day is 1. The result is negative
  // when `to` lies on an earlier day.
  return static_cast<int>(impl_->local(from).date().daysTo(impl_->local(to).date()));
}

Date Calendar::startOfMonth(Date d) const {
  const QDate day = impl_->local(d).date();
  return impl_->startOf(QDate(day.year(), day.month(), 1));
}

int Calendar::daysInMonth(Date d) const { return impl_->local(d).date().daysInMonth(); }

Date Calendar::addingMonths(Date d, int months) const {
  const QDate day = impl_->local(d).date();
  // Starts from the first of the month, so no day has to be fitted into a shorter month: 31
  // January plus one month gives the start of 1 February.
  return impl_->startOf(QDate(day.year(), day.month(), 1).addMonths(months));
}

int Calendar::firstWeekday() const { return fromQtWeekday(impl_->locale.firstDayOfWeek()); }

int Calendar::weekOfYear(Date d) const {
  const QDate day = impl_->local(d).date();
  const int first = firstWeekday();
  const int minDays = minimumDaysInFirstWeek(impl_->locale);
  // The first day of week 1 of `year`: the week holding 1 January, unless too few of its days lie in January.
  auto weekOneStart = [&](int year) {
    const QDate jan1(year, 1, 1);
    // Days from the start of that week back from 1 January, 0 to 6; adding 7 keeps the remainder
    // from going negative.
    const int back = (fromQtWeekday(jan1.dayOfWeek()) - first + 7) % 7;
    const QDate start = jan1.addDays(-back);
    // 7 - back is how many days of the week lie in the new year. With weeks from Monday and a
    // minimum of 4, 1 January 2021, a Friday, gives back = 4 and only 3 days, so week 1 starts on
    // 4 January.
    return 7 - back >= minDays ? start : start.addDays(7);
  };
  QDate start = weekOneStart(day.year());
  // The first days of January can belong to the last week of the year before, and the last of
  // December to week 1 of the next. 1 January 2021 in the example above is counted from 30
  // December 2019: 368 days, so week 53.
  if (day < start) {
    start = weekOneStart(day.year() - 1);
  } else if (const QDate next = weekOneStart(day.year() + 1); day >= next) {
    start = next;
  }
  return static_cast<int>(start.daysTo(day) / 7) + 1;
}

Date Calendar::startOfWeek(Date d) const {
  const QDate day = impl_->local(d).date();
  // With weeks from Monday, a Sunday gives (1 - 2 + 7) % 7 = 6 days back.
  const int back = (fromQtWeekday(day.dayOfWeek()) - firstWeekday() + 7) % 7;
  return impl_->startOf(day.addDays(-back));
}

std::string Calendar::dayKey(Date d) const {
  const QDate day = impl_->local(d).date();
  char buf[32];
  // Zero padding gives years of up to four digits the ten characters that dayKeyComponents() asks
  // for, and makes such keys sort as text in date order.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", day.year(), day.month(), day.day());
  return buf;
}

std::optional<DateComponents> dayKeyComponents(const std::string& key) {
  DateComponents c;
  char rest = 0;
  // The last %c must find nothing: "2024-3-15x" has ten characters but gives four conversions.
  // Month and day are not held to their ranges here, so "2024-02-30" passes and is refused later
  // by Calendar::date().
  if (key.size() != 10 || std::sscanf(key.c_str(), "%4d-%2d-%2d%c", &c.year, &c.month, &c.day, &rest) != 3)
    return std::nullopt;
  return c;
}

ZoneWatch::ZoneWatch(Lookup lookup, Now now, Tz tz, double interval)
    : lookup_(std::move(lookup)), now_(std::move(now)), tz_(std::move(tz)), interval_(interval) {}

std::string ZoneWatch::zoneId() {
  std::string tz = tz_();
  const double now = now_();
  // The lookup runs under this lock, so callers that arrive together wait for one answer. It must
  // not call zoneId() on the same watch, which would lock the mutex twice.
  std::lock_guard l(mutex_);
  // With an interval of 60 and a lookup at 100, a call at 159 gets the stored id and one at 160
  // asks again. A new TZ value asks at once.
  if (!askedAt_ || tz != tzAsked_ || !(now - *askedAt_ < interval_)) {
    zone_ = lookup_();
    askedAt_ = now;
    tzAsked_ = std::move(tz);
  }
  return zone_;
}

ZoneWatch& ZoneWatch::system() {
  // A local static is initialised once even when several threads come here first.
  static ZoneWatch watch(
      [] { return QTimeZone::systemTimeZoneId().toStdString(); },
      [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
      [] {
        const char* tz = std::getenv("TZ");
        return std::string(tz ? tz : "");
      });
  return watch;
}

const Calendar& SystemDayKeys::calendar() {
  // Until recheckZone() clears the flag, the zone is not asked for again and the same calendar
  // serves.
  if (!zoneChecked_) {
    std::string zone = ZoneWatch::system().zoneId();
    if (!calendar_ || zone != zone_) {
      // A fixed locale will do, since day keys and midnights depend on the zone alone.
      calendar_.emplace("en_US_POSIX");
      zone_ = std::move(zone);
      // The stored key and its bounds belong to the old zone; an empty key makes operator() work
      // them out anew.
      key_.clear();
    }
    zoneChecked_ = true;
  }
  return *calendar_;
}

std::string SystemDayKeys::operator()(Date d) {
  // Has to come before the test of the stored day, because a changed zone clears key_ in this
  // call.
  const Calendar& days = calendar();
  // Samples come a minute apart: most fall in the day asked for last.
  if (key_.empty() || d < dayStart_ || !(d < nextDay_)) {
    key_ = days.dayKey(d);
    dayStart_ = days.startOfDay(d);
    nextDay_ = days.addingDays(dayStart_, 1);
  }
  return key_;
}

std::optional<Date> SystemDayKeys::dayStart(const std::string& key) {
  const auto c = dayKeyComponents(key);
  if (!c) return std::nullopt;
  // The time fields keep their default of 0, which makes this the day's midnight. A key of the
  // right shape that names no real day gives none here.
  return calendar().date(*c);
}

std::string Calendar::shortTime(Date d) const {
  // The C locale's clock runs to 24 hours; Qt knows it only as American English.
  if (impl_->localeId == L10n::kPosixLocale) return toStd(impl_->local(d).time().toString(QStringLiteral("HH:mm")));
  return toStd(impl_->locale.toString(impl_->local(d).time(), QLocale::ShortFormat));
}

std::string Calendar::weekdayName(int weekday, bool abbreviated) const {
  // A weekday outside 1...7 wraps round, whereas monthName() answers a month out of range with an
  // empty string.
  return toStd(impl_->locale.dayName(toQtWeekday(weekday), abbreviated ? QLocale::ShortFormat : QLocale::LongFormat));
}

std::string Calendar::monthName(int month, bool abbreviated) const {
  if (month < 1 || month > 12) return {};
  return toStd(impl_->locale.monthName(month, abbreviated ? QLocale::ShortFormat : QLocale::LongFormat));
}

std::string Calendar::shortDate(Date d) const {
  return toStd(impl_->locale.toString(impl_->local(d).date(), QLocale::ShortFormat));
}

namespace {

// The locale's long date pattern with its names abbreviated: "dddd, MMMM d, yyyy" -> "MMM d, yyyy"
// (without the weekday) or "ddd, MMM d" (without the year).
QString abbreviatedPattern(const QLocale& locale, bool weekday, bool year) {
  QString pattern = locale.dateFormat(QLocale::LongFormat);
  pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  // Must precede the drop below, which looks for "ddd" and would leave a stray "d" of "dddd".
  pattern.replace(QStringLiteral("dddd"), QStringLiteral("ddd"));
  const auto drop = [&pattern](const QString& field) {
    // The field with the separator that joins it to its neighbour: ", " or blanks, and a trailing "." of a day.
    static const QString kSeparators = QStringLiteral(" ,");
    const qsizetype at = pattern.indexOf(field);
    if (at < 0) return;
    qsizetype begin = at;
    qsizetype end = at + field.size();
    while (end < pattern.size() && kSeparators.contains(pattern[end])) ++end;
    // A field at the end has no separator after it, so the one before goes: "ddd, MMM d, yyyy"
    // without its year becomes "ddd, MMM d". Without its weekday it loses the ", " that follows,
    // giving "MMM d, yyyy".
    if (end == pattern.size())
      while (begin > 0 && kSeparators.contains(pattern[begin - 1])) --begin;
    pattern.remove(begin, end - begin);
  };
  if (!weekday) drop(QStringLiteral("ddd"));
  // The longer form is looked for first, since "yy" would match just half of "yyyy".
  if (!year) drop(pattern.contains(QStringLiteral("yyyy")) ? QStringLiteral("yyyy") : QStringLiteral("yy"));
  return pattern.trimmed();
}

}  // namespace

std::string Calendar::abbreviatedDate(Date d) const {
  return toStd(impl_->locale.toString(impl_->local(d).date(), abbreviatedPattern(impl_->locale, false, true)));
}

std::string Calendar::abbreviatedDateRange(Date from, Date to) const {
  const QDate a = impl_->local(from).date();
  const QDate b = impl_->local(to).date();
  const QString full = abbreviatedPattern(impl_->locale, false, true);
  // Across a new year both dates keep their year, as in "Dec 30, 2023 – Jan 2, 2024".
  const QString first = a.year() == b.year() ? abbreviatedPattern(impl_->locale, false, false) : full;
  return toStd(impl_->locale.toString(a, first) + QStringLiteral(" – ") + impl_->locale.toString(b, full));
}

std::string Calendar::weekdayDayMonth(Date d) const {
  return toStd(impl_->locale.toString(impl_->local(d).date(), abbreviatedPattern(impl_->locale, true, false)));
}

std::string Calendar::monthDay(Date d) const {
  return toStd(impl_->locale.toString(impl_->local(d).date(), abbreviatedPattern(impl_->locale, false, false)));
}

std::string Calendar::monthYear(Date d) const {
  // The order of month and year is fixed here for every locale; only the month's name and the
  // digits follow it.
  return toStd(impl_->locale.toString(impl_->local(d).date(), QStringLiteral("MMMM yyyy")));
}

std::string Calendar::fullDate(Date d) const {
  return toStd(impl_->locale.toString(impl_->local(d).date(), QLocale::LongFormat));
}

std::string Calendar::standaloneWeekdayName(int weekday) const {
  return toStd(impl_->locale.standaloneDayName(toQtWeekday(weekday), QLocale::ShortFormat));
}

double roundHalfAwayFromZero(double v) { return std::round(v); }

long long roundToInteger(double v) {
  // llround has no defined result for NaN or values out of range, so NaN becomes 0 and anything
  // beyond the limits, infinities included, is pinned to the nearest end.
  if (std::isnan(v)) return 0;
  constexpr double kMax = 9.2e18;  // just inside the range of long long
  if (v >= kMax) return std::numeric_limits<long long>::max();
  if (v <= -kMax) return std::numeric_limits<long long>::min();
  return std::llround(v);
}

namespace {

QLocale numberLocale(const std::string& localeId) {
  return makeLocale(localeId.empty() ? L10n::locale(L10n::Category::numeric) : localeId);
}

// The value rounded half away from zero at `fractionDigits`, never a negative zero.
double roundedAt(double v, int fractionDigits) {
  const double scale = std::pow(10.0, fractionDigits);
  double r = roundHalfAwayFromZero(v * scale) / scale;
  // Scaling can overflow: 1e300 at 15 digits becomes infinite, and the value is then used
  // unrounded.
  if (!std::isfinite(r)) r = v;
  // -0.04 at one digit rounds to -0.0, which would print with a minus sign; it compares equal to 0
  // and is replaced.
  return r == 0 ? 0.0 : r;
}

// Where the percent sign goes, by language (CLDR percent patterns); "#%" elsewhere.
std::string percentPattern(const QLocale& locale) {
  // In these patterns # stands for the number and % for the locale's sign. The spaces are no-break
  // ones, so that a line does not wrap between the two.
  switch (locale.language()) {
    case QLocale::German:
    case QLocale::Spanish:
    case QLocale::Swedish:
    case QLocale::Finnish:
    case QLocale::Danish:
    case QLocale::NorwegianBokmal:
    case QLocale::Czech:
    case QLocale::Slovak:
    case QLocale::Russian:
    case QLocale::Ukrainian: return "#\u00a0%";
    case QLocale::French: return "#\u202f%";
    case QLocale::Turkish: return "%#";
    default: return "#%";
  }
}

}  // namespace

std::string formatFixed(double v, int fractionDigits, const std::string& localeId) {
  fractionDigits = std::clamp(fractionDigits, 0, 15);
  const QLocale locale = numberLocale(localeId);
  // Infinity and NaN have no digits to round, so Qt's own text for them is used.
  if (!std::isfinite(v)) return toStd(locale.toString(v));
  // Rounded beforehand so that ties go away from zero: 2.5 without decimals gives 3.
  return toStd(locale.toString(roundedAt(v, fractionDigits), 'f', fractionDigits));
}

std::string formatInteger(long long v, bool grouped, const std::string& localeId) {
  QLocale locale = numberLocale(localeId);
  locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
  return toStd(locale.toString(static_cast<qlonglong>(v)));
}

std::string formatPercent(double fraction, int fractionDigits, const std::string& localeId) {
  const QLocale locale = numberLocale(localeId);
  // Rounding comes after the scaling to percent: 0.125 without decimals is 12.5, shown as 13.
  const std::string number = formatFixed(fraction * 100.0, fractionDigits, localeId);
  std::string pattern = percentPattern(locale);
  const std::string sign = toStd(locale.percent());
  std::string out;
  // Goes byte by byte through UTF-8. That keeps the no-break spaces whole, because bytes of a
  // multi-byte character never equal # or %.
  for (char ch : pattern) {
    if (ch == '#') {
      out += number;
    } else if (ch == '%') {
      out += sign;
    } else {
      out += ch;
    }
  }
  return out;
}

TemperatureUnit preferredTemperatureUnit(const std::string& localeId) {
  // Territories whose people read temperatures in Fahrenheit (CLDR unit preferences).
  static constexpr std::array<std::string_view, 6> kFahrenheit = {"US", "BS", "BZ", "KY", "PR", "PW"};
  // Resolved before the test below, so that an empty id that stands for the C locale is caught as
  // well.
  const std::string id = localeId.empty() ? L10n::locale(L10n::Category::measurement) : localeId;
  // The C locale is metric, whatever territory Qt gives the English it reads it as.
  if (id == L10n::kPosixLocale) return TemperatureUnit::celsius;
  const QLocale locale = makeLocale(id);
  const std::string code = toStd(QLocale::territoryToCode(locale.territory()));
  // The territory decides, not the language: en_US gives Fahrenheit and en_GB Celsius.
  return std::find(kFahrenheit.begin(), kFahrenheit.end(), code) != kFahrenheit.end() ? TemperatureUnit::fahrenheit
                                                                                      : TemperatureUnit::celsius;
}

}  // namespace avrine::cal
