#include "shared/core/json_coding.h"

#include <cstdint>
#include <cstring>

namespace avrine::json {

Json encodeCase(std::string_view name, Json payload) {
  Json j = Json::object();
  j[std::string(name)] = payload.is_null() ? Json::object() : std::move(payload);
  return j;
}

Json positional(std::initializer_list<Json> values) {
  Json j = Json::object();
  int i = 0;
  for (const auto& v : values) {
    // Appended rather than concatenated: g++ 12 warns falsely (-Wrestrict) about "_" + std::string at -O2.
    std::string key = "_";
    key += std::to_string(i++);
    j[key] = v;
  }
  return j;
}

DecodedCase decodeCase(const Json& j, std::string_view typeName) {
  if (!j.is_object() || j.size() != 1)
    throw DecodeError(std::string(typeName) + ": expected an object with exactly one case");
  auto it = j.begin();
  if (!it.value().is_object())
    throw DecodeError(std::string(typeName) + ": case \"" + it.key() + "\" must hold an object");
  return DecodedCase{it.key(), &it.value()};
}

bool nestsDeeperThan(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inText = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inText) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inText = false;
    } else if (c == '"') {
      inText = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

namespace {

// Whether `text` is written as it stands between quotes: no byte below 0x20 or above 0x7e, no quote, no
// backslash. Eight bytes are tested at once (the app-group file holds a 23 kB base64 text): a word has a
// byte below n (n <= 128) when (w - n * kOnes) & ~w & kHighs is not zero, and a byte equal to c when
// w ^ c * kOnes has a byte below 1.
bool plain(const std::string& text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const auto below = [](std::uint64_t w, std::uint64_t n) { return (w - n * kOnes) & ~w & kHighs; };
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHighs) | below(w, 0x20) | below(w ^ (0x7f * kOnes), 1) | below(w ^ ('"' * kOnes), 1) |
        below(w ^ ('\\' * kOnes), 1))
      return false;
  }
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

void appendText(std::string& out, const std::string& text) {
  if (plain(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

void appendPretty(std::string& out, const Json& j, std::size_t depth) {
  const bool object = j.is_object();
  if (!object && !j.is_array()) {
    if (j.is_string())
      appendText(out, j.get_ref<const std::string&>());
    else
      out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  if (j.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? "{\n" : "[\n";
  std::size_t left = j.size();
  for (auto it = j.begin(); it != j.end(); ++it) {
    out.append(2 * (depth + 1), ' ');
    if (object) {
      appendText(out, it.key());
      out += ": ";
    }
    appendPretty(out, it.value(), depth + 1);
    out += --left > 0 ? ",\n" : "\n";
  }
  out.append(2 * depth, ' ');
  out += object ? '}' : ']';
}

}  // namespace

std::string prettyText(const Json& j) {
  std::string out;
  appendPretty(out, j, 0);
  return out;
}

}  // namespace avrine::json
