/*
 * Shows notifications through the D-Bus notification service without holding up the main thread. A
 * post becomes a job in the worker's queue; the worker makes the bus call and posts the outcome to
 * the main loop, where the bookkeeping is updated and the completion runs. Server signals return
 * the same way. The bus and the server's name stay on the worker, categories and responses on the
 * main thread, and a mutex guards the job queue between them. Callbacks and wake descriptor must
 * be set before the thread starts, and the descriptor is closed only after the join.
 */
#include "platform/notify/freedesktop_notification_center.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/core/logger.h"

namespace avrine {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Microseconds, so 5 seconds: the longest one Notify call waits for its reply, with every later
// job waiting behind it.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

// Prefers the text the server sent. Without one it falls back on r, a negative errno as sd-bus
// returns it: r = -110 becomes strerror(110), on Linux the text for a timeout.
std::string errorText(int r, const sd_bus_error* error) {
  if (error && sd_bus_error_is_set(error) && error->message) return error->message;
  return std::strerror(-r);
}

// Everything the worker thread touches. Shared with the signal callbacks, which run on that thread.
struct Worker {
  RunLoop& main;
  // The worker only copies this pointer. The flag itself is read and written on the main thread,
  // which is why a plain bool is enough.
  std::shared_ptr<bool> alive;  // false once the center is gone
  std::function<void(std::uint32_t, std::string)> onAction;
  std::function<void(std::uint32_t, std::uint32_t)> onClosed;

  sd_bus* bus = nullptr;
  // Empty until a reply has arrived. It is taken from the replies because calls go to the
  // well-known name while senders are given as unique names.
  std::string serverOwner;  // the unique name of the server that showed our notifications
  ServerCapabilities capabilities_;
  std::optional<std::string> capabilitiesOf_;  // the server that told them
  // An eventfd that makes poll() in run() return when a job is queued.
  int wake = -1;
  std::mutex m;
  std::deque<std::function<void()>> jobs;
  std::atomic<bool> stopping{false};
  std::thread thread;

  Worker(RunLoop& loop, std::shared_ptr<bool> a) : main(loop), alive(std::move(a)) {}

  // The job is queued before the descriptor is written, so a woken worker finds it. Writes add up
  // in the eventfd's counter: three submits may cause one wakeup, which is enough because run()
  // takes the whole queue at once.
  void submit(std::function<void()> job) {
    {
      std::lock_guard l(m);
      jobs.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
  }

  // Thread body: run the queued jobs, dispatch what the bus has received, then sleep until either
  // has more. Without a bus the loop still runs, so that posts get their failure reported instead
  // of waiting forever.
  void run() {
    sd_bus_slot* actionSlot = nullptr;
    sd_bus_slot* closedSlot = nullptr;
    if (int r = sd_bus_open_user(&bus); r < 0) {
      Logger::app().notice(std::string("notification: no session bus: ") + std::strerror(-r));
      bus = nullptr;
    } else {
      // The bus only delivers these from the current owner of the server's name; handlers check the
      // sender again against the server that answered our posts.
      sd_bus_match_signal(bus, &actionSlot, kService, kPath, kInterface, "ActionInvoked", &Worker::actionSignal, this);
      sd_bus_match_signal(bus, &closedSlot, kService, kPath, kInterface, "NotificationClosed", &Worker::closedSignal,
                          this);
    }
    while (!stopping) {
      std::deque<std::function<void()>> now;
      {
        // The lock is held only for the swap. Jobs make blocking bus calls, and running them under
        // it would block the main thread in submit().
        std::lock_guard l(m);
        now.swap(jobs);
      }
      for (auto& job : now) job();
      // Must come after the jobs and before poll(): a blocking call may have read signals into the
      // bus's own queue while waiting for its reply, and the socket no longer reports those as
      // readable.
      if (bus)
        while (sd_bus_process(bus, nullptr) > 0) {
        }
      pollfd fds[2] = {{wake, POLLIN, 0}, {-1, 0, 0}};
      int timeout = -1;
      if (bus) {
        fds[1].fd = sd_bus_get_fd(bus);
        fds[1].events = static_cast<short>(sd_bus_get_events(bus));
        std::uint64_t until = 0;
        // The bus gives an absolute CLOCK_MONOTONIC time in microseconds, poll() wants
        // milliseconds from now. Rounding up avoids waking too early and spinning: 1500 left gives
        // (1500 + 999) / 1000 = 2. A time already past gives 0, and UINT64_MAX means no deadline,
        // which leaves -1, wait without limit.
        if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
          timespec ts{};
          clock_gettime(CLOCK_MONOTONIC, &ts);
          const std::uint64_t nowUsec =
              static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
          timeout = until > nowUsec ? static_cast<int>((until - nowUsec + 999) / 1000) : 0;
        }
      }
      if (::poll(fds, bus ? 2 : 1, timeout) < 0 && errno != EINTR) break;
      // Reading resets the counter; otherwise poll() would return at once from then on. It happens
      // before the next swap, so a job whose wakeup is consumed here is already in the queue.
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
      }
    }
    // The slots refer to the bus, so they are released before it. Both are still null when no bus
    // was opened, which the unref accepts.
    sd_bus_slot_unref(actionSlot);
    sd_bus_slot_unref(closedSlot);
    if (bus) sd_bus_flush_close_unref(bus);
    bus = nullptr;
  }

  // False for every signal until a reply has named the server, since nothing of ours can have been
  // shown before that.
  bool fromServer(sd_bus_message* m) const {
    const char* sender = sd_bus_message_get_sender(m);
    return sender && !serverOwner.empty() && serverOwner == sender;
  }

  static int actionSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Worker*>(userdata);
    std::uint32_t id = 0;
    const char* key = nullptr;
    if (!self->fromServer(m) || sd_bus_message_read(m, "us", &id, &key) < 0 || !key) return 0;
    // The key points into the message, which does not outlive this callback, so it is copied into
    // the task. The alive check belongs inside the task: the center may be destroyed between
    // posting and running.
    self->main.post([alive = self->alive, cb = self->onAction, id, k = std::string(key)] {
      if (*alive) cb(id, k);
    });
    return 0;
  }

  static int closedSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Worker*>(userdata);
    std::uint32_t id = 0, reason = 0;
    if (!self->fromServer(m) || sd_bus_message_read(m, "uu", &id, &reason) < 0) return 0;
    self->main.post([alive = self->alive, cb = self->onClosed, id, reason] {
      if (*alive) cb(id, reason);
    });
    return 0;
  }

  // Runs on the worker. What the server can do, asked once per server (it may be replaced while we run).
  ServerCapabilities capabilities() {
    // A replaced server is noticed when notify() stores a new sender in serverOwner; the names
    // then differ and the next post asks again.
    if (capabilitiesOf_ && *capabilitiesOf_ == serverOwner) return capabilities_;
    capabilities_ = {};
    if (!bus) return capabilities_;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::vector<std::string> names;
    int r = sd_bus_call_method(bus, kService, kPath, kInterface, "GetCapabilities", &error, &reply, "");
    if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "s");
    // Reading yields a positive value per string and 0 at the end of the array, so r == 0 after
    // the loop is success and only a negative r is an error.
    while (r > 0) {
      const char* name = nullptr;
      r = sd_bus_message_read(reply, "s", &name);
      if (r > 0 && name) names.emplace_back(name);
    }
    // After a failure the server counts as having no capabilities. capabilitiesOf_ is left as it
    // was, so the failed answer is not taken for a cached one and the next post repeats the
    // question.
    if (r < 0) {
      Logger::app().debug("notification: no capabilities: " + errorText(r, &error));
    } else {
      capabilities_ = ServerCapabilities::from(names);
      if (const char* sender = sd_bus_message_get_sender(reply)) {
        serverOwner = sender;
        capabilitiesOf_ = serverOwner;
      }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return capabilities_;
  }

  // What one Notify call brought back to the main thread. The id is meaningful only when failure
  // is empty.
  struct Posted {
    std::uint32_t id = 0;
    std::optional<std::string> failure;
    std::vector<std::string> offered;
  };

  // Runs on the worker. The id the server gave and the action keys it offers, or the failure's text.
  Posted notify(const std::string& appName, const std::string& appIcon, const std::string& desktopEntry,
                std::uint32_t replaces,
                const NotificationRequest& request, const std::vector<NotificationAction>& actions) {
    if (!bus) return {0, "no session bus", {}};
    const NotifyArguments args = notifyArguments(request, actions, capabilities());
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // From here each step runs only if the one before succeeded, so r keeps the first error and
    // the cleanup below is reached on every path. The appends must follow the order of Notify's
    // signature: susss, the actions, the hints, the timeout.
    int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "Notify");
    if (r >= 0)
      r = sd_bus_message_append(call, "susss", appName.c_str(), replaces, appIcon.c_str(), request.title.c_str(),
                                args.body.c_str());
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "s");
    // Actions travel as a flat array of alternating keys and titles: the default entry and one
    // button make four strings.
    for (const auto& [key, title] : args.actions)
      if (r >= 0) r = sd_bus_message_append(call, "ss", key.c_str(), title.c_str());
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "desktop-entry", "s", desktopEntry.c_str());
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "urgency", "y", args.urgency);
    if (r >= 0 && !args.categoryHint.empty())
      r = sd_bus_message_append(call, "{sv}", "category", "s", args.categoryHint.c_str());
    if (r >= 0 && !request.sound) r = sd_bus_message_append(call, "{sv}", "suppress-sound", "b", 1);
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_append(call, "i", args.expireTimeout);
    if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
    Posted posted;
    if (r >= 0) r = sd_bus_message_read(reply, "u", &posted.id);
    if (r < 0) {
      posted.failure = errorText(r, &error);
    } else if (const char* sender = sd_bus_message_get_sender(reply)) {
      // Signals are accepted from this sender from now on, so it is renewed with every successful
      // post.
      serverOwner = sender;
    }
    // Records what was really sent. For a server without actions this is empty, and a later action
    // signal with this id is then ignored.
    for (const auto& action : args.actions) posted.offered.push_back(action.first);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return posted;
  }

  void closeNotification(std::uint32_t id) {
    if (!bus) return;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (int r = sd_bus_call_method(bus, kService, kPath, kInterface, "CloseNotification", &error, nullptr, "u", id);
        r < 0)
      Logger::app().debug("notification: close failed: " + errorText(r, &error));
    sd_bus_error_free(&error);
  }
};

class FreedesktopNotificationCenter final : public NotificationCenter {
 public:
  // Everything the worker reads without a lock is set before the thread starts. The callbacks
  // capture this, which holds because the worker's tasks check alive_ before calling them.
  FreedesktopNotificationCenter(RunLoop& main, std::string appName, std::string desktopEntry)
      : main_(main), appName_(std::move(appName)), desktopEntry_(std::move(desktopEntry)) {
    worker_ = std::make_shared<Worker>(main, alive_);
    worker_->onAction = [this](std::uint32_t id, std::string key) { deliver(responses_.actionInvoked(id, key)); };
    worker_->onClosed = [this](std::uint32_t id, std::uint32_t reason) { deliver(responses_.closed(id, reason)); };
    worker_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    worker_->thread = std::thread([w = worker_] { w->run(); });
  }

  ~FreedesktopNotificationCenter() override {
    *alive_ = false;
    // Set before the wakeup, so that the woken loop sees it. The empty job serves only to end
    // poll(); the join then waits for jobs the worker has already taken.
    worker_->stopping = true;
    worker_->submit([] {});
    worker_->thread.join();
    ::close(worker_->wake);
  }

  void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }

  // When two categories share an identifier, the later one wins.
  void setCategories(std::vector<NotificationCategory> categories) override {
    categories_.clear();
    for (auto& c : categories) categories_[c.identifier] = std::move(c.actions);
  }

  // Answers with the categories as they are at the time of the call, sorted by identifier rather
  // than in the order they were set.
  void getCategories(std::function<void(std::vector<NotificationCategory>)> done) override {
    std::vector<NotificationCategory> list;
    for (const auto& [identifier, actions] : categories_) list.push_back({identifier, actions});
    main_.post([alive = alive_, done = std::move(done), list = std::move(list)] {
      if (*alive && done) done(list);
    });
  }

  NotificationAuthorization authorizationStatus() override { return NotificationAuthorization::authorized; }

  void requestAuthorization(std::function<void(bool)> done) override {
    main_.post([alive = alive_, done = std::move(done)] {
      if (*alive && done) done(true);
    });
  }

  void add(NotificationRequest request, Completion done) override {
    std::vector<NotificationAction> actions;
    // An unknown or empty category is no error: the notification just gets no buttons of its own.
    if (auto it = categories_.find(request.category); it != categories_.end()) actions = it->second;
    const std::uint32_t replaces = responses_.serverId(request.identifier);
    // The job holds a plain pointer to the worker, as a shared one in the worker's own queue would
    // form a cycle. The pointer stays valid because the destructor joins the thread.
    worker_->submit([w = worker_.get(), alive = alive_, app = appName_, entry = desktopEntry_, replaces,
                     request = std::move(request), actions = std::move(actions), done = std::move(done), this] {
      // The app's icon is installed under its desktop entry's name.
      auto posted = w->notify(app, entry, entry, replaces, request, actions);
      w->main.post([alive, posted = std::move(posted), request, done, this] {
        if (!*alive) return;
        // Only a successful post is recorded, so after a failed repost the earlier notification
        // keeps its id and can still be answered.
        if (!posted.failure) responses_.shown(posted.id, request, posted.offered);
        if (done) done(posted.failure);
      });
    });
  }

  // The record is dropped at once, before the server is asked to close. Identifiers with nothing
  // shown are skipped.
  void removeDelivered(const std::vector<std::string>& identifiers) override {
    for (const auto& identifier : identifiers)
      if (auto id = responses_.withdraw(identifier))
        worker_->submit([w = worker_.get(), id = *id] { w->closeNotification(id); });
  }

 private:
  // An empty response means the signal was no answer of the user. The completion does nothing, as
  // no one here waits for the delegate to finish.
  void deliver(std::optional<NotificationResponse> response) {
    if (!response || !delegate_.didReceive) return;
    delegate_.didReceive(*response, [] {});
  }

  RunLoop& main_;
  std::string appName_;
  std::string desktopEntry_;
  Delegate delegate_;
  std::map<std::string, std::vector<NotificationAction>> categories_;
  FreedesktopResponses responses_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Worker> worker_;
};

}  // namespace

std::unique_ptr<NotificationCenter> makeFreedesktopNotificationCenter(RunLoop& main, std::string appName,
                                                                      std::string desktopEntry) {
  return std::make_unique<FreedesktopNotificationCenter>(main, std::move(appName), std::move(desktopEntry));
}

}  // namespace avrine
