#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace avrine {

// The update the checker found in the update manifest.
struct UpdateInfo {
  std::string version;
  std::string url;  // the download: a compressed tarball of the installed tree
  std::optional<std::string> page;
  std::optional<std::string> notes;
  std::optional<std::string> sha256;
  std::optional<std::string> minimumSystemVersion;  // the oldest kernel that runs it, dotted

  bool operator==(const UpdateInfo&) const = default;

  // Whether the manifest looks right: a version of digits and dots (at most 20 characters, with a number
  // that reads), a SHA-256 of 64 hexadecimal digits, and an https address plainly on `host` (no
  // credentials, no backslash). `why` tells what was wrong.
  bool validate(const std::string& host, std::string* why = nullptr) const;
  // Whether `systemVersion` (the running kernel's) is at least the minimum one; true without a minimum.
  bool isSupportedSystem(const std::string& systemVersion) const;
};

// Decoding fails without `version` or `url`, on a wrong type, or on a `url` that is not an absolute
// address.
void to_json(nlohmann::json& j, const UpdateInfo& u);
void from_json(const nlohmann::json& j, UpdateInfo& u);

// The parts of an absolute address that the checks need.
struct UrlParts {
  std::string scheme;
  std::string host;
};
std::optional<UrlParts> parseUrl(const std::string& url);

}  // namespace avrine
