#pragma once

// What the charge controller needs of the privileged helper: the helper's writes, its version, a repair
// of its registration and a restore that blocks for sleep and quit. HelperClient implements it; tests of
// the controller can put a fake in its place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "shared/ipc/ipc.h"
#include "platform/services/service.h"
#include "shared/helper/helper_protocol.h"

namespace avrine {

// The reply of one helper write, exactly as the helper sent it.
struct HelperWriteReply {
  bool ok = false;
  std::string readBack;
  std::optional<std::string> error;

  bool operator==(const HelperWriteReply&) const = default;
};

// The client's own refusals. The description is the text the charging page shows.
struct HelperClientError {
  enum class Kind { notEnabled, versionMismatch };

  Kind kind = Kind::notEnabled;
  ServiceStatus status = ServiceStatus::notRegistered;  // notEnabled: the status at that moment
  std::string helper;                                   // versionMismatch: the version the helper gave

  static HelperClientError notEnabled(ServiceStatus status) { return {Kind::notEnabled, status, {}}; }
  static HelperClientError versionMismatch(std::string helper) {
    return {Kind::versionMismatch, ServiceStatus::enabled, std::move(helper)};
  }

  std::string description() const;
  bool operator==(const HelperClientError&) const = default;
};

// Why a helper call ended without a reply: the client refused to send it, or the connection ended it
// (IpcError, with the connection's error codes; ipc_error::featureUnsupported when the helper does not
// speak the protocol).
using HelperCallError = std::variant<HelperClientError, IpcError>;

std::string describe(const HelperCallError& error);

// The outcome of one helper call: the reply's value or the error that ended the call instead.
template <class T>
class HelperResult {
 public:
  HelperResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  HelperResult(HelperCallError error) : v_(std::in_place_index<1>, std::move(error)) {}
  HelperResult(HelperClientError error) : v_(std::in_place_index<1>, std::move(error)) {}
  HelperResult(IpcError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  const HelperCallError& error() const { return std::get<1>(v_); }

  bool operator==(const HelperResult&) const = default;

 private:
  std::variant<T, HelperCallError> v_;
};

template <class T>
using HelperCompletion = std::function<void(HelperResult<T>)>;

// The charge controller's transport to the helper. Every operation is called on the main thread, and the
// completion of every awaitable one runs exactly once, later, on the main thread (never before the
// operation returns). A reply with ok false is a normal result, not an error.
class ChargeHelping {
 public:
  virtual ~ChargeHelping() = default;

  virtual void setCharging(bool on, HelperCompletion<HelperWriteReply> done) = 0;
  // Charging held back at the charge limit, telling a battery that keeps the limit itself where it is.
  virtual void holdAtLimit(ChargeLimit /*limit*/, HelperCompletion<HelperWriteReply> done) {
    setCharging(false, std::move(done));
  }
  // Charging allowed up to the charge limit, which a battery that keeps the limit itself holds from now
  // on, also in sleep and while the app is away.
  virtual void chargeToLimit(ChargeLimit /*limit*/, HelperCompletion<HelperWriteReply> done) {
    setCharging(true, std::move(done));
  }
  virtual void setAdapter(bool on, HelperCompletion<HelperWriteReply> done) = 0;
  virtual void setMagSafeLED(std::uint8_t mode, HelperCompletion<HelperWriteReply> done) = 0;
  virtual void restoreDefaults(HelperCompletion<HelperWriteReply> done) = 0;
  virtual void setLowPowerMode(bool on, HelperCompletion<HelperWriteReply> done) = 0;
  virtual void version(HelperCompletion<std::string> done) = 0;
  // Whether something else (the desktop, the distribution's tools) had set the battery's own limit: only the
  // helper can tell, as only it reads what it found before its first change.
  virtual void thresholdsSetElsewhere(HelperCompletion<bool> done) = 0;
  // Never fails.
  virtual void repair(std::function<void()> done) = 0;

  // Blocks the calling thread for at most `timeout` seconds; true when the helper confirmed the restore.
  virtual bool restoreDefaultsBlocking(double timeout) = 0;
  // Ends every call in flight with the connection's error; the next call connects afresh.
  virtual void dropConnection() = 0;
};

}  // namespace avrine
