/*
 * Watches for system sleep over D-Bus and polls a thermal state, reporting both through the
 * handlers given to start(). A worker thread reads the bus and posts each sleep signal to the main
 * loop, where the handlers run and the sleep inhibitor is taken or released. The inhibitor is held
 * while awake, so the machine waits for willSleep before it suspends. Without a bus, thermal
 * polling still works.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/power/system_power_events.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

class LogindPowerEvents final : public SystemPowerEvents {
 public:
  LogindPowerEvents(RunLoop& main, std::function<int()> thermalState, double pollSeconds)
      : main_(main), thermalState_(std::move(thermalState)), pollSeconds_(pollSeconds) {}

  // The order matters: the timer and the posted tasks are disarmed first, then the worker is woken
  // and joined, and only then are the bus and the eventfd it uses closed.
  ~LogindPowerEvents() override {
    thermalTimer_.cancel();
    *alive_ = false;
    if (wakeFd_ >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    releaseInhibitor();
    if (bus_) sd_bus_flush_close_unref(bus_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }

  void start(Handlers handlers) override {
    handlers_ = std::move(handlers);
    if (thermalState_) {
      // Reading the state before the timer starts sets the baseline, so the first poll reports a
      // real change only.
      lastThermal_ = thermalState_();
      thermalTimer_ = main_.repeating(pollSeconds_, pollSeconds_ / 10, [this] {
        const int now = thermalState_();
        if (now != lastThermal_) {
          lastThermal_ = now;
          if (handlers_.thermalStateChanged) handlers_.thermalStateChanged();
        }
      });
    }
    if (sd_bus_open_system(&bus_) < 0) {
      bus_ = nullptr;
      Logger::app().notice("power events: no system bus, sleep and wake are not observed");
      return;
    }
    int r =
        sd_bus_match_signal(bus_, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep", &LogindPowerEvents::onSignal, this);
    if (r < 0) {
      Logger::app().notice("power events: logind not reachable, sleep and wake are not observed");
      return;
    }
    // The inhibitor is taken before the thread starts, so the first sleep signal handled already
    // finds it held.
    takeInhibitor();
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
  }

 private:
  // Runs on the worker inside sd_bus_process, with busMutex_ held. It must not call
  // takeInhibitor() directly, which locks the same non-recursive mutex, so the work is posted to
  // the main loop.
  static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<LogindPowerEvents*>(userdata);
    int sleeping = 0;
    if (sd_bus_message_read(m, "b", &sleeping) < 0) return 0;
    std::weak_ptr<bool> alive = self->alive_;
    self->main_.post([self, alive, sleeping] {
      // A task may outlive the object, so the flag is tested before self is touched.
      if (!alive.lock() || !*alive.lock()) return;
      if (sleeping) {
        if (self->handlers_.willSleep) self->handlers_.willSleep();
        self->releaseInhibitor();  // state is saved: let the machine sleep
      } else {
        // The lock was given up for the sleep that just ended, so the next sleep needs a new one.
        self->takeInhibitor();
        if (self->handlers_.didWake) self->handlers_.didWake();
      }
    });
    return 0;
  }

  void loop() {
    for (;;) {
      {
        // The mutex covers only the dispatching and is free during poll(), which may block for
        // hours while the main thread needs the bus.
        std::lock_guard l(busMutex_);
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
      }
      pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wakeFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) return;
    }
  }

  // Main thread only.
  void takeInhibitor() {
    if (!bus_ || inhibitFd_ >= 0) return;
    std::lock_guard l(busMutex_);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep", "Avrine",
                               "Saving the battery estimator state", "delay");
    int fd = -1;
    // The received descriptor belongs to the reply and closes with it, so a duplicate is kept to
    // hold the lock.
    if (r >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0) inhibitFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (r < 0)
      Logger::app().notice(std::string("power events: no sleep inhibitor: ") +
                           (error.message ? error.message : "refused"));
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }

  // Closing the descriptor is what ends the inhibition. Resetting it to -1 makes a second call
  // harmless and lets takeInhibitor() acquire again.
  void releaseInhibitor() {
    if (inhibitFd_ >= 0) {
      ::close(inhibitFd_);
      inhibitFd_ = -1;
    }
  }

  RunLoop& main_;
  std::function<int()> thermalState_;
  double pollSeconds_;
  Handlers handlers_;
  Timer thermalTimer_;
  int lastThermal_ = 0;
  sd_bus* bus_ = nullptr;
  std::mutex busMutex_;
  int inhibitFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<SystemPowerEvents> makeLogindPowerEvents(RunLoop& main, std::function<int()> thermalState,
                                                         double thermalPollSeconds) {
  return std::make_unique<LogindPowerEvents>(main, std::move(thermalState), thermalPollSeconds);
}

}  // namespace avrine
