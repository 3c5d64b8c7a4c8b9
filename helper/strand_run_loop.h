#pragma once

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "shared/core/run_loop.h"

namespace avrine {

// A serial queue as a RunLoop: tasks and timers run one at a time on an Asio strand, in the order they
// were posted, on whichever thread of the io_context is free.
class StrandRunLoop final : public RunLoop {
 public:
  explicit StrandRunLoop(asio::io_context& io) : strand_(asio::make_strand(io)) {}

  void post(std::function<void()> task) override;
  Timer oneShot(double delay, double tolerance, std::function<void()> fire) override;
  Timer repeating(double interval, double tolerance, std::function<void()> fire) override;
  // True on the strand.
  bool isMainThread() const override { return strand_.running_in_this_thread(); }

 private:
  asio::strand<asio::io_context::executor_type> strand_;
};

}  // namespace avrine
