#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/clock.h"

namespace avrine {

// One process incarnation's resource use.
struct ProcessUsage {
  std::uint64_t start = 0;     // start time in the kernel's ticks after boot: with the pid, one incarnation
  std::uint64_t energyNj = 0;  // energy used, in nanojoules, counted from when the table first saw the process
  // The command name as the table saw it with the figures; empty when it does not say (then ask
  // `commandName`). A process that runs another program keeps its pid and start time, not its name.
  std::string commandName{};
  bool operator==(const ProcessUsage&) const = default;
};

// What the system says about running processes. Safe to use from one thread at a time.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Every process id; none when the list cannot be read. Taking the list is also when the machine's
  // power is measured for the energy counters that `usage` reports until the next list.
  virtual std::optional<std::vector<int>> listAllPids() = 0;
  virtual std::optional<ProcessUsage> usage(int pid) = 0;
  // The process's executable; none for kernel threads and processes of other users.
  virtual std::optional<std::string> executablePath(int pid) = 0;
  // The process's arguments after the program name.
  virtual std::optional<std::vector<std::string>> arguments(int pid) = 0;
  // The process's control group path in the unified hierarchy, e.g.
  // "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-4242.scope".
  virtual std::optional<std::string> cgroup(int pid) = 0;
  // The process's command name; none when there is no such process.
  virtual std::optional<std::string> commandName(int pid) = 0;
  virtual int ownPid() = 0;
};

// /proc. Linux keeps no energy counter per process, so this table makes one: each process's CPU time
// (user + system) at the machine's measured power per busy CPU second. That power is the package energy
// counter of powercap over the interval between two lists where it is readable, else the battery's
// draw over that interval; with neither (on external power without a readable package counter) the
// counters stand still.
class LinuxProcessTable final : public ProcessTable {
 public:
  struct Options {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path sysRoot = "/sys";
    const Clock* clock = nullptr;  // the system clock when none
    long ticksPerSecond = 0;       // the kernel's clock ticks; sysconf's when 0
  };
  explicit LinuxProcessTable(Options options);
  ~LinuxProcessTable() override;
  LinuxProcessTable(const LinuxProcessTable&) = delete;
  LinuxProcessTable& operator=(const LinuxProcessTable&) = delete;

  std::optional<std::vector<int>> listAllPids() override;
  std::optional<ProcessUsage> usage(int pid) override;
  std::optional<std::string> executablePath(int pid) override;
  std::optional<std::vector<std::string>> arguments(int pid) override;
  std::optional<std::string> cgroup(int pid) override;
  std::optional<std::string> commandName(int pid) override;
  int ownPid() override;

  // Joules per busy CPU second measured at the last list (tests, diagnosis).
  double joulesPerBusySecond() const { return rate_; }

 private:
  struct Counter {
    std::uint64_t ticks = 0;
    std::uint64_t energyNj = 0;
    std::uint64_t generation = 0;
  };
  // The proc folder, opened once: each process's files are read relative to it. -1 while it cannot be.
  int procFolder();
  void measurePower();
  std::optional<double> packageJoules();
  std::optional<double> batteryWatts();

  Options options_;
  int procFolder_ = -1;
  double rate_ = 0;
  std::optional<std::uint64_t> lastBusyTicks_;
  std::optional<double> lastPackageJoules_;
  std::optional<double> lastWatts_;
  double lastListTime_ = 0;
  std::uint64_t generation_ = 0;
  std::map<std::pair<int, std::uint64_t>, Counter> counters_;
};

std::unique_ptr<ProcessTable> makeLinuxProcessTable();

// One process of a scripted table.
struct ScriptedProcess {
  int pid = 0;
  ProcessUsage usage;
  std::optional<std::string> path;
  std::vector<std::string> arguments;
  std::optional<std::string> cgroup;
  std::string name;
};

// A process table set by a test: none when the list is set to fail.
class ScriptedProcessTable : public ProcessTable {
 public:
  void set(std::optional<std::vector<ScriptedProcess>> processes);
  void setOwnPid(int pid);

  std::optional<std::vector<int>> listAllPids() override;
  std::optional<ProcessUsage> usage(int pid) override;
  std::optional<std::string> executablePath(int pid) override;
  std::optional<std::vector<std::string>> arguments(int pid) override;
  std::optional<std::string> cgroup(int pid) override;
  std::optional<std::string> commandName(int pid) override;
  int ownPid() override;

 protected:
  virtual std::optional<ScriptedProcess> find(int pid);

  std::mutex lock_;
  std::optional<std::vector<ScriptedProcess>> processes_ = std::vector<ScriptedProcess>{};
  int ownPid_ = -1;  // none of the table
};

// The simulated machine's processes: a fixed cast of apps (an editor, a browser with helpers, a
// Flatpak chat app, scripts, a Java build) whose energy grows with the clock at loads that drift over
// the hour, and a short-lived job that comes and goes every ten minutes.
class SimProcessTable final : public ScriptedProcessTable {
 public:
  explicit SimProcessTable(const Clock& clock) : clock_(clock) {}
  std::optional<std::vector<int>> listAllPids() override;

  // The table at a given number of seconds since the simulation's start.
  static std::vector<ScriptedProcess> tableAt(double seconds);
  // The short job's energy over every incarnation up to that time, the finished ones included, in
  // nanojoules: what a counter outliving its processes (a link's) has seen of it.
  static std::uint64_t jobEnergyEver(double seconds);
  static constexpr int kJobPid = 2000;

 protected:
  // A process started since the last list (the short job) is found in the table of the moment, so that
  // a reader who learnt its id elsewhere (the traffic listing) can still name it.
  std::optional<ScriptedProcess> find(int pid) override;

 private:
  double elapsed();
  const Clock& clock_;
  std::optional<double> origin_;
};

// Reads at most `maxBytes` of a small file (proc and sysfs attributes) without blocking on it; none when
// it cannot be opened or is longer than that.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes = 4096);

// The fields of /proc/PID/stat after the command name, the first being the state (field 3); empty when
// the text has no command name.
std::vector<std::string_view> procStatFields(std::string_view stat);

}  // namespace avrine
