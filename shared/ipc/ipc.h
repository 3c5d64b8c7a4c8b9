#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace avrine {

// The calls between the app and its helper, as both ends see them: the interface its transports
// (platform/ipc) implement.

// Connection errors. The numbers are those of the platform the app was first written for, so that the
// app's handling of them reads the same on every platform; they are part of the wire format.
namespace ipc_error {
inline constexpr int featureUnsupported = 3328;      // the request is not part of the protocol the peer speaks
inline constexpr int interrupted = 4097;             // the peer went away with the call in flight; usable again
inline constexpr int invalid = 4099;                 // no listener, or the connection was invalidated
inline constexpr int replyInvalid = 4101;            // the reply could not be decoded
inline constexpr int codeSigningRequirement = 4102;  // the peer failed the connection's requirement
}  // namespace ipc_error

struct IpcError {
  int code = 0;
  std::string message;

  bool operator==(const IpcError&) const = default;
};

// The outcome of one call: the reply's value, or the error that ended the call instead.
class IpcResult {
 public:
  static IpcResult success(nlohmann::json value) { return IpcResult(std::move(value)); }
  static IpcResult failure(IpcError error) { return IpcResult(std::move(error)); }
  static IpcResult failure(int code, std::string message) { return failure(IpcError{code, std::move(message)}); }

  bool ok() const { return std::holds_alternative<nlohmann::json>(v_); }
  const nlohmann::json& value() const { return std::get<nlohmann::json>(v_); }
  const IpcError& error() const { return std::get<IpcError>(v_); }

 private:
  explicit IpcResult(nlohmann::json v) : v_(std::move(v)) {}
  explicit IpcResult(IpcError e) : v_(std::move(e)) {}
  std::variant<nlohmann::json, IpcError> v_;
};

// Who is at the other end of a connection, as the kernel reported it when the connection was made.
struct IpcPeer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;

  bool operator==(const IpcPeer&) const = default;
};

struct IpcRequest {
  std::string selector;
  nlohmann::json arguments;  // an object
  IpcPeer peer;
};

// Answers one request. Must be called exactly once, from any thread; later calls are ignored.
using IpcReplier = std::function<void(IpcResult)>;

// The serving end: the listener hands it every request of every accepted connection. It keeps no state
// per connection.
class IpcService {
 public:
  virtual ~IpcService() = default;
  // Called on a thread of the listener; may reply at once or later from another thread.
  virtual void handle(IpcRequest request, IpcReplier reply) = 0;
  virtual void connectionAccepted(const IpcPeer&) {}
  virtual void connectionClosed(const IpcPeer&) {}
  virtual void connectionRefused(const IpcPeer&, const std::string& /*reason*/) {}
  // The listener closed an accepted connection on its own (idle, or answers left unread); followed by
  // connectionClosed.
  virtual void connectionDropped(const IpcPeer&, const std::string& /*reason*/) {}
};

// The calling end. Every call ends exactly once: with its reply, or with an IpcError.
// Completion handlers run on a thread of the connection; they may call again.
class IpcConnection {
 public:
  virtual ~IpcConnection() = default;

  virtual void call(std::string selector, nlohmann::json arguments, std::function<void(IpcResult)> done) = 0;

  // The peer went away; the connection stays usable and connects again on the next call.
  virtual void setInterruptionHandler(std::function<void()> handler) = 0;
  // The connection became unusable (invalidated, no listener, or refused); called once.
  virtual void setInvalidationHandler(std::function<void()> handler) = 0;
  // Ends every call in flight with ipc_error::invalid; later calls fail the same way.
  virtual void invalidate() = 0;
};

}  // namespace avrine
