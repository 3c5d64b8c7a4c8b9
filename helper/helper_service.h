#pragma once

#include <functional>
#include <memory>
#include <string>

#include "helper/charge_control.h"
#include "shared/ipc/ipc.h"
#include "shared/smc/smc_transport.h"
#include "platform/system/low_power_mode_switch.h"
#include "shared/core/logger.h"
#include "shared/core/run_loop.h"
#include "shared/helper/helper_protocol.h"
#include "shared/smc/smc.h"

namespace avrine {

// The helper's service: the object every connection is served by. Every controller access, the
// heartbeat, the watchdog and the restore on termination run one at a time on `queue`; Low Power Mode
// runs on the background executor; the version and a refused light byte are answered where they arrive.
//
// It protects the battery when the app disappears: while anything is engaged, a watchdog restores the
// defaults `watchdogTimeout` after the last write or heartbeat, retrying every `watchdogRetry` until the
// restore succeeds or nothing is engaged any more.
class HelperService final : public AvrineHelperProtocol, public IpcService {
 public:
  struct Timings {
    double watchdogTimeout = 600;
    double watchdogRetry = 60;
  };
  using Executor = std::function<void(std::function<void()>)>;

  // Queues the first re-arm, which opens the controller and, when a hold is found from an earlier run,
  // starts the watchdog counting from now.
  HelperService(RunLoop& queue, Executor background, std::shared_ptr<SMCTransport> transport,
                LowPowerModeSwitch& lowPower, Timings timings);
  HelperService(RunLoop& queue, Executor background, std::shared_ptr<SMCTransport> transport,
                LowPowerModeSwitch& lowPower)
      : HelperService(queue, std::move(background), std::move(transport), lowPower, Timings{}) {}
  ~HelperService() override;

  // AvrineHelperProtocol
  void setCharging(bool on, WriteReply reply) override;
  // A battery that keeps the limit itself holds it there; any other holds charging back as setCharging.
  void holdAtLimit(ChargeLimit limit, WriteReply reply) override;
  // A battery that keeps the limit itself is given it while it charges, and counts as engaged; any other
  // just charges, as with setCharging.
  void chargeToLimit(ChargeLimit limit, WriteReply reply) override;
  void setAdapter(bool on, WriteReply reply) override;
  void setMagSafeLED(std::uint8_t mode, WriteReply reply) override;
  void readState(StateReply reply) override;
  void heartbeat(std::function<void(bool engaged)> reply) override;
  void restoreDefaults(WriteReply reply) override;
  void setLowPowerMode(bool on, WriteReply reply) override;
  void version(std::function<void(const std::string& version)> reply) override;
  void thresholdsSetElsewhere(std::function<void(bool setElsewhere)> reply) override;

  // IpcService
  void handle(IpcRequest request, IpcReplier reply) override;
  void connectionAccepted(const IpcPeer& peer) override;
  void connectionClosed(const IpcPeer& peer) override;
  void connectionRefused(const IpcPeer& peer, const std::string& reason) override;
  void connectionDropped(const IpcPeer& peer, const std::string& reason) override;

  // The rest runs on `queue` only.

  // The writer, opening the controller first when needed; null while it cannot be opened.
  ChargeControl* loadControl();
  // Armed for the timeout when something is engaged, else disarmed. Answers whether something is.
  bool rearmWatchdog();
  void watchdogFired();
  // The defaults, whatever is engaged; nothing when the controller cannot be opened. The process exits
  // next: work queued after it is dropped unanswered, so nothing can hold charging again on the way out.
  void restoreOnTerminate();
  bool watchdogArmed() const { return watchdog_.isActive(); }

 private:
  void perform(std::string label, std::function<ControlResult(ChargeControl&)> action, WriteReply reply,
               ChargeWriteContext context = {});
  void runLowPowerMode(bool on, WriteReply reply);
  // Runs one operation of the writer with its writes stored together (one change of a simulated
  // controller's state file) and meaning what `context` says; a store that fails makes the result a
  // failure.
  ControlResult grouped(const std::function<ControlResult()>& operation, const ChargeWriteContext& context = {});
  // The defaults, with a battery's thresholds given back as they were before the helper changed them.
  ControlResult restore(ChargeControl& control);

  RunLoop& queue_;
  Executor background_;
  std::shared_ptr<SMCTransport> transport_;
  LowPowerModeSwitch& lowPower_;
  Timings timings_;
  const Logger& log_;
  std::unique_ptr<SMC> smc_;
  std::unique_ptr<ChargeControl> control_;
  Timer watchdog_;
  bool terminating_ = false;
};

}  // namespace avrine
