#include "platform/widgets/socket_widget_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "shared/core/logger.h"

namespace avrine {

bool signalWidgetHost(const std::filesystem::path& socket, const std::string& message, int answerTimeoutMs) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.size() >= sizeof address.sun_path || message.find('\n') != std::string::npos) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  // No host: nothing listens (no file, or a stale one).
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
      Logger::app().error("widgets: the socket " + path + " belongs to another user; not signalled");
    } else {
      const std::string line = message + "\n";
      ok = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
      ::shutdown(fd, SHUT_WR);
      // The host answers once it has taken the message; reading the answer keeps it from writing to a
      // closed connection.
      char answer[8] = {};
      pollfd p{fd, POLLIN, 0};
      ok = ok && ::poll(&p, 1, answerTimeoutMs) > 0 && ::read(fd, answer, sizeof answer) > 0 &&
           std::strncmp(answer, "ok", 2) == 0;
    }
  }
  ::close(fd);
  return ok;
}

struct SocketWidgetHost::Worker {
  std::filesystem::path socket;
  std::function<void()> beforeSignal;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  std::uint64_t queued = 0;
  std::uint64_t done = 0;
  bool stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock l(m);
    for (;;) {
      cv.wait(l, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      std::string message = std::move(queue.front());
      queue.pop_front();
      l.unlock();
      if (beforeSignal) beforeSignal();
      signalWidgetHost(socket, message, kAnswerTimeoutMs);
      l.lock();
      ++done;
      cv.notify_all();
    }
  }

  void push(std::string message) {
    std::lock_guard l(m);
    queue.push_back(std::move(message));
    ++queued;
    cv.notify_all();
  }
};

SocketWidgetHost::SocketWidgetHost(std::filesystem::path socket, std::function<void()> beforeSignal)
    : worker_(std::make_shared<Worker>()) {
  worker_->socket = std::move(socket);
  worker_->beforeSignal = std::move(beforeSignal);
  worker_->thread = std::thread([w = worker_] { w->run(); });
}

SocketWidgetHost::~SocketWidgetHost() {
  {
    std::lock_guard l(worker_->m);
    worker_->stopping = true;
    worker_->cv.notify_all();
  }
  worker_->thread.join();
}

void SocketWidgetHost::reloadAllTimelines() { worker_->push(WidgetReload::reloadMessage(std::nullopt)); }

void SocketWidgetHost::reloadTimelines(const std::string& kind) { worker_->push(WidgetReload::reloadMessage(kind)); }

void SocketWidgetHost::drain() {
  std::unique_lock l(worker_->m);
  const std::uint64_t target = worker_->queued;
  worker_->cv.wait(l, [&] { return worker_->done >= target; });
}

}  // namespace avrine
