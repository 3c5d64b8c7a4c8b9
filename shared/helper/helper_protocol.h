#pragma once

// The one interface between the app and its privileged helper daemon, compiled by both. The helper
// exports an object implementing AvrineHelperProtocol on its socket; the app calls it through a
// HelperProtocolProxy. docs/helper-protocol.md describes the messages on the wire.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shared/ipc/ipc.h"

namespace avrine {

// The helper's answer to versionWithReply:. The app requires exactly this text.
inline constexpr const char* kHelperVersion = "3";

// Where the helper listens unless told otherwise: under /run, in the runtime folder that systemd makes
// for the helper's unit.
std::string defaultHelperSocketPath();

// The MagSafe light byte (the ACLC key).
enum class MagSafeLED : std::uint8_t { system = 0x00, off = 0x01, green = 0x03, orange = 0x04 };

// None for any byte that is not a case (0x02 is not).
std::optional<MagSafeLED> magSafeLEDFromByte(std::uint8_t byte);
// "system", "off", "green", "orange".
std::string_view caseName(MagSafeLED led);

// Where a hold at the charge limit keeps a battery whose firmware can hold a limit by itself (the kernel's
// charge thresholds): charging stops at `limit` percent and starts again below `resumeBelow` percent.
struct ChargeLimit {
  int limit = 100;
  int resumeBelow = 0;

  bool operator==(const ChargeLimit&) const = default;
};

// The outcome of one write operation of the helper; its three fields are the reply.
struct ControlResult {
  bool ok = false;
  std::string readBack;
  std::optional<std::string> error;

  bool operator==(const ControlResult&) const = default;
};

void to_json(nlohmann::json& j, const ControlResult& r);
void from_json(const nlohmann::json& j, ControlResult& r);

// The selectors, as they travel on the wire.
namespace helper_selector {
inline constexpr const char* setCharging = "setCharging:reply:";
inline constexpr const char* setAdapter = "setAdapter:reply:";
inline constexpr const char* setMagSafeLED = "setMagSafeLED:reply:";
inline constexpr const char* readState = "readStateWithReply:";
inline constexpr const char* heartbeat = "heartbeatWithReply:";
inline constexpr const char* restoreDefaults = "restoreDefaultsWithReply:";
inline constexpr const char* setLowPowerMode = "setLowPowerMode:reply:";
inline constexpr const char* version = "versionWithReply:";
inline constexpr const char* thresholdsSetElsewhere = "thresholdsSetElsewhereWithReply:";
}  // namespace helper_selector

// Nine operations, each ending in one reply. Replies may come on any thread.
class AvrineHelperProtocol {
 public:
  using WriteReply = std::function<void(bool ok, const std::string& readBack, const std::optional<std::string>& error)>;
  using StateReply =
      std::function<void(const std::map<std::string, std::string>& keyToHex, const std::optional<std::string>& error)>;

  virtual ~AvrineHelperProtocol() = default;

  // on: the battery may charge; off: charging is held back.
  virtual void setCharging(bool on, WriteReply reply) = 0;
  // Charging held back at the charge limit: setCharging:reply: with on false, "limit" and "resumeBelow".
  // A battery that holds by switching charging off ignores where the limit is.
  virtual void holdAtLimit(ChargeLimit /*limit*/, WriteReply reply) { setCharging(false, std::move(reply)); }
  // Charging allowed up to the charge limit: setCharging:reply: with on true, "limit" and "resumeBelow". A
  // battery that keeps a limit itself is given it now, so that it holds there in sleep and while the app
  // is away; any other just charges.
  virtual void chargeToLimit(ChargeLimit /*limit*/, WriteReply reply) { setCharging(true, std::move(reply)); }
  // on: the machine runs from the adapter; off: from the battery while plugged in.
  virtual void setAdapter(bool on, WriteReply reply) = 0;
  virtual void setMagSafeLED(std::uint8_t mode, WriteReply reply) = 0;
  // The current bytes of the charge, adapter and light keys, in lowercase hex.
  virtual void readState(StateReply reply) = 0;
  // Re-arms the helper's watchdog; answers whether charging is held back or the adapter is off.
  virtual void heartbeat(std::function<void(bool engaged)> reply) = 0;
  virtual void restoreDefaults(WriteReply reply) = 0;
  virtual void setLowPowerMode(bool on, WriteReply reply) = 0;
  virtual void version(std::function<void(const std::string& version)> reply) = 0;
  // Whether the batteries' charge thresholds hold a limit that something else set: found below 100 before
  // the helper first changed them, or below 100 now although it has changed nothing. Only the helper can
  // tell, as only it can read what it found. False where nobody knows better.
  virtual void thresholdsSetElsewhere(std::function<void(bool setElsewhere)> reply) { reply(false); }
};

// Serves one request on `object`: decodes the selector and its arguments, calls the operation and
// encodes its reply. A selector that is not one of the nine, or arguments of the wrong type, are
// answered with ipc_error::featureUnsupported and never reach the object. setCharging:reply: with a limit
// (50 to 100) and the charge below which charging resumes (0 to the limit) is holdAtLimit with on false
// and chargeToLimit with on true. (A helper of an earlier release took a limit with on true as on true
// alone, so the request stays one it answers.)
void dispatchHelperRequest(AvrineHelperProtocol& object, const IpcRequest& request, IpcReplier reply);

// The calling side: every operation becomes one call on the connection. Each call ends exactly once,
// either in its reply or, when the connection fails it or its reply cannot be decoded, in the error
// handler (ipc_error::replyInvalid for an undecodable reply).
class HelperProtocolProxy final : public AvrineHelperProtocol {
 public:
  HelperProtocolProxy(std::shared_ptr<IpcConnection> connection, std::function<void(const IpcError&)> errorHandler);

  void setCharging(bool on, WriteReply reply) override;
  void holdAtLimit(ChargeLimit limit, WriteReply reply) override;
  void chargeToLimit(ChargeLimit limit, WriteReply reply) override;
  void setAdapter(bool on, WriteReply reply) override;
  void setMagSafeLED(std::uint8_t mode, WriteReply reply) override;
  void readState(StateReply reply) override;
  void heartbeat(std::function<void(bool engaged)> reply) override;
  void restoreDefaults(WriteReply reply) override;
  void setLowPowerMode(bool on, WriteReply reply) override;
  void version(std::function<void(const std::string& version)> reply) override;
  void thresholdsSetElsewhere(std::function<void(bool setElsewhere)> reply) override;

 private:
  // `decode` turns the reply's value into the call of the reply block, or throws when it cannot.
  void send(const char* selector, nlohmann::json arguments,
            std::function<std::function<void()>(const nlohmann::json&)> decode);
  void write(const char* selector, nlohmann::json arguments, WriteReply reply);

  std::shared_ptr<IpcConnection> connection_;
  std::function<void(const IpcError&)> errorHandler_;
};

}  // namespace avrine
