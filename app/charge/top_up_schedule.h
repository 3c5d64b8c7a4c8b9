#pragma once

#include <optional>

#include "shared/calendar/calendar.h"
#include "shared/core/date.h"
#include "shared/records/charge_model.h"

namespace avrine {

// The next full-by time of the schedule at or after `now`, looking at the coming eight days (today
// included) in `calendar`, which carries the user's time zone. A wall time skipped by a clock change
// gives the next existing time, a repeated one its first occurrence. None for an empty set of weekdays.
std::optional<Date> nextTarget(const TopUpSchedule& schedule, Date now, const cal::Calendar& calendar);

}  // namespace avrine
