#pragma once

// Calendar files made to cost a reader as much as they can: rules that repeat every second or minute
// since 1970, rules that can never happen (the 30th of February), and a line of megabytes. Shared by the
// reader's tests and its benchmark.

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
