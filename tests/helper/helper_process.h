#pragma once

// Starts the real avrine-helper in a test: on a socket in a temporary folder, with the simulated
// controller or a sysfs tree, its log (standard error) kept in a file. By default the allowed peer is
// the test program itself (this user and this executable).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace avrine::test {

struct HelperConfig {
  std::filesystem::path socket;
  std::filesystem::path logFile;
  std::optional<std::filesystem::path> simState;
  std::optional<std::filesystem::path> sysfsRoot;
  // What the helper keeps between runs; beside the socket unless given.
  std::optional<std::filesystem::path> stateDirectory;
  uid_t allowedUid = ::getuid();
  std::filesystem::path appPath = std::filesystem::read_symlink("/proc/self/exe");
  // Never the machine's own tool: a test must not change this machine's power profile.
  std::filesystem::path powerProfilesCtl = "/nonexistent/powerprofilesctl";
  std::vector<std::string> extraArguments;
};

class HelperProcess {
 public:
  explicit HelperProcess(HelperConfig config) : config_(std::move(config)) {
    std::vector<std::string> args{(binaryDir() / "bin" / "avrine-helper").string(),
                                  "--socket",
                                  config_.socket.string(),
                                  "--allowed-uid",
                                  std::to_string(config_.allowedUid),
                                  "--app-path",
                                  config_.appPath.string(),
                                  "--powerprofilesctl",
                                  config_.powerProfilesCtl.string()};
    if (config_.simState) args.insert(args.end(), {"--sim-state", config_.simState->string()});
    if (config_.sysfsRoot) args.insert(args.end(), {"--sysfs-root", config_.sysfsRoot->string()});
    args.insert(args.end(),
                {"--state-dir", config_.stateDirectory.value_or(config_.socket.parent_path() / "state").string()});
    args.insert(args.end(), config_.extraArguments.begin(), config_.extraArguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env{"AVRINE_LOG=stderr"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "AVRINE_LOG=", 11) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, config_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start avrine-helper: " + std::string(std::strerror(rc)));
  }

  ~HelperProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  pid_t pid() const { return pid_; }

  // True once the helper accepts connections; false when it exited first (or never got there).
  bool waitUntilListening() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (exited()) return false;
      if (log().find(" listening") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Sends SIGTERM and waits; the exit status, 128 + the signal for a killed helper, -1 when it did not end.
  int terminate() {
    ::kill(pid_, SIGTERM);
    return wait();
  }

  int wait(std::chrono::seconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (status_ || exited()) return *status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

  std::string log() const { return readFile(config_.logFile); }

 private:
  bool exited() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  HelperConfig config_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls `condition` until it holds (false when it never does within a generous bound).
template <class F>
bool eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace avrine::test
