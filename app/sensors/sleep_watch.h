#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/defaults/defaults.h"
#include "platform/tools/power_log.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"
#include "shared/core/serial_executor.h"
#include "shared/records/reading.h"
#include "shared/records/sleep_period.h"

namespace avrine {

// Notices every sleep the machine spent on battery, measures the charge it cost, reads the power log
// for the wakes while asleep in between, keeps the sleeps of the last 30 days (at most 200) under
// "sleepPeriods.v1", and alerts when a sleep drained heavily. Main thread; the log is read on a worker
// of its own, given at most kLogReadLimit seconds.
//
// Threads: what the worker read is posted to the main run loop; `periods`, `notify` and the answers of
// `readWakesWhileAsleep` all happen there.
class SleepWatch {
 public:
  // Runs a log read away from the main thread.
  using Background = std::function<void(std::function<void()>)>;

  // Without `background` the watch reads the log on a worker thread of its own.
  SleepWatch(Defaults& defaults, RunLoop& main, std::shared_ptr<PowerLog> log, Background background = {});
  ~SleepWatch();
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

  static constexpr const char* kPeriodsKey = "sleepPeriods.v1";
  static constexpr double kLogReadLimit = 10;

  // Newest first. Every change is also stored.
  Observable<std::vector<SleepPeriod>> periods;
  const SleepDrainConfig cfg{};

  // Hooks installed by the composition root.
  std::function<bool()> alertsEnabled = [] { return true; };
  // (title, body, identifier)
  std::function<void(const std::string&, const std::string&, const std::string&)> notify;

  // Per sample, with the sample's reading. A sleep enters `periods` once its log has been read.
  void observe(const Reading& reading);
  // The panel's line about the newest sleep, while it is recent and cost enough.
  std::optional<std::string> panelLine(Date now) const;
  // The wakes while asleep between the two dates, read and parsed on the worker; `done` runs on the main thread
  // with none when the log could not be read within kLogReadLimit seconds.
  void readWakesWhileAsleep(Date start, Date end, std::function<void(std::optional<std::vector<WakeCause>>)> done);
  void save();

  const std::optional<Reading>& lastReading() const { return last_; }
  // Sleeps whose log is still being read.
  std::size_t inFlight() const { return reads_.size(); }

 private:
  struct Read;
  void setPeriods(std::vector<SleepPeriod> list);
  void finish(SleepPeriod period);
  void load();

  Defaults& defaults_;
  RunLoop& main_;
  std::shared_ptr<PowerLog> log_;
  std::optional<Reading> last_;
  std::list<std::shared_ptr<Read>> reads_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Background background_;
  // Last member: destroyed first, after every read was told to stop.
  std::unique_ptr<SerialExecutor> worker_;
};

}  // namespace avrine
