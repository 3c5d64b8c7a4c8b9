#include <atomic>
#include <list>
#include <thread>

#include "platform/net/curl_fetch.h"
#include "platform/net/http_client.h"
#include "platform/process/app_modules.h"

namespace avrine {

struct CurlHttpClient::Shared {
  std::mutex m;
  std::atomic<bool> stopping{false};
  std::list<std::thread> threads;
};

CurlHttpClient::CurlHttpClient(RunLoop& main, std::optional<std::filesystem::path> caFile)
    : main_(main), caFile_(std::move(caFile)), shared_(std::make_shared<Shared>()) {}

CurlHttpClient::~CurlHttpClient() {
  shared_->stopping = true;
  std::list<std::thread> threads;
  {
    std::lock_guard l(shared_->m);
    threads.swap(shared_->threads);
  }
  for (auto& t : threads) t.join();
}

void CurlHttpClient::get(HttpRequest request, std::function<void(HttpResponse)> done) {
  std::weak_ptr<Shared> weak = shared_;
  std::lock_guard l(shared_->m);
  shared_->threads.emplace_back([this, weak, request = std::move(request), done = std::move(done), ca = caFile_] {
    auto shared = weak.lock();
    if (!shared) return;
    HttpResponse response = fetch(request, ca, [shared] { return shared->stopping.load(); });
    if (shared->stopping) return;
    main_.post([weak, done, response = std::move(response)]() mutable {
      if (auto s = weak.lock(); s && !s->stopping) done(std::move(response));
    });
  });
}

HttpResponse CurlHttpClient::fetch(const HttpRequest& request, const std::optional<std::filesystem::path>& caFile,
                                   const std::function<bool()>& stop) {
  HttpResponse response;
  std::string error;
  if (auto* transfer = appModuleFunction<decltype(avrine_curl_fetch)>(kCurlModule, "avrine_curl_fetch", &error))
    transfer(request, caFile, stop, response);
  else
    response.error = error;
  return response;
}

}  // namespace avrine
