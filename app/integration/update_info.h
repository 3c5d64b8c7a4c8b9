#pragma once

#include <optional>
#include <string>

namespace avrine {

// The update the checker found in the update manifest.
struct UpdateInfo {
  std::string version;
  std::string url;  // download location
  std::optional<std::string> page;
  std::optional<std::string> notes;
  std::optional<std::string> sha256;
  std::optional<std::string> minimumSystemVersion;

  bool operator==(const UpdateInfo&) const = default;
};

}  // namespace avrine
