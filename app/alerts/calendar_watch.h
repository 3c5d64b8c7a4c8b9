#pragma once

#include <functional>

#include "shared/core/date.h"
#include "shared/records/estimate.h"

namespace avrine {

class DrainNotifier;

// Warns when the battery will not last through a meeting. No calendar is read yet: evaluating finds
// no conflict. Main thread only.
class CalendarWatch {
 public:
  CalendarWatch(std::function<bool()> enabled, DrainNotifier& notifier);
  CalendarWatch(const CalendarWatch&) = delete;
  CalendarWatch& operator=(const CalendarWatch&) = delete;

  std::function<bool()> enabled;

  // Per sample.
  void evaluate(const Estimate& estimate, Date now);
  // Opens the event of the last warning.
  void openEvent();

 private:
  DrainNotifier& notifier_;
};

}  // namespace avrine
