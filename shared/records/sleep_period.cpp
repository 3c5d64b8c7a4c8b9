/*
 * Turns the text of a power log into typed wake causes and works out what a sleep period cost.
 * parseWakesWhileAsleep walks the log line by line, dates each wake with parsePowerLogDate and
 * hands its reason to WakeCause::classify, which compares whole words against known sets.
 * SleepPeriod then judges the loss, picks the commonest cause and merges a new period into the
 * stored ones. Log text is handled as code points, so column positions count characters, and dates
 * are computed with plain calendar arithmetic, independent of the machine's time zone.
 */
#include "shared/records/sleep_period.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <nlohmann/json.hpp>
#include <set>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// Indexed by the numeric value of WakeCause::Case and searched to get that value back, so the
// order must match the enumerators. The names are also the stored JSON form.
constexpr std::array<std::string_view, 7> kWakeCauseNames{"lid",  "network",   "notification", "charger",
                                                          "user", "scheduled", "other"};

// Code points of UTF-8 text; a byte that does not start a valid sequence stands for itself as U+FFFD,
// so positions stay counted in characters whatever the input holds.
std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The first byte's high bits give the sequence length; 0 marks a byte that cannot start one.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Checked before the loop, so a sequence cut off at the end of the text is never read past it.
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c >> 6) != 0x2) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back(U'\uFFFD');
      // Advances by one byte only, so decoding picks up again at the next valid character: the
      // bytes C3 41 give U+FFFD and then "A".
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Inverse of decodeUtf8 for valid text: U+20AC becomes E2 82 AC.
std::string encodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Character classes by Unicode property, whatever the process locale is.
locale_t unicodeLocale() {
  // Created on first use and kept for the life of the process. Where "C.UTF-8" is not available,
  // the plain "C" locale serves instead.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

bool isLetterOrNumber(char32_t c) { return iswalnum_l(static_cast<wint_t>(c), unicodeLocale()) != 0; }
char32_t lower(char32_t c) { return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicodeLocale())); }

bool isLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

bool isSpace(char32_t c) {
  return c == U' ' || c == U'\t' || isLineBreak(c) || iswspace_l(static_cast<wint_t>(c), unicodeLocale());
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end. 2000-03-01 has era 5 and day 0 in it, giving 5 * 146097 - 719468 =
  // 11017.
  y -= m <= 2;
  // Division truncates toward zero; the shift by 399 makes negative years round down to their era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil: 11017 gives era 5, day 0, month index 0, hence 2000-03-01.
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month index 0 is March and 10 is January; the year goes up by one again for January and
  // February.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string_view caseName(WakeCause::Case c) { return kWakeCauseNames[static_cast<std::size_t>(c)]; }

// Anything that is not a letter or number ends a word, and runs of separators yield no empty
// words. Case is kept: "EC.LidOpen/Lid Open" gives EC, LidOpen, Lid and Open.
std::vector<std::string> WakeCause::words(std::string_view text) {
  std::vector<std::string> out;
  std::u32string word;
  for (char32_t c : decodeUtf8(text)) {
    if (isLetterOrNumber(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      out.push_back(encodeUtf8(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(encodeUtf8(word));
  return out;
}

// The tests run in order and the first match wins, so a reason naming both "rtc" and "wifibt" is
// scheduled. The process is used only for that cause.
WakeCause WakeCause::classify(std::string_view reason, const std::optional<std::string>& process) {
  std::u32string lowered = decodeUtf8(reason);
  for (char32_t& c : lowered) c = lower(c);
  const auto list = words(encodeUtf8(lowered));
  const std::set<std::string, std::less<>> set(list.begin(), list.end());
  auto has = [&](std::initializer_list<std::string_view> any) {
    return std::any_of(any.begin(), any.end(), [&](std::string_view w) { return set.count(w) > 0; });
  };
  // Matched by prefix, unlike the other words, so that a joined form such as "lidopen" counts as
  // well.
  if (std::any_of(set.begin(), set.end(), [](const std::string& w) { return w.rfind("lid", 0) == 0; })) return lid();
  if (has({"plug", "acattach"})) return charger();
  if (has({"rtc"})) return scheduled(process);
  if (has({"wifibt", "wlan", "arpt", "wifi", "bluetooth", "network"})) return network();
  if (has({"notification"})) return notification();
  if (has({"hid", "useractivity", "keyboard", "pwrbtn"})) return user();
  return other();
}

void to_json(nlohmann::json& j, const WakeCause& c) {
  json::Json payload = json::Json::object();
  if (c.kind == WakeCause::Case::scheduled && c.process) payload["_0"] = *c.process;
  j = json::encodeCase(caseName(c.kind), std::move(payload));
}

void from_json(const nlohmann::json& j, WakeCause& c) {
  if (!j.is_object() || j.size() != 1) throw json::DecodeError("Invalid number of keys found, expected one.");
  const auto decoded = json::decodeCase(j, "WakeCause");
  const auto it = std::find(kWakeCauseNames.begin(), kWakeCauseNames.end(), decoded.name);
  if (it == kWakeCauseNames.end()) throw json::DecodeError("WakeCause: unknown case \"" + decoded.name + "\"");
  c.kind = static_cast<WakeCause::Case>(it - kWakeCauseNames.begin());
  // Assigned for each kind, so a process that c held before does not survive decoding.
  c.process = c.kind == WakeCause::Case::scheduled ? json::optional<std::string>(*decoded.payload, "_0") : std::nullopt;
}

// A battery that gained charge during the period counts as no loss, not as a negative one.
double SleepPeriod::loss() const { return std::max(startFraction - endFraction, 0.0); }

std::optional<WakeCause> SleepPeriod::topWakeCause() const {
  if (!wakesWhileAsleep || wakesWhileAsleep->empty()) return std::nullopt;
  // Lists are short (a few wakes while asleep a night): counting by pairs keeps the first-met order for ties.
  std::optional<WakeCause> best;
  std::size_t bestCount = 0;
  for (const WakeCause& c : *wakesWhileAsleep) {
    const auto n = static_cast<std::size_t>(std::count(wakesWhileAsleep->begin(), wakesWhileAsleep->end(), c));
    // Strictly greater, so a tie stays with the earlier cause: for user, lid, lid, user the result
    // is user, as lid's 2 does not exceed its 2.
    if (n > bestCount) {
      best = c;
      bestCount = n;
    }
  }
  return best;
}

bool SleepPeriod::isHeavy(const SleepDrainConfig& config) const {
  const double l = loss();
  // The small tolerance absorbs floating-point error in the subtraction: with a minimum of 0.05, a
  // loss of 0.0499999 still passes.
  if (l < config.alertMinimumLoss - 0.0001) return false;
  const double d = duration();
  // Loss per hour from a duration in seconds: 0.08 over 14400 s is 0.02. A period without length
  // has rate 0, which avoids the division.
  const double rate = d > 0 ? l / (d / 3600) : 0;
  return rate >= config.alertMinimumPerHour;
}

std::vector<SleepPeriod> SleepPeriod::merge(const SleepPeriod& period, const std::vector<SleepPeriod>& stored,
                                            const SleepDrainConfig& config) {
  std::vector<SleepPeriod> out{period};
  for (const SleepPeriod& p : stored)
    if (p.start != period.start && period.end - p.end <= config.keepFor) out.push_back(p);
  // Cuts from the back, so the new period at the front goes last and the stored order decides what
  // else is kept. A negative maximum means no limit.
  if (config.maxKept >= 0 && out.size() > static_cast<std::size_t>(config.maxKept))
    out.resize(static_cast<std::size_t>(config.maxKept));
  return out;
}

void to_json(nlohmann::json& j, const SleepPeriod& p) {
  j = json::Json::object();
  j["start"] = p.start;
  j["end"] = p.end;
  j["startFraction"] = p.startFraction;
  j["endFraction"] = p.endFraction;
  json::put(j, "darkWakes", p.wakesWhileAsleep);  // the stored key stays as it was
}

void from_json(const nlohmann::json& j, SleepPeriod& p) {
  p.start = json::require<Date>(j, "start");
  p.end = json::require<Date>(j, "end");
  p.startFraction = json::require<double>(j, "startFraction");
  p.endFraction = json::require<double>(j, "endFraction");
  p.wakesWhileAsleep = json::optional<std::vector<WakeCause>>(j, "darkWakes");
}

std::optional<Date> parsePowerLogDate(std::string_view t) {
  // yyyy-MM-dd HH:mm:ss +zzzz
  if (t.size() != 25) return std::nullopt;
  // Reads exactly n digits; the length check above keeps its indexes within the text.
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  if (t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ') return std::nullopt;
  if (t[20] != '+' && t[20] != '-') return std::nullopt;
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
             s = digits(17, 2), zh = digits(21, 2), zm = digits(23, 2);
  if (!y || !mo || !d || !h || !mi || !s || !zh || !zm) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*mo < 1 || *mo > 12) return std::nullopt;
  const int monthDays = kDays[*mo - 1] + (*mo == 2 && leapYear(*y) ? 1 : 0);
  if (*d < 1 || *d > monthDays || *h > 23 || *mi > 59 || *s > 59 || *zh > 23 || *zm > 59) return std::nullopt;
  const int offset = (t[20] == '-' ? -1 : 1) * (*zh * 3600 + *zm * 60);
  const auto days = daysFromCivil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d));
  // The offset is subtracted to reach UTC: 1970-01-02 01:00:00 +0200 gives 86400 + 3600 - 7200 =
  // 82800.
  const double unix = static_cast<double>(days) * 86400 + *h * 3600 + *mi * 60 + *s - offset;
  return Date::fromUnix(unix);
}

std::string formatPowerLogDate(Date date, int zoneOffsetSeconds) {
  const auto local = static_cast<std::int64_t>(std::floor(date.unix())) + zoneOffsetSeconds;
  std::int64_t days = local / 86400;
  std::int64_t rest = local % 86400;
  // The remainder of a negative time is negative, so a day is borrowed: -1 at offset 0 becomes day
  // -1 with 86399 seconds, or 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days, y, m, d);
  // The sign is printed on its own, so the digits come from the absolute value: -5400 gives -0130.
  const int off = std::abs(zoneOffsetSeconds);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d %c%02d%02d", y, m, d, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), zoneOffsetSeconds < 0 ? '-' : '+',
                off / 3600, off / 60 % 60);
  return buf;
}

std::vector<WakeCause> parseWakesWhileAsleep(std::string_view log, Date start, Date end) {
  static constexpr std::u32string_view kProcess = U"[*process=";
  static constexpr std::u32string_view kDueTo = U"due to ";
  static constexpr std::u32string_view kUsing = U" Using ";
  std::vector<WakeCause> causes;
  // Carried from line to line: a wake takes the process named by the latest request line above it,
  // even one outside the time window.
  std::optional<std::string> process;
  const std::u32string text = decodeUtf8(log);
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    std::size_t lineEnd = lineStart;
    while (lineEnd < text.size() && !isLineBreak(text[lineEnd])) ++lineEnd;
    const std::u32string_view line(text.data() + lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    // Columns 0 to 24 hold the date and the kind starts at 26, so a shorter line cannot have one.
    if (line.size() < 27) continue;
    const std::size_t tab = line.find(U'\t');
    if (tab == std::u32string_view::npos || tab < 26) continue;
    const std::u32string_view kind = trim(line.substr(26, tab - 26));
    const std::u32string_view message = line.substr(tab + 1);
    if (kind == U"Wake Requests") {
      if (auto at = message.find(kProcess); at != std::u32string_view::npos) {
        const auto name = message.substr(at + kProcess.size());
        // The name ends at the first space or bracket. With neither found, both positions are npos
        // and the rest of the message is taken.
        process = encodeUtf8(name.substr(0, std::min(name.find(U' '), name.find(U']'))));
      }
    } else if (kind == U"DarkWake") {
      const auto date = parsePowerLogDate(encodeUtf8(line.substr(0, 25)));
      // Both ends of the window are included; a wake whose date does not parse is skipped.
      if (!date || *date < start || *date > end) continue;
      std::u32string_view reason;
      if (auto at = message.find(kDueTo); at != std::u32string_view::npos) {
        reason = message.substr(at + kDueTo.size());
        // Without " Using " find gives npos and the whole rest is the reason. A message without
        // "due to " leaves the reason empty, which classify turns into other.
        reason = reason.substr(0, reason.find(kUsing));
      }
      causes.push_back(WakeCause::classify(encodeUtf8(reason), process));
    }
  }
  return causes;
}

}  // namespace avrine
