#pragma once

// The app's only link to the privileged helper daemon: its registration with the system's service
// manager, the connection to its socket, one call per request that ends exactly once, the heartbeats
// that keep its watchdog from restoring normal charging, and the blocking restore for sleep and quit.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/charge/charge_helping.h"
#include "platform/ipc/peer_check.h"
#include "platform/services/service.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"

namespace avrine {

class AvrineHelperProtocol;
class IoThreads;

// Where the helper listens and what it must be: the daemon runs as root, and its socket lives in a
// folder under /run that only the system creates, so the owner of the socket's peer is what is checked.
struct HelperClientSettings {
  std::filesystem::path socketPath;
  PeerRequirement helperRequirement;

  static HelperClientSettings defaults();
};

// Makes a new connection to the helper; called by the first call that finds none.
using HelperConnector = std::function<std::shared_ptr<IpcConnection>()>;

// Connections over the helper's Unix socket, served by `io`'s threads.
HelperConnector unixSocketHelperConnector(IoThreads& io, HelperClientSettings settings);

// One of the helper's five write operations.
struct HelperWrite {
  enum class Selector { setCharging, setAdapter, setMagSafeLED, restoreDefaults, setLowPowerMode };

  Selector selector = Selector::restoreDefaults;
  std::uint8_t argument = 0;  // the flag, or the light byte
  std::optional<ChargeLimit> limit;  // setCharging: where the limit is

  static HelperWrite charging(bool on) { return {Selector::setCharging, on, std::nullopt}; }
  static HelperWrite holdAt(ChargeLimit limit) { return {Selector::setCharging, 0, limit}; }
  static HelperWrite chargeTo(ChargeLimit limit) { return {Selector::setCharging, 1, limit}; }
  static HelperWrite adapter(bool on) { return {Selector::setAdapter, on, std::nullopt}; }
  static HelperWrite magSafeLED(std::uint8_t mode) { return {Selector::setMagSafeLED, mode, std::nullopt}; }
  static HelperWrite restore() { return {Selector::restoreDefaults, 0, std::nullopt}; }
  static HelperWrite lowPowerMode(bool on) { return {Selector::setLowPowerMode, on, std::nullopt}; }
};

// Lives on the main thread: every operation, every completion and every change of its observable state
// happens there. Completions of calls still in flight when the client is destroyed are dropped.
// Threads: replies and connection news come on the connection's threads and are posted to the main run
// loop through one mailbox, closed when the client goes.
class HelperClient final : public ChargeHelping {
 public:
  // While the helper answers that it holds charging back or has switched the adapter off, a heartbeat
  // goes out this often, well inside the helper's watchdog.
  static constexpr double kHeartbeatInterval = 120;
  // When the helper goes away while it holds (a restart gives the defaults back), the heartbeat asks
  // again this soon, then twice as late each time it finds no helper, up to kHeartbeatInterval.
  static constexpr double kReturnCheckDelay = 1;
  // A repair tries to register this many times, this far apart.
  static constexpr int kRepairAttempts = 5;
  static constexpr double kRepairDelay = 2;
  // How long a removal waits for the helper to restore the defaults before it goes on without.
  static constexpr double kRemovalRestoreTimeout = 10;

  // `daemon` is the helper daemon's service and must outlive the client.
  HelperClient(Service& daemon, RunLoop& loop, HelperConnector connector);
  ~HelperClient() override;
  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  // Announced only when they change. `status` is assignable by its users; refreshStatus() reads it anew.
  Observable<ServiceStatus> status;
  Observable<bool> engaged{false};                   // the helper's last heartbeat answer
  Observable<std::optional<std::string>> lastError;  // of a helper write or of a registration

  Service& daemon() { return daemon_; }

  // Registers the daemon with the service manager (the word `register` is reserved in C++). A failure is
  // logged and kept in lastError; when the daemon now waits for the user's approval, the place where it
  // is approved is brought up. `done` hears how the registration ended, once, later, on the main
  // thread: at once unless it waits for the user, else when the user has decided (a registration still
  // waiting when the client goes is dropped with it).
  // `userAsked`: the user pressed for it, and a helper that is enabled already is set up anew (see
  // Service::registerServiceAtUsersRequest); the app's own registrations (a repair, a stale version) leave it.
  void registerHelper(ServiceCompletion done = {}, bool userAsked = false);
  // Asks the helper to restore the defaults (whatever it answers), stops the heartbeats, drops the
  // connection and unregisters the daemon; `done` runs when the status has been refreshed, with the
  // unregistration's failure if there was one.
  void remove(ServiceCompletion done = {});
  // Unregisters the daemon and registers it again, for a helper that stopped answering. Never fails and
  // leaves lastError alone.
  void repair(std::function<void()> done) override;
  void refreshStatus();

  // One write: the reply's error becomes lastError, and the heartbeats start (whatever the reply).
  // A call that fails leaves lastError alone.
  void write(HelperWrite request, HelperCompletion<HelperWriteReply> done);
  void version(HelperCompletion<std::string> done) override;
  void heartbeat(HelperCompletion<bool> done);
  void thresholdsSetElsewhere(HelperCompletion<bool> done) override;

  void setCharging(bool on, HelperCompletion<HelperWriteReply> done) override;
  void holdAtLimit(ChargeLimit limit, HelperCompletion<HelperWriteReply> done) override;
  void chargeToLimit(ChargeLimit limit, HelperCompletion<HelperWriteReply> done) override;
  void setAdapter(bool on, HelperCompletion<HelperWriteReply> done) override;
  void setMagSafeLED(std::uint8_t mode, HelperCompletion<HelperWriteReply> done) override;
  void restoreDefaults(HelperCompletion<HelperWriteReply> done) override;
  void setLowPowerMode(bool on, HelperCompletion<HelperWriteReply> done) override;

  bool restoreDefaultsBlocking(double timeout) override;
  void dropConnection() override;

  bool hasConnection() const { return connection_ != nullptr; }
  bool heartbeatRunning() const { return heartbeatJob_ != 0; }

 private:
  // The generic core of every request: `send` issues it on a proxy and hands the reply's value to its
  // second argument.
  template <class T>
  void call(std::function<void(AvrineHelperProtocol&, std::function<void(T)>)> send, HelperCompletion<T> done);

  std::shared_ptr<IpcConnection> makeConnection();
  std::shared_ptr<IpcConnection> connection();
  void forgetConnection();

  void startHeartbeat();
  void beat(std::uint64_t job);
  void cancelHeartbeat();
  // The connection ended from the helper's side: while it held, the next heartbeat comes soon, so that
  // a helper that comes back without the hold is given it again at once.
  void helperWentAway();

  void repairAttempt(int attempt);
  void finishRepair();
  void approvalDecided(const std::optional<ServiceError>& failure);

  // Runs `task` on the main thread later, unless the client is gone by then.
  void post(std::function<void()> task);
  // The way to the main thread for the connection's threads, closed when the client goes.
  struct Mailbox;

  Service& daemon_;
  RunLoop& loop_;
  HelperConnector connector_;
  std::shared_ptr<IpcConnection> connection_;
  std::uint64_t heartbeatJob_ = 0;  // 0: no job
  std::uint64_t lastJob_ = 0;
  Timer heartbeatWait_;
  // The helper went away and has not answered since; the wait before the next heartbeat then.
  bool away_ = false;
  // The last heartbeat was answered (false while one is on its way): a helper that goes away after that
  // was holding when it went. One that fails is a failed heartbeat, tried again at the usual time.
  bool lastBeatAnswered_ = false;
  double returnCheckDelay_ = kReturnCheckDelay;
  bool repairing_ = false;
  std::vector<std::function<void()>> repairWaiters_;
  // Callers of registerHelper() whose registration waits for the user's approval.
  std::vector<ServiceCompletion> registrationWaiters_;
  Timer repairWait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace avrine
