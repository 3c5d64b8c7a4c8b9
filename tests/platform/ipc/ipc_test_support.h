#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/ipc/ipc.h"
#include "tests/support/patience.h"

namespace avrine::test {

template <class T>
T await(std::future<T>& f) {
  if (f.wait_for(kPatience) != std::future_status::ready) throw std::runtime_error("no answer");
  return f.get();
}

// Calls and waits for the result.
inline IpcResult callAndWait(IpcConnection& c, const std::string& selector, nlohmann::json args = {}) {
  auto done = std::make_shared<std::promise<IpcResult>>();
  auto f = done->get_future();
  c.call(selector, std::move(args), [done](IpcResult r) { done->set_value(std::move(r)); });
  return await(f);
}

// Counts down to zero; wait() blocks until then.
class Latch {
 public:
  explicit Latch(int n) : n_(n) {}
  void countDown() {
    std::lock_guard l(m_);
    --n_;
    cv_.notify_all();
  }
  // False only when the count stalls: the patience starts again with every count, so a loaded machine
  // that is slow but still answering never exhausts it, however long the whole wait takes.
  bool wait() {
    std::unique_lock l(m_);
    while (n_ > 0) {
      const int before = n_;
      if (!cv_.wait_for(l, kPatience, [&] { return n_ != before; })) return false;
    }
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_;
};

// Runs a function when it goes out of scope: clean-up that must happen even when an assertion ends
// the test early.
class AtExit {
 public:
  explicit AtExit(std::function<void()> f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  std::function<void()> f_;
};

// A plain blocking client for sending what a well-behaved one never would.
class RawSocket {
 public:
  explicit RawSocket(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    timeval tv{static_cast<time_t>(kPatience.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawSocket() { ::close(fd_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  // False when the peer has closed.
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Ends what this side sends; the answers can still be read.
  void shutdownSending() { ::shutdown(fd_, SHUT_WR); }
  static std::string header(std::uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }
  // One frame's body, or none when the peer closed first.
  std::optional<std::string> readFrame() {
    std::string h(4, '\0');
    if (!readExactly(h)) return std::nullopt;
    const std::uint32_t n = (std::uint32_t(std::uint8_t(h[0])) << 24) | (std::uint32_t(std::uint8_t(h[1])) << 16) |
                            (std::uint32_t(std::uint8_t(h[2])) << 8) | std::uint32_t(std::uint8_t(h[3]));
    std::string body(n, '\0');
    if (!readExactly(body)) return std::nullopt;
    return body;
  }
  // True when the peer closed the connection (reads reach the end).
  bool closedByPeer() {
    char c;
    for (;;) {
      const ssize_t r = ::recv(fd_, &c, 1, 0);
      if (r == 0) return true;
      if (r < 0) return errno == ECONNRESET;
    }
  }

 private:
  bool readExactly(std::string& s) {
    std::size_t got = 0;
    while (got < s.size()) {
      const ssize_t r = ::recv(fd_, s.data() + got, s.size() - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  int fd_ = -1;
};

inline std::filesystem::path selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace avrine::test
