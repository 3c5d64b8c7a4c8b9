#pragma once

// Coding rules shared by every stored record:
//  - keys equal the field names;
//  - optional fields are omitted when absent and may be missing (or null) when decoding;
//  - decoding fails with DecodeError on a missing required field or a value of the wrong type;
//  - enumerations with payloads are coded {"caseName":{"_0":value,...}} (a case without values as {"caseName":{}}).

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace avrine::json {

using Json = nlohmann::json;

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

}  // namespace detail

// Converts one JSON value into T with strict type checks (no number <-> bool or float -> int coercion).
template <class T>
T decodeValue(const Json& j, std::string_view what) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) throw DecodeError(std::string(what) + ": expected a Boolean");
    return j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!j.is_number_integer()) throw DecodeError(std::string(what) + ": expected an integer");
    // A value that does not fit the field fails rather than wrapping around.
    if constexpr (std::is_unsigned_v<T>) {
      if (!j.is_number_unsigned() && j.get<std::int64_t>() < 0)
        throw DecodeError(std::string(what) + ": expected a non-negative integer");
      const auto u = j.get<std::uint64_t>();
      if (u > std::numeric_limits<T>::max()) throw DecodeError(std::string(what) + ": integer out of range");
      return static_cast<T>(u);
    } else {
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw DecodeError(std::string(what) + ": integer out of range");
      const auto v = j.get<std::int64_t>();
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        throw DecodeError(std::string(what) + ": integer out of range");
      return static_cast<T>(v);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) throw DecodeError(std::string(what) + ": expected a number");
    return j.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) throw DecodeError(std::string(what) + ": expected a string");
    return j.get<std::string>();
  } else if constexpr (detail::IsVector<T>::value) {
    if (!j.is_array()) throw DecodeError(std::string(what) + ": expected an array");
    T out;
    out.reserve(j.size());
    for (const auto& e : j) out.push_back(decodeValue<typename T::value_type>(e, what));
    return out;
  } else {
    try {
      return j.get<T>();
    } catch (const DecodeError&) {
      throw;
    } catch (const nlohmann::json::exception& e) {
      throw DecodeError(std::string(what) + ": " + e.what());
    }
  }
}

// A required field: missing or of the wrong type fails.
template <class T>
T require(const Json& obj, const char* key) {
  if (!obj.is_object()) throw DecodeError(std::string("expected an object holding \"") + key + "\"");
  auto it = obj.find(key);
  if (it == obj.end()) throw DecodeError(std::string("missing field \"") + key + "\"");
  return decodeValue<T>(*it, key);
}

// An optional field: missing or null gives none; a present value of the wrong type fails.
template <class T>
std::optional<T> optional(const Json& obj, const char* key) {
  if (!obj.is_object()) throw DecodeError(std::string("expected an object holding \"") + key + "\"");
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return decodeValue<T>(*it, key);
}

template <class T>
void require(const Json& obj, const char* key, T& out) {
  out = require<T>(obj, key);
}
template <class T>
void optional(const Json& obj, const char* key, std::optional<T>& out) {
  out = optional<T>(obj, key);
}

// Writes an optional field only when present.
template <class T>
void put(Json& obj, const char* key, const std::optional<T>& value) {
  if (value) obj[key] = *value;
}
template <class T>
void put(Json& obj, const char* key, const T& value) {
  obj[key] = value;
}

// Enumerations with payloads.
// Encodes a case: {"name": {"_0": a, "_1": b}} for positional values, {"name": {}} without values.
Json encodeCase(std::string_view name, Json payload = Json::object());
// Encodes positional values as {"_0":…, "_1":…}.
Json positional(std::initializer_list<Json> values);

struct DecodedCase {
  std::string name;
  const Json* payload;  // the object under the case name
};
// Accepts exactly one key whose value is an object.
DecodedCase decodeCase(const Json& j, std::string_view typeName);

// Whole-document helpers. decode returns none (and fills *error) on any failure; it never throws.
template <class T>
std::string encode(const T& value) {
  return Json(value).dump();
}

template <class T>
std::optional<T> decode(std::string_view text, std::string* error = nullptr) {
  try {
    Json j = Json::parse(text.begin(), text.end());
    return j.get<T>();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// The text dump(2, ' ', false, Json::error_handler_t::replace) gives, byte for byte (a text that is not
// UTF-8 has U+FFFD in place of what is not). Texts of printable ASCII without quotes or backslashes, such
// as base64, are copied as they stand instead of being decoded character by character.
std::string prettyText(const Json& j);

// True when objects and arrays in `text` nest deeper than `maxDepth` anywhere. Brackets inside texts do
// not count; whether the rest is valid JSON is the parser's to find out. Text from outside is looked at
// with this before it is parsed, so that no tree deeper than its owner expects is ever built (copying,
// comparing, printing and freeing a tree all recurse).
bool nestsDeeperThan(std::string_view text, std::size_t maxDepth);

template <class T>
std::optional<T> decodeJson(const Json& j, std::string* error = nullptr) {
  try {
    return j.get<T>();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace avrine::json
