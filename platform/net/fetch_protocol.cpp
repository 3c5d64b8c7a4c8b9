/*
 * Turns a request into three program arguments and back, and a transfer's results into
 * length-prefixed records and back. requestArguments and readRequest must agree on argument order
 * and JSON keys; record, RecordReader::next and apply must agree on the header and on each
 * payload's form. The reader hands out a record only once it is whole, and apply then writes it
 * into the response.
 */
#include "platform/net/fetch_protocol.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace avrine::fetch {

namespace {

// Succeeds only when the number fills the whole text: "12" parses, while "12x", " 12" and an empty
// text fail.
template <typename Number>
bool parse(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::vector<std::string> requestArguments(const HttpRequest& request,
                                          const std::optional<std::filesystem::path>& caFile) {
  const nlohmann::json j = {{"url", request.url},
                            {"headers", request.headers},
                            {"connectTimeout", request.connectTimeout},
                            {"totalTimeout", request.totalTimeout},
                            {"stallTimeout", request.stallTimeout},
                            {"maxBytes", request.maxBytes}};
  // The empty string holds the place of a missing path, because readRequest tells the arguments
  // apart by position.
  return {j.dump(), request.toFile ? request.toFile->string() : "", caFile ? caFile->string() : ""};
}

bool readRequest(const std::vector<std::string>& arguments, HttpRequest& request,
                 std::optional<std::filesystem::path>& caFile) {
  if (arguments.size() != 3) return false;
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // fails the next check.
  const auto j = nlohmann::json::parse(arguments[0], nullptr, false);
  if (!j.is_object()) return false;
  // A missing key or a wrong type throws; the fields read before it stay changed in `request`.
  try {
    request.url = j.at("url").get<std::string>();
    request.headers = j.at("headers").get<std::vector<std::string>>();
    request.connectTimeout = j.at("connectTimeout").get<double>();
    request.totalTimeout = j.at("totalTimeout").get<double>();
    request.stallTimeout = j.at("stallTimeout").get<double>();
    request.maxBytes = j.at("maxBytes").get<std::uint64_t>();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  if (!arguments[1].empty()) request.toFile = arguments[1];
  if (!arguments[2].empty()) caFile = arguments[2];
  return true;
}

std::string record(char kind, std::string_view payload) {
  return kind + std::to_string(payload.size()) + '\n' + std::string(payload);
}

std::optional<RecordReader::Record> RecordReader::next() {
  if (broken_ || buffer_.empty()) return std::nullopt;
  const auto newline = buffer_.find('\n');
  // The longest header is a letter, 20 digits and the newline: 22 bytes.
  if (newline == std::string::npos) {
    // A length has at most 20 digits.
    broken_ = buffer_.size() > 22;
    return std::nullopt;
  }
  std::size_t length = 0;
  if (!parse(std::string_view(buffer_).substr(1, newline - 1), length)) {
    broken_ = true;
    return std::nullopt;
  }
  // With "s3", a newline and "20" buffered, 5 - 2 - 1 = 2 of 3 payload bytes have come, so the
  // buffer is left for the next feed.
  if (buffer_.size() - newline - 1 < length) return std::nullopt;
  Record r{buffer_[0], buffer_.substr(newline + 1, length)};
  buffer_.erase(0, newline + 1 + length);
  return r;
}

bool apply(const RecordReader::Record& record, const HttpRequest& request, HttpResponse& response) {
  switch (record.kind) {
    case 'p': {
      const auto space = record.payload.find(' ');
      std::uint64_t received = 0, total = 0;
      if (space == std::string::npos || !parse(std::string_view(record.payload).substr(0, space), received) ||
          !parse(std::string_view(record.payload).substr(space + 1), total))
        return false;
      if (request.onProgress) request.onProgress(received, total);
      return true;
    }
    case 's': return parse(record.payload, response.status);
    case 'e': response.error = record.payload; return true;
    case 'b': response.body = record.payload; return true;
    default: return false;
  }
}

}  // namespace avrine::fetch
