#include "app/alerts/calendar_watch.h"

#include "shared/core/logger.h"

namespace avrine {

CalendarWatch::CalendarWatch(std::function<bool()> enabled_, DrainNotifier& notifier)
    : enabled(std::move(enabled_)), notifier_(notifier) {}

void CalendarWatch::evaluate(const Estimate&, Date) {}

void CalendarWatch::openEvent() { Logger::app().info("calendar: no event to open"); }

}  // namespace avrine
