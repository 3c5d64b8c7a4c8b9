/*
 * Runs submitted work on one thread: submit() queues an item and wakes run(), which pops it under
 * the lock and executes it unlocked, so work may itself submit more.
 */
#include "shared/core/serial_executor.h"

namespace avrine {

SerialExecutor::SerialExecutor() : worker_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard l(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

std::uint64_t SerialExecutor::submit(std::function<void()> work) {
  std::uint64_t ticket;
  {
    std::lock_guard l(m_);
    queue_.push_back(std::move(work));
    ticket = ++tickets_;
  }
  cv_.notify_one();
  return ticket;
}

std::uint64_t SerialExecutor::lastTicket() const {
  std::lock_guard l(m_);
  return tickets_;
}

void SerialExecutor::waitIdle() {
  std::unique_lock l(m_);
  idle_.wait(l, [this] { return queue_.empty() && !busy_; });
}

void SerialExecutor::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      // Tests the queue and not stopping_, so that queued work still runs before the destructor's
      // join returns.
      if (queue_.empty()) return;  // stopping with nothing left
      work = std::move(queue_.front());
      queue_.pop_front();
      // Covers the item just popped, which an empty queue alone would hide from waitIdle().
      busy_ = true;
    }
    work();
    {
      std::lock_guard l(m_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
}

}  // namespace avrine
