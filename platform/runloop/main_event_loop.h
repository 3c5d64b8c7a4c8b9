#pragma once

#include <memory>

#include "shared/core/run_loop.h"

namespace avrine {

// The process's main event loop: runs until asked to quit, and is the main thread's RunLoop meanwhile.
class MainEventLoop {
 public:
  virtual ~MainEventLoop() = default;
  virtual RunLoop& runLoop() = 0;
  // Runs until quit(); returns the exit code.
  virtual int exec() = 0;
  // Ends exec() once the events already queued have run; asking before exec() started counts too.
  virtual void quit() = 0;
};

// A loop without a display (QCoreApplication). `argc` must outlive the loop.
std::unique_ptr<MainEventLoop> makeCoreEventLoop(int& argc, char** argv);

}  // namespace avrine
