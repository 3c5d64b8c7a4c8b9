/*
 * Plays both ends of a connection inside one process: call() registers the callback under a fresh
 * id and hands the request to the service with a replier, and the reply finds its callback again
 * through that id. State holds the shared data behind one mutex; callbacks, handlers and the
 * service run with it released, so they may call back in. Whoever removes an entry from `pending`
 * runs its callback, which is how a late reply, an interruption and an invalidation can compete
 * without ending a call twice.
 */
#include "platform/ipc/in_process_ipc.h"

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace avrine {

// Shared with the repliers, which may outlive the connection.
struct InProcessConnection::State : std::enable_shared_from_this<State> {
  explicit State(RunLoop* loop) : deliverOn(loop) {}

  // A reply whose call has already ended is discarded here; with noReply set, the call also stays
  // in `pending` for failAll() to end. A delay needs a run loop: without one, the reply is
  // delivered at once even when `delay` is set.
  void deliver(std::uint64_t id, IpcResult result) {
    std::unique_lock l(m);
    if (closed || noReply || !pending.count(id)) return;
    auto finish = [weak = weak_from_this(), id](IpcResult r) {
      if (auto self = weak.lock()) self->finish(id, std::move(r));
    };
    auto shared = std::make_shared<IpcResult>(std::move(result));
    if (deliverOn && delay > 0) {
      delays.push_back(deliverOn->delay(delay, [finish, shared] { finish(*shared); }));
    } else if (deliverOn) {
      l.unlock();
      deliverOn->post([finish, shared] { finish(*shared); });
    } else {
      // finish() locks the same mutex, which is not recursive.
      l.unlock();
      finish(*shared);
    }
  }

  void finish(std::uint64_t id, IpcResult r) {
    std::function<void(IpcResult)> done;
    {
      std::lock_guard l(m);
      auto it = pending.find(id);
      if (it == pending.end()) return;
      done = std::move(it->second);
      pending.erase(it);
    }
    done(std::move(r));
  }

  void failAll(const IpcError& error) {
    // Swapped out under the lock: calls made by these callbacks land in the now empty `pending`
    // and are not failed along with the rest.
    std::map<std::uint64_t, std::function<void(IpcResult)>> calls;
    {
      std::lock_guard l(m);
      calls.swap(pending);
    }
    for (auto& [id, done] : calls) done(IpcResult::failure(error));
  }

  // Ends the connection for good: calls in flight end with `error`, later ones as invalid.
  void invalidate(IpcError error) {
    std::function<void()> handler;
    {
      std::lock_guard l(m);
      if (invalid) return;
      // Set before any callback runs, so a call() made from one of them already ends as invalid.
      // Later calls get this general error, whatever `error` ended the ones in flight.
      invalid = true;
      invalidError = {ipc_error::invalid, "connection invalidated"};
      handler = std::exchange(onInvalidation, nullptr);
      onInterruption = nullptr;
    }
    failAll(error);
    if (handler) handler();
  }

  RunLoop* deliverOn;
  std::mutex m;
  std::map<std::uint64_t, std::function<void(IpcResult)>> pending;
  std::vector<Timer> delays;
  std::uint64_t lastId = 0;
  int dropCount = 0;
  bool noReply = false;
  double delay = 0;
  bool invalid = false;
  bool closed = false;
  IpcError invalidError;
  int sent = 0;
  std::function<void()> onInterruption;
  std::function<void()> onInvalidation;
};

InProcessConnection::InProcessConnection(IpcService& service, RunLoop* deliverOn, IpcPeer peer)
    : service_(service), peer_(peer), state_(std::make_shared<State>(deliverOn)) {}

InProcessConnection::~InProcessConnection() {
  invalidate();
  // Declared outside the block so that the timers are destroyed after the mutex is released.
  std::vector<Timer> delays;
  {
    std::lock_guard l(state_->m);
    state_->closed = true;
    delays.swap(state_->delays);
  }
}

IpcPeer InProcessConnection::currentProcess() { return IpcPeer{::getpid(), ::getuid(), ::getgid()}; }

void InProcessConnection::call(std::string selector, nlohmann::json arguments, std::function<void(IpcResult)> done) {
  auto& s = *state_;
  std::function<void()> interruption;
  std::uint64_t id = 0;
  {
    std::unique_lock l(s.m);
    if (s.invalid) {
      auto error = s.invalidError;
      l.unlock();
      done(IpcResult::failure(error));
      return;
    }
    if (s.dropCount > 0) {
      // `id` stays 0 on this path, and real ids start at 1, which is how the code below recognises
      // a lost call. With dropCount at 2, two calls end here and the third reaches the service.
      --s.dropCount;
      interruption = s.onInterruption;
    } else {
      id = ++s.lastId;
      ++s.sent;
      s.pending.emplace(id, std::move(done));
    }
  }
  if (!id) {
    done(IpcResult::failure(ipc_error::interrupted, "connection interrupted"));
    if (interruption) interruption();
    return;
  }
  // Copies of the replier share one flag, so only the first reply through any of them counts.
  IpcReplier replier = [weak = std::weak_ptr<State>(state_), id,
                        once = std::make_shared<std::atomic<bool>>(false)](IpcResult r) {
    if (once->exchange(true)) return;
    if (auto state = weak.lock()) state->deliver(id, std::move(r));
  };
  if (arguments.is_null()) arguments = nlohmann::json::object();
  // The entry is in `pending` and the lock released by now, because the service may reply before
  // handle() returns.
  service_.handle(IpcRequest{std::move(selector), std::move(arguments), peer_}, std::move(replier));
}

void InProcessConnection::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard l(state_->m);
  if (!state_->invalid) state_->onInterruption = std::move(handler);
}

void InProcessConnection::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard l(state_->m);
  if (!state_->invalid) state_->onInvalidation = std::move(handler);
}

void InProcessConnection::invalidate() { state_->invalidate({ipc_error::invalid, "connection invalidated"}); }

void InProcessConnection::dropNextCalls(int count) {
  std::lock_guard l(state_->m);
  state_->dropCount += count;
}

void InProcessConnection::setNoReply(bool on) {
  std::lock_guard l(state_->m);
  state_->noReply = on;
}

void InProcessConnection::setReplyDelay(double seconds) {
  std::lock_guard l(state_->m);
  state_->delay = seconds;
}

void InProcessConnection::interrupt() {
  std::function<void()> handler;
  {
    std::lock_guard l(state_->m);
    // Copied, not moved: it stays installed for the next interruption.
    handler = state_->onInterruption;
  }
  state_->failAll({ipc_error::interrupted, "connection interrupted"});
  if (handler) handler();
}

void InProcessConnection::refusePeer() { state_->invalidate({ipc_error::codeSigningRequirement, "peer refused"}); }

int InProcessConnection::callsInFlight() const {
  std::lock_guard l(state_->m);
  return static_cast<int>(state_->pending.size());
}

int InProcessConnection::callsSent() const {
  std::lock_guard l(state_->m);
  return state_->sent;
}

}  // namespace avrine
