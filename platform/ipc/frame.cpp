/*
 * Turns requests and replies into length-prefixed JSON frames and back. The sending side builds a
 * message with request() or reply() and passes it to encode(); the receiving side reads the
 * header, asks bodyLength() how much follows, and hands that body to decodeRequest() or
 * decodeReply(). Malformed input comes back as a variant alternative that tells the caller whether
 * one call or the whole connection is affected. No state is kept between calls.
 */
#include "platform/ipc/frame.h"

#include "shared/core/json_coding.h"

namespace avrine::ipc_frame {

namespace {

// Only whole numbers from 0 to maxId count: 9007199254740992 is accepted, 9007199254740993 is not,
// nor are -1, 7.0 or "7". Whether 0 is allowed is left to the callers, which differ on it.
std::optional<std::uint64_t> readId(const nlohmann::json& message) {
  auto it = message.find("id");
  if (it == message.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto id = it->get<std::uint64_t>();
    if (id <= maxId) return id;
    return std::nullopt;
  }
  // The parser stores non-negative integers as unsigned, so parsed text gets here only with a
  // negative number.
  const auto id = it->get<std::int64_t>();
  if (id < 0) return std::nullopt;
  return static_cast<std::uint64_t>(id);
}

// A JSON object, or null for anything else (also for a body nested too deep to be looked at).
nlohmann::json parseObject(std::string_view body) {
  if (json::nestsDeeperThan(body, maxDepth)) return nullptr;
  // The false turns parse errors into a discarded value instead of an exception; that value is no
  // object, so the check below catches it.
  auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (!j.is_object()) return nullptr;
  return j;
}

}  // namespace

std::uint32_t bodyLength(const std::array<std::uint8_t, headerSize>& h) {
  // Widened before the shift, since a byte promoted to int could not hold 0x80 << 24. The bytes 0,
  // 0, 1, 2 give 256 + 2 = 258.
  return (std::uint32_t(h[0]) << 24) | (std::uint32_t(h[1]) << 16) | (std::uint32_t(h[2]) << 8) | std::uint32_t(h[3]);
}

std::string encode(const nlohmann::json& message) {
  // Invalid UTF-8 in a text is replaced rather than thrown: a reply must always go out.
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.reserve(headerSize + body.size());
  out.push_back(char(n >> 24));
  out.push_back(char(n >> 16));
  out.push_back(char(n >> 8));
  out.push_back(char(n));
  out += body;
  return out;
}

nlohmann::json request(std::uint64_t id, std::string_view selector, const nlohmann::json& arguments) {
  return {
      {"id", id}, {"selector", selector}, {"arguments", arguments.is_null() ? nlohmann::json::object() : arguments}};
}

nlohmann::json reply(std::uint64_t id, const IpcResult& result) {
  if (result.ok()) return {{"id", id}, {"reply", result.value()}};
  return {{"id", id}, {"error", {{"code", result.error().code}, {"message", result.error().message}}}};
}

std::variant<Request, BadRequest, Unreadable> decodeRequest(std::string_view body) {
  auto message = parseObject(body);
  if (message.is_null()) return Unreadable{"not a JSON object of at most " + std::to_string(maxDepth) + " levels"};
  const auto id = readId(message);
  if (!id || *id == 0) return Unreadable{"no request id"};
  auto selector = message.find("selector");
  // From here on the id is known, so a fault is answered to that one call instead of ending the
  // connection.
  if (selector == message.end() || !selector->is_string())
    return BadRequest{*id, {ipc_error::featureUnsupported, "request without a selector"}};
  auto arguments = message.find("arguments");
  nlohmann::json args = nlohmann::json::object();
  if (arguments != message.end() && !arguments->is_null()) {
    if (!arguments->is_object())
      return BadRequest{
          *id, {ipc_error::featureUnsupported, "arguments of " + selector->get<std::string>() + " are not an object"}};
    args = std::move(*arguments);
  }
  return Request{*id, selector->get<std::string>(), std::move(args)};
}

std::variant<Reply, Unreadable> decodeReply(std::string_view body) {
  auto message = parseObject(body);
  if (message.is_null())
    return Unreadable{"reply is not a JSON object of at most " + std::to_string(maxDepth) + " levels"};
  const auto id = readId(message);
  if (!id) return Unreadable{"reply without an id"};
  // Id 0 has been let through, unlike in decodeRequest(). A message with both keys counts as a
  // success.
  if (auto r = message.find("reply"); r != message.end()) return Reply{*id, IpcResult::success(std::move(*r))};
  if (auto e = message.find("error"); e != message.end() && e->is_object()) {
    auto code = e->find("code");
    auto text = e->find("message");
    if (code != e->end() && code->is_number_integer()) {
      return Reply{*id, IpcResult::failure(code->get<int>(),
                                           text != e->end() && text->is_string() ? text->get<std::string>() : "")};
    }
  }
  // For an id other than 0 only that call fails; Unreadable would make the client drop the
  // connection.
  return Reply{*id, IpcResult::failure(ipc_error::replyInvalid, "reply has neither a value nor an error")};
}

}  // namespace avrine::ipc_frame
