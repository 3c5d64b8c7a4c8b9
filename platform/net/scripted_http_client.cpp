#include "platform/net/http_client.h"

namespace avrine {

void ScriptedHttpClient::get(HttpRequest request, std::function<void(HttpResponse)> done) {
  all_.push_back(request);
  pending_.emplace_back(std::move(request), std::move(done));
}

void ScriptedHttpClient::respond(HttpResponse response) {
  auto [request, done] = std::move(pending_.front());
  pending_.pop_front();
  done(std::move(response));
}

}  // namespace avrine
