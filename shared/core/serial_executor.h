#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace avrine {

// One worker thread and a FIFO queue: work submitted here runs one item at a time, in order.
// The destructor finishes what was queued, then joins.
class SerialExecutor {
 public:
  SerialExecutor();
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Queues `work`; returns its ticket, one more than the ticket of the work submitted before it.
  std::uint64_t submit(std::function<void()> work);
  // The ticket of the work submitted last (0 before any), so that a caller can tell whether what it
  // queued is still the last item in the queue.
  std::uint64_t lastTicket() const;

  // Runs `work` on the worker and returns its result through a future.
  template <class F>
  auto async(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto fut = task->get_future();
    submit([task] { (*task)(); });
    return fut;
  }

  // Blocks until everything submitted so far has run (tests, shutdown).
  void waitIdle();
  bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void run();
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  std::uint64_t tickets_ = 0;
  std::thread worker_;
};

}  // namespace avrine
