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

namespace {

// A version the comparison reads as it is written: digits in dotted pieces, at least one of them, and no
// piece too large to read (such a piece would count as 0 and the offer would be no version at all).
bool readableVersion(const std::string& version) {
  if (version.empty() || version.size() > 20 ||
      !std::all_of(version.begin(), version.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; }))
    return false;
  bool anyPiece = false;
  std::size_t start = 0;
  while (start < version.size()) {
    std::size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    if (end > start) {
      if (!UpdateChecker::readsAsNumber(std::string_view(version).substr(start, end - start))) return false;
      anyPiece = true;
    }
    start = end + 1;
  }
  return anyPiece;
}

// The address's host as every reader of it sees the same one: "https://" then a plain host name (letters,
// digits, dots and hyphens) and an optional port, then the path. Credentials, backslashes and anything
// else in the authority are read differently by different parsers, so such an address is no answer.
std::optional<std::string> plainHost(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; }))
    return std::nullopt;
  const std::size_t begin = kScheme.size();
  const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  std::string host = url.substr(begin, end - begin);
  if (const auto colon = host.find(':'); colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    host.erase(colon);
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
      }))
    return std::nullopt;
  return host;
}

}  // namespace

bool UpdateInfo::validate(const std::string& host, std::string* why) const {
  const auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  // The manifest's own words stay out of the reasons: they go to the log.
  if (!readableVersion(version)) return refuse("the version is not dotted numbers of at most 20 characters");
  if (!sha256 || sha256->size() != 64 ||
      !std::all_of(sha256->begin(), sha256->end(), [](unsigned char c) { return std::isxdigit(c); }))
    return refuse("the checksum is not a SHA-256 of 64 hexadecimal digits");
  const auto parts = parseUrl(url);
  if (!parts || parts->scheme != "https") return refuse("the download address is not https");
  if (plainHost(url) != host) return refuse("the download address is not plainly on " + host);
  return true;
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
