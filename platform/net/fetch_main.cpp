// `avrine-fetch`: one HTTPS transfer for the app's CurlHttpClient (platform/net/fetch_protocol.h). It runs in
// a process of its own so that the app never maps libcurl and the TLS libraries it brings, which would stay
// mapped, and set up, for the rest of the app's life once loaded.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/curl_fetch.h"
#include "platform/net/fetch_protocol.h"

namespace {

void send(char kind, std::string_view payload) {
  const std::string bytes = avrine::fetch::record(kind, payload);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The app has gone or stopped the transfer.
    if (n <= 0) std::_Exit(1);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the app's thread that waits for it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  avrine::HttpRequest request;
  std::optional<std::filesystem::path> caFile;
  if (!avrine::fetch::readRequest(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), request, caFile)) {
    std::fprintf(stderr, "avrine-fetch: makes Avrine's downloads; it is run by Avrine with a request\n");
    return 2;
  }
  std::string shown;
  request.onProgress = [&shown](std::uint64_t received, std::uint64_t total) {
    const std::string progress = std::to_string(received) + " " + std::to_string(total);
    if (progress == shown) return;
    shown = progress;
    send('p', progress);
  };
  const avrine::HttpResponse response = avrine::curlFetch(request, caFile);
  send('s', std::to_string(response.status));
  if (response.error) send('e', *response.error);
  if (!response.body.empty()) send('b', response.body);
  return 0;
}
