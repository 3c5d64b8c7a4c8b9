#pragma once

// The wire format of every Unix-socket connection: each message is one frame, a 4-byte big-endian body
// length followed by that many bytes of UTF-8 JSON (one object). docs/helper-protocol.md describes it.
//
//   request  {"id": 7, "selector": "setCharging:reply:", "arguments": {"on": false}}
//   reply    {"id": 7, "reply": {...}}
//   error    {"id": 7, "error": {"code": 3328, "message": "..."}}
//
// Ids are chosen by the caller (1 and up, unique among its calls in flight) and echoed in the answer.
// Id 0 is kept for a message about the whole connection (the listener refusing the peer).

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/ipc/ipc.h"

namespace avrine::ipc_frame {

inline constexpr std::size_t headerSize = 4;
// Every message of the helper's protocol is far below this; a larger one is a broken or hostile peer.
inline constexpr std::uint32_t maxBodySize = 64 * 1024;
// The deepest nesting of objects and arrays a message may have: the protocol needs three (a reply holding
// the state map); anything much deeper is a broken or hostile peer, refused before it is parsed.
inline constexpr std::size_t maxDepth = 8;
// The largest id a JSON reader of any language keeps exactly (2^53).
inline constexpr std::uint64_t maxId = 9007199254740992ull;

// The length announced by a header.
std::uint32_t bodyLength(const std::array<std::uint8_t, headerSize>& header);
// Header and body of one message.
std::string encode(const nlohmann::json& message);

nlohmann::json request(std::uint64_t id, std::string_view selector, const nlohmann::json& arguments);
nlohmann::json reply(std::uint64_t id, const IpcResult& result);

struct Request {
  std::uint64_t id = 0;
  std::string selector;
  nlohmann::json arguments;  // always an object
};
// A request that names its id but cannot be served; answered with this error.
struct BadRequest {
  std::uint64_t id = 0;
  IpcError error;
};
// A body that is not a request at all (no JSON object, no usable id): the connection is closed.
struct Unreadable {
  std::string reason;
};
std::variant<Request, BadRequest, Unreadable> decodeRequest(std::string_view body);

struct Reply {
  std::uint64_t id = 0;
  IpcResult result;
};
std::variant<Reply, Unreadable> decodeReply(std::string_view body);

}  // namespace avrine::ipc_frame
