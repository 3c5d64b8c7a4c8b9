#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace avrine {

class ProcessTable;

// Who a process is: with its start time a process id names one incarnation only.
struct ProcessStatus {
  int pid = 0;
  int parentPid = 0;
  int sessionId = 0;
  std::uint32_t uid = 0;    // real user id
  std::uint64_t start = 0;  // start time in the kernel's ticks after boot
  bool operator==(const ProcessStatus&) const = default;
};

// What became of a polite quit request.
enum class SignalOutcome {
  sent,          // the process was asked to end
  gone,          // no process with that identity any more (it ended, or its id now names another)
  notPermitted,  // the system refused the signal
  failed,        // anything else went wrong
};

// Asking processes to end. Safe to use from one thread at a time.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // The process's identity; none when there is no such process.
  virtual std::optional<ProcessStatus> status(int pid) = 0;
  // The user this program runs as.
  virtual std::uint32_t ownUid() = 0;
  // Sends the polite termination signal to the process `expected` describes, and to no other: the
  // process is pinned first, and its identity checked again while it is pinned.
  virtual SignalOutcome terminate(const ProcessStatus& expected) = 0;
};

// /proc and pidfd: the process is pinned with pidfd_open, its start time and user read again from /proc
// while the descriptor holds it, and signalled through the descriptor with pidfd_send_signal, so a
// process id the system has handed to a new process in the meantime is never signalled.
class LinuxProcessControl final : public ProcessControl {
 public:
  explicit LinuxProcessControl(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
  std::optional<ProcessStatus> status(int pid) override;
  std::uint32_t ownUid() override;
  SignalOutcome terminate(const ProcessStatus& expected) override;

 private:
  std::string procRoot_;
};

// Parses the contents of /proc/PID/stat and the real user id from /proc/PID/status; none when either
// does not have the expected form.
std::optional<ProcessStatus> parseProcessStatus(int pid, std::string_view stat, std::string_view status);

// A process control set by a test: identities by process id, one outcome for every request, and a hook
// that runs between the request and the identity check (where the system may reuse a process id).
class ScriptedProcessControl : public ProcessControl {
 public:
  void set(std::vector<ProcessStatus> processes);
  void setOwnUid(std::uint32_t uid);
  void setOutcome(SignalOutcome outcome);
  void beforeSignal(std::function<void()> hook);
  // The identities the control was asked to signal, in order, whatever came of it.
  std::vector<ProcessStatus> requests();

  std::optional<ProcessStatus> status(int pid) override;
  std::uint32_t ownUid() override;
  SignalOutcome terminate(const ProcessStatus& expected) override;

 private:
  std::mutex lock_;
  std::map<int, ProcessStatus> processes_;
  std::uint32_t ownUid_ = 1000;
  SignalOutcome outcome_ = SignalOutcome::sent;
  std::function<void()> beforeSignal_;
  std::vector<ProcessStatus> requests_;
};

// The simulated machine's processes as the user's own: each app's top process a child of the user's
// service manager, its helpers children of it. Nothing ends on the simulated machine: a request is
// answered as sent and recorded.
class SimProcessControl final : public ProcessControl {
 public:
  explicit SimProcessControl(ProcessTable& table) : table_(table) {}
  std::optional<ProcessStatus> status(int pid) override;
  std::uint32_t ownUid() override { return kUid; }
  SignalOutcome terminate(const ProcessStatus& expected) override;

  static constexpr std::uint32_t kUid = 1000;

 private:
  ProcessTable& table_;
};

}  // namespace avrine
