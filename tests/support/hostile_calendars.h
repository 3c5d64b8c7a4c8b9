#pragma once

// Calendar files made to cost a reader as much as they can: rules that repeat every second or minute
// since 1970, rules that can never happen (the 30th of February), and a line of megabytes. Shared by the
// reader's tests and its benchmark.

#include <ctime>
#include <string>
#include <vector>

namespace avrine::test {

struct HostileCalendar {
  const char* name;
  std::string text;
};

inline std::string calendarOf(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Avrine tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

inline std::string repeatingEvent(const std::string& uid, const std::string& rule,
                                  const std::string& start = "19700101T000000Z") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART:" + start +
         "\r\nDURATION:PT30M\r\nRRULE:" + rule + "\r\nEND:VEVENT\r\n";
}

// A zone that changes its offset every minute since 1970, and one meeting at 10:00 of it on Monday
// 14 December 2026. 440 bytes.
inline std::string flickeringZoneCalendar() {
  return calendarOf(
      "BEGIN:VTIMEZONE\r\nTZID:Flicker\r\n"
      "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nRRULE:FREQ=MINUTELY\r\n"
      "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:19700101T000030\r\nRRULE:FREQ=MINUTELY\r\n"
      "TZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
      "BEGIN:VEVENT\r\nUID:flicker\r\nDTSTART;TZID=Flicker:20261214T100000\r\n"
      "DTEND;TZID=Flicker:20261214T110000\r\nEND:VEVENT\r\n");
}

// A calendar of years of meetings, as a busy office keeps it (about 3.3 MB): 18,000 meetings from 2020 on
// and 2,000 weekly series, of which the last 20 still run, each on Mondays from 10:00 on, a minute apart;
// and "meeting", from 10:00 to 11:00 on Monday 14 December 2026.
inline std::string ordinaryLargeCalendar() {
  std::string events;
  const long long first = 1578301200;  // 2020-01-06 09:00 UTC
  const auto utc = [](long long seconds) {
    char text[32];
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return std::string(text);
  };
  const std::string attendees =
      "ORGANIZER;CN=Office:mailto:office@example.org\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:me@example.org\r\n";
  for (int i = 0; i < 18000; ++i)
    events += "BEGIN:VEVENT\r\nUID:once-" + std::to_string(i) + "@example.org\r\nSUMMARY:Meeting " +
              std::to_string(i) + "\r\nDTSTART:" + utc(first + i * 10800LL) + "\r\nDTEND:" +
              utc(first + i * 10800LL + 3600) + "\r\n" + attendees + "END:VEVENT\r\n";
  for (int i = 0; i < 2000; ++i) {
    const bool live = i >= 1980;
    const long long start = 1546851600LL + 86400LL * 7 * (i % 50) + 3600 + 60 * (i % 60);  // Mondays from 2019
    events += "BEGIN:VEVENT\r\nUID:weekly-" + std::to_string(i) + "@example.org\r\nSUMMARY:Weekly " +
              std::to_string(i) + "\r\nDTSTART:" + utc(start) + "\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY" +
              (live ? std::string() : ";UNTIL=" + utc(start + 86400LL * 7 * 30)) + "\r\n" + attendees +
              "END:VEVENT\r\n";
  }
  events += "BEGIN:VEVENT\r\nUID:meeting\r\nSUMMARY:Meeting\r\nDTSTART:20261214T100000Z\r\n"
            "DTEND:20261214T110000Z\r\nEND:VEVENT\r\n";
  return calendarOf(events);
}

inline std::vector<HostileCalendar> hostileCalendars() {
  std::string fifty;
  for (int i = 0; i < 50; ++i)
    fifty += repeatingEvent("minutely-" + std::to_string(i), "FREQ=MINUTELY;COUNT=100000000");
  return {
      {"minutely on the 30th of February",
       calendarOf(repeatingEvent("never", "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30"))},
      {"secondly on the 30th of February, five times",
       calendarOf(repeatingEvent("never-counted", "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;COUNT=5"))},
      {"every second, two billion times", calendarOf(repeatingEvent("secondly", "FREQ=SECONDLY;COUNT=2000000000"))},
      {"50 events every minute, a hundred million times", calendarOf(fifty)},
      {"a summary of 15 MB",
       calendarOf("BEGIN:VEVENT\r\nUID:long\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\nSUMMARY:" +
                  std::string(15 * 1000 * 1000, 'x') + "\r\nEND:VEVENT\r\n")},
  };
}

}  // namespace avrine::test
