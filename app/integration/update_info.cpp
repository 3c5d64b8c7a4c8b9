#include "app/integration/update_info.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "app/integration/update_checker.h"
#include "shared/core/json_coding.h"

namespace avrine {

std::optional<UrlParts> parseUrl(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = url.substr(0, colon);
  if (!std::all_of(parts.scheme.begin(), parts.scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return std::nullopt;
  std::string authority = url.substr(colon + 3, url.find_first_of("/?#", colon + 3) - (colon + 3));
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (const auto port = authority.rfind(':'); port != std::string::npos && authority.find(']') == std::string::npos)
    authority.erase(port);
  if (authority.empty() || authority.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  parts.host = authority;
  return parts;
}

bool UpdateInfo::validate(const std::string& host) const {
  if (version.empty() || version.size() > 20 ||
      !std::all_of(version.begin(), version.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; }))
    return false;
  if (!sha256 || sha256->size() != 64 ||
      !std::all_of(sha256->begin(), sha256->end(), [](unsigned char c) { return std::isxdigit(c); }))
    return false;
  const auto parts = parseUrl(url);
  return parts && parts->scheme == "https" && parts->host == host;
}

bool UpdateInfo::isSupportedSystem(const std::string& systemVersion) const {
  return !minimumSystemVersion || !UpdateChecker::isNewer(*minimumSystemVersion, systemVersion);
}

void to_json(nlohmann::json& j, const UpdateInfo& u) {
  j = nlohmann::json::object();
  json::put(j, "version", u.version);
  json::put(j, "url", u.url);
  json::put(j, "page", u.page);
  json::put(j, "notes", u.notes);
  json::put(j, "sha256", u.sha256);
  json::put(j, "minimumSystemVersion", u.minimumSystemVersion);
}

void from_json(const nlohmann::json& j, UpdateInfo& u) {
  json::require(j, "version", u.version);
  json::require(j, "url", u.url);
  if (!parseUrl(u.url)) throw json::DecodeError("url: not an absolute address");
  json::optional(j, "page", u.page);
  json::optional(j, "notes", u.notes);
  json::optional(j, "sha256", u.sha256);
  json::optional(j, "minimumSystemVersion", u.minimumSystemVersion);
}

}  // namespace avrine
