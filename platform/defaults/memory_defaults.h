#pragma once

#include <map>
#include <mutex>

#include "platform/defaults/defaults.h"

namespace avrine {

// In-memory defaults for tests and for a run that must not touch the user's files.
class MemoryDefaults final : public Defaults {
 public:
  std::optional<DefaultsValue> value(const std::string& key) const override;
  void set(const std::string& key, DefaultsValue value) override;
  void remove(const std::string& key) override;

 private:
  mutable std::mutex m_;
  std::map<std::string, DefaultsValue> values_;
};

}  // namespace avrine
