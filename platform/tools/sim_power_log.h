#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/tools/power_log.h"

namespace avrine {

// The simulated machine's journal: export text (a fixture, or what the machine wrote for its own sleeps)
// converted by the same rules as the real journal's. Thread-safe.
class SimPowerLog final : public PowerLog {
 public:
  SimPowerLog() = default;
  SimPowerLog(std::string journalExport, std::string interrupts);

  std::optional<std::string> read(Date start, Date end, std::stop_token stop) override;

  // a wake while asleep of a simulated sleep: when, and the device whose interrupt woke the machine.
  struct WakeWhileAsleep {
    Date at;
    std::string device;
    std::string unit;  // the unit started during the wake, if any
  };
  // Writes the entries the kernel, systemd-sleep and systemd-logind write for a suspend at `start`
  // resumed for good at `end` by the user opening the lid, with the wakes while asleep between (each a resume,
  // the unit started, and the suspend a minute later). Interrupt numbers are given to new devices.
  void recordSleep(Date start, Date end, const std::vector<WakeWhileAsleep>& wakesWhileAsleep = {});

  // Fault injection: every read fails, or blocks until it is told to stop.
  void setFailing(bool failing);
  void setHanging(bool hanging);
  int reads() const;
  // Waits (with patience, not for a guessed time) until `count` reads have started; false when they do not.
  bool waitForReads(int count, std::chrono::steady_clock::duration patience = std::chrono::seconds(20)) const;

  std::string journalExport() const;

 private:
  void entry(Date at, std::initializer_list<std::pair<const char*, std::string>> fields);
  int interruptFor(const std::string& device);

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::string export_;
  std::string interrupts_;
  std::vector<std::pair<int, std::string>> devices_;
  bool failing_ = false;
  bool hanging_ = false;
  int reads_ = 0;
};

}  // namespace avrine
