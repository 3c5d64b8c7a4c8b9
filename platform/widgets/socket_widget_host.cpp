/*
 * Passes reload messages from the callers to one worker thread through a queue guarded by a mutex.
 * The worker takes them in order, runs the callback and then sends. Two counters, of messages
 * queued and done, let drain() wait for a given point in the queue.
 */
#include "platform/widgets/socket_widget_host.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/instance/instance_socket.h"

namespace avrine {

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
      // Stopping ends the loop only once the queue is empty, so messages left at destruction still
      // go out.
      if (queue.empty()) return;
      std::string message = std::move(queue.front());
      queue.pop_front();
      // Released while the callback and the send run, or push() would block for as long as they
      // take.
      l.unlock();
      if (beforeSignal) beforeSignal();
      // Tried once: a host that is not running now gets nothing, and reads the file when it starts.
      InstanceSocket::send(socket, {message}, 0, kAnswerTimeout);
      l.lock();
      ++done;
      // Both the worker and drain() wait on this condition, so waking just one could miss the
      // right one.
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
  // Set before the thread starts, since the worker reads both without the lock.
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
  // Fixed on entry: with 5 queued and 3 done it waits for 5, however many are pushed meanwhile.
  const std::uint64_t target = worker_->queued;
  worker_->cv.wait(l, [&] { return worker_->done >= target; });
}

}  // namespace avrine
