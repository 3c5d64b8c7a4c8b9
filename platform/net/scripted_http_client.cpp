/*
 * Queues requests and answers them in order, writing a successful answer's body to the request's
 * file if it names one.
 */
#include <fstream>

#include "platform/net/http_client.h"

namespace avrine {

void ScriptedHttpClient::get(HttpRequest request, std::function<void(HttpResponse)> done) {
  all_.push_back(request);
  pending_.emplace_back(std::move(request), std::move(done));
}

void ScriptedHttpClient::respond(HttpResponse response) {
  // Needs a pending request. It leaves the queue before `done` runs, so `done` may call get again.
  auto [request, done] = std::move(pending_.front());
  pending_.pop_front();
  if (request.toFile && !response.error) {
    std::ofstream(*request.toFile, std::ios::binary | std::ios::trunc) << response.body;
    response.body.clear();
  }
  done(std::move(response));
}

}  // namespace avrine
