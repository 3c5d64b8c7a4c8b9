/*
 * Reads who a process is and asks it to end, on Linux, in a test's script or on the simulated
 * machine. A caller gets an identity from status() and hands it to terminate(), which reads the
 * identity again and answers `sent` only if it still matches, since a process id can be reused.
 * Only the Linux form sends a real signal.
 */
#include "platform/process/process_control.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>

#include "platform/process/process_table.h"

namespace avrine {

namespace {

// The whole text must be one number in the range of T: "12a", " 12" and an empty text all give
// none.
template <class T>
std::optional<T> number(std::string_view s) {
  T value{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// The real user id: the first number of the "Uid:" line.
std::optional<std::uint32_t> realUid(std::string_view status) {
  std::size_t at = 0;
  while (at < status.size()) {
    const auto end = status.find('\n', at);
    std::string_view line = status.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.starts_with("Uid:")) {
      // For "Uid:\t1000\t1001" this drops "Uid:", skips the tab and takes the text up to the next
      // tab, "1000".
      line.remove_prefix(4);
      const auto begin = line.find_first_not_of(" \t");
      if (begin == std::string_view::npos) return std::nullopt;
      line.remove_prefix(begin);
      return number<std::uint32_t>(line.substr(0, line.find_first_of(" \t")));
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

// Closes the descriptor on every way out of terminate(). It cannot be copied, because two owners
// would close the same number twice, and by then it might belong to another file.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<ProcessStatus> parseProcessStatus(int pid, std::string_view stat, std::string_view status) {
  // ppid is field 4, session 6 and starttime 22 (the state, field 3, is at index 0).
  const auto fields = procStatFields(stat);
  // Field N stands at index N - 3, so the start time is at index 19 and needs at least 20 fields.
  if (fields.size() < 20) return std::nullopt;
  const auto parent = number<int>(fields[1]);
  const auto session = number<int>(fields[3]);
  const auto start = number<std::uint64_t>(fields[19]);
  const auto uid = realUid(status);
  if (!parent || !session || !start || !uid) return std::nullopt;
  return ProcessStatus{pid, *parent, *session, *uid, *start};
}

std::optional<ProcessStatus> LinuxProcessControl::status(int pid) {
  if (pid <= 0) return std::nullopt;
  const std::string folder = procRoot_ + "/" + std::to_string(pid);
  const auto stat = readSmallFile(folder + "/stat");
  const auto status = readSmallFile(folder + "/status", 16 * 1024);
  // The process may end between the two reads; a file that cannot be read means no identity.
  if (!stat || !status) return std::nullopt;
  return parseProcessStatus(pid, *stat, *status);
}

std::uint32_t LinuxProcessControl::ownUid() { return static_cast<std::uint32_t>(::getuid()); }

SignalOutcome LinuxProcessControl::terminate(const ProcessStatus& expected) {
  if (expected.pid <= 0) return SignalOutcome::gone;
  // Pinning comes before the identity check: the other way round, the id could pass to a new
  // process between the check and the open.
  const Descriptor pinned(static_cast<int>(::syscall(SYS_pidfd_open, expected.pid, 0)));
  if (pinned.get() < 0) return errno == ESRCH ? SignalOutcome::gone : SignalOutcome::failed;
  // The descriptor names whatever process had the id when it was opened; only while /proc shows the
  // same incarnation is that the process the caller meant.
  const auto now = status(expected.pid);
  // Parent and session are left out, as both can change while a process lives: an orphan gets a
  // new parent, and setsid starts a new session.
  if (!now || now->start != expected.start || now->uid != expected.uid) return SignalOutcome::gone;
  if (::syscall(SYS_pidfd_send_signal, pinned.get(), SIGTERM, nullptr, 0) == 0) return SignalOutcome::sent;
  // The process can still end after the check; the descriptor then gives ESRCH and does not reach
  // a later owner of the id.
  switch (errno) {
    case ESRCH: return SignalOutcome::gone;
    case EPERM: return SignalOutcome::notPermitted;
    default: return SignalOutcome::failed;
  }
}

void ScriptedProcessControl::set(std::vector<ProcessStatus> processes) {
  std::lock_guard l(lock_);
  processes_.clear();
  // If a process id occurs twice, the later entry wins.
  for (const auto& p : processes) processes_[p.pid] = p;
}

void ScriptedProcessControl::setOwnUid(std::uint32_t uid) {
  std::lock_guard l(lock_);
  ownUid_ = uid;
}

void ScriptedProcessControl::setOutcome(SignalOutcome outcome) {
  std::lock_guard l(lock_);
  outcome_ = outcome;
}

void ScriptedProcessControl::beforeSignal(std::function<void()> hook) {
  std::lock_guard l(lock_);
  beforeSignal_ = std::move(hook);
}

std::vector<ProcessStatus> ScriptedProcessControl::requests() {
  std::lock_guard l(lock_);
  return requests_;
}

std::optional<ProcessStatus> ScriptedProcessControl::status(int pid) {
  std::lock_guard l(lock_);
  const auto found = processes_.find(pid);
  if (found == processes_.end()) return std::nullopt;
  return found->second;
}

std::uint32_t ScriptedProcessControl::ownUid() {
  std::lock_guard l(lock_);
  return ownUid_;
}

SignalOutcome ScriptedProcessControl::terminate(const ProcessStatus& expected) {
  std::function<void()> hook;
  {
    std::lock_guard l(lock_);
    requests_.push_back(expected);
    hook = beforeSignal_;
  }
  // The hook runs with the lock released, so it may call set() to swap the process; status() takes
  // the lock itself, and a std::mutex must not be locked twice by one thread.
  if (hook) hook();
  const auto now = status(expected.pid);
  // Here the whole identity must match, parent and session included.
  if (!now || *now != expected) return SignalOutcome::gone;
  std::lock_guard l(lock_);
  return outcome_;
}

std::optional<ProcessStatus> SimProcessControl::status(int pid) {
  const auto usage = table_.usage(pid);
  if (!usage) return std::nullopt;
  // The session's leader is the shell of the simulated desktop; the system's own process is root's.
  constexpr int kUserManager = 1, kSession = 812;
  // The parent is the first listed process with a lower id in the same cgroup, else the user
  // manager. If 100, 101 and 102 share a cgroup and are listed in that order, 100 gets parent 1
  // and the other two get 100.
  int parent = kUserManager;
  if (const auto cgroup = table_.cgroup(pid))
    if (const auto pids = table_.listAllPids())
      for (int other : *pids)
        if (other < pid && table_.cgroup(other) == cgroup) {
          parent = other;
          break;
        }
  return ProcessStatus{pid, parent, kSession, pid == 1 ? 0u : kUid, usage->start};
}

SignalOutcome SimProcessControl::terminate(const ProcessStatus& expected) {
  // The parent is worked out anew here, so `expected` should come from status() and not be put
  // together by hand.
  const auto now = status(expected.pid);
  return now && *now == expected ? SignalOutcome::sent : SignalOutcome::gone;
}

}  // namespace avrine
