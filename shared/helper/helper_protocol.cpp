/*
 * Carries the helper's operations over IPC, from both ends. On the calling side a
 * HelperProtocolProxy method packs its parameters into a JSON object and sends it under a
 * selector. On the serving side dispatchHelperRequest matches the selector, decodes the arguments,
 * calls the object and turns its callback into an IpcResult, which the proxy decodes into the
 * caller's reply. The JSON key names are spelled out separately in both halves, so a key changed
 * in one must be changed in the other. Write operations share ControlResult as their reply, while
 * each query has a reply object of its own.
 */
#include "shared/helper/helper_protocol.h"

#include "shared/core/json_coding.h"

namespace avrine {

std::string defaultHelperSocketPath() { return std::string("/run/") + AVRINE_HELPER_ID + "/helper.sock"; }

// Lists the cases instead of casting, since a cast would accept any byte: 0x03 gives green, 0x02
// gives nullopt.
std::optional<MagSafeLED> magSafeLEDFromByte(std::uint8_t byte) {
  switch (byte) {
    case 0x00: return MagSafeLED::system;
    case 0x01: return MagSafeLED::off;
    case 0x03: return MagSafeLED::green;
    case 0x04: return MagSafeLED::orange;
    default: return std::nullopt;
  }
}

std::string_view caseName(MagSafeLED led) {
  switch (led) {
    case MagSafeLED::system: return "system";
    case MagSafeLED::off: return "off";
    case MagSafeLED::green: return "green";
    case MagSafeLED::orange: return "orange";
  }
  // Reached only when the enum holds a value that is none of its cases, which a cast from a byte
  // can produce.
  return "?";
}

void to_json(nlohmann::json& j, const ControlResult& r) {
  j = nlohmann::json::object();
  json::put(j, "ok", r.ok);
  json::put(j, "readBack", r.readBack);
  json::put(j, "error", r.error);
}

// readBack is required even when ok is false; only error is read as optional.
void from_json(const nlohmann::json& j, ControlResult& r) {
  json::require(j, "ok", r.ok);
  json::require(j, "readBack", r.readBack);
  json::optional(j, "error", r.error);
}

// ---------------------------------------------------------------------------------------------------

namespace {

// Brings a decoding message from the argument functions to the catch in dispatchHelperRequest. The
// type is private to this source file, so that catch cannot swallow an exception thrown by the
// object's own operations.
struct BadArguments {
  std::string text;
};

bool flagArgument(const nlohmann::json& arguments, const char* name) {
  try {
    return json::require<bool>(arguments, name);
  } catch (const json::DecodeError& e) {
    throw BadArguments{e.what()};
  }
}

std::uint8_t byteArgument(const nlohmann::json& arguments, const char* name) {
  // Read into a wide integer and checked before narrowing: 300 is refused, where a direct cast to
  // a byte would turn it into 44.
  std::int64_t value = 0;
  try {
    value = json::require<std::int64_t>(arguments, name);
  } catch (const json::DecodeError& e) {
    throw BadArguments{e.what()};
  }
  if (value < 0 || value > 255) throw BadArguments{std::string(name) + ": expected a byte (0 to 255)"};
  return static_cast<std::uint8_t>(value);
}

int percentArgument(const nlohmann::json& arguments, const char* name, int lowest, int highest) {
  std::int64_t value = 0;
  try {
    value = json::require<std::int64_t>(arguments, name);
  } catch (const json::DecodeError& e) {
    throw BadArguments{e.what()};
  }
  // Both bounds are allowed values, so 50 and 100 pass for a range of 50 to 100.
  if (value < lowest || value > highest)
    throw BadArguments{std::string(name) + ": expected a percent from " + std::to_string(lowest) + " to " +
                       std::to_string(highest)};
  return static_cast<int>(value);
}

// Wraps a reply as the callback of a write operation. A write that failed still travels as
// IpcResult::success, with ok false and the error inside the value; IpcResult::failure is kept for
// requests that never reached the object.
AvrineHelperProtocol::WriteReply writeReplier(IpcReplier reply) {
  return [reply = std::move(reply)](bool ok, const std::string& readBack, const std::optional<std::string>& error) {
    reply(IpcResult::success(ControlResult{ok, readBack, error}));
  };
}

}  // namespace

// Each branch hands the reply to exactly one operation and returns. After that move the local
// reply must not be used again, so a new branch has to finish its decoding first.
void dispatchHelperRequest(AvrineHelperProtocol& object, const IpcRequest& request, IpcReplier reply) {
  namespace sel = helper_selector;
  const auto& s = request.selector;
  const auto& args = request.arguments;
  // Arguments are decoded before the reply moves into the operation, so a refusal can still use it.
  try {
    if (s == sel::setCharging) {
      const bool on = flagArgument(args, "on");
      // Either key is enough to choose the limited form, and both are then read, so a limit is not
      // silently dropped in favour of plain on or off.
      if (args.is_object() && (args.contains("limit") || args.contains("resumeBelow"))) {
        ChargeLimit limit;
        limit.limit = percentArgument(args, "limit", 50, 100);
        // The upper bound is the limit just decoded: with a limit of 80, resumeBelow may be 80 but
        // not 81.
        limit.resumeBelow = percentArgument(args, "resumeBelow", 0, limit.limit);
        if (on) return object.chargeToLimit(limit, writeReplier(std::move(reply)));
        return object.holdAtLimit(limit, writeReplier(std::move(reply)));
      }
      return object.setCharging(on, writeReplier(std::move(reply)));
    }
    if (s == sel::setAdapter) {
      const bool on = flagArgument(args, "on");
      return object.setAdapter(on, writeReplier(std::move(reply)));
    }
    // Any byte passes here, including 0x02, which is no MagSafeLED case; judging the mode is left
    // to the object.
    if (s == sel::setMagSafeLED) {
      const auto mode = byteArgument(args, "mode");
      return object.setMagSafeLED(mode, writeReplier(std::move(reply)));
    }
    if (s == sel::setLowPowerMode) {
      const bool on = flagArgument(args, "on");
      return object.setLowPowerMode(on, writeReplier(std::move(reply)));
    }
  } catch (const BadArguments& bad) {
    reply(IpcResult::failure(ipc_error::featureUnsupported, "bad arguments for " + s + ": " + bad.text));
    return;
  }
  if (s == sel::restoreDefaults) return object.restoreDefaults(writeReplier(std::move(reply)));
  if (s == sel::readState) {
    return object.readState([reply = std::move(reply)](const std::map<std::string, std::string>& keyToHex,
                                                       const std::optional<std::string>& error) {
      nlohmann::json j{{"keyToHex", keyToHex}};
      json::put(j, "error", error);
      reply(IpcResult::success(std::move(j)));
    });
  }
  if (s == sel::heartbeat)
    return object.heartbeat([reply = std::move(reply)](bool engaged) {
      reply(IpcResult::success({{"engaged", engaged}}));
    });
  if (s == sel::version)
    return object.version([reply = std::move(reply)](const std::string& version) {
      reply(IpcResult::success({{"version", version}}));
    });
  if (s == sel::thresholdsSetElsewhere)
    return object.thresholdsSetElsewhere([reply = std::move(reply)](bool setElsewhere) {
      reply(IpcResult::success({{"setElsewhere", setElsewhere}}));
    });
  reply(IpcResult::failure(ipc_error::featureUnsupported, "unknown selector " + s));
}

// ---------------------------------------------------------------------------------------------------

HelperProtocolProxy::HelperProtocolProxy(std::shared_ptr<IpcConnection> connection,
                                         std::function<void(const IpcError&)> errorHandler)
    : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {}

// Ends the call in one of three ways: the connection's error goes to the error handler, a reply
// that decode rejects goes there as replyInvalid, and anything else runs the decoded answer. With
// an empty error handler the first two end silently. The selector is kept as a bare pointer until
// the reply comes, so it must be a string that lives that long, as the helper_selector constants
// do.
void HelperProtocolProxy::send(const char* selector, nlohmann::json arguments,
                               std::function<std::function<void()>(const nlohmann::json&)> decode) {
  connection_->call(
      selector, std::move(arguments),
      [errorHandler = errorHandler_, decode = std::move(decode), selector](IpcResult result) {
        if (!result.ok()) {
          if (errorHandler) errorHandler(result.error());
          return;
        }
        // Decoded first and answered after, so that a throwing reply block cannot
        // also end the call in the error handler.
        std::function<void()> answer;
        try {
          answer = decode(result.value());
        } catch (const std::exception& e) {
          if (errorHandler)
            errorHandler({ipc_error::replyInvalid, std::string("invalid reply to ") + selector + ": " + e.what()});
          return;
        }
        answer();
      });
}

void HelperProtocolProxy::write(const char* selector, nlohmann::json arguments, WriteReply reply) {
  send(selector, std::move(arguments), [reply = std::move(reply)](const nlohmann::json& j) {
    // The conversion runs while the capture is built, not when the answer is called, so a
    // malformed reply throws inside the try in send().
    return [reply, r = j.get<ControlResult>()] { reply(r.ok, r.readBack, r.error); };
  });
}

void HelperProtocolProxy::setCharging(bool on, WriteReply reply) {
  // A braced list of pairs that start with a string becomes a JSON object, here one with the
  // single member "on".
  write(helper_selector::setCharging, {{"on", on}}, std::move(reply));
}

// Shares its selector with setCharging(); the extra fields are what lead the dispatcher to
// holdAtLimit. The range is not checked on this side: a limit of 40 is sent, and the dispatcher's
// refusal comes back through the error handler, not the reply.
void HelperProtocolProxy::holdAtLimit(ChargeLimit limit, WriteReply reply) {
  write(helper_selector::setCharging, {{"on", false}, {"limit", limit.limit}, {"resumeBelow", limit.resumeBelow}},
        std::move(reply));
}

// Differs from holdAtLimit() only in "on", which the dispatcher uses to pick between the two.
void HelperProtocolProxy::chargeToLimit(ChargeLimit limit, WriteReply reply) {
  write(helper_selector::setCharging, {{"on", true}, {"limit", limit.limit}, {"resumeBelow", limit.resumeBelow}},
        std::move(reply));
}

void HelperProtocolProxy::setAdapter(bool on, WriteReply reply) {
  write(helper_selector::setAdapter, {{"on", on}}, std::move(reply));
}

void HelperProtocolProxy::setMagSafeLED(std::uint8_t mode, WriteReply reply) {
  write(helper_selector::setMagSafeLED, {{"mode", mode}}, std::move(reply));
}

void HelperProtocolProxy::readState(StateReply reply) {
  send(helper_selector::readState, nlohmann::json::object(), [reply = std::move(reply)](const nlohmann::json& j) {
    const auto map = json::require<nlohmann::json>(j, "keyToHex");
    // Checked before the loop because key() works only on iterators of an object; an array would
    // otherwise fail with a less telling error.
    if (!map.is_object()) throw json::DecodeError("keyToHex: expected an object");
    std::map<std::string, std::string> keyToHex;
    for (auto it = map.begin(); it != map.end(); ++it)
      keyToHex[it.key()] = json::decodeValue<std::string>(*it, "keyToHex");
    // The map is copied into the answer, as the JSON it came from is only borrowed for the
    // decoding.
    return [reply, keyToHex, error = json::optional<std::string>(j, "error")] { reply(keyToHex, error); };
  });
}

void HelperProtocolProxy::heartbeat(std::function<void(bool engaged)> reply) {
  send(helper_selector::heartbeat, nlohmann::json::object(), [reply = std::move(reply)](const nlohmann::json& j) {
    return [reply, engaged = json::require<bool>(j, "engaged")] { reply(engaged); };
  });
}

void HelperProtocolProxy::restoreDefaults(WriteReply reply) {
  write(helper_selector::restoreDefaults, nlohmann::json::object(), std::move(reply));
}

void HelperProtocolProxy::setLowPowerMode(bool on, WriteReply reply) {
  write(helper_selector::setLowPowerMode, {{"on", on}}, std::move(reply));
}

void HelperProtocolProxy::version(std::function<void(const std::string& version)> reply) {
  send(helper_selector::version, nlohmann::json::object(), [reply = std::move(reply)](const nlohmann::json& j) {
    return [reply, version = json::require<std::string>(j, "version")] { reply(version); };
  });
}

// Replaces the base class's fixed answer of false with a real request. A peer that does not know
// the selector ends in the error handler, so the caller gets no false in that case.
void HelperProtocolProxy::thresholdsSetElsewhere(std::function<void(bool setElsewhere)> reply) {
  send(helper_selector::thresholdsSetElsewhere, nlohmann::json::object(),
       [reply = std::move(reply)](const nlohmann::json& j) {
         return [reply, setElsewhere = json::require<bool>(j, "setElsewhere")] { reply(setElsewhere); };
       });
}

}  // namespace avrine
