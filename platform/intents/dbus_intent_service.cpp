/*
 * Publishes the declared actions as methods of one D-Bus object, on a worker thread that makes all
 * sd-bus calls. Construction builds the method table from the declarations and starts the thread,
 * which connects, reports the outcome to ready() and then alternates between queued jobs, bus
 * messages and poll. A call goes from the bus handler to the main loop, where the performer runs
 * it, and returns as a queued job that sends the reply; until then the message waits under a
 * numeric id. Other threads reach the worker through that queue and an eventfd that ends the poll.
 */
#include "platform/intents/dbus_intent_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shared/core/logger.h"

namespace avrine {

namespace {

// Whole numbers travel as 32 bits, although a parameter's bounds are 64-bit; call() reads with the
// same codes, so the two must change together.
char signatureOf(IntentParameter::Kind kind) { return kind == IntentParameter::Kind::boolean ? 'b' : 'i'; }

int appendValue(sd_bus_message* m, const IntentValue& value) {
  return std::visit(
      [m](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          // The variable arguments carry a D-Bus boolean as an int.
          return sd_bus_message_append(m, "v", "b", static_cast<int>(v));
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sd_bus_message_append(m, "v", "x", v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sd_bus_message_append(m, "v", "d", v);
        } else {
          return sd_bus_message_append(m, "v", "s", v.c_str());
        }
      },
      value);
}

}  // namespace

// Only dots are replaced, so the rest of the name must already consist of characters an object
// path permits.
std::string objectPathOf(const std::string& busName) {
  std::string path = "/" + busName;
  for (char& c : path)
    if (c == '.') c = '/';
  return path;
}

struct DBusIntentService::Worker : std::enable_shared_from_this<Worker> {
  RunLoop& main;
  IntentPerformer& performer;
  Settings settings;
  std::vector<IntentDeclaration> declarations;
  // Shared with the tasks posted to the main loop, so they can still read it after the worker is
  // gone.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

  // The vtable points into these strings; none of them moves once built.
  std::deque<std::string> texts;
  // sd-bus keeps a pointer to this array, so it must not change after connect().
  std::vector<sd_bus_vtable> vtable;

  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  // Each entry owns one reference to its message, released by reply() or at the end of run().
  std::map<std::uint64_t, sd_bus_message*> pending;  // calls waiting for their reply; worker thread only
  std::uint64_t nextCall = 0;

  int wake = -1;
  // Guards jobs and readyState.
  std::mutex m;
  std::deque<std::function<void()>> jobs;
  std::atomic<bool> stopping{false};
  std::condition_variable readyChanged;
  std::optional<bool> readyState;
  std::thread thread;

  Worker(RunLoop& loop, IntentPerformer& p, Settings s)
      : main(loop), performer(p), settings(std::move(s)), declarations(p.declarations()) {
    vtable.push_back(SD_BUS_VTABLE_START(0));
    for (const auto& d : declarations) {
      std::string signature, names;
      for (const auto& parameter : d.parameters) {
        signature += signatureOf(parameter.kind);
        names += parameter.name;
        names += '\0';
      }
      // The list holds the argument names, then the two result names, each ended by a NUL: one
      // parameter "limit" gives limit, answer, value. The length 13 is 6+1+5+1; without it the
      // string would end at the first NUL.
      names += std::string("answer\0value\0", 13);
      sd_bus_vtable method{};
      method.type = _SD_BUS_VTABLE_METHOD;
      method.flags = SD_BUS_VTABLE_UNPRIVILEGED;
      // A deque leaves its elements in place as it grows, whereas a vector could move short
      // strings together with their characters.
      method.x.method.member = texts.emplace_back(d.method).c_str();
      method.x.method.signature = texts.emplace_back(signature).c_str();
      // reply() must append exactly these types in this order.
      method.x.method.result = "sa{sv}";
      method.x.method.handler = &Worker::call;
      method.x.method.names = texts.emplace_back(names).c_str();
      vtable.push_back(method);
    }
    vtable.push_back(SD_BUS_VTABLE_END);
  }

  // Callable from other threads. The job is queued before the wake-up is written, so the woken
  // loop finds it; several writes may merge into one wake-up, which is enough because run() takes
  // the whole queue.
  void submit(std::function<void()> job) {
    {
      std::lock_guard l(m);
      jobs.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
  }

  void setReady(bool ok) {
    std::lock_guard l(m);
    readyState = ok;
    readyChanged.notify_all();
  }

  bool connect() {
    int r = 0;
    if (settings.address.empty()) {
      r = sd_bus_open_user(&bus);
    } else if ((r = sd_bus_new(&bus)) >= 0) {
      r = sd_bus_set_address(bus, settings.address.c_str());
      // With an explicit address sd-bus has to be told that the peer is a bus, or it would not
      // register as a client there.
      if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
      if (r >= 0) r = sd_bus_start(bus);
    }
    if (r >= 0)
      r = sd_bus_add_object_vtable(bus, &slot, settings.objectPath.c_str(), settings.interface.c_str(), vtable.data(),
                                   this);
    // The name comes after the object, so whoever sees the name appear can already call the
    // methods. Flags of 0 neither queue for a taken name nor replace its owner: the request then
    // fails.
    if (r >= 0) r = sd_bus_request_name(bus, settings.busName.c_str(), 0);
    if (r < 0) {
      Logger::app().notice("actions: not on the session bus: " + std::string(std::strerror(-r)));
      return false;
    }
    return true;
  }

  // Runs even when connect() failed, polling only the eventfd, so that jobs and the shutdown still
  // work.
  void run() {
    const bool connected = connect();
    setReady(connected);
    while (!stopping) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard l(m);
        // Jobs run outside the lock, so a job may itself call submit().
        now.swap(jobs);
      }
      for (auto& job : now) job();
      if (connected)
        while (sd_bus_process(bus, nullptr) > 0) {
        }
      pollfd fds[2] = {{wake, POLLIN, 0}, {-1, 0, 0}};
      if (connected) {
        // Asked anew each round, since the wanted events depend on whether output is waiting.
        fds[1].fd = sd_bus_get_fd(bus);
        fds[1].events = static_cast<short>(sd_bus_get_events(bus));
      }
      if (::poll(fds, connected ? 2 : 1, -1) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        // Resets the counter; otherwise poll would return at once every time.
        [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
      }
    }
    // Calls still open at shutdown are released without a reply.
    for (auto& [id, message] : pending) sd_bus_message_unref(message);
    pending.clear();
    sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
    bus = nullptr;
  }

  // On the worker: reads the arguments, hands the request to the main thread and replies later.
  static int call(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<Worker*>(userdata);
    const char* member = sd_bus_message_get_member(message);
    const IntentDeclaration* d = member ? findDeclaration(self->declarations, member) : nullptr;
    if (!d) return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_METHOD, "no action %s", member ? member : "");
    IntentRequest request{d->method, {}};
    for (const auto& parameter : d->parameters) {
      int r = 0;
      if (parameter.kind == IntentParameter::Kind::boolean) {
        int value = 0;
        // sd-bus stores a boolean as an int, so a C++ bool would be too small a target.
        r = sd_bus_message_read(message, "b", &value);
        request.arguments.emplace_back(parameter.name, value != 0);
      } else {
        std::int32_t value = 0;
        r = sd_bus_message_read(message, "i", &value);
        // Widened because an integer parameter is accepted only as the 64-bit alternative of
        // IntentValue.
        request.arguments.emplace_back(parameter.name, std::int64_t{value});
      }
      if (r < 0) return r;
    }
    const std::uint64_t id = self->nextCall++;
    // The extra reference keeps the message usable after this handler returns.
    self->pending[id] = sd_bus_message_ref(message);
    std::weak_ptr<Worker> weak = self->shared_from_this();
    self->main.post([alive = self->alive, weak, request = std::move(request), id] {
      auto worker = weak.lock();
      if (!*alive || !worker) return;
      worker->performer.perform(request, [weak, id](IntentReply reply) {
        // The job holds a plain pointer because it sits in the worker's own queue, where a shared
        // one would make the worker keep itself alive.
        if (auto w = weak.lock()) w->submit([w = w.get(), id, reply = std::move(reply)] { w->reply(id, reply); });
      });
    });
    // A positive result marks the call as handled, although its reply is still to come.
    return 1;
  }

  void reply(std::uint64_t id, const IntentReply& answer) {
    // Taking the entry out first means a second answer for the same id finds nothing and is
    // dropped.
    auto found = pending.extract(id);
    if (found.empty()) return;
    sd_bus_message* call = found.mapped();
    int r = 0;
    if (answer.status == IntentReply::Status::answered) {
      sd_bus_message* out = nullptr;
      r = sd_bus_message_new_method_return(call, &out);
      if (r >= 0) r = sd_bus_message_append(out, "s", answer.text.c_str());
      if (r >= 0) r = sd_bus_message_open_container(out, 'a', "{sv}");
      // No fields still yield an empty dictionary, as the result type demands. After a failed step
      // the remaining ones are skipped and r keeps the error.
      for (const auto& [name, value] : answer.value) {
        if (r >= 0) r = sd_bus_message_open_container(out, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(out, "s", name.c_str());
        if (r >= 0) r = appendValue(out, value);
        if (r >= 0) r = sd_bus_message_close_container(out);
      }
      if (r >= 0) r = sd_bus_message_close_container(out);
      if (r >= 0) r = sd_bus_send(bus, out, nullptr);
      sd_bus_message_unref(out);
    } else {
      const std::string name =
          settings.interface + (answer.status == IntentReply::Status::cancelled ? ".Cancelled" : ".Failed");
      // The text is passed as an argument, so a percent sign in it is not read as a format.
      r = sd_bus_reply_method_errorf(call, name.c_str(), "%s", answer.text.c_str());
    }
    if (r < 0) Logger::app().error("actions: could not reply over D-Bus: " + std::string(std::strerror(-r)));
    sd_bus_message_unref(call);
  }
};

DBusIntentService::DBusIntentService(RunLoop& main, IntentPerformer& performer, Settings settings)
    : worker_(std::make_shared<Worker>(main, performer, std::move(settings))) {
  worker_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The thread needs the eventfd, so that is made first. The captured pointer keeps the worker
  // alive while run() executes.
  worker_->thread = std::thread([w = worker_] { w->run(); });
}

DBusIntentService::~DBusIntentService() {
  *worker_->alive = false;
  // Set before the empty job, whose only purpose is to end the poll, so the woken loop sees it.
  // The eventfd is closed after the join because the loop still polls it until then.
  worker_->stopping = true;
  worker_->submit([] {});
  worker_->thread.join();
  ::close(worker_->wake);
}

bool DBusIntentService::ready() {
  std::unique_lock l(worker_->m);
  // The stored state covers an outcome that came before this call, and later calls return at once.
  worker_->readyChanged.wait(l, [this] { return worker_->readyState.has_value(); });
  return *worker_->readyState;
}

}  // namespace avrine
