/*
 * Answers event queries from a list in memory and records the calls made on it, opening nothing
 * real.
 */
#include "platform/calendar/event_store.h"

namespace avrine {

std::vector<StoredEvent> SimEventStore::events(Date from, Date to) {
  ++reads_;
  std::vector<StoredEvent> out;
  // Both bounds are inclusive. An event without a start passes for every window; one without an
  // end counts as the instant it starts.
  for (const auto& e : events_)
    if (!e.start || (*e.start <= to && e.end.value_or(*e.start) >= from)) out.push_back(e);
  return out;
}

bool SimEventStore::openLink(const std::string& link) {
  opened_.push_back(link);
  return true;
}

bool SimEventStore::openCalendarApp() {
  if (!calendarApp_) return false;
  ++appOpens_;
  return true;
}

}  // namespace avrine
