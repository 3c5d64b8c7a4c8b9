#pragma once

#include <memory>

#include "helper/helper_options.h"
#include "platform/process/child_process.h"
#include "shared/smc/smc_transport.h"

namespace avrine {

// The daemon: an Asio event loop on a few threads serving HelperService on the socket, with one strand
// as the serial queue of every controller access. SIGTERM restores the defaults (after what is already
// queued) and exits 0; a restore that does not finish within the stop limit (a write hanging in the
// kernel) no longer holds the exit back, so the service manager never has to kill the helper.
class HelperDaemon {
 public:
  HelperDaemon(HelperOptions options, std::shared_ptr<SMCTransport> transport, ChildProcessRunner& runner)
      : options_(std::move(options)), transport_(std::move(transport)), runner_(runner) {}

  // Serves until SIGTERM. Returns the exit status.
  int run();

 private:
  HelperOptions options_;
  std::shared_ptr<SMCTransport> transport_;
  ChildProcessRunner& runner_;
};

// The program: options, log sink, the controller backend (simulated when --sim-state is given, else the
// battery's charge behaviour), then the daemon.
int helperMain(int argc, char** argv);

}  // namespace avrine
