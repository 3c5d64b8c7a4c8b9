#include "shared/core/json_coding.h"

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

}  // namespace avrine::json
