#pragma once

#include <condition_variable>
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

  void submit(std::function<void()> work);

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
  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  std::thread worker_;
};

}  // namespace avrine
