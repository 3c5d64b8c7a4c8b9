/*
 * Turns the variant values of a defaults store into typed reads, and implements the store that
 * lives in memory. The typed reads all go through the virtual value(), so they behave alike over
 * any store. MemoryDefaults takes its mutex in each operation, while a read followed by a set is
 * two separate steps.
 */
#include "platform/defaults/defaults.h"

#include <algorithm>
#include <cctype>

#include "platform/defaults/memory_defaults.h"

namespace avrine {

namespace {
template <class T>
std::optional<T> as(const std::optional<DefaultsValue>& v) {
  if (!v) return std::nullopt;
  if (auto p = std::get_if<T>(&*v)) return *p;
  return std::nullopt;
}
}  // namespace

std::optional<bool> Defaults::boolValue(const std::string& key) const { return as<bool>(value(key)); }
std::optional<std::int64_t> Defaults::integer(const std::string& key) const { return as<std::int64_t>(value(key)); }
std::optional<double> Defaults::doubleValue(const std::string& key) const {
  // Fetched once, so that both type tests see the same value even if another thread sets the key
  // in between. A stored 3 reads as 3.0, but integer() gives none for a stored 3.0.
  auto v = value(key);
  if (auto i = as<std::int64_t>(v)) return static_cast<double>(*i);
  return as<double>(v);
}
std::optional<std::string> Defaults::string(const std::string& key) const { return as<std::string>(value(key)); }
std::optional<Data> Defaults::data(const std::string& key) const { return as<Data>(value(key)); }
std::optional<StringArray> Defaults::stringArray(const std::string& key) const { return as<StringArray>(value(key)); }

bool Defaults::boolOrFalse(const std::string& key) const {
  auto v = value(key);
  if (!v) return false;
  if (auto b = std::get_if<bool>(&*v)) return *b;
  if (auto i = std::get_if<std::int64_t>(&*v)) return *i != 0;
  if (auto d = std::get_if<double>(&*v)) return *d != 0;
  if (auto s = std::get_if<std::string>(&*v)) {
    std::string t = *s;
    // Taken as unsigned char because tolower is undefined for negative values, which bytes beyond
    // ASCII can be.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t == "true" || t == "yes" || t == "1";
  }
  // Data and string arrays end up here, whatever they hold.
  return false;
}

std::optional<DefaultsValue> MemoryDefaults::value(const std::string& key) const {
  std::lock_guard l(m_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // Copied while the lock is held, so a later set or remove cannot touch what the caller got.
  return it->second;
}

void MemoryDefaults::set(const std::string& key, DefaultsValue value) {
  std::lock_guard l(m_);
  values_[key] = std::move(value);
}

void MemoryDefaults::remove(const std::string& key) {
  std::lock_guard l(m_);
  values_.erase(key);
}

}  // namespace avrine
