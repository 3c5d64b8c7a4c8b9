#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/net/http_client.h"
#include "platform/process/app_modules.h"

namespace avrine {

// The module that makes CurlHttpClient's transfers, loaded at the first one.
inline constexpr char kCurlModule[] = "avrine-curl";

// One transfer, blocking, into `response`; `stop` aborts it.
AVRINE_MODULE_EXPORT void avrine_curl_fetch(const HttpRequest& request,
                                            const std::optional<std::filesystem::path>& caFile,
                                            const std::function<bool()>& stop, HttpResponse& response);

}  // namespace avrine
