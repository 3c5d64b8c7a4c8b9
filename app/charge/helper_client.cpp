#include "app/charge/helper_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/ipc/unix_socket_ipc.h"
#include "shared/core/logger.h"
#include "shared/helper/helper_protocol.h"

namespace avrine {

namespace {

const Logger& helperClientLog() { return Logger::helperClient(); }

// A write reply block that hands the three reply values on as one record.
AvrineHelperProtocol::WriteReply asRecord(std::function<void(HelperWriteReply)> reply) {
  return [reply = std::move(reply)](bool ok, const std::string& readBack, const std::optional<std::string>& error) {
    reply(HelperWriteReply{ok, readBack, error});
  };
}

}  // namespace

HelperClientSettings HelperClientSettings::defaults() {
  HelperClientSettings s;
  s.socketPath = defaultHelperSocketPath();
  s.helperRequirement.uid = 0;
  return s;
}

HelperConnector unixSocketHelperConnector(IoThreads& io, HelperClientSettings settings) {
  return [&io, settings = std::move(settings)]() -> std::shared_ptr<IpcConnection> {
    return std::make_shared<UnixSocketConnection>(io.context(), settings.socketPath, settings.helperRequirement);
  };
}

// Replies and connection news come on the connection's threads, possibly after the client (and with
// it the reason to keep the run loop) is gone; once closed, the mailbox drops them.
struct HelperClient::Mailbox {
  std::mutex m;
  RunLoop* loop;

  explicit Mailbox(RunLoop& l) : loop(&l) {}
  void post(std::function<void()> task) {
    std::lock_guard l(m);
    if (loop) loop->post(std::move(task));
  }
  void close() {
    std::lock_guard l(m);
    loop = nullptr;
  }
};

HelperClient::HelperClient(Service& daemon, RunLoop& loop, HelperConnector connector)
    : status(daemon.status()),
      daemon_(daemon),
      loop_(loop),
      connector_(std::move(connector)),
      mailbox_(std::make_shared<Mailbox>(loop)) {
  daemon_.setApprovalHandler([this, alive = std::weak_ptr<bool>(alive_)](std::optional<ServiceError> failure) {
    if (alive.lock()) approvalDecided(failure);
  });
}

HelperClient::~HelperClient() {
  *alive_ = false;
  mailbox_->close();
  daemon_.setApprovalHandler({});
  if (connection_) connection_->invalidate();
}

void HelperClient::post(std::function<void()> task) {
  loop_.post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

// Registration ---------------------------------------------------------------------------------------

void HelperClient::registerHelper(ServiceCompletion done, bool userAsked) {
  auto failure = userAsked ? daemon_.registerServiceAtUsersRequest() : daemon_.registerService();
  if (failure) {
    helperClientLog().error("register: " + failure->description);
    lastError.set(failure->description);
  }
  refreshStatus();
  if (status.value() == ServiceStatus::requiresApproval) {
    daemon_.openApprovalSettings();
    // A service manager may answer a registration that waits for approval with a failure; the
    // registration has not failed until the user has decided.
    if (done) registrationWaiters_.push_back(std::move(done));
    return;
  }
  if (done) post([done = std::move(done), failure = std::move(failure)] { done(failure); });
}

// A registration that waited for the user ends here; its failure is the registration's failure.
void HelperClient::approvalDecided(const std::optional<ServiceError>& failure) {
  if (failure) {
    if (repairing_) {
      helperClientLog().error("repair, register: " + failure->description);
    } else {
      helperClientLog().error("register: " + failure->description);
      lastError.set(failure->description);
    }
  }
  refreshStatus();
  if (repairing_ || status.value() == ServiceStatus::requiresApproval) return;
  auto waiters = std::exchange(registrationWaiters_, {});
  for (auto& w : waiters) w(failure);
}

void HelperClient::remove(ServiceCompletion done) {
  // A helper that hangs must not keep the user from removing it: after a while the connection is
  // dropped, which ends the restore with the connection's error, and the removal goes on.
  auto restoreWait = std::make_shared<Timer>();
  *restoreWait = loop_.delay(kRemovalRestoreTimeout, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) dropConnection();
  });
  write(HelperWrite::restore(), [this, restoreWait, done = std::move(done)](const HelperResult<HelperWriteReply>&) {
    restoreWait->cancel();
    cancelHeartbeat();
    forgetConnection();
    daemon_.unregisterService([this, alive = std::weak_ptr<bool>(alive_), done](std::optional<ServiceError> failure) {
      if (!alive.lock()) return;
      if (failure) lastError.set(failure->description);
      refreshStatus();
      if (done) done(failure);
    });
  });
}

void HelperClient::repair(std::function<void()> done) {
  if (done) repairWaiters_.push_back(std::move(done));
  if (repairing_) return;  // the running repair answers this caller too
  repairing_ = true;
  helperClientLog().notice("re-registering the helper");
  cancelHeartbeat();
  forgetConnection();
  daemon_.unregisterService([this, alive = std::weak_ptr<bool>(alive_)](std::optional<ServiceError> failure) {
    if (!alive.lock()) return;
    if (failure) helperClientLog().error("repair, unregister: " + failure->description);
    repairAttempt(1);
  });
}

void HelperClient::repairAttempt(int attempt) {
  repairWait_ = loop_.delay(kRepairDelay, [this, attempt] {
    auto failure = daemon_.registerService();
    if (!failure) return finishRepair();
    helperClientLog().error("repair, register: " + failure->description);
    refreshStatus();
    if (status.value() == ServiceStatus::requiresApproval || attempt >= kRepairAttempts) return finishRepair();
    repairAttempt(attempt + 1);
  });
}

void HelperClient::finishRepair() {
  refreshStatus();
  if (status.value() == ServiceStatus::requiresApproval) daemon_.openApprovalSettings();
  repairing_ = false;
  auto waiters = std::exchange(repairWaiters_, {});
  for (auto& w : waiters) w();
}

void HelperClient::refreshStatus() { status.set(daemon_.status()); }

// Connection -----------------------------------------------------------------------------------------

std::shared_ptr<IpcConnection> HelperClient::makeConnection() {
  auto made = connector_();
  made->setInterruptionHandler([this, mailbox = mailbox_, alive = std::weak_ptr<bool>(alive_)] {
    mailbox->post([this, alive] {
      if (!alive.lock()) return;
      helperClientLog().notice("helper connection interrupted");
      helperWentAway();
    });
  });
  // Forgets this connection only: by the time the news reaches the main thread a newer one may be in use.
  made->setInvalidationHandler(
      [this, mailbox = mailbox_, alive = std::weak_ptr<bool>(alive_), which = std::weak_ptr<IpcConnection>(made)] {
        mailbox->post([this, alive, which] {
          if (!alive.lock()) return;
          const bool same = !which.owner_before(connection_) && !connection_.owner_before(which);
          if (same) connection_.reset();
        });
      });
  connection_ = made;
  return made;
}

std::shared_ptr<IpcConnection> HelperClient::connection() { return connection_ ? connection_ : makeConnection(); }

void HelperClient::forgetConnection() {
  if (auto c = std::exchange(connection_, nullptr)) c->invalidate();
}

void HelperClient::dropConnection() { forgetConnection(); }

// Calls ----------------------------------------------------------------------------------------------

template <class T>
void HelperClient::call(std::function<void(AvrineHelperProtocol&, std::function<void(T)>)> send,
                        HelperCompletion<T> done) {
  const ServiceStatus now = status.value();
  if (now != ServiceStatus::enabled) {
    post([done = std::move(done), now] { done(HelperClientError::notEnabled(now)); });
    return;
  }
  auto conn = connection();
  // The reply and the error handler run on the connection's threads. The connection promises one of
  // them per call; the flag keeps the promise here as well, whichever comes first.
  auto finish = [mailbox = mailbox_, alive = std::weak_ptr<bool>(alive_),
                 once = std::make_shared<std::atomic<bool>>(false), done = std::move(done)](HelperResult<T> result) {
    if (once->exchange(true)) return;
    mailbox->post([alive, done, result = std::move(result)] {
      if (alive.lock()) done(result);
    });
  };
  HelperProtocolProxy proxy(conn, [finish](const IpcError& error) {
    // A request the helper does not know is an answer of sorts, not a failure of the connection.
    if (error.code != ipc_error::featureUnsupported) helperClientLog().error("helper call failed: " + error.message);
    finish(error);
  });
  send(proxy, [finish](T value) { finish(std::move(value)); });
}

void HelperClient::write(HelperWrite request, HelperCompletion<HelperWriteReply> done) {
  using S = HelperWrite::Selector;
  const bool flag = request.argument != 0;
  const std::uint8_t byte = request.argument;
  auto send = [selector = request.selector, flag, byte, limit = request.limit](
                  AvrineHelperProtocol& p, std::function<void(HelperWriteReply)> reply) {
    switch (selector) {
      case S::setCharging:
        if (limit && flag) return p.chargeToLimit(*limit, asRecord(std::move(reply)));
        if (limit) return p.holdAtLimit(*limit, asRecord(std::move(reply)));
        return p.setCharging(flag, asRecord(std::move(reply)));
      case S::setAdapter: return p.setAdapter(flag, asRecord(std::move(reply)));
      case S::setMagSafeLED: return p.setMagSafeLED(byte, asRecord(std::move(reply)));
      case S::restoreDefaults: return p.restoreDefaults(asRecord(std::move(reply)));
      case S::setLowPowerMode: return p.setLowPowerMode(flag, asRecord(std::move(reply)));
    }
  };
  call<HelperWriteReply>(send, [this, done = std::move(done)](HelperResult<HelperWriteReply> result) {
    if (result.ok()) {
      const HelperWriteReply& reply = result.value();
      lastError.set(reply.error);
      if (!reply.ok)
        helperClientLog().error("helper write failed: " + reply.error.value_or("") + " [" + reply.readBack + "]");
      startHeartbeat();
    }
    done(std::move(result));
  });
}

void HelperClient::version(HelperCompletion<std::string> done) {
  call<std::string>(
      [](AvrineHelperProtocol& p, std::function<void(std::string)> reply) {
        p.version([reply = std::move(reply)](const std::string& v) { reply(v); });
      },
      std::move(done));
}

void HelperClient::thresholdsSetElsewhere(HelperCompletion<bool> done) {
  call<bool>(
      [](AvrineHelperProtocol& p, std::function<void(bool)> reply) {
        p.thresholdsSetElsewhere([reply = std::move(reply)](bool setElsewhere) { reply(setElsewhere); });
      },
      std::move(done));
}

void HelperClient::heartbeat(HelperCompletion<bool> done) {
  call<bool>(
      [](AvrineHelperProtocol& p, std::function<void(bool)> reply) {
        p.heartbeat([reply = std::move(reply)](bool engaged) { reply(engaged); });
      },
      std::move(done));
}

void HelperClient::setCharging(bool on, HelperCompletion<HelperWriteReply> done) {
  write(HelperWrite::charging(on), std::move(done));
}
void HelperClient::holdAtLimit(ChargeLimit limit, HelperCompletion<HelperWriteReply> done) {
  write(HelperWrite::holdAt(limit), std::move(done));
}
void HelperClient::chargeToLimit(ChargeLimit limit, HelperCompletion<HelperWriteReply> done) {
  write(HelperWrite::chargeTo(limit), std::move(done));
}
void HelperClient::setAdapter(bool on, HelperCompletion<HelperWriteReply> done) {
  write(HelperWrite::adapter(on), std::move(done));
}
void HelperClient::setMagSafeLED(std::uint8_t mode, HelperCompletion<HelperWriteReply> done) {
  write(HelperWrite::magSafeLED(mode), std::move(done));
}
void HelperClient::restoreDefaults(HelperCompletion<HelperWriteReply> done) {
  write(HelperWrite::restore(), std::move(done));
}
void HelperClient::setLowPowerMode(bool on, HelperCompletion<HelperWriteReply> done) {
  write(HelperWrite::lowPowerMode(on), std::move(done));
}

// Heartbeat ------------------------------------------------------------------------------------------

void HelperClient::startHeartbeat() {
  if (heartbeatJob_ != 0) return;
  heartbeatJob_ = ++lastJob_;
  beat(heartbeatJob_);
}

void HelperClient::beat(std::uint64_t job) {
  lastBeatAnswered_ = false;
  heartbeat([this, job](const HelperResult<bool>& result) {
    // A failed heartbeat tells nothing new: the helper is as engaged as it last said.
    if (result.ok()) {
      away_ = false;
      lastBeatAnswered_ = true;
      engaged.set(result.value());
    }
    if (heartbeatJob_ != job) return;  // cancelled meanwhile; a newer job is not this one's to end
    // A helper no longer installed has nothing to hold and will not answer: the next write starts the
    // heartbeats again once it is back.
    if (!engaged.value() || (!result.ok() && status.value() != ServiceStatus::enabled)) {
      away_ = false;
      heartbeatJob_ = 0;
      return;
    }
    double wait = kHeartbeatInterval;
    if (away_) {
      // Not back yet: looked for again soon, then less and less often.
      wait = returnCheckDelay_;
      returnCheckDelay_ = std::min(returnCheckDelay_ * 2, kHeartbeatInterval);
    }
    heartbeatWait_ = loop_.delay(wait, [this, job] {
      if (heartbeatJob_ == job) beat(job);
    });
  });
}

void HelperClient::helperWentAway() {
  if (heartbeatJob_ == 0 || away_ || !lastBeatAnswered_) return;
  away_ = true;
  returnCheckDelay_ = kReturnCheckDelay;
  const std::uint64_t job = heartbeatJob_;
  heartbeatWait_ = loop_.delay(returnCheckDelay_, [this, job] {
    if (heartbeatJob_ == job) beat(job);
  });
  returnCheckDelay_ = std::min(returnCheckDelay_ * 2, kHeartbeatInterval);
}

void HelperClient::cancelHeartbeat() {
  heartbeatJob_ = 0;
  away_ = false;
  heartbeatWait_.cancel();
}

// Blocking restore -----------------------------------------------------------------------------------

bool HelperClient::restoreDefaultsBlocking(double timeout) {
  if (status.value() != ServiceStatus::enabled) return true;
  // Shared with the reply, which may come after the wait has given up.
  struct Box {
    std::mutex m;
    std::condition_variable signal;
    bool answered = false;
    bool ok = false;
    void answer(bool value) {
      std::lock_guard l(m);
      if (answered) return;
      answered = true;
      ok = value;
      signal.notify_all();
    }
  };
  auto box = std::make_shared<Box>();
  HelperProtocolProxy proxy(connection(), [box](const IpcError&) { box->answer(false); });
  proxy.restoreDefaults([box](bool ok, const std::string&, const std::optional<std::string>&) { box->answer(ok); });
  std::unique_lock l(box->m);
  const auto limit = std::chrono::duration<double>(timeout < 0 ? 0 : timeout);
  if (!box->signal.wait_for(l, limit, [&] { return box->answered; })) return false;
  return box->ok;
}

}  // namespace avrine
