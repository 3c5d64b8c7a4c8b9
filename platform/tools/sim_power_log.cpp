/*
 * Plays a journal from export text held in memory and sends it through the same parser and
 * converter as real entries. recordSleep appends entries and interrupt rows in the form those
 * parsers expect, and read works on a copy of both. One mutex guards the text and the test
 * switches; one condition variable serves both hanging reads and threads waiting in waitForReads.
 */
#include "platform/tools/sim_power_log.h"

#include <cmath>
#include <condition_variable>

namespace avrine {

SimPowerLog::SimPowerLog(std::string journalExport, std::string interrupts)
    : export_(std::move(journalExport)), interrupts_(std::move(interrupts)) {}

std::optional<std::string> SimPowerLog::read(Date start, Date end, std::stop_token stop) {
  std::string text;
  std::string interrupts;
  {
    // Made before the lock is taken: it runs at once when the stop was already requested.
    std::stop_callback wake(stop, [this] {
      std::lock_guard g(m_);
      cv_.notify_all();
    });
    // Declared after the callback so that it is released first. The callback's destructor may wait
    // for a callback running on another thread, and that one needs m_.
    std::unique_lock l(m_);
    ++reads_;
    // Wakes waitForReads. The count rises before the wait below, so a hanging read already counts
    // as started.
    cv_.notify_all();
    cv_.wait(l, [&] { return stop.stop_requested() || !hanging_; });
    if (failing_ || stop.stop_requested()) return std::nullopt;
    // Copied so that parsing and converting run without the lock.
    text = export_;
    interrupts = interrupts_;
  }
  // The same window the journal reader takes.
  std::vector<JournalEntry> entries;
  for (auto& e : parseJournalExport(text))
    if (e.realtime >= start - 120 && e.realtime <= end + 120) entries.push_back(std::move(e));
  std::string log = powerLogFromJournal(entries, parseInterrupts(interrupts));
  if (log.empty()) return std::nullopt;
  return log;
}

// The caller holds m_. Each value goes out as one NAME=value line, so it must not contain a
// newline; the empty line at the end closes the entry.
void SimPowerLog::entry(Date at, std::initializer_list<std::pair<const char*, std::string>> fields) {
  const auto usec = static_cast<long long>(std::llround(at.unix() * 1e6));
  export_ += "__REALTIME_TIMESTAMP=" + std::to_string(usec) + "\n";
  for (const auto& [name, value] : fields) export_ += std::string(name) + "=" + value + "\n";
  export_ += "\n";
}

// The caller holds m_. Known devices keep their number and new ones get 100, 101 and so on.
// parseInterrupts takes the last column, so a device name with a blank would come back cut to its
// last word.
int SimPowerLog::interruptFor(const std::string& device) {
  for (const auto& [irq, name] : devices_)
    if (name == device) return irq;
  const int irq = 100 + static_cast<int>(devices_.size());
  devices_.emplace_back(irq, device);
  interrupts_ += std::to_string(irq) + ":          0          1  IR-PCI-MSI 0-edge      " + device + "\n";
  return irq;
}

// Entries are appended in call order and not sorted, so the wakes must be given in time order, and
// sleeps recorded one after another likewise.
void SimPowerLog::recordSleep(Date start, Date end, const std::vector<WakeWhileAsleep>& wakesWhileAsleep) {
  std::lock_guard l(m_);
  auto suspend = [&](Date at) {
    entry(at, {{"_TRANSPORT", "syslog"},
               {"SYSLOG_IDENTIFIER", "systemd-sleep"},
               {"MESSAGE", "Entering sleep state 'suspend'..."}});
    entry(at + 1, {{"_TRANSPORT", "kernel"}, {"SYSLOG_IDENTIFIER", "kernel"}, {"MESSAGE", "PM: suspend entry (deep)"}});
  };
  auto resume = [&](Date at, const std::string& device) {
    if (!device.empty())
      entry(at, {{"_TRANSPORT", "kernel"},
                 {"SYSLOG_IDENTIFIER", "kernel"},
                 {"MESSAGE", "PM: Triggering wakeup from IRQ " + std::to_string(interruptFor(device))}});
    entry(at, {{"_TRANSPORT", "kernel"}, {"SYSLOG_IDENTIFIER", "kernel"}, {"MESSAGE", "PM: suspend exit"}});
    entry(at, {{"_TRANSPORT", "syslog"},
               {"SYSLOG_IDENTIFIER", "systemd-sleep"},
               {"MESSAGE", "System returned from sleep state."}});
  };
  entry(start, {{"_TRANSPORT", "syslog"}, {"SYSLOG_IDENTIFIER", "systemd-logind"}, {"MESSAGE", "Lid closed."}});
  suspend(start);
  for (const WakeWhileAsleep& w : wakesWhileAsleep) {
    resume(w.at, w.device);
    if (!w.unit.empty())
      entry(w.at + 1, {{"_TRANSPORT", "journal"},
                       {"SYSLOG_IDENTIFIER", "systemd"},
                       {"UNIT", w.unit},
                       {"MESSAGE", "Starting " + w.unit + "..."}});
    // Suspending again with no user entry in between is what makes the converter report a
    // DarkWake.
    suspend(w.at + 60);
  }
  // The keyboard controller gives the reason HID, and the lid entry a second later marks this as a
  // full wake.
  resume(end, "i8042");
  entry(end + 1, {{"_TRANSPORT", "syslog"}, {"SYSLOG_IDENTIFIER", "systemd-logind"}, {"MESSAGE", "Lid opened."}});
}

void SimPowerLog::setFailing(bool failing) {
  std::lock_guard l(m_);
  failing_ = failing;
}

void SimPowerLog::setHanging(bool hanging) {
  std::lock_guard l(m_);
  hanging_ = hanging;
  // Lets reads that are already blocked go on once hanging is switched off.
  cv_.notify_all();
}

int SimPowerLog::reads() const {
  std::lock_guard l(m_);
  return reads_;
}

bool SimPowerLog::waitForReads(int count, std::chrono::steady_clock::duration patience) const {
  std::unique_lock l(m_);
  return cv_.wait_for(l, patience, [&] { return reads_ >= count; });
}

std::string SimPowerLog::journalExport() const {
  std::lock_guard l(m_);
  return export_;
}

}  // namespace avrine
