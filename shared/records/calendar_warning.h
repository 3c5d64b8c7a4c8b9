#pragma once

#include <optional>
#include <string>

#include "shared/core/date.h"

namespace avrine {

// One event as read from the user's calendar.
struct CalendarEvent {
  std::string id;     // the calendar item's identifier, "-", and the start in whole seconds since 1970
  std::string title;  // empty when the event has none
  Date start;
  std::optional<Date> end;
  bool isAllDay = false;
  bool declined = false;            // the user is an attendee who declined
  std::optional<std::string> link;  // opens the event in the calendar

  bool operator==(const CalendarEvent&) const = default;
};

namespace CalendarWarning {

// The meeting the battery will not last through.
struct Warning {
  CalendarEvent event;
  Date end;      // the event's end
  Date runsOut;  // when the battery is expected to run out

  bool operator==(const Warning&) const = default;
};

}  // namespace CalendarWarning

}  // namespace avrine
