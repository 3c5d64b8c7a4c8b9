#pragma once

#include <memory>

#include "shared/ipc/ipc.h"
#include "shared/core/run_loop.h"

namespace avrine {

// A connection that hands each call straight to an IpcService in the same process, for tests of the
// calling side, with the faults a real connection shows injected by hand. Like a real connection, every
// call ends exactly once.
class InProcessConnection final : public IpcConnection {
 public:
  // Replies reach the caller through `deliverOn` (posted, or after a delay) when given, else on the
  // thread that replies. `peer` is what the service sees.
  explicit InProcessConnection(IpcService& service, RunLoop* deliverOn = nullptr, IpcPeer peer = currentProcess());
  ~InProcessConnection() override;

  void call(std::string selector, nlohmann::json arguments, std::function<void(IpcResult)> done) override;
  void setInterruptionHandler(std::function<void()> handler) override;
  void setInvalidationHandler(std::function<void()> handler) override;
  void invalidate() override;

  // The next `count` calls are lost on the way: the service never sees them, each ends with
  // ipc_error::interrupted and the interruption handler runs.
  void dropNextCalls(int count = 1);
  // While on, the service's replies are swallowed: calls stay in flight until interrupt() or invalidate().
  void setNoReply(bool on);
  // Replies wait `seconds` on the delivery run loop before they reach the caller.
  void setReplyDelay(double seconds);
  // The peer goes away: every call in flight ends with ipc_error::interrupted; later calls go through.
  void interrupt();
  // The peer fails the connection's requirement: calls in flight end with
  // ipc_error::codeSigningRequirement, the connection is invalidated and later calls end as invalid.
  void refusePeer();

  int callsInFlight() const;
  int callsSent() const;  // calls that reached the service

  static IpcPeer currentProcess();

 private:
  struct State;
  IpcService& service_;
  IpcPeer peer_;
  std::shared_ptr<State> state_;
};

}  // namespace avrine
