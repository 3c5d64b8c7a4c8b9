#pragma once

// The real helper daemon in a child process for the client's tests: on a socket in a temporary folder,
// with the simulated controller in a state file of its own, serving this test program (its own
// executable is given as the app), its log lines on a pipe that the test can wait on.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace avrine::test {

// Bounds every wait for the daemon or the connection; it only keeps a broken test from hanging.
inline constexpr std::chrono::seconds kDaemonPatience = kPatience;

class HelperDaemonProcess {
 public:
  struct Options {
    std::filesystem::path folder;  // socket and state file go here
    std::string name = "helper";
    double watchdogSeconds = 600;
  };

  explicit HelperDaemonProcess(Options options) : options_(std::move(options)) { start(); }
  ~HelperDaemonProcess() { stop(SIGKILL); }
  HelperDaemonProcess(const HelperDaemonProcess&) = delete;
  HelperDaemonProcess& operator=(const HelperDaemonProcess&) = delete;

  static std::filesystem::path executable() { return binaryDir() / "bin" / "avrine-helper"; }
  std::filesystem::path socket() const { return options_.folder / (options_.name + ".sock"); }
  std::filesystem::path stateFile() const { return options_.folder / (options_.name + "-state.json"); }
  pid_t pid() const { return pid_; }

  // Starts the daemon (again) and waits until it listens.
  void start() {
    if (pid_ > 0) throw std::logic_error("daemon already running");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {executable().string(),
                                     "--socket",
                                     socket().string(),
                                     "--allowed-uid",
                                     std::to_string(::getuid()),
                                     "--app-path",
                                     std::filesystem::read_symlink("/proc/self/exe").string(),
                                     "--sim-state",
                                     stateFile().string(),
                                     "--watchdog-seconds",
                                     std::to_string(options_.watchdogSeconds)};
    std::vector<std::string> env = {"AVRINE_LOG=stderr"};
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("AVRINE_LOG=", 0) != 0) env.emplace_back(*e);
    auto pointers = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    auto argv = pointers(args);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = -1;
      throw std::runtime_error(std::string("cannot start the helper: ") + std::strerror(rc));
    }
    const std::size_t from = lineCount();
    {
      std::lock_guard l(m_);
      readFd_ = fds[0];
    }
    reader_ = std::thread([this, fd = fds[0]] { readLines(fd); });
    if (!waitForLine("listening", from)) throw std::runtime_error("the helper did not start listening:\n" + log());
  }

  // Sends `signal`; SIGKILL and SIGTERM also wait for the process to end, SIGSTOP for it to stand still
  // (kill returns before it has: a request sent right after could still be read and answered).
  void signal(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    if (sig == SIGKILL || sig == SIGTERM) reap();
    if (sig == SIGSTOP) {
      // Reported once every thread of it has stopped; an end that came first is reaped here.
      int status = 0;
      pid_t got = -1;
      while ((got = ::waitpid(pid_, &status, WUNTRACED)) < 0 && errno == EINTR) {
      }
      if (got == pid_ && !WIFSTOPPED(status)) ended();
    }
  }
  void stop(int sig = SIGTERM) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    signal(sig);
  }

  // Waits until a log line from `from` on contains `fragment`.
  bool waitForLine(std::string_view fragment, std::size_t from = 0,
                   std::chrono::milliseconds patience = kDaemonPatience) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, patience, [&] { return findLocked(fragment, from); });
  }
  bool hasLine(std::string_view fragment, std::size_t from = 0) {
    std::lock_guard l(m_);
    return findLocked(fragment, from);
  }
  // The lines the helper has written so far. Waits until the reader has taken in everything in the
  // pipe: a line written before a reply the app has seen is counted.
  std::size_t lineCount() {
    std::unique_lock l(m_);
    cv_.wait_for(l, kDaemonPatience, [&] {
      int unread = 0;
      return readFd_ < 0 || (!reading_ && ::ioctl(readFd_, FIONREAD, &unread) == 0 && unread == 0);
    });
    return lines_.size();
  }
  std::string log() {
    std::lock_guard l(m_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }

 private:
  bool findLocked(std::string_view fragment, std::size_t from) const {
    for (std::size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].find(fragment) != std::string::npos) return true;
    return false;
  }

  void readLines(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Marked before the read: whoever counts lines meanwhile waits for what this read takes in.
      {
        std::lock_guard l(m_);
        reading_ = true;
      }
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
      {
        std::lock_guard l(m_);
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
          lines_.push_back(pending.substr(0, end));
          pending.erase(0, end + 1);
        }
        reading_ = false;
        if (n == 0 || (n < 0 && errno != EINTR)) readFd_ = -1;
      }
      cv_.notify_all();
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::close(fd);
  }

  void reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended();
  }
  void ended() {
    pid_ = -1;
    if (reader_.joinable()) reader_.join();  // the pipe ends with the process
  }

  Options options_;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  int readFd_ = -1;       // the pipe's reading end while it is open
  bool reading_ = false;  // a read is taking bytes out of the pipe
};

}  // namespace avrine::test
