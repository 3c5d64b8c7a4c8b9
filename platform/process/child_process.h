#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace avrine {

// How one child process ended.
struct ChildOutcome {
  bool started = false;
  std::string launchError;      // why it could not be started
  int status = 0;               // its exit status, or the number of the signal that ended it
  bool stoppedAtLimit = false;  // it was still running at the time limit and was stopped

  bool operator==(const ChildOutcome&) const = default;
};

// Runs programs as child processes, with an argument vector (never a shell line) and a time limit.
class ChildProcessRunner {
 public:
  virtual ~ChildProcessRunner() = default;

  // Runs `program` (an absolute path) with `arguments` after its name, sharing this process's standard
  // input, output and error, and waits for it. A child still running after `timeLimit` seconds is sent
  // SIGTERM, then SIGKILL when it has not ended shortly after; an infinite `timeLimit` waits for as long
  // as it runs. Blocks the calling thread.
  virtual ChildOutcome run(const std::string& program, const std::vector<std::string>& arguments, double timeLimit) = 0;
};

// posix_spawn. The child gets its own process group (so that stopping it reaches what it started), the
// default disposition of every signal and an empty signal mask.
class PosixSpawnRunner final : public ChildProcessRunner {
 public:
  // `killGrace`: seconds between SIGTERM and SIGKILL.
  explicit PosixSpawnRunner(double killGrace = 2.0) : killGrace_(killGrace) {}
  ChildOutcome run(const std::string& program, const std::vector<std::string>& arguments, double timeLimit) override;

 private:
  double killGrace_;
};

// Starts `program` in a session of its own, its standard input and output on /dev/null, and does not
// wait for it: it goes on after this process ends. False (why in `error`) when it cannot be started.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* error = nullptr);

// For tests: answers each run with the next scripted outcome (the last one repeats; a clean exit when
// nothing is scripted) and records what was asked.
class ScriptedChildRunner final : public ChildProcessRunner {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
    double timeLimit = 0;
    bool operator==(const Run&) const = default;
  };

  static ChildOutcome exits(int status) { return {true, "", status, false}; }
  // Still running at the limit: stopped by SIGTERM.
  static ChildOutcome hangs() { return {true, "", 15, true}; }
  static ChildOutcome failsToStart(std::string error) { return {false, std::move(error), 0, false}; }

  void script(std::vector<ChildOutcome> outcomes);
  std::vector<Run> runs() const;

  ChildOutcome run(const std::string& program, const std::vector<std::string>& arguments, double timeLimit) override;

 private:
  mutable std::mutex m_;
  std::vector<ChildOutcome> outcomes_;
  std::size_t next_ = 0;
  std::vector<Run> runs_;
};

}  // namespace avrine
