#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "platform/calendar/event_store.h"
#include "platform/calendar/ics_reader.h"
#include "shared/core/logger.h"
#include "shared/core/serial_executor.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

// What the warning asks for moves on by a quarter of an hour at a time: one read covers the next hour
// of such asks too.
constexpr double kReadAhead = 3600;

std::string lowerCase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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

std::vector<fs::path> calendarFiles(const fs::path& dir) {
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

// One read of the folder, and what it was for.
struct FolderRead {
  std::uint64_t generation = 0;
  fs::path folder;
  Date from, to;
  std::vector<StoredEvent> events;

  bool covers(std::uint64_t g, const fs::path& f, Date a, Date b) const {
    return generation == g && folder == f && from <= a && to >= b;
  }
};

// Past the folder's bounds, the first occurrences of every event stay, then the second ones and so on, each
// round by start (the warning looks for the first meeting), so that no event that repeats every second
// crowds out a meeting of its own; the events stay in the order they were read.
void keepFirst(std::vector<StoredEvent>& events, std::size_t& bytes, const FolderLimits& limits) {
  if (events.size() <= limits.events && bytes <= limits.bytes) return;
  std::vector<std::size_t> order(events.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&events](std::size_t a, std::size_t b) { return *events[a].start < *events[b].start; });
  std::vector<std::size_t> round(events.size());
  std::map<std::string_view, std::size_t> seen;
  for (const std::size_t i : order) round[i] = seen[events[i].itemIdentifier]++;
  std::stable_sort(order.begin(), order.end(), [&round](std::size_t a, std::size_t b) { return round[a] < round[b]; });
  std::vector<bool> kept(events.size(), false);
  bytes = 0;
  for (std::size_t n = 0; n < order.size() && n < limits.events; ++n) {
    const std::size_t size = eventBytes(events[order[n]]);
    if (bytes + size > limits.bytes) break;
    bytes += size;
    kept[order[n]] = true;
  }
  std::size_t i = 0;
  std::erase_if(events, [&kept, &i](const StoredEvent&) { return !kept[i++]; });
}

}  // namespace

std::vector<StoredEvent> readCalendarFolder(const fs::path& dir, Date from, Date to,
                                            const std::set<std::string>& own, const std::atomic<bool>& cancelled,
                                            const FolderLimits& bounds, FolderReadStats* stats) {
  std::vector<StoredEvent> out;
  std::size_t bytes = 0;
  bool overflowed = false;
  const auto files = calendarFiles(dir);
  FolderReadStats done;
  done.files = files.size();
  std::optional<std::string> firstSetAside;
  // Past its bounds the folder's events are cut back to them once they hold twice as much: a sort for every
  // bound's worth of events read, not one for every file.
  const FolderLimits twice{bounds.events * 2, bounds.bytes * 2, bounds.steps};
  const auto cutBack = [&](const FolderLimits& at) {
    if (out.size() <= at.events && bytes <= at.bytes) return;
    const std::size_t before = out.size();
    keepFirst(out, bytes, bounds);
    overflowed = overflowed || out.size() < before;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (cancelled) break;
    const auto& file = files[i];
    IcsLimits limits;
    limits.expired = [&cancelled] { return cancelled.load(); };
    // Each file may take an even share of the steps the files before it left: one whose rules repeat every
    // second takes its share and no more, and the files that need few leave theirs to the others.
    const std::uint64_t share = (bounds.steps - std::min(bounds.steps, done.steps)) / (files.size() - i);
    limits.maxSteps = share;
    limits.maxCandidatesPerFile = std::min(limits.maxCandidatesPerFile, share);
    auto read = readIcsFile(file, from, to, own, limits);
    done.steps += read.steps;
    if (read.unreadable || !read.cutShort.empty()) {
      ++done.setAside;
      if (!firstSetAside) {
        firstSetAside = file.filename().string() + ": " + (read.unreadable ? *read.unreadable : read.cutShort.front());
        if (read.cutShort.size() > 1)
          *firstSetAside += " (and " + std::to_string(read.cutShort.size() - 1) + " more)";
      }
    }
    for (auto& e : read.events) {
      bytes += eventBytes(e);
      out.push_back(std::move(e));
    }
    cutBack(twice);
  }
  cutBack(bounds);
  if (stats) *stats = done;
  if (cancelled || (!firstSetAside && !overflowed)) return out;
  // One line for the whole read, however many files were left out.
  std::string line = "calendar: " + dir.string() + ": ";
  if (firstSetAside)
    line += std::to_string(done.setAside) + " of " + std::to_string(done.files) +
            " files read in part or not at all, the first " + *firstSetAside;
  if (overflowed)
    line += std::string(firstSetAside ? "; " : "") + "more than " + std::to_string(bounds.events) + " events or " +
            std::to_string(bounds.bytes) + " bytes in the hours read, the first ones kept";
  Logger::app().notice(line);
  return out;
}

namespace {

// Reads on a worker of its own: the main thread gets what the last read found at once, and the change
// handler when a read brings something new.
class IcsFolderEventStore final : public EventStore {
 public:
  IcsFolderEventStore(std::function<fs::path()> folder, RunLoop& main, std::vector<std::string> own, LinkOpener opener,
                      CalendarReadRunner runner)
      : folder_(std::move(folder)), main_(main), opener_(std::move(opener)) {
    for (auto& a : own) own_.insert(lowerCase(a));
    if (runner) {
      runRead_ = std::move(runner);
    } else {
      worker_ = std::make_unique<SerialExecutor>();
      runRead_ = [worker = worker_.get()](std::function<void()> read) { worker->submit(std::move(read)); };
    }
    watch();
  }

  ~IcsFolderEventStore() override {
    *alive_ = false;
    *readStop_ = true;
    stopWatching();
    worker_.reset();  // the read under way stops at its next event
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
    if (dir != watched_) {
      watch();
      ++generation_;
    }
    if (!(read_ && read_->covers(generation_, dir, from, to))) request(dir, from, to);
    // Until the read asked for comes, what an earlier one found.
    if (read_ && read_->folder == dir)
      for (const auto& e : read_->events)
        if (*e.start <= to && e.end.value_or(*e.start) >= from) out.push_back(e);
    return out;
  }

  void reset() override {
    watch();
    ++generation_;
    read_.reset();
  }

  void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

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
  void request(const fs::path& dir, Date from, Date to) {
    if (pending_ && pending_->covers(generation_, dir, from, to)) return;
    start(FolderRead{generation_, dir, from, to + kReadAhead, {}});
  }

  // The read under way or queued is of files or hours that no longer serve: it stops at its next look (between
  // the files, and the lines and events of one) and delivers nothing, and this one starts as soon as it has,
  // instead of after a whole read of what is out of date.
  void start(FolderRead wanted) {
    *readStop_ = true;
    readStop_ = std::make_shared<std::atomic<bool>>(false);
    pending_ = std::move(wanted);
    runRead_([this, &main = main_, read = *pending_, own = own_, alive = alive_, stop = readStop_]() mutable {
      if (*stop) return;
      read.events = readCalendarFolder(read.folder, read.from, read.to, own, *stop, {});
      if (*stop) return;
      main.post([this, alive, read = std::move(read)]() mutable {
        if (*alive) delivered(std::move(read));
      });
    });
  }

  void delivered(FolderRead read) {
    if (pending_ && pending_->covers(read.generation, read.folder, read.from, read.to)) pending_.reset();
    read_ = std::move(read);
    if (handler_) handler_();
  }

  // A change anywhere in the folder is a change of the calendars: what was read is out of date, and so is
  // what the read under way is reading.
  void filesChanged() {
    ++generation_;
    if (pending_) {
      FolderRead again = *pending_;
      again.generation = generation_;
      start(std::move(again));
    }
    if (handler_) handler_();
  }

  // The watch follows the folder.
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
    thread_ = std::thread([this, fd, stop = stop_, alive = alive_] {
      char buffer[4096];
      for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;
        bool changed = false;
        while (::read(fd, buffer, sizeof buffer) > 0) changed = true;
        if (changed)
          main_.post([this, alive] {
            if (*alive) filesChanged();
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
  std::function<void()> handler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Set to stop the read asked for last; each read has its own.
  std::shared_ptr<std::atomic<bool>> readStop_ = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t generation_ = 0;       // one more at every change of the files or the folder
  std::optional<FolderRead> read_;     // the last read that came back
  std::optional<FolderRead> pending_;  // the read asked for last, until it comes back
  int stop_ = -1;
  std::thread thread_;
  std::unique_ptr<SerialExecutor> worker_;  // the reads' thread, unless the reads are run elsewhere
  CalendarReadRunner runRead_;
};

}  // namespace

std::unique_ptr<EventStore> makeIcsFolderEventStore(std::function<fs::path()> folder, RunLoop& main,
                                                    std::vector<std::string> ownAddresses, LinkOpener opener,
                                                    CalendarReadRunner runner) {
  return std::make_unique<IcsFolderEventStore>(std::move(folder), main, std::move(ownAddresses), std::move(opener),
                                               std::move(runner));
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
