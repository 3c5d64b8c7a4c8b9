#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace avrine {

using Data = std::vector<std::uint8_t>;
using StringArray = std::vector<std::string>;

// One stored value of a defaults domain.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, Data, StringArray>;

// A typed key-value store: the app's standard defaults or the app-group defaults shared with the
// widget plug-in. Safe to use from any thread.
class Defaults {
 public:
  virtual ~Defaults() = default;

  virtual std::optional<DefaultsValue> value(const std::string& key) const = 0;
  virtual void set(const std::string& key, DefaultsValue value) = 0;
  virtual void remove(const std::string& key) = 0;

  bool contains(const std::string& key) const { return value(key).has_value(); }

  // Typed reads: none when absent or stored with another type.
  std::optional<bool> boolValue(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  // Integers read as doubles too.
  std::optional<double> doubleValue(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<Data> data(const std::string& key) const;
  std::optional<StringArray> stringArray(const std::string& key) const;

  // The lenient Boolean read of the platform's defaults: absent gives false, numbers are true when
  // non-zero, texts "true"/"yes"/"1" (any case) are true.
  bool boolOrFalse(const std::string& key) const;

  void setBool(const std::string& key, bool v) { set(key, DefaultsValue(v)); }
  void setInteger(const std::string& key, std::int64_t v) { set(key, DefaultsValue(v)); }
  void setDouble(const std::string& key, double v) { set(key, DefaultsValue(v)); }
  void setString(const std::string& key, std::string v) { set(key, DefaultsValue(std::move(v))); }
  void setData(const std::string& key, Data v) { set(key, DefaultsValue(std::move(v))); }
  void setStringArray(const std::string& key, StringArray v) { set(key, DefaultsValue(std::move(v))); }
};

}  // namespace avrine
