#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace avrine {

class PropertyValue;

// A dictionary as the system's battery and power-source services hand it out: text keys, values of a
// handful of kinds, nested dictionaries and arrays allowed. Readers must expect any kind under any key.
using PropertyMap = std::map<std::string, PropertyValue, std::less<>>;
using PropertyArray = std::vector<PropertyValue>;

class PropertyValue {
 public:
  using Storage = std::variant<std::int64_t, double, bool, std::string, PropertyMap, PropertyArray>;

  PropertyValue(bool b) : value_(b) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  PropertyValue(T i) : value_(static_cast<std::int64_t>(i)) {}
  template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  PropertyValue(T d) : value_(static_cast<double>(d)) {}
  PropertyValue(const char* s) : value_(std::string(s)) {}
  PropertyValue(std::string s) : value_(std::move(s)) {}
  PropertyValue(PropertyMap m) : value_(std::move(m)) {}
  PropertyValue(PropertyArray a) : value_(std::move(a)) {}

  bool isInteger() const { return std::holds_alternative<std::int64_t>(value_); }
  bool isDouble() const { return std::holds_alternative<double>(value_); }
  // Integers and doubles alike; a Boolean is not a number.
  bool isNumber() const { return isInteger() || isDouble(); }
  bool isBool() const { return std::holds_alternative<bool>(value_); }
  bool isText() const { return std::holds_alternative<std::string>(value_); }
  bool isMap() const { return std::holds_alternative<PropertyMap>(value_); }
  bool isArray() const { return std::holds_alternative<PropertyArray>(value_); }

  // The value when it is of kind T, else nullptr.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  const Storage& storage() const { return value_; }

  bool operator==(const PropertyValue&) const = default;

 private:
  Storage value_;
};

// The entry under `key`, or nullptr.
const PropertyValue* find(const PropertyMap& map, std::string_view key);

// JSON form for diagnostics and fixtures: integers, doubles, Booleans, texts, objects and arrays map
// one to one.
void to_json(nlohmann::json& j, const PropertyValue& v);
nlohmann::json toJson(const PropertyMap& map);
// Decoding fails with json::DecodeError on null (and on anything but an object for a map); an unsigned
// integer beyond the signed range becomes a double.
PropertyValue propertyValueFromJson(const nlohmann::json& j);
PropertyMap propertyMapFromJson(const nlohmann::json& j);

}  // namespace avrine
