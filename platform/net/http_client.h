#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/run_loop.h"

namespace avrine {

// One GET over HTTPS. Nothing else is fetched: plain HTTP and every other scheme fail, also on a redirect;
// no cookies are sent or kept and nothing is cached.
struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  double connectTimeout = 10;        // seconds
  double totalTimeout = 20;          // seconds for the whole transfer
  double stallTimeout = 15;          // seconds without a byte arriving
  std::uint64_t maxBytes = 1 << 20;  // a larger body fails
  // Where the body is streamed to; without one it is kept in `HttpResponse::body`.
  std::optional<std::filesystem::path> toFile;
  // Told the bytes received so far and the whole size (once the server has said it), on the transfer's
  // thread.
  std::function<void(std::uint64_t received, std::uint64_t total)> onProgress;
};

struct HttpResponse {
  long status = 0;  // the HTTP status; 0 when no response came
  std::string body;
  std::optional<std::string> error;  // why the transfer failed; none when it completed

  bool ok() const { return !error && status == 200; }
};

// Fetches over HTTP; answers on the main run loop, never after the client has gone.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void get(HttpRequest request, std::function<void(HttpResponse)> done) = 0;
};

// For tests and a build without network access: keeps every request until the test answers it. An
// answer to a request for a file goes into the file.
class ScriptedHttpClient final : public HttpClient {
 public:
  void get(HttpRequest request, std::function<void(HttpResponse)> done) override;

  std::size_t pending() const { return pending_.size(); }
  const HttpRequest& request(std::size_t i = 0) const { return pending_.at(i).first; }
  // Answers the oldest request.
  void respond(HttpResponse response);
  std::vector<HttpRequest> requests() const { return all_; }

 private:
  std::deque<std::pair<HttpRequest, std::function<void(HttpResponse)>>> pending_;
  std::vector<HttpRequest> all_;
};

// libcurl, one thread per transfer. Each transfer runs in a process of its own, the program `avrine-fetch`
// (platform/net/fetch_protocol.h), so that the app never maps libcurl and what it brings; a program that
// cannot be run or that fails fails the transfer, saying why. `caFile` replaces the system's certificate
// authorities, `program` the app's avrine-fetch (tests).
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(RunLoop& main, std::optional<std::filesystem::path> caFile = std::nullopt,
                          std::filesystem::path program = {});
  // Stops running transfers and waits for their threads; their answers are dropped.
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void get(HttpRequest request, std::function<void(HttpResponse)> done) override;

 private:
  struct Shared;
  // The transfer itself, blocking; `stop` ends it.
  static HttpResponse fetch(const HttpRequest& request, const std::optional<std::filesystem::path>& caFile,
                            const std::filesystem::path& program, const std::function<bool()>& stop);

  RunLoop& main_;
  std::optional<std::filesystem::path> caFile_;
  std::filesystem::path program_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace avrine
