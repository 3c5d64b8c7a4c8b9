/*
 * Watches for a meeting that will run past the moment the battery empties, and publishes a line
 * and a link for it. On each sample evaluate() tests the setting, the calendar access and the
 * drain state, refreshes its cached events when they are old, and lets the pure check() choose the
 * event. A change in the store merely marks that cache as outdated, so the reading happens on the
 * next sample. The toggle functions at the end hold no state and turn the access status into the
 * settings row's text.
 */
#include "app/alerts/calendar_watch.h"

#include <cmath>

#include "app/alerts/drain_notifier.h"
#include "app/texts/phrases.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"

namespace avrine {

// With now at 0 and empty at 5400, a meeting from 3600 to 7200 is returned, while one from 1800 to
// 5400 is not, because the end must be strictly later. A meeting already under way also counts.
std::optional<CalendarWarning::Warning> CalendarWarning::check(const Estimate& estimate,
                                                               const std::vector<CalendarEvent>& events, Date now) {
  if (!isDraining(estimate.state) || estimate.settling || estimate.stale) return std::nullopt;
  if (!estimate.until || !(*estimate.until > now)) return std::nullopt;
  const Date until = *estimate.until;
  const CalendarEvent* winner = nullptr;
  for (const auto& e : events) {
    if (e.isAllDay || e.declined || !(e.start < now + kLookAhead) || !e.end) continue;
    if (!(*e.end > now) || !(*e.end > until)) continue;
    if (!winner || e.start < winner->start) winner = &e;
  }
  if (!winner) return std::nullopt;
  return Warning{*winner, *winner->end, until};
}

CalendarWatch::CalendarWatch(std::function<bool()> enabled_, DrainNotifier& notifier, EventStore& store)
    : enabled(std::move(enabled_)), notifier_(notifier), store_(store) {
  // The handler captures a weak handle instead of this, so a change arriving after the watch is
  // destroyed finds nothing to lock.
  std::weak_ptr<CalendarWatch*> weak = self_;
  store_.setChangeHandler([weak] {
    if (auto self = weak.lock(); self && *self) (*self)->fetchedAt_.reset();
  });
}

void CalendarWatch::clear(bool hasAccess) {
  warning.set(std::nullopt);
  link.set(std::nullopt);
  // This can lower the flag but never raise it. Switching the setting off keeps it, while lost
  // access drops it, so evaluate() resets the store once access returns.
  hadAccess_ = hadAccess_ && hasAccess;
  if (!events_.empty()) {
    events_.clear();
    fetchedAt_.reset();
  }
}

void CalendarWatch::evaluate(const Estimate& estimate, Date now) {
  const bool hasAccess = store_.authorizationStatus() == CalendarAuthorization::fullAccess;
  if (!(enabled && enabled()) || !hasAccess || !isDraining(estimate.state)) {
    clear(hasAccess);
    return;
  }
  if (!hadAccess_) {
    // Reset in place: the change handler stays registered.
    store_.reset();
    hadAccess_ = true;
    fetchedAt_.reset();
  }
  // A list read at 0 serves until 900. Its window of 15300 is the look-ahead of 14400 plus these
  // 900, so even the oldest cached list still covers the whole look-ahead.
  if (!fetchedAt_ || now - *fetchedAt_ >= CalendarWarning::kRefetch) {
    events_ = fetch(now);
    fetchedAt_ = now;
  }
  const auto found = CalendarWarning::check(estimate, events_, now);
  if (!found) {
    // check() also finds nothing for a settling or stale estimate, which says nothing about the
    // meeting, so the line already shown stays up.
    if (estimate.settling || estimate.stale) return;
    warning.set(std::nullopt);
    link.set(std::nullopt);
    return;
  }
  warning.set(Phrases::calendarWarningLine(*found));
  link.set(found->event.link);
  // The line and link are refreshed above on each sample, but an id that is already in the set
  // posts no second notification.
  if (!notified_.insert(found->event.id).second) return;
  const NotificationText text = Phrases::calendarWarningNotification(*found);
  notifier_.post("calendar-" + found->event.id, text.title, text.body, "calendar");
}

std::vector<CalendarEvent> CalendarWatch::fetch(Date now) {
  std::vector<CalendarEvent> out;
  for (auto& e : store_.events(now, now + CalendarWarning::kFetchWindow)) {
    if (!e.start || e.canceled) continue;
    // The start time is part of the id, so each occurrence of a repeating event, or a meeting
    // moved to another time, is notified separately.
    const auto startSeconds = static_cast<long long>(std::trunc(e.start->unix()));
    out.push_back(CalendarEvent{e.itemIdentifier + "-" + std::to_string(startSeconds), std::move(e.title), *e.start,
                                e.end, e.isAllDay, e.declined, std::move(e.link)});
  }
  return out;
}

void CalendarWatch::openEvent() {
  if (link.value() && store_.openLink(*link.value())) return;
  if (!store_.openCalendarApp()) Logger::app().info("calendar: no calendar application");
}

std::string CalendarWarningToggleModel::title() {
  return L10n::tr("Battery won’t last through a meeting (reads your calendar)");
}

std::optional<std::string> CalendarWarningToggleModel::explanation(bool on, CalendarAuthorization status) {
  if (!on) return std::nullopt;
  switch (status) {
    case CalendarAuthorization::restricted: return L10n::tr("Calendar access is restricted on this system.");
    // Access to the calendar files is the folder they lie in: none chosen, or one that cannot be read.
    case CalendarAuthorization::notDetermined:
      return L10n::tr("Choose the folder that holds your calendar files (.ics).");
    case CalendarAuthorization::denied:
    case CalendarAuthorization::writeOnly:
      return L10n::tr("Avrine can’t read the calendar folder. Choose another one.");
    case CalendarAuthorization::fullAccess: return std::nullopt;
  }
  return std::nullopt;
}

bool CalendarWarningToggleModel::offersSettings(bool on, CalendarAuthorization status) {
  return explanation(on, status).has_value() && status != CalendarAuthorization::restricted;
}

void CalendarWarningToggleModel::request(const std::function<std::string()>& folder,
                                         const std::function<void(std::string)>& setFolder,
                                         const std::function<std::filesystem::path()>& defaultFolder) {
  // A folder already chosen is never replaced, and an empty default path leaves the setting alone.
  if (!folder().empty()) return;
  if (auto found = defaultFolder(); !found.empty()) setFolder(found.string());
}

}  // namespace avrine
