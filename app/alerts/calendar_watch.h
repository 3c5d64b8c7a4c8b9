#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/calendar/event_store.h"
#include "shared/core/date.h"
#include "shared/core/observable.h"
#include "shared/records/calendar_warning.h"
#include "shared/records/estimate.h"

namespace avrine {

class DrainNotifier;

namespace CalendarWarning {

inline constexpr double kLookAhead = 14400;    // an event must start before now + this
inline constexpr double kFetchWindow = 15300;  // events are read from now to now + this
inline constexpr double kRefetch = 900;        // read again when the events are this old

// The meeting that outlasts the battery: on battery with a firm time of empty, the event (not all-day,
// not declined, starting within the look-ahead) that ends after both now and the time of empty; the
// earliest start wins, the first in the list among equal starts. Pure.
std::optional<Warning> check(const Estimate& estimate, const std::vector<CalendarEvent>& events, Date now);

}  // namespace CalendarWarning

// Warns when the battery will not last through a meeting: a line for the panel and one notification per
// meeting. Main thread only.
//
// Threads: the event store's change news is posted to the main run loop by the store; `warning` and
// `link` change there, and the notifier is called there.
class CalendarWatch {
 public:
  CalendarWatch(std::function<bool()> enabled, DrainNotifier& notifier, EventStore& store);
  CalendarWatch(const CalendarWatch&) = delete;
  CalendarWatch& operator=(const CalendarWatch&) = delete;

  Observable<std::optional<std::string>> warning{std::nullopt};  // the panel's line
  Observable<std::optional<std::string>> link{std::nullopt};     // the warned event's link

  std::function<bool()> enabled;  // the "calendarWarning" setting

  // Per sample.
  void evaluate(const Estimate& estimate, Date now);
  // The events from `now` to now + kFetchWindow, canceled ones and those without a start left out.
  std::vector<CalendarEvent> fetch(Date now);
  // Opens the warned event, else the calendar application.
  void openEvent();

 private:
  void clear(bool hasAccess);

  DrainNotifier& notifier_;
  EventStore& store_;
  std::vector<CalendarEvent> events_;
  std::optional<Date> fetchedAt_;
  std::set<std::string> notified_;
  bool hadAccess_ = false;
  std::shared_ptr<CalendarWatch*> self_ = std::make_shared<CalendarWatch*>(this);
};

// The settings row under the calendar switch.
struct CalendarWarningToggleModel {
  // "Battery won’t last through a meeting (reads your calendar)".
  static std::string title();
  // The explanation under the switch while it is on and the calendar cannot be read (no folder of
  // calendar files chosen, or one that cannot be read); none otherwise.
  static std::optional<std::string> explanation(bool on, CalendarAuthorization status);
  // Whether the row offers to choose the calendar folder (not while access is restricted).
  static bool offersSettings(bool on, CalendarAuthorization status);
  // Turning the switch on with no folder chosen takes the desktop's own calendar folder when there is one.
  static void request(const std::function<std::string()>& folder, const std::function<void(std::string)>& setFolder,
                      const std::function<std::filesystem::path()>& defaultFolder);
};

}  // namespace avrine
