/*
 * Looks up entries in property dictionaries and converts them to and from JSON. Both directions
 * recurse: a map or array converts its elements through the same functions that handle a single
 * value, so nesting is kept at each depth. Decoding picks the kind from the JSON type and throws
 * on a type with no counterpart here.
 */
#include "shared/records/property_map.h"

#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine {

const PropertyValue* find(const PropertyMap& map, std::string_view key) {
  // The map's transparent comparator lets a string_view be looked up without building a string.
  // The result points into the map and lasts only as long as its entry.
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

void to_json(nlohmann::json& j, const PropertyValue& v) {
  std::visit(
      [&j](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, PropertyMap>) {
          j = toJson(x);
        } else if constexpr (std::is_same_v<T, PropertyArray>) {
          j = nlohmann::json::array();
          for (const auto& e : x) j.push_back(nlohmann::json(e));
        } else {
          j = x;
        }
      },
      v.storage());
}

nlohmann::json toJson(const PropertyMap& map) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [key, value] : map) j[key] = nlohmann::json(value);
  return j;
}

PropertyValue propertyValueFromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return PropertyValue(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return PropertyValue(j.get<std::int64_t>());
    // The JSON parser types non-negative integers as unsigned, so a plain 5 arrives here and must
    // become the signed kind to equal a PropertyValue built from 5.
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return PropertyValue(static_cast<double>(u));
      return PropertyValue(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return PropertyValue(j.get<double>());
    case nlohmann::json::value_t::string: return PropertyValue(j.get<std::string>());
    case nlohmann::json::value_t::object: return PropertyValue(propertyMapFromJson(j));
    case nlohmann::json::value_t::array: {
      PropertyArray a;
      a.reserve(j.size());
      for (const auto& e : j) a.push_back(propertyValueFromJson(e));
      return PropertyValue(std::move(a));
    }
    default: throw json::DecodeError("property value: expected a number, Boolean, text, object or array");
  }
}

PropertyMap propertyMapFromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw json::DecodeError("property map: expected an object");
  PropertyMap map;
  for (const auto& [key, value] : j.items()) map.insert_or_assign(key, propertyValueFromJson(value));
  return map;
}

}  // namespace avrine
