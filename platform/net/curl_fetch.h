#pragma once

#include <filesystem>
#include <optional>

#include "platform/net/http_client.h"

namespace avrine {

// One transfer over libcurl, blocking. Only the program `avrine-fetch`, which makes CurlHttpClient's
// transfers, links libcurl.
HttpResponse curlFetch(const HttpRequest& request, const std::optional<std::filesystem::path>& caFile);

}  // namespace avrine
