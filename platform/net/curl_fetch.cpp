/*
 * Performs one HTTPS request from start to finish on the calling thread and reports every failure
 * through the response's error text. The target file, if there is one, is opened before the
 * session exists, so a refused target costs no network traffic. While the transfer runs, libcurl
 * calls back into the two functions above it, which share one Transfer record with the main
 * function: body bytes go to the file or the response, and flags record why a write was refused.
 * Afterwards those flags are read first, then libcurl's own code, and a failed download's file is
 * removed.
 */
#include "platform/net/curl_fetch.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/regular_file.h"

namespace avrine {

namespace {

// Request and response are held by reference, so a Transfer must not outlive the curlFetch call
// that made it. `file` stays empty when the body is collected in memory.
struct Transfer {
  const HttpRequest& request;
  HttpResponse& response;
  UniqueFd file;
  std::uint64_t received = 0;
  bool tooLarge = false;
  bool writeFailed = false;
};

size_t write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The chunk is counted before it is stored, so the limit holds even when the server announces no
  // length. With maxBytes 10 and two chunks of 6, the second brings the count to 12 and is dropped
  // whole. Returning less than was offered makes libcurl end the transfer.
  t.received += n;
  if (t.received > t.request.maxBytes) {
    t.tooLarge = true;
    return 0;
  }
  if (t.request.toFile) {
    for (std::size_t done = 0; done < n;) {
      const ssize_t wrote = ::write(t.file.get(), data + done, n - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        t.writeFailed = true;
        return 0;
      }
      done += static_cast<std::size_t>(wrote);
    }
  } else {
    t.response.body.append(data, n);
  }
  return n;
}

int progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // The total is 0 while the size is unknown, and then nothing is reported. A nonzero return from
  // here would abort the transfer.
  if (t.request.onProgress && total > 0)
    t.request.onProgress(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total));
  return 0;
}

void initOnce() {
  // Initialization of a local static runs once even when several threads arrive together, so
  // libcurl's global setup is not repeated.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

HttpResponse curlFetch(const HttpRequest& request, const std::optional<std::filesystem::path>& caFile) {
  initOnce();
  HttpResponse response;
  Transfer t{request, response, {}, 0, false, false};
  if (request.toFile) {
    // Opened without waiting and only as a regular file: a FIFO put at the target would hold the transfer
    // before any of its time limits runs. A symbolic link there is not followed either: the download would
    // land in (and first empty) whatever file it points to. What is there stays as it is.
    FileRefusal why = FileRefusal::none;
    RegularFileOptions options;
    options.followSymlinks = false;
    t.file = openRegularFile(*request.toFile, O_WRONLY | O_CREAT | O_TRUNC, options, &why, 0644);
    if (!t.file) {
      // Opening a FIFO for writing without waiting fails with ENXIO when nobody reads it, so that
      // errno also means the target is not a regular file.
      const bool notRegular = why == FileRefusal::notRegular || errno == ENXIO;
      response.error = "cannot write " + request.toFile->string() + ": " +
                       (why == FileRefusal::symlink ? describe(FileRefusal::symlink)
                        : notRegular                ? describe(FileRefusal::notRegular)
                                                    : std::strerror(errno));
      return response;
    }
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    response.error = "no HTTP session";
    return response;
  }
  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Both settings are needed: the first limits the URL given, the second limits where a redirect
  // may lead.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout * 1000));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout * 1000));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Whole seconds are expected and 0 would switch the stall check off, so a stallTimeout of 0.5,
  // cut to 0, is raised to 1.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.stallTimeout)));
  // This ends a transfer early when the announced size is too large; the count in the write
  // callback covers the rest.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // libcurl calls the progress function only when this is turned off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  if (caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile->c_str());
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // A refused write also makes `code` an error, so the flags come first to give the precise
  // reason. An HTTP status such as 404 is not an error here: it is left in `status` with its body
  // kept.
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    response.error = "the response is larger than " + std::to_string(request.maxBytes) + " bytes";
  } else if (t.writeFailed) {
    response.error = "cannot write " + request.toFile->string();
  } else if (code != CURLE_OK) {
    response.error = *errorText ? std::string(errorText) : std::string(curl_easy_strerror(code));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Closing can report a write failure that came late, so it counts as an error too. release()
  // gives up the descriptor first, so that UniqueFd does not close it again.
  if (t.file && ::close(t.file.release()) != 0 && !response.error)
    response.error = "cannot write " + request.toFile->string();
  if (request.toFile && response.error) {
    std::error_code ignored;
    std::filesystem::remove(*request.toFile, ignored);
  }
  return response;
}

}  // namespace avrine
