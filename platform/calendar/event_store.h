#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/link_opener.h"
#include "shared/core/date.h"
#include "shared/core/run_loop.h"

// The user's calendar events, as far as the battery warning needs them.
namespace avrine {

enum class CalendarAuthorization { notDetermined, restricted, denied, fullAccess, writeOnly };

// One occurrence of an event as the store holds it.
struct StoredEvent {
  std::string itemIdentifier;  // the same for every occurrence of one event
  std::string title;
  std::optional<Date> start;
  std::optional<Date> end;
  bool isAllDay = false;
  bool canceled = false;
  bool declined = false;            // the user is an attendee who declined
  std::optional<std::string> link;  // opens this event: an https address or the calendar file itself

  bool operator==(const StoredEvent&) const = default;
};

// Main thread only; the change handler is called there.
class EventStore {
 public:
  virtual ~EventStore() = default;

  virtual CalendarAuthorization authorizationStatus() const = 0;
  // The occurrences that overlap [from, to], repeating events expanded, in the store's order.
  virtual std::vector<StoredEvent> events(Date from, Date to) = 0;
  // Forgets what was read and looks at the calendars anew (after access was granted). The change
  // handler stays in place.
  virtual void reset() = 0;
  // Called when the calendars change on disk or elsewhere.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
  // Opens an event link; only links this store handed out (https, or one of its own calendar files)
  // are opened. False when refused or when nothing could open it.
  virtual bool openLink(const std::string& link) = 0;
  // Opens the user's calendar application; false when there is none.
  virtual bool openCalendarApp() = 0;
};

// Events set by a test; records what was opened.
class SimEventStore final : public EventStore {
 public:
  CalendarAuthorization authorizationStatus() const override { return status_; }
  std::vector<StoredEvent> events(Date from, Date to) override;
  void reset() override { ++resets_; }
  void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
  bool openLink(const std::string& link) override;
  bool openCalendarApp() override;

  void setStatus(CalendarAuthorization s) { status_ = s; }
  void setEvents(std::vector<StoredEvent> events) { events_ = std::move(events); }
  void setCalendarApp(bool present) { calendarApp_ = present; }
  // The calendars changed.
  void change() {
    if (handler_) handler_();
  }

  int reads() const { return reads_; }
  int resets() const { return resets_; }
  const std::vector<std::string>& opened() const { return opened_; }
  int appOpens() const { return appOpens_; }

 private:
  CalendarAuthorization status_ = CalendarAuthorization::fullAccess;
  std::vector<StoredEvent> events_;
  std::function<void()> handler_;
  bool calendarApp_ = true;
  int reads_ = 0;
  int resets_ = 0;
  int appOpens_ = 0;
  std::vector<std::string> opened_;
};

// The iCalendar (.ics) files of one folder, parsed with libical, repeating events expanded; watched
// with inotify. Access counts as granted when the folder is set and readable. `folder` is read at
// every use, so a changed setting takes effect at the next read. `ownAddresses`: the user's e-mail
// addresses, to find the user among an event's attendees.
// `runner` runs each read of the folder off the main thread (a test runs them by hand); by default they run
// one after the other on a thread of the store's own.
using CalendarReadRunner = std::function<void(std::function<void()>)>;
std::unique_ptr<EventStore> makeIcsFolderEventStore(std::function<std::filesystem::path()> folder, RunLoop& main,
                                                    std::vector<std::string> ownAddresses, LinkOpener opener,
                                                    CalendarReadRunner runner = {});

// The desktop's own local calendar folder when there is one (Evolution's), else empty.
std::filesystem::path defaultCalendarFolder();

}  // namespace avrine
