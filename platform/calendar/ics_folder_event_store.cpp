#include <fcntl.h>
#include <libical/ical.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <thread>

#include "platform/calendar/event_store.h"
#include "platform/files/regular_file.h"
#include "shared/core/logger.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCalendarBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxOccurrences = 10000;

std::string lowerCase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string percentEncodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// Floating times and dates are wall times of the user's zone; libical read them as UTC.
Date toDate(time_t spanTime, const icaltimetype& kind) {
  const bool wall = kind.is_date || (!icaltime_is_utc(kind) && kind.zone == nullptr);
  if (!wall) return Date::fromUnix(static_cast<double>(spanTime));
  std::tm tm{};
  gmtime_r(&spanTime, &tm);
  tm.tm_isdst = -1;
  return Date::fromUnix(static_cast<double>(std::mktime(&tm)));
}

icaltimetype utcTime(Date d) {
  return icaltime_from_timet_with_zone(static_cast<time_t>(d.unix()), 0, icaltimezone_get_utc_timezone());
}

struct Expansion {
  const StoredEvent* base;
  icaltimetype kind;
  std::set<time_t>* overridden;
  std::vector<StoredEvent>* out;
};

void addOccurrence(icalcomponent*, struct icaltime_span* span, void* data) {
  auto* e = static_cast<Expansion*>(data);
  if (e->out->size() >= kMaxOccurrences) return;
  if (e->overridden->contains(span->start)) return;
  StoredEvent ev = *e->base;
  ev.start = toDate(span->start, e->kind);
  ev.end = span->end > span->start ? std::optional<Date>(toDate(span->end, e->kind)) : std::nullopt;
  e->out->push_back(std::move(ev));
}

class IcsFolderEventStore final : public EventStore {
 public:
  IcsFolderEventStore(std::function<fs::path()> folder, RunLoop& main, std::vector<std::string> own, LinkOpener opener)
      : folder_(std::move(folder)), main_(main), opener_(std::move(opener)) {
    for (auto& a : own) own_.insert(lowerCase(a));
    watch();
  }

  ~IcsFolderEventStore() override {
    *alive_ = false;
    stopWatching();
  }

  CalendarAuthorization authorizationStatus() const override {
    const fs::path dir = folder_();
    if (dir.empty()) return CalendarAuthorization::notDetermined;
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || ::access(dir.c_str(), R_OK | X_OK) != 0) return CalendarAuthorization::denied;
    return CalendarAuthorization::fullAccess;
  }

  std::vector<StoredEvent> events(Date from, Date to) override {
    std::vector<StoredEvent> out;
    if (authorizationStatus() != CalendarAuthorization::fullAccess) return out;
    const fs::path dir = folder_();
    if (dir != watched_) watch();
    for (const auto& file : calendarFiles(dir)) readFile(file, from, to, out);
    return out;
  }

  void reset() override { watch(); }

  void setChangeHandler(std::function<void()> handler) override { *handler_ = std::move(handler); }

  bool openLink(const std::string& link) override {
    if (plainHttps(link)) return opener_ && opener_(link);
    if (!link.starts_with("file://")) return false;
    const auto path = percentDecode(link.substr(7));
    if (!path) return false;
    const auto files = calendarFiles(folder_());
    if (std::find(files.begin(), files.end(), fs::path(*path)) == files.end()) return false;
    return opener_ && opener_(*path);
  }

  bool openCalendarApp() override {
    // The application the desktop opens calendar files with.
    const auto files = calendarFiles(folder_());
    return !files.empty() && opener_ && opener_(files.front().string());
  }

 private:
  static std::vector<fs::path> calendarFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (dir.empty()) return files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (lowerCase(it->path().extension().string()) != ".ics") continue;
      if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  void readFile(const fs::path& file, Date from, Date to, std::vector<StoredEvent>& out) const {
    RegularFileOptions options;
    options.maxBytes = kMaxCalendarBytes;
    FileRefusal why = FileRefusal::none;
    auto text = readRegularFile(file, options, &why);
    if (!text) {
      Logger::app().notice("calendar: " + file.filename().string() + ": " + describe(why));
      return;
    }
    icalcomponent* root = icalparser_parse_string(text->c_str());
    if (!root) {
      Logger::app().notice("calendar: " + file.filename().string() + ": not a calendar");
      return;
    }
    const std::string fileLink = "file://" + percentEncodePath(file.string());
    std::vector<icalcomponent*> events;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) {
      events.push_back(root);
    } else {
      for (auto* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
           c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
        events.push_back(c);
    }
    // Occurrences moved or changed by their own component replace the rule's.
    std::map<std::string, std::set<time_t>> overridden;
    for (auto* c : events) {
      const icaltimetype rid = icalcomponent_get_recurrenceid(c);
      if (icaltime_is_null_time(rid)) continue;
      const char* uid = icalcomponent_get_uid(c);
      overridden[uid ? uid : ""].insert(
          icaltime_as_timet_with_zone(rid, rid.zone ? rid.zone : icaltimezone_get_utc_timezone()));
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
      icalcomponent* c = events[i];
      const icaltimetype start = icalcomponent_get_dtstart(c);
      if (icaltime_is_null_time(start)) continue;
      StoredEvent base;
      const char* uid = icalcomponent_get_uid(c);
      base.itemIdentifier = uid && *uid ? uid : file.filename().string() + "#" + std::to_string(i);
      const char* summary = icalcomponent_get_summary(c);
      base.title = summary ? summary : "";
      base.isAllDay = start.is_date;
      base.canceled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
      base.declined = declinedByUser(c);
      base.link = fileLink;
      if (auto* url = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY))
        if (const char* value = icalproperty_get_url(url); value && plainHttps(value)) base.link = value;
      std::set<time_t> none;
      const bool isOverride = !icaltime_is_null_time(icalcomponent_get_recurrenceid(c));
      auto& skip = isOverride ? none : overridden[uid ? uid : ""];
      Expansion expansion{&base, start, &skip, &out};
      icalcomponent_foreach_recurrence(c, utcTime(from - 86400), utcTime(to + 86400), addOccurrence, &expansion);
    }
    icalcomponent_free(root);
    std::erase_if(out, [from, to](const StoredEvent& e) { return *e.start > to || e.end.value_or(*e.start) < from; });
  }

  bool declinedByUser(icalcomponent* c) const {
    for (auto* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
      const char* value = icalproperty_get_attendee(p);
      if (!value) continue;
      std::string address = lowerCase(value);
      if (address.starts_with("mailto:")) address = address.substr(7);
      if (!own_.contains(address)) continue;
      auto* partstat = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
      return partstat && icalparameter_get_partstat(partstat) == ICAL_PARTSTAT_DECLINED;
    }
    return false;
  }

  // The watch follows the folder; a change anywhere in it is a change of the calendars.
  void watch() {
    stopWatching();
    watched_ = folder_();
    if (watched_.empty()) return;
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return;
    if (::inotify_add_watch(fd, watched_.c_str(),
                            IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB) < 0) {
      ::close(fd);
      return;
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([fd, stop = stop_, &main = main_, alive = alive_, handler = handler_] {
      char buffer[4096];
      for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;
        bool changed = false;
        while (::read(fd, buffer, sizeof buffer) > 0) changed = true;
        if (changed)
          main.post([alive, handler] {
            if (*alive && *handler) (*handler)();
          });
      }
      ::close(fd);
    });
  }

  void stopWatching() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
    stop_ = -1;
  }

  std::function<fs::path()> folder_;
  RunLoop& main_;
  LinkOpener opener_;
  std::set<std::string> own_;
  fs::path watched_;
  std::shared_ptr<std::function<void()>> handler_ = std::make_shared<std::function<void()>>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int stop_ = -1;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<EventStore> makeIcsFolderEventStore(std::function<fs::path()> folder, RunLoop& main,
                                                    std::vector<std::string> ownAddresses, LinkOpener opener) {
  return std::make_unique<IcsFolderEventStore>(std::move(folder), main, std::move(ownAddresses), std::move(opener));
}

fs::path defaultCalendarFolder() {
  fs::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = fs::path(home) / ".local" / "share";
  } else {
    return {};
  }
  const fs::path evolution = data / "evolution" / "calendar" / "system";
  std::error_code ec;
  return fs::exists(evolution / "calendar.ics", ec) ? evolution : fs::path{};
}

}  // namespace avrine
